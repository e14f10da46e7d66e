// Character encodings of feeds: labels, the order of trust between byte order mark, XML
// declaration, HTTP charset and detection, and decoding to UTF-8.
#include "feed/encoding.h"

#include <uchardet/uchardet.h>

#include "common/ascii.h"
#include "common/convert.h"
#include "common/utf8.h"

namespace {

constexpr std::string_view kUtf8Bom = "\xEF\xBB\xBF";

// The labels of each encoding, as the WHATWG Encoding Standard lists them, separated by spaces.
const struct {
    const char* name;
    const char* labels;
} kLabels[] = {
    {"utf-8", "unicode-1-1-utf-8 unicode11utf8 unicode20utf8 utf-8 utf8 x-unicode20utf8"},
    {"ibm866", "866 cp866 csibm866 ibm866"},
    {"iso-8859-2", "csisolatin2 iso-8859-2 iso-ir-101 iso8859-2 iso88592 iso_8859-2 iso_8859-2:1987 l2 latin2"},
    {"iso-8859-3", "csisolatin3 iso-8859-3 iso-ir-109 iso8859-3 iso88593 iso_8859-3 iso_8859-3:1988 l3 latin3"},
    {"iso-8859-4", "csisolatin4 iso-8859-4 iso-ir-110 iso8859-4 iso88594 iso_8859-4 iso_8859-4:1988 l4 latin4"},
    {"iso-8859-5", "csisolatincyrillic cyrillic iso-8859-5 iso-ir-144 iso8859-5 iso88595 iso_8859-5 iso_8859-5:1988"},
    {"iso-8859-6", "arabic asmo-708 csiso88596e csiso88596i csisolatinarabic ecma-114 iso-8859-6 iso-8859-6-e "
                   "iso-8859-6-i iso-ir-127 iso8859-6 iso88596 iso_8859-6 iso_8859-6:1987"},
    {"iso-8859-7", "csisolatingreek ecma-118 elot_928 greek greek8 iso-8859-7 iso-ir-126 iso8859-7 iso88597 "
                   "iso_8859-7 iso_8859-7:1987 sun_eu_greek"},
    {"iso-8859-8", "csiso88598e csisolatinhebrew hebrew iso-8859-8 iso-8859-8-e iso-ir-138 iso8859-8 iso88598 "
                   "iso_8859-8 iso_8859-8:1988 visual"},
    {"iso-8859-8-i", "csiso88598i iso-8859-8-i logical"},
    {"iso-8859-10", "csisolatin6 iso-8859-10 iso-ir-157 iso8859-10 iso885910 l6 latin6"},
    {"iso-8859-13", "iso-8859-13 iso8859-13 iso885913"},
    {"iso-8859-14", "iso-8859-14 iso8859-14 iso885914"},
    {"iso-8859-15", "csisolatin9 iso-8859-15 iso8859-15 iso885915 iso_8859-15 l9"},
    {"iso-8859-16", "iso-8859-16"},
    {"koi8-r", "cskoi8r koi koi8 koi8-r koi8_r"},
    {"koi8-u", "koi8-ru koi8-u"},
    {"macintosh", "csmacintosh mac macintosh x-mac-roman"},
    {"windows-874", "dos-874 iso-8859-11 iso8859-11 iso885911 tis-620 windows-874"},
    {"windows-1250", "cp1250 windows-1250 x-cp1250"},
    {"windows-1251", "cp1251 windows-1251 x-cp1251"},
    {"windows-1252", "ansi_x3.4-1968 ascii cp1252 cp819 csisolatin1 ibm819 iso-8859-1 iso-ir-100 iso8859-1 "
                     "iso88591 iso_8859-1 iso_8859-1:1987 l1 latin1 us-ascii windows-1252 x-cp1252"},
    {"windows-1253", "cp1253 windows-1253 x-cp1253"},
    {"windows-1254", "cp1254 csisolatin5 iso-8859-9 iso-ir-148 iso8859-9 iso88599 iso_8859-9 iso_8859-9:1989 "
                     "l5 latin5 windows-1254 x-cp1254"},
    {"windows-1255", "cp1255 windows-1255 x-cp1255"},
    {"windows-1256", "cp1256 windows-1256 x-cp1256"},
    {"windows-1257", "cp1257 windows-1257 x-cp1257"},
    {"windows-1258", "cp1258 windows-1258 x-cp1258"},
    {"x-mac-cyrillic", "x-mac-cyrillic x-mac-ukrainian"},
    {"gbk", "chinese csgb2312 csiso58gb231280 gb2312 gb_2312 gb_2312-80 gbk iso-ir-58 x-gbk"},
    {"gb18030", "gb18030"},
    {"big5", "big5 big5-hkscs cn-big5 csbig5 x-x-big5"},
    {"euc-jp", "cseucpkdfmtjapanese euc-jp x-euc-jp"},
    {"iso-2022-jp", "csiso2022jp iso-2022-jp"},
    {"shift_jis", "csshiftjis ms932 ms_kanji shift-jis shift_jis sjis windows-31j x-sjis"},
    {"euc-kr", "cseuckr csksc56011987 euc-kr iso-ir-149 korean ks_c_5601-1987 ks_c_5601-1989 ksc5601 ksc_5601 "
               "windows-949"},
    {"replacement", "csiso2022kr hz-gb-2312 iso-2022-cn iso-2022-cn-ext iso-2022-kr"},
    {"utf-16be", "unicodefffe utf-16be"},
    {"utf-16le", "csunicode iso-10646-ucs-2 ucs-2 unicode unicodefeff utf-16 utf-16le"},
    {"x-user-defined", "x-user-defined"},
    // Not in the standard, but written by servers, feeds and the detector: the Windows and the
    // C library's names of the same encodings.
    {"shift_jis", "cp932 windows-932"},
    {"euc-jp", "eucjp-ms euc-jp-ms eucjp-win"},
    {"gbk", "cp936 ms936 windows-936"},
    {"big5", "cp950 ms950 windows-950"},
    {"euc-kr", "cp949 ms949 uhc"},
    {"windows-874", "cp874 ms874"},
    {"x-mac-cyrillic", "mac-cyrillic maccyrillic"},
};

// The label without the separators that its spellings differ by.
std::string Squashed(std::string_view label) {
    std::string out;
    for (char c : label)
        if (c != '-' && c != '_' && c != ' ') out += c;
    return out;
}

std::string_view Trim(std::string_view s) {
    while (!s.empty() && ascii::IsSpace(s.front())) s.remove_prefix(1);
    while (!s.empty() && ascii::IsSpace(s.back())) s.remove_suffix(1);
    if (s.size() >= 2 && (s.front() == '"' || s.front() == '\'') && s.back() == s.front()) s = Trim(s.substr(1, s.size() - 2));
    return s;
}

// Calls `match(label)` for each label until it says true; gives that label's encoding or empty.
template <typename Match>
std::string_view FindLabel(Match match) {
    for (const auto& entry : kLabels) {
        std::string_view labels = entry.labels;
        while (!labels.empty()) {
            std::size_t end = labels.find(' ');
            if (match(labels.substr(0, end))) return entry.name;
            labels = end == std::string_view::npos ? std::string_view() : labels.substr(end + 1);
        }
    }
    return {};
}

// The encoding that the XML declaration at the start of `doc` (ASCII-compatible) names, or empty.
std::string_view DeclaredEncoding(std::string_view doc) {
    if (doc.substr(0, 5) != "<?xml") return {};
    std::string_view decl = doc.substr(0, doc.find("?>", 5));
    std::size_t pos = decl.find("encoding");
    if (pos == std::string_view::npos) return {};
    pos += 8;
    while (pos < decl.size() && ascii::IsSpace(decl[pos])) ++pos;
    if (pos >= decl.size() || decl[pos] != '=') return {};
    ++pos;
    while (pos < decl.size() && ascii::IsSpace(decl[pos])) ++pos;
    if (pos >= decl.size() || (decl[pos] != '"' && decl[pos] != '\'')) return {};
    std::size_t end = decl.find(decl[pos], pos + 1);
    if (end == std::string_view::npos) return {};
    return decl.substr(pos + 1, end - pos - 1);
}

// A name from the document or its server, fit for one line: short, printable ASCII only.
std::string Shown(std::string_view name) {
    std::string shown;
    for (char c : name.substr(0, 40)) shown += c > 0x20 && c < 0x7F ? c : '?';
    return shown;
}

bool HasNonAscii(std::string_view s) {
    for (char c : s)
        if (static_cast<unsigned char>(c) >= 0x80) return true;
    return false;
}

bool IsJapanese(std::string_view encoding) {
    return encoding == "shift_jis" || encoding == "euc-jp" || encoding == "iso-2022-jp";
}

// A name for the document's encoding that was given (by the document or its server).
struct Named {
    std::string_view label;     // as written
    std::string_view encoding;  // its canonical name, empty when unknown
    const char* source;         // who named it, for the notice
};

// The names that name a known encoding, in order of trust; null where there are fewer.
struct Given {
    const Named* first = nullptr;
    const Named* second = nullptr;
};

// What the notice says of the names not taken: each departure from what was said, in order.
class Departures {
public:
    void Add(const std::string& part) { said_ += (said_.empty() ? "" : "; ") + part; }

