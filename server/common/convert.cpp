// Decoding to UTF-8: the encodings of the web, each with its code page, and the system's converter.
#include "common/convert.h"

#include <cerrno>

#ifdef _WIN32
#include <windows.h>
#else
#include <iconv.h>
#endif

#include "common/ascii.h"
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
    for (const Converter& c : kConverters) {
        if (ascii::EqualNoCase(c.encoding.name, name)) return &c;
    }
    return nullptr;
}

// How many bytes one invalid sequence at `in` spans: a lead byte and a trail byte of a
// double-byte encoding are one code, even when it is unassigned; UTF-16 goes by code units.
std::size_t InvalidSpan(const Converter& c, const char* in, std::size_t left) {
    std::string_view name = c.encoding.name;
    if (name == "utf-16le" || name == "utf-16be") return left < 2 ? left : 2;
    if (c.trailLow == 0 || c.trailLow == 0x80 || left < 2) return 1;
    unsigned lead = static_cast<unsigned char>(in[0]), trail = static_cast<unsigned char>(in[1]);
    bool leadFits = name == "euc-jp" ? lead >= 0xA1 && lead <= 0xFE
                    : name == "shift_jis" ? (lead >= 0x81 && lead <= 0x9F) || (lead >= 0xE0 && lead <= 0xFC)
                                          : lead >= 0x81 && lead <= 0xFE;
    return leadFits && trail >= c.trailLow && trail <= 0xFE && trail != 0x7F ? 2 : 1;
}

#ifndef _WIN32
// The few bytes of 0x80 to 0x9F that windows-874 and windows-125x leave unassigned are read as
// the C1 control of the same number, as browsers and Windows itself read them.
bool HasC1Holes(const Converter& c) {
    return !c.encoding.multiByte && std::string_view(c.encoding.name).substr(0, 8) == "windows-";
}

// The C library's converter; false when the system has none for this encoding.
bool SystemConvert(const Converter& c, std::string_view bytes, std::string& out, std::size_t& replaced) {
    iconv_t cd = iconv_open("UTF-8", c.iconvName);
    if (cd == reinterpret_cast<iconv_t>(-1)) return false;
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
        if (cause == EILSEQ && HasC1Holes(c) && static_cast<unsigned char>(*in) >= 0x80 &&
            static_cast<unsigned char>(*in) <= 0x9F) {
            utf8::Append(out, static_cast<unsigned char>(*in));
            ++in, --inLeft;
            continue;
        }
        out += kReplacementUtf8;
        ++replaced;
        if (cause == EINVAL) break;  // incomplete at the end
        std::size_t skip = InvalidSpan(c, in, inLeft);
        in += skip;
        inLeft -= skip;
    }
    iconv_close(cd);
    return true;
}
#endif

#ifdef _WIN32
// The Windows converters, by code page: one code at a time where a code may be invalid, so that
// each invalid sequence becomes one U+FFFD as it does with the C library's converters.

void AppendWide(std::string& out, const wchar_t* w, int n) {
    for (int i = 0; i < n; ++i) {
        char32_t c = static_cast<char16_t>(w[i]);
        if (c >= 0xD800 && c <= 0xDBFF && i + 1 < n && w[i + 1] >= 0xDC00 && w[i + 1] <= 0xDFFF) {
            c = 0x10000 + ((c - 0xD800) << 10) + (static_cast<char16_t>(w[i + 1]) - 0xDC00);
            ++i;
        } else if (c >= 0xD800 && c <= 0xDFFF) {
            c = utf8::kReplacement;
        }
        utf8::Append(out, c);
    }
}

// Decodes one code of `length` bytes strictly; false when the code page has no such code.
bool DecodeCode(unsigned codePage, const char* in, int length, std::string& out) {
    wchar_t w[4];
    int n = MultiByteToWideChar(codePage, MB_ERR_INVALID_CHARS, in, length, w, 4);
    if (n <= 0) return false;
    AppendWide(out, w, n);
    return true;
}

