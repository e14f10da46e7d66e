// Character encodings of feeds: detection (byte order mark, XML declaration, HTTP charset) and decoding to UTF-8.
#include "feed/encoding.h"

#include <iconv.h>

#include <cctype>
#include <cerrno>

#include "common/utf8.h"

namespace {

constexpr std::string_view kUtf8Bom = "\xEF\xBB\xBF";
constexpr std::string_view kReplacementUtf8 = "\xEF\xBF\xBD";

std::string Lower(std::string_view s) {
    std::string out;
    for (char c : s) out += static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return out;
}

std::string_view Trim(std::string_view s) {
    while (!s.empty() && std::isspace(static_cast<unsigned char>(s.front()))) s.remove_prefix(1);
    while (!s.empty() && std::isspace(static_cast<unsigned char>(s.back()))) s.remove_suffix(1);
    if (s.size() >= 2 && (s.front() == '"' || s.front() == '\'') && s.back() == s.front())
        s = s.substr(1, s.size() - 2);
    return s;
}

// The system's name of the converter for an encoding's name (as a feed or a server writes it),
// or empty when it is not one we read. "utf-8" needs no converter.
std::string ConverterName(std::string_view name) {
    static const struct {
        const char* name;
        const char* converter;
    } kNames[] = {
        {"utf-8", "utf-8"}, {"utf8", "utf-8"}, {"unicode-1-1-utf-8", "utf-8"},
        {"utf-16", "utf-16"}, {"utf-16le", "UTF-16LE"}, {"utf-16be", "UTF-16BE"},
        // Shift_JIS as written on Windows, with its NEC and IBM extensions.
        {"shift_jis", "CP932"}, {"shift-jis", "CP932"}, {"sjis", "CP932"}, {"x-sjis", "CP932"},
        {"ms_kanji", "CP932"}, {"csshiftjis", "CP932"}, {"windows-31j", "CP932"},
        {"cp932", "CP932"}, {"ms932", "CP932"}, {"x-ms-cp932", "CP932"},
        // EUC-JP with the same extensions, a superset of the plain one.
        {"euc-jp", "EUC-JP-MS"}, {"x-euc-jp", "EUC-JP-MS"}, {"eucjp", "EUC-JP-MS"},
        {"cseucpkdfmtjapanese", "EUC-JP-MS"},
        // ISO-2022-JP as mail programs write it, halfwidth katakana (ESC ( I) included.
        {"iso-2022-jp", "ISO-2022-JP-3"}, {"csiso2022jp", "ISO-2022-JP-3"},
        // Documents declared Latin-1 or ASCII are read as windows-1252, as browsers read them:
        // it is their superset, and Windows tools write its quotes and dashes into them.
        {"iso-8859-1", "CP1252"}, {"iso8859-1", "CP1252"}, {"iso_8859-1", "CP1252"},
        {"latin1", "CP1252"}, {"l1", "CP1252"}, {"cp819", "CP1252"}, {"ibm819", "CP1252"},
        {"us-ascii", "CP1252"}, {"ascii", "CP1252"}, {"windows-1252", "CP1252"},
        {"cp1252", "CP1252"}, {"x-cp1252", "CP1252"},
    };
    std::string lower = Lower(name);
    for (const auto& entry : kNames)
        if (lower == entry.name) return entry.converter;
    return {};
}

// The encoding that the XML declaration at the start of `doc` (ASCII-compatible) names, or empty.
std::string_view DeclaredEncoding(std::string_view doc) {
    if (doc.substr(0, 5) != "<?xml") return {};
    std::string_view decl = doc.substr(0, doc.find("?>", 5));
    std::size_t pos = decl.find("encoding");
    if (pos == std::string_view::npos) return {};
    pos += 8;
    while (pos < decl.size() && std::isspace(static_cast<unsigned char>(decl[pos]))) ++pos;
    if (pos >= decl.size() || decl[pos] != '=') return {};
    ++pos;
    while (pos < decl.size() && std::isspace(static_cast<unsigned char>(decl[pos]))) ++pos;
    if (pos >= decl.size() || (decl[pos] != '"' && decl[pos] != '\'')) return {};
    std::size_t end = decl.find(decl[pos], pos + 1);
    if (end == std::string_view::npos) return {};
    return decl.substr(pos + 1, end - pos - 1);
}

// Whether two bytes have the form of one (perhaps unassigned) code of a double-byte encoding.
bool IsDoubleByteCode(const std::string& converter, unsigned lead, unsigned trail) {
    if (converter == "CP932")
        return ((lead >= 0x81 && lead <= 0x9F) || (lead >= 0xE0 && lead <= 0xFC)) && trail >= 0x40 &&
               trail <= 0xFC && trail != 0x7F;
    if (converter == "EUC-JP-MS") return lead >= 0xA1 && lead <= 0xFE && trail >= 0xA1 && trail <= 0xFE;
    return false;
}

// Decodes with the system's converter; each invalid sequence becomes U+FFFD (`unit` bytes are
// skipped for it), an incomplete one at the end too.
bool Convert(std::string_view bytes, const std::string& converter, std::size_t unit, std::string& out,
             std::string& error) {
    iconv_t cd = iconv_open("UTF-8", converter.c_str());
    if (cd == reinterpret_cast<iconv_t>(-1)) {
        error = "this system cannot decode " + converter;
        return false;
    }
    out.clear();
    std::string buffer(64 * 1024, '\0');
    char* in = const_cast<char*>(bytes.data());
    std::size_t inLeft = bytes.size();
    while (inLeft > 0) {
        char* outPtr = &buffer[0];
        std::size_t outLeft = buffer.size();
        std::size_t result = iconv(cd, &in, &inLeft, &outPtr, &outLeft);
        int cause = errno;
        out.append(buffer.data(), buffer.size() - outLeft);
        if (result != static_cast<std::size_t>(-1)) break;
        if (cause == E2BIG) continue;
        out += kReplacementUtf8;
        if (cause == EINVAL) break;  // incomplete at the end
        std::size_t skip = unit < inLeft ? unit : inLeft;
        if (unit == 1 && inLeft >= 2 && IsDoubleByteCode(converter, static_cast<unsigned char>(in[0]),
                                                         static_cast<unsigned char>(in[1])))
            skip = 2;  // one unassigned code, one replacement
        in += skip;
        inLeft -= skip;
    }
    iconv_close(cd);
    return true;
}

}  // namespace