    void Belied(const Named& n, const std::string& why) {
        Add(std::string(n.source) + " says " + Shown(n.label) + why);
    }

    // The notice's line; empty when nothing departed from what was said.
    std::string Notice(std::string_view chosen) const {
        return said_.empty() ? std::string() : said_ + ": read as " + std::string(chosen);
    }

private:
    std::string said_;
};

// Decodes, and makes the XML declaration of the text say what it now is: its own name may be one
// that XML does not allow ("866") or that would have the XML parser decode it again.
bool Decode(std::string_view encoding, std::string_view bytes, std::string& utf8, std::size_t& faults,
            std::string& error) {
    if (!convert::ConvertToUtf8(encoding, bytes, utf8, &faults)) {
        error = "this system cannot decode " + std::string(encoding);
        return false;
    }
    std::string_view declared = DeclaredEncoding(utf8);
    if (!declared.empty()) utf8.replace(static_cast<std::size_t>(declared.data() - utf8.data()), declared.size(), "UTF-8");
    return true;
}

// Decodes as Decode does into `utf8` only when the bytes read without a fault; `utf8` is kept otherwise.
bool DecodesCleanly(std::string_view encoding, std::string_view bytes, std::string& utf8) {
    std::string other, error;
    std::size_t faults = 0;
    if (!Decode(encoding, bytes, other, faults, error) || faults > 0) return false;
    utf8.swap(other);
    return true;
}

// The encoding that a byte order mark (UTF-8, UTF-16) or UTF-16's pattern of "<?" at the start
// of `body` shows, the mark taken off `body`; empty for neither.
std::string_view MarkedEncoding(std::string_view& body) {
    const struct {
        std::string_view start;
        const char* encoding;
        bool isMark;  // taken off, where a pattern is the document's own text
    } kMarks[] = {
        {"\xFF\xFE", "utf-16le", true},
        {"\xFE\xFF", "utf-16be", true},
        {kUtf8Bom, "utf-8", true},
        {std::string_view("<\0?\0", 4), "utf-16le", false},
        {std::string_view("\0<\0?", 4), "utf-16be", false},
    };
    for (const auto& m : kMarks) {
        if (body.substr(0, m.start.size()) != m.start) continue;
        if (m.isMark) body.remove_prefix(m.start.size());
        return m.encoding;
    }
    return {};
}

// The names of the XML declaration and of the HTTP charset, each with its encoding; unknown
// ones are told in `said` and count as not given.
Given ReadNames(std::string_view body, Named (&named)[2], Departures& said) {
    Given given;
    for (Named& n : named) {
        if (n.label.empty()) continue;
        n.encoding = EncodingForLabel(n.label);
        // UTF-16 named without its byte order mark or pattern: a server's guess (or a declaration
        // left after recoding) for what reads as ASCII.
        if ((n.encoding == "utf-16le" || n.encoding == "utf-16be") && body.size() >= 2 && body[0] != '\0' &&
            body[1] != '\0')
            n.encoding = "utf-8";
        if (n.encoding.empty()) {
            said.Add(std::string(n.source) + " names the unknown encoding \"" + Shown(n.label) + "\"");
            continue;
        }
        (given.first ? given.second : given.first) = &n;
    }
    return given;
}

// The encoding to read first: with no name, UTF-8 when the bytes are UTF-8, else the detector's;
// else the first name, except that the server's UTF-8 wins over a declaration of another
// encoding where the bytes beyond ASCII are all valid UTF-8, which they next to never are in
// another encoding's text (a feed its server recoded).
std::string_view FirstChoice(std::string_view body, const Given& given, bool escapes, Departures& said) {
    if (!given.first) {
        if (!escapes && utf8::IsValid(body)) return "utf-8";
        std::string_view detected = DetectEncoding(body);
        return detected.empty() ? std::string_view("utf-8") : detected;
    }
    if (given.second && given.second->encoding == "utf-8" && given.first->encoding != "utf-8" && !escapes &&
        HasNonAscii(body) && utf8::IsValid(body)) {
        said.Belied(*given.first, ", but its bytes are the UTF-8 of " + std::string(given.second->source));
        return "utf-8";
    }
    return given.first->encoding;
}

// After a reading in `chosen` that gave `faults` (or met ESC, which is no character of XML):
// the other name's encoding where it reads the bytes without a fault; then, where UTF-8 was said
// and the bytes plainly are not, the Japanese encoding the detector finds where it reads them
// without a fault. Replaces `utf8` by the reading taken; gives its encoding.
std::string_view Reconsider(std::string_view body, const Given& given, std::string_view chosen, std::size_t faults,
                            bool escapes, std::string& utf8, Departures& said) {
    if (faults > 0 && given.second && given.second->encoding != chosen &&
        DecodesCleanly(given.second->encoding, body, utf8)) {
        said.Belied(*given.first, ", which its bytes are not");
        chosen = given.second->encoding;
        faults = 0;
    }
    if (given.first && chosen == "utf-8" && (faults > 0 || escapes)) {
        std::string_view detected = DetectEncoding(body);
        if (IsJapanese(detected) && DecodesCleanly(detected, body, utf8)) {
            said.Belied(*given.first, ", which its bytes are not");
            chosen = detected;
        }
    }
    return chosen;
}

}  // namespace

