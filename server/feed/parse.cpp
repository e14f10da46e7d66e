// Reads a feed's body: tells JSON from XML, decodes it to UTF-8 and hands it to the format's reader.
#include "feed/parse.h"

#include "feed/encoding.h"
#include "feed/jsonfeed.h"
#include "feed/xmlfeed.h"

namespace {

// JSON Feed is UTF-8 and begins, after an optional byte order mark and white space, with '{'.
bool LooksLikeJson(std::string_view body) {
    if (body.substr(0, 3) == "\xEF\xBB\xBF") body.remove_prefix(3);
    std::size_t start = body.find_first_not_of(" \t\r\n");
    return start != std::string_view::npos && body[start] == '{';
}

}  // namespace

bool ParseFeed(std::string_view body, std::string_view httpCharset, std::string_view address, Feed& out,
               std::string& error) {
    out = Feed();
    if (body.find_first_not_of(std::string_view(" \t\r\n\0", 5)) == std::string_view::npos) {
        error = "the body is empty";
        return false;
    }
    if (LooksLikeJson(body)) return ParseJsonFeed(RepairUtf8(body), address, out, error);
    std::string utf8, notice;
    if (!DecodeXmlDocument(body, httpCharset, utf8, error, &notice)) return false;
    bool read = ParseXmlFeed(utf8, address, out, error);
    out.encodingNotice = notice;
    return read;
}
