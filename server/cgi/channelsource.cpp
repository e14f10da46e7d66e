// The channels as the requests see them, read from the channel folder.
#include "cgi/channelsource.h"

bool ChannelSource::Channels(std::vector<Channel>& out, std::string& error) {
    return LoadChannels(folder_, out, error);
}

bool ChannelSource::Text(const Channel& channel, std::string& text, std::string& version) {
    if (!ReadChannelText(folder_, channel, text)) return false;
    version = TextVersion(text);
    return true;
}