std::string_view EncodingForLabel(std::string_view label) {
    std::string lower = ascii::Lower(Trim(label));
    if (lower.empty()) return {};
    std::string_view found = FindLabel([&](std::string_view l) { return l == lower; });
    if (!found.empty()) return found;
    std::string squashed = Squashed(lower);
    return FindLabel([&](std::string_view l) { return Squashed(l) == squashed; });
}

std::string_view DetectEncoding(std::string_view bytes) {
    // The start of a document is enough to tell its encoding, and keeps a large one quick.
    constexpr std::size_t kEnough = 64 * 1024;
    uchardet_t detector = uchardet_new();
    if (!detector) return {};
    std::string_view found;
    if (uchardet_handle_data(detector, bytes.data(), bytes.size() < kEnough ? bytes.size() : kEnough) == 0) {
        uchardet_data_end(detector);
        const char* charset = uchardet_get_charset(detector);
        found = EncodingForLabel(charset ? charset : "");
    }
    uchardet_delete(detector);
    // An encoding that reads every document as one replacement character is no reading of it.
    return found == "replacement" ? std::string_view() : found;
}

std::string RepairUtf8(std::string_view s) {
    if (s.substr(0, kUtf8Bom.size()) == kUtf8Bom) s.remove_prefix(kUtf8Bom.size());
    return utf8::Repair(s);
}

