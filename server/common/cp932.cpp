// Code page 932 conversion: UTF-8 to the client's code page and back, through one table of the code page.
#include "common/cp932.h"

#include <cstdint>
#include <vector>

#include "common/platform.h"
#include "common/utf8.h"

namespace cp932 {

namespace {

constexpr std::uint16_t kNone = 0xFFFF;        // no character / no code
constexpr std::uint16_t kGetaCode = 0x81AC;

bool IsTrailByte(unsigned b) { return b >= 0x40 && b <= 0xFC && b != 0x7F; }

// Decodes one code (one or two bytes) as the system's code page 932 does; kNone when it is none.
std::uint16_t SystemDecode(const char* bytes, std::size_t length) {
    static const platform::CodePage kPage{"shift_jis", 932, "CP932", true, 0x40, nullptr};
    std::string utf8;
    std::size_t replaced = 0;
    if (!platform::DecodeCodePage(kPage, std::string_view(bytes, length), utf8, replaced) || replaced > 0 ||
        utf8.empty())
        return kNone;
    std::size_t pos = 0;
    char32_t c = utf8::Next(utf8, pos);
    return pos == utf8.size() && c < 0x10000 ? static_cast<std::uint16_t>(c) : kNone;
}

// Both directions of the code page, built once from the system's own conversion.
struct Tables {
    std::vector<std::uint16_t> toCode;     // Unicode (BMP) -> code; kNone when the page has none
    std::vector<std::uint16_t> toUnicode;  // code (byte, or lead << 8 | trail) -> Unicode

    Tables() : toCode(0x10000, kNone), toUnicode(0x10000, kNone) {
        for (unsigned b = 0; b < 0x100; ++b) {
            if (IsLeadByte(b)) continue;
            char byte = static_cast<char>(b);
            Add(b, SystemDecode(&byte, 1));
        }
        // A character with several codes takes the first, except that the NEC-selected copies
        // of the IBM extensions (lead bytes 0xED, 0xEE) yield to the IBM ones (0xFA to 0xFC), as
        // Windows writes them.
        auto addLead = [&](unsigned lead) {
            for (unsigned trail = 0x40; trail <= 0xFC; ++trail) {
                if (!IsTrailByte(trail)) continue;
                char pair[2] = {static_cast<char>(lead), static_cast<char>(trail)};
                Add(lead << 8 | trail, SystemDecode(pair, 2));
            }
        };
        for (unsigned lead = 0x81; lead <= 0xFC; ++lead)
            if (IsLeadByte(lead) && lead != 0xED && lead != 0xEE) addLead(lead);
        addLead(0xED);
        addLead(0xEE);

        // Characters that Japanese text carries in a second Unicode form (as other converters and
        // EUC-JP decoders write them) take the code of the form this page holds.
        static const char16_t kSecondForms[][2] = {
            {0x301C, 0xFF5E},  // WAVE DASH -> FULLWIDTH TILDE
            {0x2016, 0x2225},  // DOUBLE VERTICAL LINE -> PARALLEL TO
            {0x2212, 0xFF0D},  // MINUS SIGN -> FULLWIDTH HYPHEN-MINUS
            {0x2014, 0x2015},  // EM DASH -> HORIZONTAL BAR
            {0x00A2, 0xFFE0},  // CENT SIGN
            {0x00A3, 0xFFE1},  // POUND SIGN
            {0x00AC, 0xFFE2},  // NOT SIGN
            {0x00A6, 0xFFE4},  // BROKEN BAR
            {0x00A5, 0xFFE5},  // YEN SIGN
            {0x203E, 0xFFE3},  // OVERLINE -> FULLWIDTH MACRON
            {0x00B7, 0x30FB},  // MIDDLE DOT -> KATAKANA MIDDLE DOT
            {0x00A0, 0x0020},  // NO-BREAK SPACE -> blank
        };
        for (const auto& form : kSecondForms)
            if (toCode[form[0]] == kNone) toCode[form[0]] = toCode[form[1]];
    }

    void Add(unsigned code, std::uint16_t unicode) {
        if (unicode == kNone || unicode == utf8::kReplacement) return;
        toUnicode[code] = unicode;
        if (toCode[unicode] == kNone) toCode[unicode] = static_cast<std::uint16_t>(code);
    }
};

const Tables& GetTables() {
    static const Tables tables;  // built on first use; thread-safe since C++11
    return tables;
}

}  // namespace

std::string FromUtf8(std::string_view text) {
    const Tables& tables = GetTables();
    std::string out;
    out.reserve(text.size());
    for (std::size_t pos = 0; pos < text.size();) {
        char32_t c = utf8::Next(text, pos);
        std::uint16_t code = c < 0x10000 ? tables.toCode[c] : kNone;
        if (code == kNone) code = kGetaCode;
        if (code >= 0x100) out += static_cast<char>(code >> 8);
        out += static_cast<char>(code & 0xFF);
    }
    return out;
}

std::string ToUtf8(std::string_view bytes) {
    const Tables& tables = GetTables();
    std::string out;
    out.reserve(bytes.size() * 3 / 2);
    for (std::size_t pos = 0; pos < bytes.size();) {
        unsigned b = static_cast<unsigned char>(bytes[pos++]);
        unsigned code = b;
        if (IsLeadByte(b) && pos < bytes.size() && IsTrailByte(static_cast<unsigned char>(bytes[pos])))
            code = b << 8 | static_cast<unsigned char>(bytes[pos++]);
        std::uint16_t unicode = tables.toUnicode[code];
        utf8::Append(out, unicode == kNone ? utf8::kReplacement : unicode);
    }
    return out;
}

}  // namespace cp932
