// UTF-8 read and written one character at a time, strictly.
#include "common/utf8.h"

namespace utf8 {

// Reads UTF-8 through one strict decoder and writes it back. IsValid and Repair both walk their
// text by calling Next, which moves `pos` on by at least one byte even when it fails, so their
// loops end. The caller must keep `pos` below s.size(), since the first byte is read unchecked.
char32_t Next(std::string_view s, std::size_t& pos) {
    const auto byte = [&](std::size_t i) { return static_cast<unsigned char>(s[i]); };
    unsigned b = byte(pos++);
    if (b < 0x80) return b;
    unsigned count;
    unsigned low = 0x80, high = 0xBF;  // valid range of the second byte
    char32_t value;
    if (b >= 0xC2 && b <= 0xDF) {
        count = 1, value = b & 0x1F;
    } else if (b >= 0xE0 && b <= 0xEF) {
        count = 2, value = b & 0x0F;
        if (b == 0xE0) low = 0xA0;   // no overlong forms
        if (b == 0xED) high = 0x9F;  // no surrogates
    } else if (b >= 0xF0 && b <= 0xF4) {
        count = 3, value = b & 0x07;
        if (b == 0xF0) low = 0x90;
        if (b == 0xF4) high = 0x8F;  // nothing beyond U+10FFFF
    } else {
        return kMalformed;
    }
    for (unsigned i = 0; i < count; ++i) {
        if (pos >= s.size()) return kMalformed;
        unsigned c = byte(pos);
        // The byte that does not fit is left unread, so the next call starts at it: E3 41 gives
        // kMalformed, then 'A'.
        if (c < low || c > high) return kMalformed;
        // Only the second byte can have a narrowed range; later ones take 80 to BF.
        low = 0x80, high = 0xBF;
        value = value << 6 | (c & 0x3F);
        ++pos;
    }
    return value;
}

void Append(std::string& out, char32_t c) {
    if (c < 0x80) {
        out += static_cast<char>(c);
    } else if (c < 0x800) {
        // U+00E9 gives C3 A9: 0xC0 | 3, then 0x80 | 0x29.
        out += static_cast<char>(0xC0 | c >> 6);
        out += static_cast<char>(0x80 | (c & 0x3F));
    } else if (c < 0x10000) {
        out += static_cast<char>(0xE0 | c >> 12);
        out += static_cast<char>(0x80 | (c >> 6 & 0x3F));
        out += static_cast<char>(0x80 | (c & 0x3F));
    } else {
        out += static_cast<char>(0xF0 | c >> 18);
        out += static_cast<char>(0x80 | (c >> 12 & 0x3F));
        out += static_cast<char>(0x80 | (c >> 6 & 0x3F));
        out += static_cast<char>(0x80 | (c & 0x3F));
    }
}

bool IsValid(std::string_view s) {
    for (std::size_t pos = 0; pos < s.size();)
        if (Next(s, pos) == kMalformed) return false;
    return true;
}

std::string Repair(std::string_view s) {
    std::string out;
    // Only a first guess: one stray byte becomes the three bytes of U+FFFD, so the result can
    // outgrow it.
    out.reserve(s.size());
    for (std::size_t pos = 0; pos < s.size();) {
        const std::size_t start = pos;
        if (Next(s, pos) == kMalformed) Append(out, kReplacement);
        else out.append(s.data() + start, pos - start);
    }
    return out;
}

}  // namespace utf8