bool DecodeXmlDocument(std::string_view body, std::string_view httpCharset, std::string& utf8,
                       std::string& error, std::string* notice) {
    if (notice) notice->clear();
    std::size_t faults = 0;
    // A byte order mark is written with the bytes, by the program that wrote them: it wins.
    std::string_view marked = MarkedEncoding(body);
    if (!marked.empty()) return Decode(marked, body, utf8, faults, error);

    // Blank lines before the declaration (a common slip of feed scripts) would hide it from expat.
    std::size_t start = body.find_first_not_of(" \t\r\n");
    if (start != std::string_view::npos && body.substr(start, 5) == "<?xml") body.remove_prefix(start);

    Departures said;
    Named named[2] = {{DeclaredEncoding(body), {}, "its XML declaration"},
                      {Trim(httpCharset), {}, "the HTTP charset"}};
    Given given = ReadNames(body, named, said);
    // ESC is no character of XML: in text that is otherwise ASCII it is ISO-2022-JP's shift.
    bool escapes = body.find('\x1B') != std::string_view::npos;
    std::string_view chosen = FirstChoice(body, given, escapes, said);
    if (!Decode(chosen, body, utf8, faults, error)) return false;
    chosen = Reconsider(body, given, chosen, faults, escapes, utf8, said);
    if (notice) *notice = said.Notice(chosen);
    return true;
}
