// Decoding to UTF-8: the encodings of the web, each with its code page, and the system's converter.
#include "common/convert.h"

#include "common/ascii.h"
#include "common/cp932.h"
#include "common/platform.h"
#include "common/utf8.h"

namespace convert {
namespace {

constexpr std::string_view kUtf8Bom = "\xEF\xBB\xBF";
constexpr std::string_view kReplacementUtf8 = "\xEF\xBF\xBD";

struct Converter {
    Encoding encoding;
    const char* iconvName;  // the C library's name of its converter
    unsigned char trailLow;  // multi-byte: the lowest byte that follows a lead byte in a pair
};

// The encodings of the WHATWG Encoding Standard. Where the web's encoding is a superset of the
// one its name says, the superset's converter reads it: Shift_JIS as code page 932 (NEC and IBM
// extensions), EUC-JP with the same extensions, ISO-2022-JP with halfwidth katakana, GBK as
// GB18030, Big5 with HKSCS, EUC-KR as code page 949.
const Converter kConverters[] = {
    {{"utf-8", 65001, true}, "UTF-8", 0x80},
    {{"ibm866", 866, false}, "CP866", 0},
    {{"iso-8859-2", 28592, false}, "ISO-8859-2", 0},
    {{"iso-8859-3", 28593, false}, "ISO-8859-3", 0},
    {{"iso-8859-4", 28594, false}, "ISO-8859-4", 0},
    {{"iso-8859-5", 28595, false}, "ISO-8859-5", 0},
    {{"iso-8859-6", 28596, false}, "ISO-8859-6", 0},
    {{"iso-8859-7", 28597, false}, "ISO-8859-7", 0},
    {{"iso-8859-8", 28598, false}, "ISO-8859-8", 0},
    {{"iso-8859-8-i", 38598, false}, "ISO-8859-8", 0},
    {{"iso-8859-10", 28600, false}, "ISO-8859-10", 0},
    {{"iso-8859-13", 28603, false}, "ISO-8859-13", 0},
    {{"iso-8859-14", 28604, false}, "ISO-8859-14", 0},
    {{"iso-8859-15", 28605, false}, "ISO-8859-15", 0},
    {{"iso-8859-16", 28606, false}, "ISO-8859-16", 0},
    {{"koi8-r", 20866, false}, "KOI8-R", 0},
    {{"koi8-u", 21866, false}, "KOI8-U", 0},
    {{"macintosh", 10000, false}, "MACINTOSH", 0},
    {{"windows-874", 874, false}, "CP874", 0},
    {{"windows-1250", 1250, false}, "CP1250", 0},
    {{"windows-1251", 1251, false}, "CP1251", 0},
    {{"windows-1252", 1252, false}, "CP1252", 0},
    {{"windows-1253", 1253, false}, "CP1253", 0},
    {{"windows-1254", 1254, false}, "CP1254", 0},
    {{"windows-1255", 1255, false}, "CP1255", 0},
    {{"windows-1256", 1256, false}, "CP1256", 0},
    {{"windows-1257", 1257, false}, "CP1257", 0},
    {{"windows-1258", 1258, false}, "CP1258", 0},
    {{"x-mac-cyrillic", 10007, false}, "MAC-CYRILLIC", 0},
    {{"gbk", 936, true}, "GB18030", 0x40},
    {{"gb18030", 54936, true}, "GB18030", 0x40},
    {{"big5", 950, true}, "BIG5-HKSCS", 0x40},
    {{"euc-jp", 20932, true}, "EUC-JP-MS", 0xA1},
    {{"iso-2022-jp", 50220, true}, "ISO-2022-JP-3", 0},
    {{"shift_jis", 932, true}, "CP932", 0x40},
    {{"euc-kr", 949, true}, "CP949", 0x41},
    {{"utf-16be", 1201, true}, "UTF-16BE", 0},
    {{"utf-16le", 1200, true}, "UTF-16LE", 0},
    {{"replacement", 0, false}, nullptr, 0},
    {{"x-user-defined", 0, false}, nullptr, 0},
};

const Converter* FindConverter(std::string_view name) {
    for (const Converter& c : kConverters)
        if (ascii::EqualNoCase(c.encoding.name, name)) return &c;
    return nullptr;
}

// How many bytes one invalid sequence at `in` spans: a lead byte and a trail byte of a
// double-byte encoding are one code, even when it is unassigned; UTF-16 goes by code units.
std::size_t InvalidSpan(const platform::CodePage& page, const char* in, std::size_t left) {
    std::string_view name = page.name;
    if (name == "utf-16le" || name == "utf-16be") return left < 2 ? left : 2;
    if (page.trailLow == 0 || page.trailLow == 0x80 || left < 2) return 1;
    unsigned lead = static_cast<unsigned char>(in[0]), trail = static_cast<unsigned char>(in[1]);
    bool leadFits = name == "euc-jp" ? lead >= 0xA1 && lead <= 0xFE
                    : name == "shift_jis" ? cp932::IsLeadByte(lead)
                                          : lead >= 0x81 && lead <= 0xFE;
    return leadFits && trail >= page.trailLow && trail <= 0xFE && trail != 0x7F ? 2 : 1;
}

// The system's converter, with this module's count of invalid sequences.
bool SystemConvert(const Converter& c, std::string_view bytes, std::string& out, std::size_t& replaced) {
    const platform::CodePage page{c.encoding.name, c.encoding.windowsCodePage, c.iconvName, c.encoding.multiByte,
                                  c.trailLow, InvalidSpan};
    return platform::DecodeCodePage(page, bytes, out, replaced);
}

}  // namespace

const Encoding* FindEncoding(std::string_view canonicalName) {
    const Converter* c = FindConverter(canonicalName);
    return c ? &c->encoding : nullptr;
}

bool ConvertToUtf8(std::string_view canonicalEncoding, std::string_view bytes, std::string& utf8,
                   std::size_t* replaced) {
    utf8.clear();
    std::size_t count = 0;
    const Converter* c = FindConverter(canonicalEncoding);
    if (!c) return false;
    std::string_view name = c->encoding.name;
    bool ok = true;
    if (name == "utf-8") {
        if (bytes.substr(0, kUtf8Bom.size()) == kUtf8Bom) bytes.remove_prefix(kUtf8Bom.size());
        if (utf8::IsValid(bytes)) {
            utf8.assign(bytes);
        } else {
            utf8 = utf8::Repair(bytes);
            for (std::size_t pos = 0; pos < bytes.size();)
                if (utf8::Next(bytes, pos) == utf8::kMalformed) ++count;
        }
    } else if (name == "replacement") {
        if (!bytes.empty()) utf8 = kReplacementUtf8, count = 1;
    } else if (name == "x-user-defined") {
        // ASCII as it is; each other byte to the private-use character U+F780 + (byte - 0x80).
        for (char b : bytes) {
            unsigned byte = static_cast<unsigned char>(b);
            utf8::Append(utf8, byte < 0x80 ? byte : 0xF780 + byte - 0x80);
        }
    } else {
        ok = SystemConvert(*c, bytes, utf8, count);
    }
    if (!ok) utf8.clear(), count = 0;
    if (replaced) *replaced = count;
    return ok;
}

}  // namespace convert
