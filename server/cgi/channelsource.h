// The channels as the requests see them: the index and each channel's text with its version, kept
// in memory while their files stay the same.
#pragma once

#include <cstddef>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "common/channelfolder.h"
#include "common/platform.h"

// One source serves every thread of a process: its calls may run at once.
class ChannelSource {
public:
    explicit ChannelSource(std::string folder) : folder_(std::move(folder)) {}

    using ChannelList = std::shared_ptr<const std::vector<Channel>>;

    // The channel list as the index names it now (shared with the cache, never changed); null,
    // with the cause, when it cannot be read.
    ChannelList Channels(std::string& error);

    // The text of a channel of the list Channels gave, and its version; false when it cannot be read.
    bool Text(const Channel& channel, std::string& text, std::string& version);

    // The version of the channel's text alone, as Text gives it, without a copy of the text.
    bool Version(const Channel& channel, std::string& version);

private:
    // Text and Version: `text` may be null.
    bool Read(const Channel& channel, std::string* text, std::string& version);

    // A file as last read: kept while the file's stamp stays the same, once it is settled.
    struct Kept {
        platform::FileStamp stamp;
        bool settled = false;  // modified long enough before it was read that a later write shows in the stamp
    };
    struct KeptIndex : Kept {
        ChannelList channels;
    };
    struct KeptText : Kept {
        std::string text;
        std::string version;
    };

    std::string folder_;
    std::mutex mutex_;  // guards what follows
    bool haveIndex_ = false;
    KeptIndex index_;
    std::map<std::string, KeptText> texts_;  // by file name; only files the index names
};
