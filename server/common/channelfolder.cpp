// The channel folder: the index of channels, their texts and the versions of those texts.
#include "common/channelfolder.h"

#include <cstdint>
#include <cstdio>

#include "common/platform.h"
#include "common/textlines.h"

namespace {

// A text file named in the index must lie in the channel folder itself.
bool IsPlainFileName(const std::string& name) {
    // The dot test also turns away "." and "..", which hold no separator and would pass the loop;
    // the colon bars drive prefixes such as "c:a.txt".
    if (name.empty() || name[0] == '.') return false;
    for (char c : name)
        if (c == '/' || c == '\\' || c == ':') return false;
    return true;
}

}  // namespace

bool LoadChannels(const std::string& folder, std::vector<Channel>& out, std::string& error) {
    std::string index;
    std::string path = platform::JoinPath(folder, kChannelIndexName);
    if (!platform::ReadWholeFile(path, index)) {
        error = "cannot read " + path;
        return false;
    }
    // Lines are gathered here and swapped into `out` only once all have passed, so a failed load
    // leaves the caller's list as it was.
    std::vector<Channel> channels;
    for (const TextLine& l : DefinitionLines(index)) {
        const std::string& line = l.text;
        auto where = [&] { return path + ":" + std::to_string(l.number); };
        std::size_t tab1 = line.find('\t');
        // Without a first tab, tab2 is npos too, so one test covers both missing tabs.
        // "News<TAB>news.txt<TAB>" gives tab1 = 4 and tab2 = 13: an 8-byte file name and an empty
        // address.
        std::size_t tab2 = tab1 == std::string::npos ? tab1 : line.find('\t', tab1 + 1);
        if (tab2 == std::string::npos || line.find('\t', tab2 + 1) != std::string::npos) {
            error = where() + ": expected title, file and address separated by tabs";
            return false;
        }
        Channel c;
        c.title = line.substr(0, tab1);
        c.file = line.substr(tab1 + 1, tab2 - tab1 - 1);
        c.address = line.substr(tab2 + 1);
        if (c.title.empty() || !IsPlainFileName(c.file)) {
            error = where() + ": empty title or a file name that is not plain";
            return false;
        }
        channels.push_back(c);
    }
    out.swap(channels);
    return true;
}

bool SaveChannels(const std::string& folder, const std::vector<Channel>& channels, bool& written,
                  std::string& error) {
    written = false;
    // A tab would shift the fields, and a CR or LF would split the record, when LoadChannels reads
    // it back.
    auto breaksLine = [](const std::string& s) { return s.find_first_of("\t\r\n") != std::string::npos; };
    std::string index;
    for (std::size_t i = 0; i < channels.size(); ++i) {
        const Channel& c = channels[i];
        // A title beginning with '#' would be written well enough but skipped as a comment at the
        // next load, losing the channel.
        if (c.title.empty() || c.title[0] == '#' || breaksLine(c.title) || !IsPlainFileName(c.file) ||
            breaksLine(c.file) || breaksLine(c.address)) {
            error = "channel " + std::to_string(i + 1) + ": a title, file name or address the index cannot hold";
            return false;
        }
        index += c.title + "\t" + c.file + "\t" + c.address + "\r\n";
    }
    std::string path = platform::JoinPath(folder, kChannelIndexName);
    // Reached only after every channel has passed, so one bad entry leaves the existing index
    // untouched.
    if (!platform::WriteFileIfChanged(path, index, written, true)) {
        error = "cannot write " + path;
        return false;
    }
    return true;
}

bool ReadChannelText(const std::string& folder, const Channel& channel, std::string& text) {
    return platform::ReadWholeFile(platform::JoinPath(folder, channel.file), text);
}

std::string TextVersion(const std::string& text) {
    // FNV-1a over the bytes, with the length: enough to tell an edited text from the one sent.
    std::uint64_t h = 14695981039346656037ull;
    // Unsigned bytes keep values above 0x7F from sign-extending into the upper bits of h, so the
    // result does not depend on the signedness of char.
    for (unsigned char c : text) {
        h ^= c;
        h *= 1099511628211ull;
    }
    // 16 hex digits, a dash, at most 20 decimal digits and the NUL need 38 bytes. An empty text
    // gives "cbf29ce484222325-0".
    char buf[48];
    std::snprintf(buf, sizeof buf, "%016llx-%llu", static_cast<unsigned long long>(h),
                  static_cast<unsigned long long>(text.size()));
    return buf;
}
