// Resolution of relative links through libcurl's URL parser.
#include "feed/links.h"

#include <curl/curl.h>

#include "common/ascii.h"

namespace {

// Gives a view into `s` itself, empty when `s` holds only blanks.
std::string_view Trim(std::string_view s) {
    const char* blanks = " \t\r\n";
    std::size_t start = s.find_first_not_of(blanks);
    if (start == std::string_view::npos) return {};
    return s.substr(start, s.find_last_not_of(blanks) - start + 1);
}

// Whether `s` begins with a scheme and ':' (RFC 3986, 3.1).
bool HasScheme(std::string_view s) {
    if (s.empty() || !ascii::IsAlpha(s[0])) return false;
    for (std::size_t i = 1; i < s.size(); ++i) {
        char c = s[i];
        if (c == ':') return true;
        // A character no scheme may hold ends the search, so the colon in "img/a:b" is not taken
        // for a scheme's: the '/' comes first.
        if (!ascii::IsAlnum(c) && c != '+' && c != '-' && c != '.') return false;
    }
    return false;
}

}  // namespace

std::string ResolveLink(std::string_view base, std::string_view reference) {
    std::string_view ref = Trim(reference);
    base = Trim(base);
    if (ref.empty() || HasScheme(ref) || !HasScheme(base)) return std::string(ref);
    CURLU* url = curl_url();
    if (!url) return std::string(ref);
    std::string result(ref);
    // Lets the parser accept schemes that libcurl itself cannot transfer.
    const unsigned int flags = CURLU_NON_SUPPORT_SCHEME;
    char* resolved = nullptr;
    // Setting a URL on a handle that already holds one resolves it against that one: with a base
    // path of /news/feed.xml, "a.html" gives /news/a.html. If a step fails, `result` stays the
    // trimmed reference.
    if (curl_url_set(url, CURLUPART_URL, std::string(base).c_str(), flags) == CURLUE_OK &&
        curl_url_set(url, CURLUPART_URL, result.c_str(), flags) == CURLUE_OK &&
        curl_url_get(url, CURLUPART_URL, &resolved, 0) == CURLUE_OK && resolved)
        result = resolved;
    curl_free(resolved);
    curl_url_cleanup(url);
    return result;
}
