// One pass of the feed gateway: fetch every feed of the list, make each channel, write what changed.
#include "feed/gateway.h"

#include <cstdio>
#include <map>
#include <vector>

#include "common/channelfolder.h"
#include "common/platform.h"
#include "feed/channeltext.h"
#include "feed/feedlist.h"
#include "feed/fetch.h"
#include "feed/filter.h"
#include "feed/parse.h"
#include "feed/state.h"

namespace {

void Report(const std::string& line) { std::fprintf(stderr, "ranvfeed: %s\n", line.c_str()); }

// A channel's file is named by its position only, never by anything a feed says.
std::string ChannelFileName(std::size_t position) {
    char name[48];
    std::snprintf(name, sizeof name, "channel-%03zu.txt", position);
    return name;
}

// Whether `name` is a file this program writes that the current list does not use: a channel
// file beyond `count`, or a temporary file left by an interrupted write.
bool IsLeftOver(const std::string& name, std::size_t count) {
    const std::string temp = ".new";
    if (name.size() > temp.size() && name.compare(name.size() - temp.size(), temp.size(), temp) == 0) {
        std::string base = name.substr(0, name.size() - temp.size());
        return base == kChannelIndexName || base == kStateFileName || IsLeftOver(base, 0);
    }
    const std::string head = "channel-", tail = ".txt";
    if (name.size() <= head.size() + tail.size() || name.compare(0, head.size(), head) != 0 ||
        name.compare(name.size() - tail.size(), tail.size(), tail) != 0)
        return false;
    std::string digits = name.substr(head.size(), name.size() - head.size() - tail.size());
    if (digits.size() > 9 || digits.find_first_not_of("0123456789") != std::string::npos) return false;
    std::size_t position = std::stoul(digits);
    return ChannelFileName(position) != name || position == 0 || position > count;
}

// Reads the fetched feeds into the new state; reports each feed that failed.
bool TakeResults(const std::vector<FetchRequest>& requests, const std::vector<FetchResult>& results,
                 const GatewayState& old, GatewayState& state) {
    bool allRead = true;
    for (std::size_t i = 0; i < requests.size(); ++i) {
        const std::string& address = requests[i].address;
        const FetchResult& r = results[i];
        auto kept = old.find(address);
        std::string cause;
        if (r.outcome == FetchResult::kBody) {
            FeedState s;
            if (ParseFeed(r.body, r.charset, s.feed, cause)) {
                TrimToKept(s.feed);
                s.etag = r.etag;
                s.lastModified = r.lastModified;
                state[address] = std::move(s);
                continue;
            }
        } else if (r.outcome == FetchResult::kNotModified) {
            if (kept != old.end()) {
                state[address] = kept->second;
                continue;
            }
            cause = "not modified, but no copy of it is held";
        } else {
            cause = r.error;
        }
        allRead = false;
        Report(address + ": " + cause);
        if (kept != old.end()) state[address] = kept->second;
    }
    return allRead;
}

}  // namespace

PassResult RunPass(const std::string& feedsFile, const std::string& folder, const PassSettings& settings,
                   bool (*stopRequested)()) {
    std::vector<FeedLine> lines;
    std::string error;
    if (!LoadFeedList(feedsFile, lines, error)) {
        Report(error);
        return kPassNotRun;
    }
    if (!platform::MakeFolder(folder, true)) {
        Report("cannot make or use the channel folder " + folder);
        return kPassNotRun;
    }
    platform::FileLock lock;
    if (!platform::TryLockFolder(folder, lock)) {
        Report("another ranvfeed is writing " + folder + "; this pass is skipped");
        return kPassSomeFailed;
    }
    GatewayState old, state;
    std::string warning;
    LoadState(folder, old, warning);
    if (!warning.empty()) Report(warning);

    // Each address once, however many channels show it.
    std::vector<FetchRequest> requests;
    std::map<std::string, bool> asked;
    for (const FeedLine& line : lines) {
        if (asked[line.address]) continue;
        asked[line.address] = true;
        FetchRequest request;
        request.address = line.address;
        auto kept = old.find(line.address);
        if (kept != old.end()) {
            request.etag = kept->second.etag;
            request.lastModified = kept->second.lastModified;
        }
        requests.push_back(request);
    }
    warning.clear();
    FetchSettings fetchSettings =
        FetchSettingsFromEnvironment(std::string("ranvfeed/") + kRanvfeedVersion, warning);
    if (!warning.empty()) Report(warning);
    std::vector<FetchResult> results = FetchAll(requests, fetchSettings, stopRequested);
    if (stopRequested && stopRequested()) {
        platform::ReleaseLock(lock);
        return kPassInterrupted;
    }
    bool ok = TakeResults(requests, results, old, state);
    results.clear();

    std::vector<Channel> channels;
    for (std::size_t i = 0; i < lines.size(); ++i) {
        const FeedLine& line = lines[i];
        Channel c;
        c.file = ChannelFileName(i + 1);
        std::string text;
        auto s = state.find(line.address);
        if (s != state.end()) {
            c.title = ChannelTitle(line.title, s->second.feed.title, line.address);
            c.address = ChannelAddress(s->second.feed.link);
            text = ChannelText(s->second.feed, ParseKeywords(line.keywords), settings.maxItems);
        } else {
            c.title = ChannelTitle(line.title, "", line.address);
            text = NeverReadText();
        }
        bool written = false;
        if (!platform::WriteFileIfChanged(platform::JoinPath(folder, c.file), text, written, true)) {
            Report("cannot write " + platform::JoinPath(folder, c.file));
            ok = false;
        }
        channels.push_back(c);
    }
    bool written = false;
    if (!SaveChannels(folder, channels, written, error)) {
        Report(error);
        ok = false;
    } else {
        // Only once the index no longer names them.
        std::vector<std::string> names;
        if (platform::ListFolder(folder, names))
            for (const std::string& name : names)
                if (IsLeftOver(name, channels.size()) && !platform::RemoveFile(platform::JoinPath(folder, name))) {
                    Report("cannot remove " + platform::JoinPath(folder, name));
                    ok = false;
                }
    }
    if (!SaveState(folder, state, error)) {
        Report(error);
        ok = false;
    }
    platform::ReleaseLock(lock);
    return ok ? kPassAllRead : kPassSomeFailed;
}
