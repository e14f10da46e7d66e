// HTML's named character references (the full table, 2,231 names) and the windows-1252 reading of
// C1 character references, for the XML and the HTML that feeds carry.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

// Sets `utf8` to the one or two characters, as UTF-8, that the reference `name` stands for
// (without '&'; with or without its ';': "hellip" and "hellip;" alike). False, `utf8` cleared,
// when no name of the table matches it whole.
bool LookUpNamedReference(std::string_view name, std::string& utf8);

// Matches a named reference at the start of `textAfterAmpersand` as HTML's tokenizer does: the
// longest name of the table that the text begins with, where a name is letters and digits and
// then ';', or one of the legacy names that HTML also takes without their ';' ("amp", "copy",
// "eacute"; "&notit;" is "¬" and "it;"). Returns the bytes matched (the ';' included when it was
// part of the match) with their characters in `utf8`, or 0 with `utf8` cleared when nothing
// matches. In an attribute value (`inAttribute`) a legacy name without ';' followed by '=' or a
// letter or digit is not a reference ("?a=1&copy=2" stays as written), as in browsers.
std::size_t MatchNamedReference(std::string_view textAfterAmpersand, std::string& utf8,
                                bool inAttribute = false);

// The character a numeric reference in U+0080 to U+009F means as browsers read it: the
// windows-1252 character of that byte ("&#146;" is U+2019); the five bytes windows-1252 leaves
// unassigned, and everything outside the range, are returned as they are.
char32_t RemapC1(char32_t c);

// How a character reference is read.
enum class ReferenceMode {
    // For XML that an XML parser reads next: only what XML would not read as HTML does, i.e. a
    // named reference of HTML's table with its ';' that is none of XML's five, and a numeric one
    // with its ';' of U+0080 to U+009F that windows-1252 assigns.
    Xml,
    // As HTML's tokenizer reads text: numeric references with or without ';' (zero, surrogates
    // and values beyond Unicode as U+FFFD, C1 values as windows-1252), named ones as
    // MatchNamedReference matches them.
    Html,
};

// Reads the character reference at the start of `s` (which holds its '&') by the rules of `mode`.
// Returns the bytes it spans, its characters in `utf8`; 0, `utf8` cleared, when `mode` reads none
// there (the '&' is then text, or left for the XML parser).
std::size_t ReadReference(std::string_view s, ReferenceMode mode, std::string& utf8);
