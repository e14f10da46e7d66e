// Scans of XML's markup: where a declaration ends, and whether it declares entities.
#include "feed/markup.h"

#include "common/ascii.h"

std::size_t EndOfDeclaration(std::string_view s, std::size_t pos, bool& declaresEntities) {
    declaresEntities = false;
    std::size_t i = pos + 2;
    int brackets = 0;
    char quote = 0;
    for (; i < s.size(); ++i) {
        char c = s[i];
        // Within quotes only the same quote character counts, so brackets, '>' and "<!entity"
        // there are passed over.
        if (quote) {
            if (c == quote) quote = 0;
        } else if (c == '"' || c == '\'') {
            quote = c;
        } else if (c == '[') {
            ++brackets;
        } else if (c == ']') {
            // A stray ']' must not take the count below zero, or no later '>' would meet the test
            // for zero that ends the declaration.
            if (brackets > 0) --brackets;
        } else if (c == '>' && brackets == 0) {
            break;
        } else if (c == '<' && ascii::StartsWithNoCase(s.substr(i), "<!entity")) {
            declaresEntities = true;
        }
    }
    return i < s.size() ? i + 1 : s.size();
}
