// Finds the character encoding of a feed's body and decodes it to UTF-8.
#pragma once

#include <string>
#include <string_view>

// The canonical name (as common/convert.h takes it) of the encoding that `label` names, by the
// labels of the WHATWG Encoding Standard: ASCII case ignored, white space and quotes around it
// trimmed. Spellings the web uses beside the standard's are taken too: '_' or ' ' for '-', the
// '-' left out ("windows_1252", "shiftjis", "utf8"), and the code-page names "cp936", "cp949",
// "cp950". Empty for a label it does not know.
std::string_view EncodingForLabel(std::string_view label);

// The encoding that the detector finds for bytes that say nothing of their encoding, as a
// canonical name; empty when it finds none that this program decodes.
std::string_view DetectEncoding(std::string_view bytes);

// Decodes an XML document to UTF-8. The order of trust:
//  1. a byte order mark (UTF-8, UTF-16), or the byte pattern of "<?" in UTF-16;
//  2. the XML declaration's encoding, then `httpCharset` (may be empty): of the two that name a
//     known encoding, the first that decodes the bytes without a fault; when both fault, the first.
//     Where the declaration names another encoding but the HTTP charset says UTF-8 and the bytes
//     are UTF-8 beyond ASCII (a feed its server recoded), UTF-8;
//  3. with neither, UTF-8 when the bytes are UTF-8, else the detector's encoding.
// Where the encoding so chosen is UTF-8 (declared, from HTTP, or for want of any) but the bytes
// are not UTF-8 and the detector finds a Japanese encoding that reads them without a fault, they
// are read in that; an encoding named but unknown counts as not named. Each such departure from
// what the document or the server said is described in `notice` (one line; empty when none).
// Bytes not valid in the encoding read become U+FFFD. The byte order mark is not kept. False, with
// the cause in `error`, only when the system cannot decode the encoding chosen.
bool DecodeXmlDocument(std::string_view body, std::string_view httpCharset, std::string& utf8,
                       std::string& error, std::string* notice = nullptr);

// `bytes` as valid UTF-8: each malformed sequence becomes U+FFFD; a leading byte order mark is dropped.
std::string RepairUtf8(std::string_view bytes);
