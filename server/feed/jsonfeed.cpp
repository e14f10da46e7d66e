// JSON Feed through nlohmann-json: the feed's title and home page, and its items.
#include "feed/jsonfeed.h"

#include <nlohmann/json.hpp>

#include "feed/dates.h"
#include "feed/links.h"
#include "feed/text.h"

namespace {

constexpr int kMaxDepth = 256;
constexpr std::size_t kMaxSummaryCharacters = 400;

// How deep arrays and objects nest, found before the parser builds (and later frees) them.
int NestingDepth(std::string_view s) {
    // Counts brackets in one pass without recursion, so the text's own depth costs no stack:
    // {"a":[1]} gives 2.
    int depth = 0, deepest = 0;
    bool inString = false;
    for (std::size_t i = 0; i < s.size(); ++i) {
        char c = s[i];
        if (inString) {
            // Skips the escaped character, so that \" does not end the string; a bracket inside a
            // string is never counted.
            if (c == '\\') ++i;
            else if (c == '"') inString = false;
        } else if (c == '"') {
            inString = true;
        } else if (c == '[' || c == '{') {
            if (++depth > deepest) deepest = depth;
        } else if (c == ']' || c == '}') {
            --depth;
        }
    }
    return deepest;
}

// A member that is a string, or empty.
std::string StringMember(const nlohmann::json& object, const char* name) {
    // A missing member, a null and a number all come back empty, so one odd member does not cost
    // the whole feed.
    auto found = object.find(name);
    return found != object.end() && found->is_string() ? found->get<std::string>() : std::string();
}

FeedItem ReadItem(const nlohmann::json& entry) {
    FeedItem item;
    item.title = CleanText(StringMember(entry, "title"), TextKind::Plain);
    item.summary = CleanText(StringMember(entry, "summary"), TextKind::Plain, kMaxSummaryCharacters);
    // Emptiness is tested after cleaning, so a summary that cleans to nothing also gives way to
    // content_text, then to content_html, the one field read as HTML.
    if (item.summary.empty())
        item.summary = CleanText(StringMember(entry, "content_text"), TextKind::Plain, kMaxSummaryCharacters);
    if (item.summary.empty())
        item.summary = CleanText(StringMember(entry, "content_html"), TextKind::Html, kMaxSummaryCharacters);
    item.published = ParseFeedDate(StringMember(entry, "date_published"));
    // A zero date means undated; the date of the last change stands in when the publishing date is
    // missing or unreadable.
    if (!item.published) item.published = ParseFeedDate(StringMember(entry, "date_modified"));
    return item;
}

}  // namespace

bool ParseJsonFeed(std::string_view utf8, std::string_view address, Feed& out, std::string& error) {
    out = Feed();
    // Must come before the parse, since the limit is there to keep deeper documents from being
    // built at all.
    if (NestingDepth(utf8) > kMaxDepth) {
        error = "JSON nested deeper than " + std::to_string(kMaxDepth);
        return false;
    }
    nlohmann::json document;
    try {
        document = nlohmann::json::parse(utf8.begin(), utf8.end());
    } catch (const nlohmann::json::exception& e) {
        // The parser's message quotes the document: keep it to one short printable line.
        std::string message;
        // Bytes of UTF-8 characters become '?' whether char is signed or not: they are either
        // negative or above 0x7E.
        for (const char* c = e.what(); *c && message.size() < 200; ++c) message += *c >= 0x20 && *c < 0x7F ? *c : '?';
        error = "malformed JSON: " + message;
        return false;
    }
    // Only an object is searched; an array or a bare value at the root leaves the version empty
    // and is refused below.
    const std::string version = document.is_object() ? StringMember(document, "version") : std::string();
    // Looks for a part of the version's URL, so its scheme and the version number after it do not
    // matter.
    if (version.find("jsonfeed.org/version/") == std::string::npos) {
        error = "not a feed: the JSON document is no JSON Feed (no jsonfeed.org version)";
        return false;
    }
    out.title = CleanText(StringMember(document, "title"), TextKind::Plain);
    out.link = ResolveLink(address, StringMember(document, "home_page_url"));
    // A feed without an items array is still read, with no items; entries that are not objects are
    // passed over.
    auto items = document.find("items");
    if (items != document.end() && items->is_array())
        for (const nlohmann::json& entry : *items)
            if (entry.is_object()) out.items.push_back(ReadItem(entry));
    return true;
}
