// The formats' rules: where a feed keeps its title, site link and items, and which texts of an
// item stand in for a missing title or summary.
#include "feed/feedreader.h"

#include <algorithm>
#include <utility>

#include "common/ascii.h"
#include "feed/dates.h"
#include "feed/links.h"
#include "feed/text.h"

namespace {

constexpr std::size_t kMaxFieldBytes = 64 * 1024;  // of raw text kept per field
constexpr std::size_t kMaxSummaryCharacters = 400;

constexpr std::string_view kAtom = "http://www.w3.org/2005/Atom";
constexpr std::string_view kAtom03 = "http://purl.org/atom/ns#";
constexpr std::string_view kRdf = "http://www.w3.org/1999/02/22-rdf-syntax-ns#";
constexpr std::string_view kRss10 = "http://purl.org/rss/1.0/";
constexpr std::string_view kRss090 = "http://my.netscape.com/rdf/simple/0.9/";
constexpr std::string_view kContentModule = "http://purl.org/rss/1.0/modules/content/";
constexpr std::string_view kDublinCore = "http://purl.org/dc/elements/1.1/";
constexpr std::string_view kMediaRss = "http://search.yahoo.com/mrss/";
constexpr std::string_view kItunes = "http://www.itunes.com/dtds/podcast-1.0.dtd";
constexpr std::string_view kXml = "http://www.w3.org/XML/1998/namespace";

// Set once, by the root element; it decides which namespaces and nesting depths count from then
// on.
enum class Format { Unknown, Rss, Rdf, Atom, Atom03 };

// A field's text as the document holds it, before cleaning.
struct RawText {
    bool present = false;
    TextKind kind = TextKind::Html;
    bool xhtml = false;   // inline markup: child elements kept as tags, text escaped
    bool base64 = false;  // Atom 0.3 mode="base64": the text is the base64 of the field's bytes
    std::string text;
};

// The texts of an item that give its title and summary, each list in the order it is tried.
enum Field {
    kTitle, kDcTitle, kMediaTitle,
    kDescription, kAtomSummary, kAtomContent, kDcDescription, kMediaDescription, kEncoded,
    kItunesSummary, kItunesSubtitle,
    kPubDate, kAtomPublished, kAtomIssued, kDcDate, kAtomUpdated, kAtomModified,
    kFieldCount
};
constexpr Field kTitleFields[] = {kTitle, kDcTitle, kMediaTitle};
constexpr Field kSummaryFields[] = {kDescription, kAtomSummary, kAtomContent, kDcDescription,
                                    kMediaDescription, kEncoded, kItunesSummary, kItunesSubtitle};
// The date of publication first, the last update when there is none.
constexpr Field kDateFields[] = {kPubDate, kAtomPublished, kAtomIssued, kDcDate, kAtomUpdated, kAtomModified};

// A missing attribute and an empty one both give an empty view; HasAttribute tells them apart
// where that matters.
std::string_view Attribute(const std::vector<XmlAttribute>& atts, std::string_view local,
                           std::string_view space = {}) {
    for (const XmlAttribute& a : atts)
        if (a.local == local && a.space == space) return a.value;
    return {};
}

bool HasAttribute(const std::vector<XmlAttribute>& atts, std::string_view local) {
    for (const XmlAttribute& a : atts)
        if (a.local == local && a.space.empty()) return true;
    return false;
}

// Takes the standard alphabet and the URL-safe one, which has '-' and '_' for '+' and '/'.
int Base64Value(char c) {
    if (c >= 'A' && c <= 'Z') return c - 'A';
    if (c >= 'a' && c <= 'z') return c - 'a' + 26;
    if (c >= '0' && c <= '9') return c - '0' + 52;
    if (c == '+' || c == '-') return 62;
    if (c == '/' || c == '_') return 63;
    return -1;
}

// The bytes of base64 text; blanks are skipped, decoding stops at '=' or any other character.
std::string DecodeBase64(std::string_view text) {
    // `count` is the number of bits not yet written. "SGk=" has the values 18, 6 and 36: after
    // two, 12 bits are held, the upper 8 give 72 ('H') and 4 remain; the third makes 10, giving
    // 105 ('i'), and '=' ends the loop. Older bits shifted out at the top of `bits` are already
    // written.
    std::string out;
    unsigned int bits = 0;
    int count = 0;
    for (char c : text) {
        if (c == ' ' || c == '\t' || c == '\r' || c == '\n') continue;
        int v = Base64Value(c);
        if (v < 0) break;
        bits = (bits << 6) | static_cast<unsigned int>(v);
        count += 6;
        if (count >= 8) {
            count -= 8;
            out += static_cast<char>((bits >> count) & 0xFF);
        }
    }
    return out;
}

// Base64 is decoded here, not as text arrives, because a piece of text may end in the middle of a
// four-character group.
std::string Clean(const RawText& raw, std::size_t maxCharacters = std::string::npos) {
    if (!raw.present) return {};
    if (raw.base64) return CleanText(DecodeBase64(raw.text), raw.kind, maxCharacters);
    return CleanText(raw.text, raw.kind, maxCharacters);
}

}  // namespace

