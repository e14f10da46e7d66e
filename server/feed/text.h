// Turns the texts of feeds (HTML or plain) into one line of plain UTF-8 text.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

// How a feed's text is to be read.
enum class TextKind {
    Plain,  // taken literally
    Html,   // read as HTML: markup removed, references decoded
};

// Makes one line of plain text of `text` (valid UTF-8): for HTML, the text a browser shows, read
// by HTML5's rules (tags and comments removed, the contents of script, style and template elements
// dropped, block elements and <br> separating words, references decoded by HTML's table, C1
// numeric references as windows-1252; markup after the first 2,000 tags is not read);
// then each run of white space (blanks, tabs, line ends, no-break spaces) made one blank, other
// control characters made blanks, invisible formatting characters dropped, and the ends trimmed
// (of ideographic spaces too; inside the text they are kept). Stops after `maxCharacters`.
std::string CleanText(std::string_view text, TextKind kind, std::size_t maxCharacters = std::string::npos);

// The first `maxCharacters` characters of `utf8`, cut at a character boundary.
std::string CutCharacters(std::string_view utf8, std::size_t maxCharacters);
