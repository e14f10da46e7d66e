// The channels as the requests see them: the index and each channel's text with its version.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

#include "common/channelfolder.h"

class ChannelSource {
public:
    explicit ChannelSource(std::string folder) : folder_(std::move(folder)) {}

    // The channel list as the index names it now; false, with the cause, when it cannot be read.
    bool Channels(std::vector<Channel>& out, std::string& error);

    // The text of a channel of the list Channels gave, and its version; false when it cannot be read.
    bool Text(const Channel& channel, std::string& text, std::string& version);

private:
    std::string folder_;
};