// StartRoot makes the same tests to choose the format; the two must change together, or a root
// accepted here would fail there. "rss" counts in whatever namespace it stands.
bool IsFeedRoot(std::string_view space, std::string_view local) {
    return local == "rss" || (space == kRdf && local == "RDF") ||
           ((space == kAtom || space == kAtom03) && local == "feed");
}

// Follows the document by element depth, the root being 1. Start raises `depth` and End lowers it,
// so the calls must be paired. At each moment the reader is capturing a field's content, inside an
// item, or outside both, and Start and End test for these in that order. `channelDepth` and
// `itemDepth` are -1 while no such element is open, which no open element's depth equals.
struct FeedReader::State {
    Feed& feed;
    std::string error;
    Format format = Format::Unknown;
    // The namespace of the root "rss" itself, often empty; its items and fields must share it.
    std::string rssNamespace;
    int depth = 0;
    int channelDepth = -1;
    int itemDepth = -1;
    // The field that receives text now, or null. It points into this object (title, link or an
    // entry of `item`) and is cleared when the element at `captureDepth` ends.
    RawText* capture = nullptr;
    int captureDepth = 0;
    RawText title, link;
    std::string linkBase;  // the base of the RSS link element
    bool siteLinkFound = false;
    bool truncated = false;
    // Indexed by Field and reused from item to item.
    RawText item[kFieldCount];
    // xml:base in scope: the depth of the element that set it, and the address it makes.
    std::vector<std::pair<int, std::string>> bases;

    // The feed's address sits at depth 0, below the root, so no paired End removes it and
    // bases.back() always exists.
    State(Feed& f, std::string_view address) : feed(f) { bases.emplace_back(0, std::string(address)); }

    void Fail(std::string cause) {
        // The first cause is kept. A non-empty `error` is also the failure flag, so an empty cause
        // would not stop the reader.
        if (error.empty()) error = std::move(cause);
    }

    bool IsAtom() const { return format == Format::Atom || format == Format::Atom03; }
    // Meaningful only when IsAtom() holds: every format other than Atom gets the 0.3 namespace.
    std::string_view AtomNamespace() const { return format == Format::Atom ? kAtom : kAtom03; }

    bool IsRssNamespace(std::string_view space) const {
        if (format == Format::Rss) return space == rssNamespace;
        return space == kRss10 || space == kRss090;
    }