std::string RepairUtf8(std::string_view s) {
    if (s.substr(0, kUtf8Bom.size()) == kUtf8Bom) s.remove_prefix(kUtf8Bom.size());
    return utf8::Repair(s);
}

bool DecodeXmlDocument(std::string_view body, std::string_view httpCharset, std::string& utf8,
                       std::string& error) {
    // UTF-16 first: nothing else can be read before it is known.
    std::string utf16;
    if (body.substr(0, 2) == "\xFF\xFE") {
        utf16 = "UTF-16LE", body.remove_prefix(2);
    } else if (body.substr(0, 2) == "\xFE\xFF") {
        utf16 = "UTF-16BE", body.remove_prefix(2);
    } else if (body.substr(0, 4) == std::string_view("<\0?\0", 4)) {
        utf16 = "UTF-16LE";
    } else if (body.substr(0, 4) == std::string_view("\0<\0?", 4)) {
        utf16 = "UTF-16BE";
    }
    if (!utf16.empty()) return Convert(body, utf16, 2, utf8, error);

    if (body.substr(0, kUtf8Bom.size()) == kUtf8Bom) body.remove_prefix(kUtf8Bom.size());
    // Blank lines before the declaration (a common slip of feed scripts) would hide it from expat.
    std::size_t start = body.find_first_not_of(" \t\r\n");
    if (start != std::string_view::npos && body.substr(start, 5) == "<?xml") body.remove_prefix(start);
    std::string_view declared = DeclaredEncoding(body);
    std::string_view charset = Trim(httpCharset);
    std::string_view name = !declared.empty() ? declared : !charset.empty() ? charset : "utf-8";
    std::string converter = ConverterName(name);
    if (converter.empty()) {
        // The name is the feed's: shown short, and only its printable ASCII.
        std::string shown;
        for (char c : name.substr(0, 40)) shown += c > 0x20 && c < 0x7F ? c : '?';
        error = "unknown character encoding \"" + shown + "\"";
        return false;
    }
    if (converter == "utf-16") {
        // Said to be UTF-16 but without its byte order mark or pattern: a server's guess (or a
        // declaration left after recoding) for what reads as ASCII; take UTF-8.
        if (body.size() >= 2 && (body[0] == '\0' || body[1] == '\0'))
            return Convert(body, body[0] == '\0' ? "UTF-16BE" : "UTF-16LE", 2, utf8, error);
        converter = "utf-8";
    }
    if (converter == "utf-8") {
        utf8 = RepairUtf8(body);
        return true;
    }
    return Convert(body, converter, 1, utf8, error);
}
