// The channel folder: the index of channels, each channel's text and the version of a text.
#pragma once

#include <string>
#include <vector>

struct Channel {
    std::string title;   // as shown in the client's Network menu (Shift-JIS)
    std::string file;    // text file inside the channel folder
    std::string address; // the channel's web address; may be empty
};

// Name of the index inside the channel folder.
constexpr const char* kChannelIndexName = "index.txt";

// Reads the index: one channel per line, "title<TAB>file<TAB>address"; empty lines and lines that
// begin with '#' are skipped. Fails when the index cannot be read or a line is malformed.
bool LoadChannels(const std::string& folder, std::vector<Channel>& out, std::string& error);

// Writes the index in the form LoadChannels reads (CR LF line ends), atomically, and only when
// its bytes change (`written` tells). Fails, writing nothing, when a title is empty, begins with
// '#' or holds a tab or line break, a file name is not plain, or an address holds a tab or line break.
bool SaveChannels(const std::string& folder, const std::vector<Channel>& channels, bool& written,
                  std::string& error);

// Reads a channel's text file whole.
bool ReadChannelText(const std::string& folder, const Channel& channel, std::string& text);

// A version of a text that changes whenever its bytes change.
std::string TextVersion(const std::string& text);
