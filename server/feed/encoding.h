// Finds the character encoding of a feed's body and decodes it to UTF-8.
#pragma once

#include <string>
#include <string_view>

// Decodes an XML document to UTF-8, in the encoding that its byte order mark or byte pattern
// (UTF-16), its XML declaration, `httpCharset` (may be empty) or a UTF-8 byte order mark gives,
// in that order; UTF-8 when none does. Bytes that are not valid in that encoding become U+FFFD.
// The byte order mark is not kept. Fails, with the cause in `error`, on an encoding it does not read.
bool DecodeXmlDocument(std::string_view body, std::string_view httpCharset, std::string& utf8,
                       std::string& error);

// `bytes` as valid UTF-8: each malformed sequence becomes U+FFFD; a leading byte order mark is dropped.
std::string RepairUtf8(std::string_view bytes);
