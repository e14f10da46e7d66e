// The feeds file: reads and checks the list of channels and their feeds.
#include "feed/feedlist.h"

#include "common/ascii.h"
#include "common/platform.h"
#include "common/textlines.h"
#include "common/utf8.h"
#include "feed/filter.h"

namespace {

constexpr std::size_t kMaxItemsOption = 1000;              // as ranvfeed's --items
constexpr long long kMaxAgeOption = 365LL * 24 * 3600;     // a year: more is no bound at all

// Longest line taken: more is no channel definition but a mistake (a feed body saved by hand).
constexpr std::size_t kMaxLine = 4096;

// Blanks around a field are no part of it; the ideographic space counts as a blank.
std::string Trim(const std::string& s) {
    // Both loops test against the other end, so a field of nothing but blanks ends with b == e and
    // comes back empty. The last three bytes can be compared blindly because the line is already
    // known to be UTF-8, where 0xE3 only ever begins a character.
    std::size_t b = 0, e = s.size();
    for (;;) {
        if (b < e && s[b] == ' ') ++b;
        else if (e - b >= 3 && s.compare(b, 3, "\xE3\x80\x80") == 0) b += 3;
        else break;
    }
    for (;;) {
        if (e > b && s[e - 1] == ' ') --e;
        else if (e - b >= 3 && s.compare(e - 3, 3, "\xE3\x80\x80") == 0) e -= 3;
        else break;
    }
    return s.substr(b, e - b);
}

bool HasControlByte(const std::string& s) {
    // The bytes are read as unsigned: with a signed char, every byte of a non-ASCII title would be
    // negative, so below 0x20, and the title refused.
    for (unsigned char c : s)
        if (c < 0x20 || c == 0x7F) return true;
    return false;
}

bool HasSupportedScheme(const std::string& address) {
    for (std::string_view scheme : {"http://", "https://", "file://"})
        if (address.size() > scheme.size() && ascii::StartsWithNoCase(address, scheme)) return true;
    return false;
}

// The digits of `text` as a number from 1 to `high`; false for anything else.
bool PositiveNumber(const std::string& text, long long high, long long& out) {
    // At most nine digits reach std::stoll, so it can neither throw nor overflow. Leading zeros
    // count toward the nine; signs and blanks are refused.
    if (text.empty() || text.size() > 9 || text.find_first_not_of("0123456789") != std::string::npos) return false;
    out = std::stoll(text);
    return out >= 1 && out <= high;
}

// Checks one line of the feeds file; an empty `error` means it is a channel.
FeedLine ParseLine(const std::string& line, std::string& error) {
    FeedLine f;
    // Length and UTF-8 are checked before anything is split, as Trim relies on valid text. On an
    // error the returned line may be half filled, so the caller must look at `error` first.
    if (line.size() > kMaxLine) {
        error = "line longer than " + std::to_string(kMaxLine) + " bytes";
        return f;
    }
    if (!utf8::IsValid(line)) {
        error = "not UTF-8 text";
        return f;
    }
    std::size_t tab1 = line.find('\t');
    if (tab1 == std::string::npos) {
        error = "expected title<TAB>feed address[<TAB>keywords]";
        return f;
    }
    std::size_t tab2 = line.find('\t', tab1 + 1);
    std::size_t tab3 = tab2 == std::string::npos ? std::string::npos : line.find('\t', tab2 + 1);
    // A fourth tab is an error even with nothing after it.
    if (tab3 != std::string::npos && line.find('\t', tab3 + 1) != std::string::npos) {
        error = "more than four tab-separated fields";
        return f;
    }
    f.title = Trim(line.substr(0, tab1));
    f.address = Trim(line.substr(tab1 + 1, tab2 == std::string::npos ? std::string::npos : tab2 - tab1 - 1));
    if (tab2 != std::string::npos)
        f.keywords = Trim(line.substr(tab2 + 1, tab3 == std::string::npos ? std::string::npos : tab3 - tab2 - 1));
    std::string options = tab3 == std::string::npos ? std::string() : Trim(line.substr(tab3 + 1));
    if (HasControlByte(f.title) || HasControlByte(f.address) || HasControlByte(f.keywords) || HasControlByte(options)) {
        error = "control characters in a field";
    } else if (f.address.empty()) {
        error = "no feed address";
    } else if (ascii::EqualNoCase(f.address, kGatheredAddress)) {
        // "ALL:" is accepted too, but stored in the constant's spelling, because
        // FeedLine::Gathered compares exactly.
        f.address = kGatheredAddress;
    } else if (!HasSupportedScheme(f.address) || f.address.find(' ') != std::string::npos) {
        error = "the feed address must be an http://, https:// or file:// address without blanks, or all:";
    }
    // Options are read only when the fields before them passed, so the first cause found is the
    // one reported.
    if (error.empty()) ParseFeedOptions(options, f.options, error);
    return f;
}

}  // namespace

