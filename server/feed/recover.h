// The recovering parser: the items of a feed whose XML is not well-formed, read the way an HTML5
// parser reads broken markup.
#pragma once

#include <string>
#include <string_view>

#include "feed/feed.h"

// Reads `utf8` as a feed with the structure its tags give, repaired: an end tag closes the
// elements opened since its start tag, one that closes nothing is ignored, an element still open
// at the end is closed there, and an undeclared prefix of the usual modules (dc, content, media,
// itunes, atom, rdf) stands for its namespace. Text and attribute values are read by HTML's rules
// (its named references, '&' and '<' that start none as themselves); CDATA sections are text;
// comments, processing instructions and the document type declaration are skipped, no DTD or
// entity is read. Fails, with `error` empty, when no feed's root element is found or it holds no
// item (a body cut short in transfer must not empty a channel); with a cause
// when the document declares entities or its elements nest or number beyond the bounds.
bool RecoverXmlFeed(std::string_view utf8, std::string_view address, Feed& out, std::string& error);