// The whole text at once; false when any of it is invalid (then nothing is appended).
bool DecodeAll(unsigned codePage, std::string_view bytes, std::string& out, DWORD flags = MB_ERR_INVALID_CHARS) {
    if (bytes.empty()) return true;
    if (bytes.size() > 0x7FFFFFFF / 2) return false;
    int length = static_cast<int>(bytes.size());
    int n = MultiByteToWideChar(codePage, flags, bytes.data(), length, nullptr, 0);
    if (n <= 0) return false;
    std::wstring w(static_cast<std::size_t>(n), L'\0');
    n = MultiByteToWideChar(codePage, flags, bytes.data(), length, &w[0], n);
    if (n <= 0) return false;
    AppendWide(out, w.data(), n);
    return true;
}

void Replace(std::string& out, std::size_t& replaced) {
    out += kReplacementUtf8;
    ++replaced;
}

// UTF-16 in either byte order; a lone surrogate or an odd byte at the end is one U+FFFD.
void DecodeUtf16(std::string_view bytes, bool bigEndian, std::string& out, std::size_t& replaced) {
    auto unit = [&](std::size_t i) -> char32_t {
        unsigned a = static_cast<unsigned char>(bytes[i]), b = static_cast<unsigned char>(bytes[i + 1]);
        return bigEndian ? (a << 8) | b : (b << 8) | a;
    };
    std::size_t i = 0;
    for (; i + 1 < bytes.size(); i += 2) {
        char32_t c = unit(i);
        if (c >= 0xD800 && c <= 0xDBFF && i + 3 < bytes.size() && unit(i + 2) >= 0xDC00 && unit(i + 2) <= 0xDFFF) {
            utf8::Append(out, 0x10000 + ((c - 0xD800) << 10) + (unit(i + 2) - 0xDC00));
            i += 2;
        } else if (c >= 0xD800 && c <= 0xDFFF) {
            Replace(out, replaced);
        } else {
            utf8::Append(out, c);
        }
    }
    if (i < bytes.size()) Replace(out, replaced);
}

// A code page of one byte per character: each byte on its own.
void DecodeSingleBytes(unsigned codePage, std::string_view bytes, std::string& out, std::size_t& replaced) {
    std::string table[256];
    bool known[256] = {};
    bool valid[256] = {};
    for (char b : bytes) {
        unsigned char u = static_cast<unsigned char>(b);
        if (u < 0x80) {
            out += b;
            continue;
        }
        if (!known[u]) {
            known[u] = true;
            valid[u] = DecodeCode(codePage, &b, 1, table[u]);
        }
        if (valid[u]) out += table[u];
        else Replace(out, replaced);
    }
}

// A double-byte code page (932, 936, 949, 950): a lead byte and the byte after it are one code.
void DecodeDoubleBytes(const Converter& c, std::string_view bytes, std::string& out, std::size_t& replaced) {
    unsigned codePage = c.encoding.windowsCodePage;
    if (DecodeAll(codePage, bytes, out)) return;
    std::size_t i = 0;
    while (i < bytes.size()) {
        unsigned char b = static_cast<unsigned char>(bytes[i]);
        if (b < 0x80) {
            out += static_cast<char>(b);
            ++i;
            continue;
        }
        if (IsDBCSLeadByteEx(codePage, b)) {
            if (i + 1 >= bytes.size()) {  // incomplete at the end
                Replace(out, replaced);
                break;
            }
            if (DecodeCode(codePage, bytes.data() + i, 2, out)) {
                i += 2;
                continue;
            }
        } else if (DecodeCode(codePage, bytes.data() + i, 1, out)) {
            ++i;
            continue;
        }
        Replace(out, replaced);
        i += InvalidSpan(c, bytes.data() + i, bytes.size() - i);
    }
}