    void Start(std::string_view space, std::string_view local, const std::vector<XmlAttribute>& atts) {
        if (++depth > kMaxXmlDepth) return Fail("elements nested deeper than " + std::to_string(kMaxXmlDepth));
        // Tested before any name, so that a "title" inside captured markup is not taken for a
        // field. Tags are kept by name only, without attributes; in a plain field they are dropped
        // and just their text stays.
        if (capture) {
            // Elements inside an HTML text are its markup (in ill-formed feeds, or Atom's xhtml).
            if (capture->kind == TextKind::Html) Append("<" + std::string(local) + ">");
            return;
        }
        // Pushed before the element is examined, so its own xml:base already applies to a link it
        // carries. A relative base builds on the one enclosing it.
        std::string_view base = Attribute(atts, "base", kXml);
        if (!base.empty()) bases.emplace_back(depth, ResolveLink(bases.back().second, base));
        if (depth == 1) return StartRoot(space, local);
        bool rssName = !IsAtom() && IsRssNamespace(space);
        bool atomName = IsAtom() && space == AtomNamespace();
        if (itemDepth > 0) return StartInItem(space, local, atts, rssName, atomName);
        // In RSS the root, channel and item are at depths 1, 2 and 3; in RDF an item is at 2, or 3
        // inside the channel; in Atom the feed is its own channel at 1 and entries are at 2.
        bool itemName = (rssName && local == "item") || (atomName && local == "entry");
        // RSS 2.0 holds its items in the channel, RSS 1.0 and 0.90 beside it (some put them inside too).
        bool itemPlace = format == Format::Rdf ? depth == 2 || (channelDepth > 0 && depth == channelDepth + 1)
                                               : channelDepth > 0 && depth == channelDepth + 1;
        if (itemName && itemPlace) {
            itemDepth = depth;
            // Clears `present` as well as the text; a field still marked present would make
            // Capture ignore this item's own.
            for (RawText& field : item) field = RawText();
            return;
        }
        if (!IsAtom() && rssName && depth == 2 && local == "channel") {
            channelDepth = depth;
            return;
        }
        // Only direct children of the channel count. The title of an RSS image, one level further
        // down, is thus not mistaken for the feed's.
        if (channelDepth <= 0 || depth != channelDepth + 1) return;
        if (rssName && local == "title") return Capture(title, TextKind::Html);
        if (rssName && local == "link") {
            // The link's text is resolved only in Finish, when the bases set inside the document
            // have been popped, so the base is saved now.
            linkBase = bases.back().second;
            return Capture(link, TextKind::Plain);
        }
        if (atomName && local == "title") return CaptureAtom(title, atts);
        if (atomName && local == "link" && !siteLinkFound) {
            // A link without `rel` means "alternate", the site itself; others, such as "self", are
            // passed over. The first match wins.
            std::string_view rel = Attribute(atts, "rel");
            if (HasAttribute(atts, "href") && (rel.empty() || rel == "alternate")) {
                siteLinkFound = true;
                feed.link = ResolveLink(bases.back().second, Attribute(atts, "href"));
            }
        }
    }

    void StartInItem(std::string_view space, std::string_view local, const std::vector<XmlAttribute>& atts,
                     bool rssName, bool atomName) {
        // Media RSS puts its texts in the item or in a media:group of it.
        if (space == kMediaRss && (depth == itemDepth + 1 || depth == itemDepth + 2)) {
            TextKind kind = Attribute(atts, "type") == "html" ? TextKind::Html : TextKind::Plain;
            if (local == "title") return Capture(item[kMediaTitle], kind);
            if (local == "description") return Capture(item[kMediaDescription], kind);
        }
        // Deeper elements are not the item's own: an Atom entry's "source" may hold the title of
        // another feed.
        if (depth != itemDepth + 1) return;
        if (rssName && local == "title") return Capture(item[kTitle], TextKind::Html);
        if (rssName && local == "description") return Capture(item[kDescription], TextKind::Html);
        if (atomName && local == "title") return CaptureAtom(item[kTitle], atts);
        if (atomName && local == "summary") return CaptureAtom(item[kAtomSummary], atts);
        // Content with `src` lies elsewhere, so the field stays absent and the next summary field
        // gets its turn.
        if (atomName && local == "content" && !HasAttribute(atts, "src"))
            return CaptureAtom(item[kAtomContent], atts);
        if (space == kDublinCore && local == "title") return Capture(item[kDcTitle], TextKind::Html);
        if (space == kDublinCore && local == "description") return Capture(item[kDcDescription], TextKind::Html);
        if (space == kContentModule && local == "encoded") return Capture(item[kEncoded], TextKind::Html);
        if (space == kItunes && local == "summary") return Capture(item[kItunesSummary], TextKind::Plain);
        if (space == kItunes && local == "subtitle") return Capture(item[kItunesSubtitle], TextKind::Plain);
        if (rssName && local == "pubDate") return Capture(item[kPubDate], TextKind::Plain);
        if (space == kDublinCore && local == "date") return Capture(item[kDcDate], TextKind::Plain);
        if (atomName && local == "published") return Capture(item[kAtomPublished], TextKind::Plain);
        if (atomName && local == "updated") return Capture(item[kAtomUpdated], TextKind::Plain);
        if (atomName && local == "issued") return Capture(item[kAtomIssued], TextKind::Plain);
        if (atomName && local == "modified") return Capture(item[kAtomModified], TextKind::Plain);
    }

