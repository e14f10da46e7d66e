// Text files that hold one definition a line: the channel index and the feeds file.
#pragma once

#include <string>
#include <string_view>
#include <vector>

struct TextLine {
    int number;        // 1 for the file's first line
    std::string text;  // without its line end (LF or CR LF)
};

// The lines of `text` that define something: empty lines and lines that begin with '#' are skipped.
std::vector<TextLine> DefinitionLines(std::string_view text);
