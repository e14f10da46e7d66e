// Code page 932 (Shift-JIS as Windows writes it): what the client's texts and titles are made of.
#pragma once

#include <string>
#include <string_view>

namespace cp932 {

// The geta mark 〓, which stands for a character that code page 932 cannot hold.
constexpr const char* kGeta = "\x81\xac";

// Whether `b` is a lead byte of code page 932, which a trail byte follows in a code of two bytes.
constexpr bool IsLeadByte(unsigned b) { return (b >= 0x81 && b <= 0x9F) || (b >= 0xE0 && b <= 0xFC); }

// Converts UTF-8 to code page 932. Each character that the code page cannot hold, and each
// malformed UTF-8 sequence, becomes one geta mark; characters that Japanese text carries in two
// Unicode forms (WAVE DASH and FULLWIDTH TILDE, MINUS SIGN, DOUBLE VERTICAL LINE, ...) become
// their code page 932 character.
std::string FromUtf8(std::string_view utf8);

// Converts code page 932 to UTF-8; a byte sequence that is not code page 932 becomes U+FFFD.
std::string ToUtf8(std::string_view bytes);

}  // namespace cp932
