// Reads JSON Feed 1.0 and 1.1 documents.
#pragma once

#include <string>
#include <string_view>

#include "feed/feed.h"

// Parses a JSON Feed given as UTF-8; a relative home page is resolved against `address` (may be
// empty). Fails, with a one-line cause, on malformed JSON, nesting deeper than the bound, or a
// document that is no JSON Feed.
bool ParseJsonFeed(std::string_view utf8, std::string_view address, Feed& out, std::string& error);
