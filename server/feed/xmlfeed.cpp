// XML feeds (RSS, RDF, Atom) through expat with namespaces: the feed's title and site, and its items.
#include "feed/xmlfeed.h"

#include <expat.h>

#include <algorithm>
#include <climits>
#include <cstring>

#include "common/utf8.h"
#include "feed/entities.h"
#include "feed/text.h"

namespace {

// Drives expat over the whole document and lets one Reader, passed as user data, follow the
// elements by depth. The root element fixes the format; after that Start opens a capture on a
// wanted field, Text fills it, and End closes it or completes the item. Raw text is collected
// first and cleaned once its item or the document is finished. ParseXmlFeed then either calls
// Finish for the feed's own title and link or empties the output on failure.
constexpr char kSeparator = ' ';  // between a name's namespace and its local part; no URI holds it
constexpr int kMaxDepth = 256;
constexpr std::size_t kMaxFieldBytes = 64 * 1024;  // of raw text kept per field
constexpr std::size_t kMaxSummaryCharacters = 400;

constexpr std::string_view kAtom = "http://www.w3.org/2005/Atom";
constexpr std::string_view kRdf = "http://www.w3.org/1999/02/22-rdf-syntax-ns#";
constexpr std::string_view kRss10 = "http://purl.org/rss/1.0/";
constexpr std::string_view kRss090 = "http://my.netscape.com/rdf/simple/0.9/";
constexpr std::string_view kContentModule = "http://purl.org/rss/1.0/modules/content/";

enum class Format { Unknown, Rss, Rdf, Atom };

// A field's text as the document holds it, before cleaning.
struct RawText {
    // Set when the element was seen, even if it held no text; it also blocks a second capture.
    bool present = false;
    TextKind kind = TextKind::Html;
    bool xhtml = false;  // Atom xhtml: child elements kept as tags, text escaped
    std::string text;
};

struct ItemFields {
    RawText title, description, encoded, summary, content;
};

struct Name {
    // Views into the parser's string, good only during the callback, which is why the root's
    // namespace is copied into a string.
    std::string_view space, local;
};

Name SplitName(const XML_Char* name) {
    std::string_view full = name;
    std::size_t sep = full.find(kSeparator);
    // A name without a namespace arrives bare and gets an empty space.
    if (sep == std::string_view::npos) return {{}, full};
    return {full.substr(0, sep), full.substr(sep + 1)};
}

const XML_Char* Attribute(const XML_Char** atts, const char* name) {
    // The array alternates names and values and ends with a null name. Unprefixed attributes have
    // no namespace, so plain names match.
    for (; *atts; atts += 2)
        if (std::strcmp(atts[0], name) == 0) return atts[1];
    return nullptr;
}

std::string TrimBlanks(std::string_view s) {
    const char* blanks = " \t\r\n";
    std::size_t start = s.find_first_not_of(blanks);
    if (start == std::string_view::npos) return {};
    return std::string(s.substr(start, s.find_last_not_of(blanks) - start + 1));
}

std::string Clean(const RawText& raw, std::size_t maxCharacters = std::string::npos) {
    // Works on the complete field because expat may deliver text in pieces, and a tag or reference
    // can be split between them.
    return raw.present ? CleanText(raw.text, raw.kind, maxCharacters) : std::string();
}

// The first of the texts that has something left once cleaned, as a summary.
std::string SummaryOf(const RawText& first, const RawText& second) {
    std::string summary = Clean(first, kMaxSummaryCharacters);
    return summary.empty() ? Clean(second, kMaxSummaryCharacters) : summary;
}

class Reader {
public:
    Reader(XML_Parser parser, Feed& feed) : parser_(parser), feed_(feed) {}

    const std::string& Error() const { return error_; }

    void Fail(std::string cause) {
        // The first cause is kept, since callbacks may still arrive after the stop.
        if (error_.empty()) error_ = std::move(cause);
        // XML_FALSE makes the stop final: XML_Parse returns an error, and ParseXmlFeed reports the
        // cause stored here.
        XML_StopParser(parser_, XML_FALSE);
    }

