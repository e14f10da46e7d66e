// Reads a feed's body: RSS 0.91 to 2.0, RSS 1.0 (RDF), Atom 1.0 or JSON Feed 1.0/1.1.
#pragma once

#include <string>
#include <string_view>

#include "feed/feed.h"

// Parses the body as whichever format it is, in the encoding its XML declaration, the HTTP
// charset (`httpCharset`, may be empty) or its byte order mark gives. Fails, with a one-line
// cause, on a body that is no feed, malformed, or hostile (entity declarations, deep nesting).
bool ParseFeed(std::string_view body, std::string_view httpCharset, Feed& out, std::string& error);
