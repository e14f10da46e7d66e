// A feed as read: its own title, its site's address and its items, as plain UTF-8 text.
#pragma once

#include <string>
#include <vector>

struct FeedItem {
    // Both plain text: entities and character references decoded, markup removed, each run of
    // white space one blank, trimmed. Either may be empty.
    std::string title;
    std::string summary;  // at most its first 400 characters
    // When the item was published (or else last updated), as the feed dates it: seconds since
    // 1970; 0 when it gives no date that can be read.
    long long published = 0;
};

struct Feed {
    std::string title;  // the feed's own title, plain text as above
    std::string link;   // the site's address, resolved against xml:base and the feed's address, not yet checked
    std::vector<FeedItem> items;  // in the feed's order
    // Set when the document was not well-formed XML and its items were read by the recovering
    // parser: why the strict parse failed, one line.
    std::string recoveredFrom;
    // Set when the encoding read is not the one the document or its server named (an unknown name,
    // or bytes plainly of another encoding): which was read and why, one line.
    std::string encodingNotice;
};
