// UTF-8: reading and writing one character, checking and repairing text.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace utf8 {

// What Next gives for a malformed sequence.
constexpr char32_t kMalformed = 0xFFFFFFFF;
// U+FFFD, which stands for a character that could not be read.
constexpr char32_t kReplacement = 0xFFFD;

// Reads the character at `pos` and moves `pos` past it. A malformed sequence (its longest start
// that could still have been a character, or one stray byte) is passed over whole and gives
// kMalformed; overlong forms, surrogates and values beyond U+10FFFF are malformed.
char32_t Next(std::string_view s, std::size_t& pos);

// Appends the character in UTF-8; `c` must be a Unicode scalar value.
void Append(std::string& out, char32_t c);

// Whether the whole of `s` is well-formed UTF-8.
bool IsValid(std::string_view s);

// `s` with each malformed sequence replaced by one U+FFFD.
std::string Repair(std::string_view s);

}  // namespace utf8
