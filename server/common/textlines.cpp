// Splitting a file of definitions into its numbered lines.
#include "common/textlines.h"

// Cuts the text at each LF and keeps only the defining lines, each with its place in the file.
std::vector<TextLine> DefinitionLines(std::string_view text) {
    std::vector<TextLine> lines;
    std::size_t pos = 0;
    int number = 0;
    while (pos < text.size()) {
        std::size_t end = text.find('\n', pos);
        if (end == std::string_view::npos) end = text.size();
        std::string_view line = text.substr(pos, end - pos);
        pos = end + 1;
        // Counted before the skip below, so numbers match the file: "#a\n\nb" gives b number 3.
        ++number;
        if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
        if (line.empty() || line[0] == '#') continue;
        lines.push_back({number, std::string(line)});
    }
    return lines;
}
