// Reads JSON Feed 1.0 and 1.1 documents.
#pragma once

#include <string>
#include <string_view>

#include "feed/feed.h"

// Parses a JSON Feed given as UTF-8. Fails, with a one-line cause, on malformed JSON, nesting
// deeper than the bound, or a document that is no JSON Feed.
bool ParseJsonFeed(std::string_view utf8, Feed& out, std::string& error);