    void Start(const XML_Char* rawName, const XML_Char** atts) {
        if (++depth_ > kMaxDepth) return Fail("elements nested deeper than " + std::to_string(kMaxDepth));
        Name name = SplitName(rawName);
        // While a field is captured no element inside it is recognised as a title or an item. Its
        // tags are dropped, or for xhtml written back without attributes, and its text still goes
        // to the field.
        if (capture_) {
            if (capture_->xhtml) Append("<" + std::string(name.local) + ">");
            return;
        }
        if (depth_ == 1) return StartRoot(name);
        bool rssName = format_ != Format::Atom && IsRssNamespace(name.space);
        bool atomName = format_ == Format::Atom && name.space == kAtom;
        if (itemDepth_ > 0) {
            // Direct children of the item count; a title nested deeper belongs to something else.
            if (depth_ != itemDepth_ + 1) return;
            if (rssName && name.local == "title") return Capture(item_.title, TextKind::Html);
            if (rssName && name.local == "description") return Capture(item_.description, TextKind::Html);
            if (format_ != Format::Atom && name.space == kContentModule && name.local == "encoded")
                return Capture(item_.encoded, TextKind::Html);
            if (atomName && name.local == "title") return CaptureAtom(item_.title, atts);
            if (atomName && name.local == "summary") return CaptureAtom(item_.summary, atts);
            // Content with a src attribute lies elsewhere and has no text here.
            if (atomName && name.local == "content" && !Attribute(atts, "src"))
                return CaptureAtom(item_.content, atts);
            return;
        }
        bool itemName = (rssName && name.local == "item") || (atomName && name.local == "entry");
        // RSS 2.0 holds its items in the channel, RSS 1.0 beside it (some put them inside too).
        bool itemPlace = format_ == Format::Rdf ? depth_ == 2 || (channelDepth_ > 0 && depth_ == channelDepth_ + 1)
                                                : channelDepth_ > 0 && depth_ == channelDepth_ + 1;
        if (itemName && itemPlace) {
            // Marks the item as open; until End resets it, elements are matched against the item's
            // fields and not the channel's.
            itemDepth_ = depth_;
            item_ = ItemFields();
            return;
        }
        if (format_ != Format::Atom && rssName && depth_ == 2 && name.local == "channel") {
            channelDepth_ = depth_;
            return;
        }
        // Keeps nested titles out: with rss at 1 and channel at 2, the channel's title is at 3,
        // while the title inside its image is at 4 and is ignored.
        if (channelDepth_ <= 0 || depth_ != channelDepth_ + 1) return;
        if (rssName && name.local == "title") return Capture(title_, TextKind::Html);
        if (rssName && name.local == "link") return Capture(link_, TextKind::Plain);
        if (atomName && name.local == "title") return CaptureAtom(title_, atts);
        if (atomName && name.local == "link" && !siteLinkFound_) {
            const XML_Char* rel = Attribute(atts, "rel");
            const XML_Char* href = Attribute(atts, "href");
            // A link without rel counts as alternate. The address is in the attribute, so it is
            // stored at once, whereas the RSS link is element text and waits for Finish.
            if (href && (!rel || std::strcmp(rel, "alternate") == 0)) {
                siteLinkFound_ = true;
                feed_.link = TrimBlanks(href);
            }
        }
    }

    void End(const XML_Char* rawName) {
        // The capture is checked first because a captured field lies inside the item or channel,
        // which cannot close before it.
        if (capture_) {
            if (depth_ == captureDepth_) capture_ = nullptr;
            else if (capture_->xhtml) Append("</" + std::string(SplitName(rawName).local) + ">");
        } else if (depth_ == itemDepth_) {
            FinishItem();
        } else if (depth_ == channelDepth_) {
            // Later siblings no longer count as channel contents; RDF items beside the channel are
            // still found by their depth of 2.
            channelDepth_ = -1;
        }
        // Lowered last, since the comparisons above need the depth of the element being closed.
        --depth_;
    }

