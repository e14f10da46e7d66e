// Decoding text in the character encodings of the web to UTF-8, with the system's converter.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace convert {

// An encoding this module decodes, by its canonical name (the lower-case name the WHATWG Encoding
// Standard gives it: "shift_jis", "euc-jp", "windows-1252", "utf-16le", ...).
struct Encoding {
    const char* name;
    unsigned windowsCodePage;  // the Windows code page that decodes it; 0 where none does
    bool multiByte;            // characters of two or more bytes: a byte that does not fit is telling
};

// The encoding of that canonical name (ASCII case ignored), or null for one this module does not
// decode. Labels ("latin1", "x-sjis", ...) are not names: feed/encoding.h maps them to these.
const Encoding* FindEncoding(std::string_view canonicalName);

// Decodes `bytes` to UTF-8. Each byte sequence that is not valid in the encoding becomes one
// U+FFFD (a double-byte code that is well formed but unassigned counts as one sequence), an
// incomplete one at the end too, so nothing is dropped silently and the output is at most three
// times the input's size; `replaced`, when given, is set to the number of U+FFFD so made. "utf-8"
// drops nothing but a leading byte order mark; "replacement" gives one U+FFFD for any non-empty
// input. False, `utf8` empty, when the encoding is not one of FindEncoding's or the system
// cannot decode it.
bool ConvertToUtf8(std::string_view canonicalEncoding, std::string_view bytes, std::string& utf8,
                   std::size_t* replaced = nullptr);

}  // namespace convert
