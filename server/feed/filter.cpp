// The keywords of a channel: words wanted and unwanted, matched in an item's title and summary.
#include "feed/filter.h"

#include <cstring>

#include "common/ascii.h"

namespace {

// Matches substrings, not whole words: "art" is found in "party". Case is not folded here, so the
// caller lowers both sides first. An empty list gives false.
bool HoldsAny(const std::string& title, const std::string& summary, const std::vector<std::string>& words) {
    for (const std::string& w : words)
        if (title.find(w) != std::string::npos || summary.find(w) != std::string::npos) return true;
    return false;
}

}  // namespace

std::vector<std::string> FieldWords(const std::string& field, const char* alsoBlanks) {
    std::vector<std::string> words;
    std::string word;
    // Runs one step past the last byte, so that the end of the field closes the last word as a
    // blank would.
    for (std::size_t i = 0; i <= field.size(); ++i) {
        bool ideographic = field.compare(i, 3, "\xE3\x80\x80") == 0;
        // strchr also finds the terminating NUL of its string, so a NUL byte in the field is ruled
        // out first and stays part of its word.
        if (i == field.size() || ideographic || field[i] == ' ' ||
            (field[i] != '\0' && std::strchr(alsoBlanks, field[i]))) {
            if (!word.empty()) words.push_back(word);
            word.clear();
            // With the loop's own ++i this passes all three bytes of the ideographic space.
            if (ideographic) i += 2;
        } else {
            word += field[i];
        }
    }
    return words;
}

KeywordFilter ParseKeywords(const std::string& keywords) {
    KeywordFilter filter;
    for (const std::string& word : FieldWords(keywords, "\t\r\n")) {
        if (word[0] == '-') {
            // A lone "-" is dropped: as an empty unwanted word it would be found in every item and
            // hide them all.
            if (word.size() > 1) filter.unwanted.push_back(ascii::Lower(word.substr(1)));
        } else {
            filter.wanted.push_back(ascii::Lower(word));
        }
    }
    return filter;
}

bool KeepItem(const KeywordFilter& filter, const FeedItem& item) {
    if (filter.wanted.empty() && filter.unwanted.empty()) return true;
    std::string title = ascii::Lower(item.title), summary = ascii::Lower(item.summary);
    if (!filter.wanted.empty() && !HoldsAny(title, summary, filter.wanted)) return false;
    return !HoldsAny(title, summary, filter.unwanted);
}
