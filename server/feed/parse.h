// Reads a feed's body: RSS 0.90 to 2.0, RSS 1.0 (RDF), Atom 0.3 and 1.0, or JSON Feed 1.0/1.1.
#pragma once

#include <string>
#include <string_view>

#include "feed/feed.h"

// Parses the body as whichever format it is, in the encoding its XML declaration, the HTTP
// charset (`httpCharset`, may be empty) or its byte order mark gives. Relative links are resolved
// against `address`, the feed's own (may be empty). XML that is not well-formed is read a second
// time by a recovering parser (`out.recoveredFrom` then says why). Fails, with a one-line cause,
// on a body that is no feed, malformed beyond recovery, or hostile (entity declarations, deep
// nesting).
bool ParseFeed(std::string_view body, std::string_view httpCharset, std::string_view address, Feed& out,
               std::string& error);