    void Text(std::string_view text) {
        if (!capture_) return;
        if (!capture_->xhtml) return Append(text);
        std::string escaped;
        // Expat has already decoded the text, but this field will be cleaned as HTML. Escaping
        // again makes a literal "<" survive as "&lt;" and come out as "<", not as the start of a
        // tag.
        for (char c : text) {
            if (c == '&') escaped += "&amp;";
            else if (c == '<') escaped += "&lt;";
            else escaped += c;
        }
        Append(escaped);
    }

    // An entity the document uses but does not declare (its DTD is never read): the HTML names
    // that old feeds use are known, any other is kept as written.
    void SkippedEntity(const XML_Char* name, bool parameterEntity) {
        if (parameterEntity || !capture_) return;
        char32_t c = LookUpHtmlEntity(name);
        // Goes through Text so that an xhtml field gets its '&' escaped like any other text.
        if (c == 0) return Text("&" + std::string(name) + ";");
        std::string character;
        utf8::Append(character, c);
        Text(character);
    }

    void Finish() {
        feed_.title = Clean(title_);
        // For Atom the link was already set in Start and must not be overwritten by the unused
        // `link_`.
        if (format_ != Format::Atom) feed_.link = TrimBlanks(link_.text);
    }

private:
    bool IsRssNamespace(std::string_view space) const {
        // RSS elements must share the root's namespace, which is empty for a plain <rss>. This
        // keeps extension elements with the same local name, such as another module's title, from
        // being taken.
        if (format_ == Format::Rss) return space == rssNamespace_;
        return space == kRss10 || space == kRss090;
    }

    void StartRoot(Name name) {
        if (name.local == "rss") {
            format_ = Format::Rss;
            rssNamespace_ = std::string(name.space);
        } else if (name.space == kRdf && name.local == "RDF") {
            format_ = Format::Rdf;
        } else if (name.space == kAtom && name.local == "feed") {
            format_ = Format::Atom;
            // The Atom root is itself the channel, so entries and the feed's title are expected at
            // depth 2.
            channelDepth_ = 1;
        } else {
            Fail("not a feed: the document is <" + std::string(name.local.substr(0, 40)) + ">, not RSS or Atom");
        }
    }

    void Capture(RawText& field, TextKind kind, bool xhtml = false) {
        if (field.present) return;  // the first of repeated elements counts
        field.present = true;
        field.kind = kind;
        field.xhtml = xhtml;
        // Points into a member of this Reader; `item_` is replaced only while no capture is open.
        capture_ = &field;
        captureDepth_ = depth_;
    }

    void CaptureAtom(RawText& field, const XML_Char** atts) {
        const XML_Char* type = Attribute(atts, "type");
        // Atom treats a missing type as plain text.
        std::string_view t = type ? type : "text";
        if (t == "text" || t == "text/plain") return Capture(field, TextKind::Plain);
        if (t == "html" || t == "text/html") return Capture(field, TextKind::Html);
        if (t == "xhtml" || t == "application/xhtml+xml") return Capture(field, TextKind::Html, true);
        // Must follow the test for text/html, which this prefix would also match.
        if (t.substr(0, 5) == "text/") return Capture(field, TextKind::Plain);
        // Other media (images, base64) are no text for a ticker.
    }

    void Append(std::string_view text) {
        // Text beyond the bound is dropped and parsing goes on; the min keeps the subtraction from
        // wrapping.
        std::size_t room = kMaxFieldBytes - std::min(kMaxFieldBytes, capture_->text.size());
        capture_->text.append(text.substr(0, room));
    }

