// The keywords of a channel: words wanted and unwanted, matched in an item's title and summary.
#include "feed/filter.h"

#include "common/ascii.h"

namespace {

bool HoldsAny(const std::string& title, const std::string& summary, const std::vector<std::string>& words) {
    for (const std::string& w : words)
        if (title.find(w) != std::string::npos || summary.find(w) != std::string::npos) return true;
    return false;
}

}  // namespace

KeywordFilter ParseKeywords(const std::string& keywords) {
    KeywordFilter filter;
    std::string blanked;
    // The ideographic space separates words as the ASCII blank does.
    for (std::size_t i = 0; i < keywords.size(); ++i) {
        if (keywords.compare(i, 3, "\xE3\x80\x80") == 0) {
            blanked += ' ';
            i += 2;
        } else {
            char c = keywords[i];
            blanked += (c == '\t' || c == '\r' || c == '\n') ? ' ' : c;
        }
    }
    std::size_t pos = 0;
    while (pos < blanked.size()) {
        std::size_t end = blanked.find(' ', pos);
        if (end == std::string::npos) end = blanked.size();
        std::string word = blanked.substr(pos, end - pos);
        pos = end + 1;
        if (word.empty()) continue;
        if (word[0] == '-') {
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
