// Reads RSS 0.9x/2.0, RSS 1.0 (RDF) and Atom 1.0 documents with expat.
#pragma once

#include <string>
#include <string_view>

#include "feed/feed.h"

// Parses an XML feed given as UTF-8 (its declaration's encoding is ignored). Fails, with a
// one-line cause, on malformed XML (expat's message and the line), a document that declares
// entities, elements nested too deep, or a root element that is no feed's.
bool ParseXmlFeed(std::string_view utf8, Feed& out, std::string& error);