    void FinishItem() {
        FeedItem item;
        item.title = Clean(item_.title);
        item.summary = format_ == Format::Atom ? SummaryOf(item_.summary, item_.content)
                                               : SummaryOf(item_.description, item_.encoded);
        // Added even when title and summary are both empty; nothing is filtered at this point.
        feed_.items.push_back(std::move(item));
        item_ = ItemFields();
        itemDepth_ = -1;
    }

    XML_Parser parser_;
    Feed& feed_;
    std::string error_;
    Format format_ = Format::Unknown;
    std::string rssNamespace_;
    int depth_ = 0;
    // The depth of the open channel, or -1. Real depths start at 1, so -1 matches no element;
    // `itemDepth_` works the same way.
    int channelDepth_ = -1;
    int itemDepth_ = -1;
    RawText* capture_ = nullptr;
    int captureDepth_ = 0;
    RawText title_, link_;
    bool siteLinkFound_ = false;
    ItemFields item_;
};

void XMLCALL OnStart(void* data, const XML_Char* name, const XML_Char** atts) {
    static_cast<Reader*>(data)->Start(name, atts);
}

void XMLCALL OnEnd(void* data, const XML_Char* name) { static_cast<Reader*>(data)->End(name); }

void XMLCALL OnText(void* data, const XML_Char* text, int length) {
    // Expat's text is not null-terminated, so the length has to be passed along.
    static_cast<Reader*>(data)->Text(std::string_view(text, static_cast<std::size_t>(length)));
}

void XMLCALL OnSkippedEntity(void* data, const XML_Char* name, int parameterEntity) {
    static_cast<Reader*>(data)->SkippedEntity(name, parameterEntity != 0);
}

// Any entity declaration fails the document at once, before anything is expanded: feeds have no
// need of them, and they are how entity bombs and external entities come in.
void XMLCALL OnEntityDeclaration(void* data, const XML_Char*, int, const XML_Char*, int, const XML_Char*,
                                 const XML_Char*, const XML_Char*, const XML_Char*) {
    static_cast<Reader*>(data)->Fail("refused: the document declares entities");
}

}  // namespace

bool ParseXmlFeed(std::string_view utf8, Feed& out, std::string& error) {
    out = Feed();
    // XML_Parse takes the length as an int, and the cast below would otherwise lose it.
    if (utf8.size() > INT_MAX) {
        error = "document too large";
        return false;
    }
    // Naming the encoding overrides the document's own declaration, which no longer applies once
    // the text has been converted to UTF-8.
    XML_Parser parser = XML_ParserCreateNS("UTF-8", kSeparator);
    if (!parser) {
        error = "out of memory";
        return false;
    }
    Reader reader(parser, out);
    XML_SetUserData(parser, &reader);
    XML_SetElementHandler(parser, OnStart, OnEnd);
    XML_SetCharacterDataHandler(parser, OnText);
    XML_SetSkippedEntityHandler(parser, OnSkippedEntity);
    XML_SetEntityDeclHandler(parser, OnEntityDeclaration);
    // No external entity handler and no parameter entities: no DTD or entity is ever read.
    XML_SetParamEntityParsing(parser, XML_PARAM_ENTITY_PARSING_NEVER);

    // The whole document goes in as the final piece, so one that breaks off early is reported as
    // an error.
    bool ok = XML_Parse(parser, utf8.data(), static_cast<int>(utf8.size()), XML_TRUE) == XML_STATUS_OK;
    if (!ok) {
        // A stop by the Reader also makes expat fail, so its specific cause is preferred to
        // expat's general message.
        if (!reader.Error().empty()) {
            error = reader.Error();
        } else {
            error = "malformed XML at line " + std::to_string(XML_GetCurrentLineNumber(parser)) + ": " +
                    XML_ErrorString(XML_GetErrorCode(parser));
        }
        // Items read before the error are discarded; a failed document yields no partial feed.
        out = Feed();
    } else {
        reader.Finish();
    }
    // Both outcomes meet here to free the parser, after its line number and error code have been
    // read.
    XML_ParserFree(parser);
    return ok;
}