bool ParseFeedOptions(const std::string& field, FeedOptions& out, std::string& error) {
    // Words are gathered in a local copy, so `out` is unchanged on failure. A repeated option
    // overwrites the earlier one: "max=5 max=9" gives 9.
    FeedOptions options;
    // Words are separated as keywords are, and by commas.
    for (const std::string& word : FieldWords(field, ",")) {
        // Names match in any case. Whether '=' is present is part of each test below, so "time=1"
        // and a bare "max" both end as unknown options.
        std::string name = ascii::Lower(word.substr(0, word.find('=')));
        std::string value = word.find('=') == std::string::npos ? std::string() : word.substr(word.find('=') + 1);
        long long n = 0;
        if (name == "time" && word.find('=') == std::string::npos) {
            options.time = true;
        } else if (name == "source" && word.find('=') == std::string::npos) {
            options.source = true;
        } else if (name == "max" && word.find('=') != std::string::npos) {
            if (!PositiveNumber(value, kMaxItemsOption, n)) {
                error = "max= takes a number of items from 1 to " + std::to_string(kMaxItemsOption) + ": " + word;
                return false;
            }
            options.maxItems = static_cast<std::size_t>(n);
        } else if (name == "maxage" && word.find('=') != std::string::npos) {
            char unit = value.empty() ? '\0' : ascii::Lower(value.back());
            // For "24h" the scale is 3600, the highest number allowed 31536000 / 3600 = 8760, and
            // the result 24 * 3600 = 86400 seconds. An empty value or unknown unit gives scale 0,
            // which must be tested first: it keeps the next line from dividing by zero and from
            // taking size() - 1 of an empty string.
            long long scale = unit == 'm' ? 60 : unit == 'h' ? 3600 : unit == 'd' ? 86400 : 0;
            if (!scale || !PositiveNumber(value.substr(0, value.size() - 1), kMaxAgeOption / scale, n)) {
                error = "maxage= takes a number with m, h or d (minutes, hours, days), at most a year: " + word;
                return false;
            }
            options.maxAge = n * scale;
        } else {
            error = "unknown option " + word + " (the options are time, source, maxage= and max=)";
            return false;
        }
    }
    out = options;
    return true;
}

bool LoadFeedList(const std::string& path, std::vector<FeedLine>& out, std::size_t& line, std::string& cause) {
    line = 0;
    std::string text;
    if (!platform::ReadWholeFile(path, text)) {
        cause = "cannot read " + path;
        return false;
    }
    // Left in place, a byte order mark would become part of the first line, hiding a '#' there or
    // joining the first title.
    if (text.compare(0, 3, "\xEF\xBB\xBF") == 0) text.erase(0, 3);
    std::vector<FeedLine> lines;
    for (const TextLine& l : DefinitionLines(text)) {
        if (l.text.find_first_not_of(' ') == std::string::npos) continue;
        // ParseLine writes `cause` only on failure, so text left from the caller would make a good
        // line look malformed.
        cause.clear();
        FeedLine f = ParseLine(l.text, cause);
        // The first malformed line rejects the whole file; `out` keeps its former content, since
        // it is replaced only after the last line has passed.
        if (!cause.empty()) {
            line = static_cast<std::size_t>(l.number);
            return false;
        }
        lines.push_back(f);
    }
    out.swap(lines);
    return true;
}

bool LoadFeedList(const std::string& path, std::vector<FeedLine>& out, std::string& error) {
    std::size_t line = 0;
    std::string cause;
    if (LoadFeedList(path, out, line, cause)) return true;
    error = line ? path + ":" + std::to_string(line) + ": " + cause : cause;
    return false;
}