    void End(std::string_view local) {
        // `depth` still counts the closing element here, so it compares with the values Start
        // stored; it is lowered last. While a field is captured, no end tag inside it can close
        // the item or channel.
        if (capture) {
            if (depth == captureDepth) capture = nullptr;
            else if (capture->kind == TextKind::Html) Append("</" + std::string(local) + ">");
        } else if (depth == itemDepth) {
            FinishItem();
        } else if (depth == channelDepth) {
            channelDepth = -1;
        }
        if (bases.back().first == depth) bases.pop_back();
        --depth;
    }

    void Text(std::string_view text) {
        if (!capture) return;
        // Ordinary fields take the text as it comes: in escaped HTML a '<' is markup. In inline
        // markup the tags were added by Start and End, so a '<' in the text is a literal character
        // and must be escaped again, or cleaning would take it for a tag.
        if (!capture->xhtml) return Append(text);
        std::string escaped;
        for (char c : text) {
            if (c == '&') escaped += "&amp;";
            else if (c == '<') escaped += "&lt;";
            else escaped += c;
        }
        Append(escaped);
    }

    void Finish() {
        feed.title = Clean(title);
        // An Atom feed's link was already resolved in Start and must not be overwritten.
        if (!IsAtom()) feed.link = ResolveLink(linkBase, link.text);
    }

    void StartRoot(std::string_view space, std::string_view local) {
        if (local == "rss") {
            format = Format::Rss;
            rssNamespace = std::string(space);
        } else if (space == kRdf && local == "RDF") {
            format = Format::Rdf;
        } else if ((space == kAtom || space == kAtom03) && local == "feed") {
            format = space == kAtom ? Format::Atom : Format::Atom03;
            // Atom has no channel element. Counting the root as one lets Start use the same depth
            // rule for its title, links and entries.
            channelDepth = 1;
        } else {
            Fail("not a feed: the document is <" + std::string(local.substr(0, 40)) + ">, not RSS or Atom");
        }
    }

    void Capture(RawText& field, TextKind kind, bool xhtml = false, bool base64 = false) {
        // This holds even when the first is empty: FirstOf then tries another field, not the
        // repeated element. With `capture` left null, the repeated element's text is dropped.
        if (field.present) return;  // the first of repeated elements counts
        field.present = true;
        field.kind = kind;
        field.xhtml = xhtml;
        field.base64 = base64;
        capture = &field;
        captureDepth = depth;
    }

