// The channel folder: the index of channels, their texts and the versions of those texts.
#include "common/channelfolder.h"

#include <cstdint>
#include <cstdio>

#include "common/platform.h"

namespace {

bool ReadWholeFile(const std::string& path, std::string& out) {
    FILE* f = std::fopen(path.c_str(), "rb");
    if (!f) return false;
    std::string data;
    char chunk[8192];
    std::size_t n;
    while ((n = std::fread(chunk, 1, sizeof chunk, f)) > 0) data.append(chunk, n);
    bool ok = !std::ferror(f);
    std::fclose(f);
    if (ok) out.swap(data);
    return ok;
}

// A text file named in the index must lie in the channel folder itself.
bool IsPlainFileName(const std::string& name) {
    if (name.empty() || name[0] == '.') return false;
    for (char c : name)
        if (c == '/' || c == '\\' || c == ':') return false;
    return true;
}

}  // namespace

bool LoadChannels(const std::string& folder, std::vector<Channel>& out, std::string& error) {
    std::string index;
    std::string path = platform::JoinPath(folder, kChannelIndexName);
    if (!ReadWholeFile(path, index)) {
        error = "cannot read " + path;
        return false;
    }
    std::vector<Channel> channels;
    std::size_t pos = 0;
    int lineNumber = 0;
    while (pos < index.size()) {
        std::size_t end = index.find('\n', pos);
        if (end == std::string::npos) end = index.size();
        std::string line = index.substr(pos, end - pos);
        pos = end + 1;
        ++lineNumber;
        if (!line.empty() && line.back() == '\r') line.pop_back();
        if (line.empty() || line[0] == '#') continue;

        std::size_t tab1 = line.find('\t');
        std::size_t tab2 = tab1 == std::string::npos ? tab1 : line.find('\t', tab1 + 1);
        if (tab2 == std::string::npos || line.find('\t', tab2 + 1) != std::string::npos) {
            error = path + ":" + std::to_string(lineNumber) + ": expected title, file and address separated by tabs";
            return false;
        }
        Channel c;
        c.title = line.substr(0, tab1);
        c.file = line.substr(tab1 + 1, tab2 - tab1 - 1);
        c.address = line.substr(tab2 + 1);
        if (c.title.empty() || !IsPlainFileName(c.file)) {
            error = path + ":" + std::to_string(lineNumber) + ": empty title or a file name that is not plain";
            return false;
        }
        channels.push_back(c);
    }
    out.swap(channels);
    return true;
}

bool ReadChannelText(const std::string& folder, const Channel& channel, std::string& text) {
    return ReadWholeFile(platform::JoinPath(folder, channel.file), text);
}

std::string TextVersion(const std::string& text) {
    // FNV-1a over the bytes, with the length: enough to tell an edited text from the one sent.
    std::uint64_t h = 14695981039346656037ull;
    for (unsigned char c : text) {
        h ^= c;
        h *= 1099511628211ull;
    }
    char buf[48];
    std::snprintf(buf, sizeof buf, "%016llx-%llu", static_cast<unsigned long long>(h),
                  static_cast<unsigned long long>(text.size()));
    return buf;
}
