// The keywords of a channel: which of a feed's items it shows.
#pragma once

#include <string>
#include <vector>

#include "feed/feed.h"

struct KeywordFilter {
    std::vector<std::string> wanted;    // any of these, when there are any (Latin letters in lower case)
    std::vector<std::string> unwanted;  // none of these (the words written with a leading '-')
};

// The words of a field of the feeds file: separated by blanks (the ideographic space among them)
// and by each byte of `alsoBlanks` (which must not be NUL); empty words dropped.
std::vector<std::string> FieldWords(const std::string& field, const char* alsoBlanks);

// Reads the keywords field: words separated by blanks (the ideographic space too); a word with a
// leading '-' is unwanted. An empty field keeps every item.
KeywordFilter ParseKeywords(const std::string& keywords);

// Whether the item's title or summary holds a wanted word (any, when none is given) and no
// unwanted word. Latin letters are compared without case.
bool KeepItem(const KeywordFilter& filter, const FeedItem& item);
