// The channels as the requests see them: the channel folder's files, read again only when their
// stamps change.
#include "cgi/channelsource.h"

#include <chrono>
#include <set>

namespace {

// A file modified this shortly before it was read may be written again with the same time
// stamp (file systems keep times coarser than their nanoseconds): it is read again at each use
// until it is older than this.
constexpr long long kSettleNs = 2000000000LL;

long long NowNs() {
    return std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::system_clock::now().time_since_epoch())
        .count();
}

// True when the file kept the stamp `before` while it was read, and was old enough then.
bool Settled(const platform::FileStamp& before, const platform::FileStamp& after, long long readAtNs) {
    return before == after && after.modifiedNs < readAtNs - kSettleNs && after.changedNs < readAtNs - kSettleNs;
}

}  // namespace

ChannelSource::ChannelList ChannelSource::Channels(std::string& error) {
    const std::string path = platform::JoinPath(folder_, kChannelIndexName);
    platform::FileStamp before, after;
    const bool stamped = platform::StampFile(path, before);
    if (stamped) {
        std::lock_guard<std::mutex> hold(mutex_);
        if (haveIndex_ && index_.settled && index_.stamp == before) return index_.channels;
    }
    const long long readAt = NowNs();
    auto channels = std::make_shared<std::vector<Channel>>();
    const bool loaded = LoadChannels(folder_, *channels, error);
    std::lock_guard<std::mutex> hold(mutex_);
    if (!loaded) {
        haveIndex_ = false;
        return nullptr;
    }
    if (stamped && platform::StampFile(path, after)) {
        index_.stamp = after;
        index_.settled = Settled(before, after, readAt);
        index_.channels = channels;
        haveIndex_ = true;
        // Texts of files the index no longer names are let go.
        std::set<std::string> named;
        for (const Channel& c : *channels) named.insert(c.file);
        for (auto it = texts_.begin(); it != texts_.end();) it = named.count(it->first) ? std::next(it) : texts_.erase(it);
    } else {
        haveIndex_ = false;
    }
    return channels;
}

bool ChannelSource::Text(const Channel& channel, std::string& text, std::string& version) {
    return Read(channel, &text, version);
}

bool ChannelSource::Version(const Channel& channel, std::string& version) { return Read(channel, nullptr, version); }

bool ChannelSource::Read(const Channel& channel, std::string* text, std::string& version) {
    const std::string path = platform::JoinPath(folder_, channel.file);
    platform::FileStamp before, after;
    if (!platform::StampFile(path, before)) {
        std::lock_guard<std::mutex> hold(mutex_);
        texts_.erase(channel.file);
        return false;
    }
    {
        std::lock_guard<std::mutex> hold(mutex_);
        auto it = texts_.find(channel.file);
        if (it != texts_.end() && it->second.settled && it->second.stamp == before) {
            if (text) *text = it->second.text;
            version = it->second.version;
            return true;
        }
    }
    const long long readAt = NowNs();
    std::string read;
    if (!ReadChannelText(folder_, channel, read)) return false;
    std::string readVersion = TextVersion(read);
    if (platform::StampFile(path, after)) {
        std::lock_guard<std::mutex> hold(mutex_);
        // Only a file the current index names is kept, so the cache never outgrows the folder.
        bool named = false;
        if (index_.channels)
            for (const Channel& c : *index_.channels) named = named || c.file == channel.file;
        if (named) {
            KeptText& kept = texts_[channel.file];
            kept.stamp = after;
            kept.settled = Settled(before, after, readAt);
            kept.text = read;
            kept.version = readVersion;
        }
    }
    if (text) text->swap(read);
    version.swap(readVersion);
    return true;
}