// A four-byte GB18030 code beyond the Basic Multilingual Plane, which maps by arithmetic alone.
bool DecodeGb18030Supplementary(const char* in, std::string& out) {
    unsigned b[4];
    for (int i = 0; i < 4; ++i) b[i] = static_cast<unsigned char>(in[i]);
    if (b[0] < 0x90 || b[0] > 0xE3 || b[2] < 0x81 || b[2] > 0xFE || b[3] < 0x30 || b[3] > 0x39) return false;
    unsigned long linear = (((b[0] - 0x90) * 10 + (b[1] - 0x30)) * 126 + (b[2] - 0x81)) * 10 + (b[3] - 0x30);
    if (linear > 0xFFFFF) return false;
    utf8::Append(out, static_cast<char32_t>(0x10000 + linear));
    return true;
}

// GB18030: codes of one, two or four bytes. Where the system lacks its code page (Wine), its
// two-byte codes are read as code page 936 (GBK, which they extend) and its four-byte codes
// beyond the Basic Multilingual Plane by arithmetic; the others become U+FFFD.
void DecodeGb18030(const Converter& c, std::string_view bytes, std::string& out, std::size_t& replaced) {
    unsigned codePage = c.encoding.windowsCodePage;
    bool full = IsValidCodePage(codePage) != FALSE;
    if (!full) codePage = 936;
    else if (DecodeAll(codePage, bytes, out)) return;
    std::size_t i = 0;
    while (i < bytes.size()) {
        unsigned char b = static_cast<unsigned char>(bytes[i]);
        if (b < 0x80) {
            out += static_cast<char>(b);
            ++i;
            continue;
        }
        std::size_t left = bytes.size() - i;
        unsigned char next = left > 1 ? static_cast<unsigned char>(bytes[i + 1]) : 0;
        std::size_t length = next >= 0x30 && next <= 0x39 ? 4 : 2;
        if (b >= 0x81 && b <= 0xFE && left < length) {
            Replace(out, replaced);
            break;
        }
        if (b >= 0x81 && b <= 0xFE && (full || length == 2) &&
            DecodeCode(codePage, bytes.data() + i, static_cast<int>(length), out)) {
            i += length;
            continue;
        }
        if (b >= 0x81 && b <= 0xFE && !full && length == 4 && DecodeGb18030Supplementary(bytes.data() + i, out)) {
            i += length;
            continue;
        }
        Replace(out, replaced);
        i += InvalidSpan(c, bytes.data() + i, left);
    }
}

// A JIS X 0208 code (both bytes 0x21 to 0x7E) as Shift_JIS.
void JisToShiftJis(unsigned first, unsigned second, std::string& out) {
    unsigned lead = ((first + 1) >> 1) + (first <= 0x5E ? 0x70 : 0xB0);
    unsigned trail = second + ((first & 1) ? (second >= 0x60 ? 0x20 : 0x1F) : 0x7E);
    out += static_cast<char>(lead);
    out += static_cast<char>(trail);
}

// EUC-JP read as code page 932 reads the same characters: its codes become Shift_JIS ones.
// A three-byte code (JIS X 0212) goes to the system's EUC-JP converter on its own.
void DecodeEucJp(const Converter& c, std::string_view bytes, std::string& out, std::size_t& replaced) {
    std::string sjis;
    auto flush = [&] {
        DecodeDoubleBytes(*FindConverter("shift_jis"), sjis, out, replaced);
        sjis.clear();
    };
    std::size_t i = 0;
    while (i < bytes.size()) {
        unsigned char b = static_cast<unsigned char>(bytes[i]);
        std::size_t left = bytes.size() - i;
        unsigned char n1 = left > 1 ? static_cast<unsigned char>(bytes[i + 1]) : 0;
        if (b < 0x80) {
            sjis += static_cast<char>(b);
            ++i;
        } else if (b >= 0xA1 && b <= 0xFE && n1 >= 0xA1 && n1 <= 0xFE) {
            JisToShiftJis(b - 0x80, n1 - 0x80, sjis);
            i += 2;
        } else if (b == 0x8E && n1 >= 0xA1 && n1 <= 0xDF) {
            sjis += static_cast<char>(n1);
            i += 2;
        } else if (b == 0x8F && left >= 3 && n1 >= 0xA1 && static_cast<unsigned char>(bytes[i + 2]) >= 0xA1) {
            flush();
            if (!DecodeCode(20932, bytes.data() + i, 3, out)) Replace(out, replaced);
            i += 3;
        } else {
            flush();
            Replace(out, replaced);
            if (left < 2 && b >= 0xA1) break;
            i += InvalidSpan(c, bytes.data() + i, left);
        }
    }
    flush();
}

