// Reads RSS 0.90 to 2.0, RSS 1.0 (RDF), Atom 0.3 and Atom 1.0 documents: strictly with expat, and
// when a document is not well-formed, a second time with the recovering parser.
#pragma once

#include <string>
#include <string_view>

#include "feed/feed.h"

// Parses an XML feed given as UTF-8 (its declaration's encoding is ignored); relative links are
// resolved against `address` (may be empty). HTML's named references are read in text and
// attribute values, whether or not a DTD is named (none is ever read). A document that is not
// well-formed is read again by the recovering parser, and `out.recoveredFrom` then holds the strict
// parser's cause. Fails, with a one-line cause, on a document that declares entities, elements
// nested too deep, a root element that is no feed's, or malformed XML in which the recovering
// parser finds no feed (expat's message and the line).
bool ParseXmlFeed(std::string_view utf8, std::string_view address, Feed& out, std::string& error);