    // Atom's text constructs: 1.0 names the kind in `type` (text, html, xhtml or a media type);
    // 0.3 gives a media type (text/plain by default) and a mode: xml (inline, the default),
    // escaped, or base64.
    void CaptureAtom(RawText& field, const std::vector<XmlAttribute>& atts) {
        std::string type = ascii::Lower(Attribute(atts, "type"));
        // For Atom 1.0 the mode is left empty, so `inline03` and `base64` are both false there.
        std::string mode = format == Format::Atom03 ? ascii::Lower(Attribute(atts, "mode")) : std::string();
        bool inline03 = format == Format::Atom03 && (mode.empty() || mode == "xml");
        bool base64 = format == Format::Atom03 && mode == "base64";
        if (type.empty() || type == "text" || type == "text/plain") return Capture(field, TextKind::Plain, false, base64);
        // Inline text/html of 0.3 is HTML as well, its elements kept as markup.
        if (type == "html" || type == "text/html") return Capture(field, TextKind::Html, false, base64);
        // The `xhtml` flag is set only where child elements are real ones: in 1.0, or in 0.3 with
        // mode xml. In 0.3's escaped mode the text itself carries the tags, and escaping it again
        // would turn them into visible text.
        if (type == "xhtml" || type == "application/xhtml+xml")
            return Capture(field, TextKind::Html, !base64 && (format == Format::Atom || inline03), base64);
        // Any type not matched captures nothing, so the field stays absent and FirstOf goes on to
        // the next.
        if (type.compare(0, 5, "text/") == 0) return Capture(field, TextKind::Plain, false, base64);
        // Other media (images, audio) are no text for a ticker.
    }

    void Append(std::string_view text) {
        // The limit covers all pieces of a field together: with 65,530 bytes held, 6 more fit and
        // the rest is dropped without an error. The min keeps the subtraction from wrapping
        // around.
        std::size_t room = kMaxFieldBytes - std::min(kMaxFieldBytes, capture->text.size());
        capture->text.append(text.substr(0, room));
    }

    // The first of the fields that has something left once cleaned.
    template <std::size_t N>
    std::string FirstOf(const Field (&fields)[N], std::size_t maxCharacters = std::string::npos) {
        // The test is on the cleaned text, not on `present`: a description holding only an image
        // tag cleans to nothing, and the next field is tried.
        for (Field f : fields) {
            std::string text = Clean(item[f], maxCharacters);
            if (!text.empty()) return text;
        }
        return {};
    }

    void FinishItem() {
        // Reset before the early return, so that the reader leaves the item even when it is
        // discarded. Once `truncated` is set, an item that ends now may be incomplete and is not
        // added; those finished earlier stay.
        itemDepth = -1;
        if (truncated) return;
        FeedItem done;
        done.title = FirstOf(kTitleFields);
        done.summary = FirstOf(kSummaryFields, kMaxSummaryCharacters);
        // The first date that parses wins. An unreadable one gives 0, like a missing one, so the
        // loop goes on to the next field.
        for (Field f : kDateFields)
            if (!done.published) done.published = ParseFeedDate(Clean(item[f]));
        feed.items.push_back(std::move(done));
        for (RawText& field : item) field = RawText();
    }
};

// The reader holds a reference to `feed` and fills it as events arrive, so `feed` must outlive it.
FeedReader::FeedReader(Feed& feed, std::string_view address) : state_(new State(feed, address)) {}

FeedReader::~FeedReader() = default;

void FeedReader::Start(std::string_view space, std::string_view local, const std::vector<XmlAttribute>& attributes) {
    // After a failure every event is ignored, but items already finished stay in the feed.
    if (!Failed()) state_->Start(space, local, attributes);
}

void FeedReader::End(std::string_view local) {
    if (!Failed()) state_->End(local);
}

void FeedReader::Text(std::string_view text) {
    if (!Failed()) state_->Text(text);
}

void FeedReader::Fail(std::string cause) { state_->Fail(std::move(cause)); }

// To be called before the end events of elements that were still open when the input broke off, or
// their item would be added as if whole.
void FeedReader::Truncated() { state_->truncated = true; }

bool FeedReader::Failed() const { return !state_->error.empty(); }

const std::string& FeedReader::Error() const { return state_->error; }

void FeedReader::Finish() {
    // After a failure the feed's title is never set, nor an RSS link.
    if (!Failed()) state_->Finish();
}
