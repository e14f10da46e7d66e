// What a channel shows: lines from a feed's items, the channel's title and its web address.
#include "feed/channeltext.h"

#include "common/ascii.h"
#include "common/cp932.h"
#include "feed/text.h"

namespace {

constexpr std::size_t kMaxTitleCharacters = 64;
constexpr std::size_t kMaxSourceCharacters = 16;  // a name to tell the feeds apart, not a title
constexpr std::size_t kMaxAddressBytes = 255;

// Control characters become blanks, so that a line or title can never break or hold a tab;
// blanks around the text are dropped.
std::string OneLine(const std::string& utf8) {
    std::string s = utf8;
    for (char& c : s)
        if (static_cast<unsigned char>(c) < 0x20 || c == 0x7F) c = ' ';
    std::size_t b = s.find_first_not_of(' ');
    if (b == std::string::npos) return "";
    return s.substr(b, s.find_last_not_of(' ') - b + 1);
}

std::string HostOf(const std::string& address) {
    std::size_t start = address.find("://");
    if (start == std::string::npos) return "";
    start += 3;
    std::size_t end = address.find_first_of("/?#", start);
    std::string authority = address.substr(start, end == std::string::npos ? std::string::npos : end - start);
    std::size_t at = authority.rfind('@');
    if (at != std::string::npos) authority = authority.substr(at + 1);
    if (!authority.empty() && authority[0] == '[') {
        std::size_t close = authority.find(']');
        return close == std::string::npos ? authority : authority.substr(0, close + 1);
    }
    std::size_t colon = authority.find(':');
    if (colon != std::string::npos) authority = authority.substr(0, colon);
    if (!authority.empty()) return authority;
    // A local file has no host: its name stands for it.
    std::size_t query = address.find_first_of("?#", start);
    std::string path = address.substr(start, query == std::string::npos ? std::string::npos : query - start);
    std::size_t slash = path.find_last_of('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

}  // namespace

std::vector<ChannelLine> ChannelLines(const Feed& feed, const KeywordFilter& filter, std::size_t maxItems,
                                      bool& complete) {
    std::vector<ChannelLine> lines;
    complete = true;
    for (const FeedItem& item : feed.items) {
        if (!KeepItem(filter, item)) continue;
        std::string line = OneLine(item.title);
        if (line.empty()) line = OneLine(item.summary);
        if (line.empty()) continue;
        if (lines.size() == maxItems) {
            complete = false;
            break;
        }
        lines.push_back(ChannelLine{OneLine(CutCharacters(line, kMaxLineCharacters)), item.published});
    }
    return lines;
}

std::string PrefixedLine(const std::string& time, const std::string& source, const std::string& line) {
    std::string out;
    if (!time.empty()) out += time + " ";
    if (!source.empty()) out += "[" + source + "] ";
    return OneLine(CutCharacters(out + line, kMaxLineCharacters));
}

std::string SourceName(const std::string& given, const std::string& feedTitle, const std::string& feedAddress) {
    std::string name = OneLine(given);
    if (name.empty()) name = OneLine(feedTitle);
    if (name.empty()) name = OneLine(HostOf(feedAddress));
    return OneLine(CutCharacters(name, kMaxSourceCharacters));
}

std::string ChannelText(const std::vector<std::string>& lines, std::size_t maxItems) {
    std::string text;
    for (std::size_t i = 0; i < lines.size() && i < maxItems; ++i) text += cp932::FromUtf8(lines[i]) + "\r\n";
    if (text.empty()) text = cp932::FromUtf8("このチャンネルには、いまお伝えするニュースがありません。") + "\r\n";
    return text;
}

std::string NeverReadText() {
    return cp932::FromUtf8("このチャンネルのニュースはまだ届いていません。") + "\r\n";
}

std::string ChannelTitle(const std::string& given, const std::string& feedTitle, const std::string& feedAddress) {
    std::string title = OneLine(given);
    if (title.empty()) title = OneLine(feedTitle);
    if (title.empty()) title = OneLine(HostOf(feedAddress));
    if (title.empty()) title = "ニュース";
    title = OneLine(CutCharacters(title, kMaxTitleCharacters));
    // The index takes a line that begins with '#' for a comment.
    if (title[0] == '#') title = "＃" + title.substr(1);
    return cp932::FromUtf8(title);
}

std::string ChannelAddress(const std::string& link) {
    if (link.size() > kMaxAddressBytes) return "";
    bool web = false;
    for (std::string_view scheme : {"http://", "https://"})
        web = web || (link.size() > scheme.size() && ascii::StartsWithNoCase(link, scheme));
    if (!web) return "";
    // Letters beyond ASCII are percent-encoded as a browser sends them: the client reads the
    // address as code page 932, in which UTF-8 bytes would be other characters.
    std::string address;
    for (unsigned char c : link) {
        if (c <= 0x20 || c == 0x7F || c == '"' || c == '\'') return "";
        if (c < 0x80) {
            address += static_cast<char>(c);
        } else {
            static const char hex[] = "0123456789ABCDEF";
            address += '%';
            address += hex[c >> 4];
            address += hex[c & 15];
        }
    }
    return address.size() <= kMaxAddressBytes ? address : "";
}
