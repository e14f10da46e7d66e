// The channels as the requests see them: the index and each channel's text with its version, kept
// in memory while their files stay the same.
#pragma once

#include <cstddef>
#include <map>
#include <mutex>
#include <string>
#include <vector>

#include "common/channelfolder.h"
#include "common/platform.h"

// One source serves every thread of a process: its calls may run at once.
class ChannelSource {
public:
    explicit ChannelSource(std::string folder) : folder_(std::move(folder)) {}

    // The channel list as the index names it now; false, with the cause, when it cannot be read.
    bool Channels(std::vector<Channel>& out, std::string& error);

    // The text of a channel of the list Channels gave, and its version; false when it cannot be read.
    bool Text(const Channel& channel, std::string& text, std::string& version);

private:
    // A file as last read: kept while the file's stamp stays the same, once it is settled.
    struct Kept {
        platform::FileStamp stamp;
        bool settled = false;  // modified long enough before it was read that a later write shows in the stamp
    };
    struct KeptIndex : Kept {
        std::vector<Channel> channels;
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