// ISO-2022-JP: its escapes switch between ASCII, JIS X 0201 Roman and katakana, and JIS X 0208;
// each code becomes its Shift_JIS code for code page 932.
void DecodeIso2022Jp(std::string_view bytes, std::string& out, std::size_t& replaced) {
    enum Mode { kAscii, kRoman, kKatakana, kKanji } mode = kAscii;
    std::string sjis;
    auto flush = [&] {
        DecodeDoubleBytes(*FindConverter("shift_jis"), sjis, out, replaced);
        sjis.clear();
    };
    std::size_t i = 0;
    while (i < bytes.size()) {
        unsigned char b = static_cast<unsigned char>(bytes[i]);
        if (b == 0x1B && i + 2 < bytes.size()) {
            std::string_view e = bytes.substr(i + 1, 2);
            Mode m = e == "(B" ? kAscii : e == "(J" ? kRoman : e == "(I" ? kKatakana
                     : (e == "$@" || e == "$B") ? kKanji : mode;
            if (m != mode || e == "(B" || e == "(J" || e == "(I" || e == "$@" || e == "$B") {
                mode = m;
                i += 3;
                continue;
            }
        }
        if (b >= 0x80 || b == 0x1B) {
            flush();
            Replace(out, replaced);
            ++i;
        } else if (mode == kKanji && b >= 0x21 && b <= 0x7E) {
            unsigned char n1 = i + 1 < bytes.size() ? static_cast<unsigned char>(bytes[i + 1]) : 0;
            if (n1 >= 0x21 && n1 <= 0x7E) {
                JisToShiftJis(b, n1, sjis);
                i += 2;
            } else {
                flush();
                Replace(out, replaced);
                ++i;
            }
        } else if (mode == kKatakana && b >= 0x21 && b <= 0x5F) {
            sjis += static_cast<char>(b + 0x80);
            ++i;
        } else {
            sjis += static_cast<char>(b);
            ++i;
        }
    }
    flush();
}

bool SystemConvert(const Converter& c, std::string_view bytes, std::string& out, std::size_t& replaced) {
    std::string_view name = c.encoding.name;
    if (name == "utf-16le" || name == "utf-16be") {
        DecodeUtf16(bytes, name == "utf-16be", out, replaced);
    } else if (name == "euc-jp") {
        DecodeEucJp(c, bytes, out, replaced);
    } else if (name == "iso-2022-jp") {
        DecodeIso2022Jp(bytes, out, replaced);
    } else if (name == "gb18030") {
        DecodeGb18030(c, bytes, out, replaced);
    } else if (c.encoding.multiByte) {
        if (!IsValidCodePage(c.encoding.windowsCodePage)) return false;
        DecodeDoubleBytes(c, bytes, out, replaced);
    } else {
        // Logical Hebrew is visual Hebrew's code page with another direction.
        unsigned codePage = name == "iso-8859-8-i" ? 28598 : c.encoding.windowsCodePage;
        if (!IsValidCodePage(codePage)) return false;
        DecodeSingleBytes(codePage, bytes, out, replaced);
    }
    return true;
}
#endif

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
