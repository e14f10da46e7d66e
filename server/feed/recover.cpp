// Recovery in three steps. A scan of our own finds the markup by the states of HTML's tokenizer
// (tags, their attributes, comments, CDATA sections, declarations) and repairs the nesting into a
// list of events. gumbo then reads every text and attribute value that holds a reference by
// HTML5's rules, all in one document. The events, with those texts and the namespaces resolved,
// go to the feed reader.
//
// gumbo does not build the feed's tree itself: it gives elements of names it does not know one
// identity (an end tag closes the innermost of them, whatever its name), ignores "/>" on them, and
// reads CDATA as a comment, so the structure of a feed would be lost.
#include "feed/recover.h"

#include <gumbo.h>

#include <cstdlib>
#include <algorithm>
#include <cstdint>
#include <iterator>
#include <string>
#include <unordered_map>
#include <vector>

#include "common/ascii.h"
#include "feed/feedreader.h"
#include "feed/markup.h"

namespace {

// Bounds of the repair, so that its lists stay within about 15 MB: a feed has a few thousand
// elements, each with a few attributes (later ones are dropped, as no reader needs them).
constexpr std::size_t kMaxElements = 100000;
constexpr std::size_t kMaxAttributesPerElement = 32;
constexpr std::size_t kMaxAttributes = 100000;

constexpr std::string_view kXmlnsPrefix = "xmlns";
// Between the texts handed to gumbo at once: the last private-use character, which code page
// 932 does not hold (its user-defined characters end at U+E757), so that it is shown as 〓
// anyway; where a text holds it, it is read as U+FFFD.
constexpr std::string_view kSeparator = "\xEF\xA3\xBF";  // U+F8FF

// Namespaces of the prefixes that feeds use without declaring them.
struct KnownPrefix {
    std::string_view prefix, space;
} const kKnownPrefixes[] = {
    {"dc", "http://purl.org/dc/elements/1.1/"},
    {"content", "http://purl.org/rss/1.0/modules/content/"},
    {"media", "http://search.yahoo.com/mrss/"},
    {"itunes", "http://www.itunes.com/dtds/podcast-1.0.dtd"},
    {"atom", "http://www.w3.org/2005/Atom"},
    {"rdf", "http://www.w3.org/1999/02/22-rdf-syntax-ns#"},
    {"xml", "http://www.w3.org/XML/1998/namespace"},
};

bool IsHtmlSpace(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f'; }

// A text or attribute value: as written, and as read when it holds a reference.
struct Piece {
    std::string_view raw;
    std::string decoded;
    bool needsReading = false;

    std::string_view Value() const { return needsReading ? std::string_view(decoded) : raw; }
};

struct Attribute {
    std::string_view name;  // as written
    std::uint32_t value;    // index of its piece
};

struct Event {
    enum Kind : std::uint8_t { kStart, kEnd, kText, kCut } kind;
    std::uint32_t index;  // kStart, kEnd: the element's name; kText: its piece
    std::uint32_t firstAttribute = 0, attributes = 0;  // kStart
};

// The document as repaired: its events in order, and the names, attributes and pieces they use.
class Repair {
public:
    std::vector<Event> events;
    std::vector<std::string_view> names;
    std::vector<Attribute> attributes;
    std::vector<Piece> texts, values;
    std::string error;

    bool Run(std::string_view s) {
        std::size_t pos = 0;
        while (pos < s.size()) {
            std::size_t next = s.find('<', pos);
            if (next == std::string_view::npos) next = s.size();
            Text(s.substr(pos, next - pos), false);
            pos = next;
            if (pos >= s.size()) break;
            if (!Markup(s, pos)) return false;
        }
        // The elements still open were cut short by the end.
        if (!open_.empty()) events.push_back({Event::kCut, 0});
        while (!open_.empty()) Close();
        return true;
    }

private:
    std::vector<std::uint32_t> open_;  // the open elements' names
    std::unordered_map<std::string_view, int> openNames_;  // how many of each are open
    std::unordered_map<std::string, int> openFolded_;      // the same, by the names in lower case
    std::size_t elements_ = 0;

    void Text(std::string_view text, bool literal) {
        if (text.empty()) return;
        Piece piece;
        piece.raw = text;
        piece.needsReading = !literal && text.find('&') != std::string_view::npos;
        events.push_back({Event::kText, static_cast<std::uint32_t>(texts.size())});
        texts.push_back(std::move(piece));
    }

    // Reads the markup at `pos` (a '<'); false when the document is refused.
    bool Markup(std::string_view s, std::size_t& pos) {
        if (s.compare(pos, 4, "<!--") == 0) return Skip(s, pos, pos + 4, "-->");
        if (s.compare(pos, 9, "<![CDATA[") == 0) {
            std::size_t end = s.find("]]>", pos + 9);
            Text(s.substr(pos + 9, end == std::string_view::npos ? std::string_view::npos : end - pos - 9), true);
            pos = end == std::string_view::npos ? s.size() : end + 3;
            return true;
        }
        if (ascii::StartsWithNoCase(s.substr(pos), "<!doctype")) return Declaration(s, pos);
        if (s.compare(pos, 2, "<!") == 0 || s.compare(pos, 2, "<?") == 0) return Skip(s, pos, pos + 2, ">");
        bool end = pos + 1 < s.size() && s[pos + 1] == '/';
        std::size_t nameStart = pos + (end ? 2 : 1);
        if (nameStart >= s.size() || !ascii::IsAlpha(s[nameStart])) {
            if (end && nameStart < s.size() && s[nameStart] == '>') {
                pos = nameStart + 1;  // "</>" is nothing
            } else if (end) {
                return Skip(s, pos, nameStart, ">");  // HTML takes "</" and no name for a comment
            } else {
                Text(s.substr(pos, 1), true);  // a '<' that starts no tag is text
                ++pos;
            }
            return true;
        }
        std::string_view name;
        bool selfClosing = false;
        std::size_t firstAttribute = attributes.size();
        std::size_t i = ReadTag(s, nameStart, name, selfClosing, !end);
        if (i > s.size()) {  // the document ends inside the tag, which is dropped, as HTML does
            attributes.resize(firstAttribute);
            pos = s.size();
            return true;
        }
        pos = i;
        return end ? EndTag(name) : StartTag(name, firstAttribute, selfClosing);
    }

    bool Skip(std::string_view s, std::size_t& pos, std::size_t from, std::string_view terminator) {
        std::size_t end = s.find(terminator, from);
        pos = end == std::string_view::npos ? s.size() : end + terminator.size();
        return true;
    }

    // A document type declaration, its internal subset included; one that declares entities is
    // refused as the strict parse refuses it.
    bool Declaration(std::string_view s, std::size_t& pos) {
        bool declaresEntities = false;
        pos = EndOfDeclaration(s, pos, declaresEntities);
        if (declaresEntities) error = "refused: the document declares entities";
        return !declaresEntities;
    }

    // Reads a tag from its name at `i` by the states of HTML's tokenizer, keeping the attributes
    // when `keep`; returns the position after its '>', or one beyond the end when the document
    // ends first.
    std::size_t ReadTag(std::string_view s, std::size_t i, std::string_view& name, bool& selfClosing, bool keep) {
        std::size_t start = i;
        while (i < s.size() && !IsHtmlSpace(s[i]) && s[i] != '/' && s[i] != '>') ++i;
        name = s.substr(start, i - start);
        std::size_t kept = 0;
        for (;;) {
            while (i < s.size() && (IsHtmlSpace(s[i]) || (s[i] == '/' && i + 1 < s.size() && s[i + 1] != '>'))) ++i;
            if (i >= s.size()) return s.size() + 1;
            if (s[i] == '>') return i + 1;
            if (s[i] == '/') {  // "/>"
                selfClosing = true;
                return i + 2;
            }
            std::size_t nameStart = i++;  // a first '=' belongs to the name
            while (i < s.size() && !IsHtmlSpace(s[i]) && s[i] != '/' && s[i] != '>' && s[i] != '=') ++i;
            std::string_view attributeName = s.substr(nameStart, i - nameStart);
            while (i < s.size() && IsHtmlSpace(s[i])) ++i;
            std::string_view value;
            if (i < s.size() && s[i] == '=') {
                ++i;
                while (i < s.size() && IsHtmlSpace(s[i])) ++i;
                if (i >= s.size()) return s.size() + 1;
                if (s[i] == '"' || s[i] == '\'') {
                    std::size_t close = s.find(s[i], i + 1);
                    if (close == std::string_view::npos) return s.size() + 1;
                    value = s.substr(i + 1, close - i - 1);
                    i = close + 1;
                } else {
                    std::size_t valueStart = i;
                    while (i < s.size() && !IsHtmlSpace(s[i]) && s[i] != '>') ++i;
                    value = s.substr(valueStart, i - valueStart);
                }
            }
            if (!keep || kept == kMaxAttributesPerElement || attributes.size() == kMaxAttributes) continue;
            // Of two attributes of one name, the first counts.
            bool repeated = false;
            for (std::size_t a = attributes.size() - kept; a < attributes.size(); ++a)
                repeated = repeated || attributes[a].name == attributeName;
            if (repeated) continue;
            ++kept;
            Piece piece;
            piece.raw = value;
            piece.needsReading = value.find('&') != std::string_view::npos;
            attributes.push_back({attributeName, static_cast<std::uint32_t>(values.size())});
            values.push_back(std::move(piece));
        }
    }

    bool StartTag(std::string_view name, std::size_t firstAttribute, bool selfClosing) {
        // Feeds never nest these: a start tag closes the one left open, as HTML's <p> closes an
        // open <p>. An item closes an open item; a field of an item closes an open text field.
        if (IsItem(name)) {
            for (std::size_t i = open_.size(); i-- > 0;)
                if (IsItem(names[open_[i]])) {
                    while (open_.size() > i) Close();
                    break;
                }
        } else if (!open_.empty() && IsTextField(names[open_.back()]) && IsField(name)) {
            Close();
        }
        if (++elements_ > kMaxElements) {
            error = "more than " + std::to_string(kMaxElements) + " elements";
            return false;
        }
        auto index = static_cast<std::uint32_t>(names.size());
        names.push_back(name);
        events.push_back({Event::kStart, index, static_cast<std::uint32_t>(firstAttribute),
                          static_cast<std::uint32_t>(attributes.size() - firstAttribute)});
        if (selfClosing) {
            events.push_back({Event::kEnd, index});
            return true;
        }
        if (open_.size() >= static_cast<std::size_t>(kMaxXmlDepth)) {
            error = "elements nested deeper than " + std::to_string(kMaxXmlDepth);
            return false;
        }
        Open(index);
        return true;
    }

    static bool IsItem(std::string_view name) { return name == "item" || name == "entry"; }

    // The elements of an item that hold only text.
    static bool IsTextField(std::string_view name) {
        static const std::string_view kNames[] = {"title", "link", "description", "guid", "pubDate", "author",
                                                  "comments", "dc:title", "dc:description", "dc:creator",
                                                  "dc:date", "content:encoded", "id", "updated", "published"};
        return std::find(std::begin(kNames), std::end(kNames), name) != std::end(kNames);
    }

    static bool IsField(std::string_view name) {
        return IsTextField(name) || name == "category" || name == "enclosure" || name == "source" ||
               name == "summary" || name == "content" || name.compare(0, 6, "media:") == 0 ||
               name.compare(0, 7, "itunes:") == 0;
    }

    // Closes the innermost open element of that name (one that differs in case only, when none
    // has it exactly) and those opened after it; an end tag that closes nothing is dropped. The
    // counts of the open names tell at once whether one is open, so that a run of end tags that
    // close nothing costs no search each.
    bool EndTag(std::string_view name) {
        bool exact = openNames_.count(name) > 0;
        if (!exact && openFolded_.count(ascii::Lower(name)) == 0) return true;
        for (std::size_t i = open_.size(); i-- > 0;) {
            std::string_view open = names[open_[i]];
            if (exact ? open == name : ascii::EqualNoCase(open, name)) {
                while (open_.size() > i) Close();
                return true;
            }
        }
        return true;
    }

    void Open(std::uint32_t index) {
        open_.push_back(index);
        ++openNames_[names[index]];
        ++openFolded_[ascii::Lower(names[index])];
    }

    void Close() {
        std::string_view name = names[open_.back()];
        events.push_back({Event::kEnd, open_.back()});
        open_.pop_back();
        if (--openNames_[name] == 0) openNames_.erase(name);
        std::string folded = ascii::Lower(name);
        if (--openFolded_[folded] == 0) openFolded_.erase(folded);
    }
};

// The texts of gumbo's subtree, in order.
void AppendText(const GumboNode* top, std::string& out) {
    std::vector<std::pair<const GumboNode*, unsigned int>> stack{{top, 0}};
    while (!stack.empty()) {
        auto& [node, next] = stack.back();
        const GumboVector& children = node->v.element.children;
        if (next >= children.length) {
            stack.pop_back();
            continue;
        }
        const GumboNode* child = static_cast<const GumboNode*>(children.data[next++]);
        if (child->type == GUMBO_NODE_TEXT || child->type == GUMBO_NODE_WHITESPACE) out += child->v.text.text;
        else if (child->type == GUMBO_NODE_ELEMENT) stack.emplace_back(child, 0);
    }
}

// The first element in the body of gumbo's document; null when there is none.
const GumboNode* FirstElementOfBody(const GumboNode* root) {
    const GumboVector& top = root->v.element.children;
    for (unsigned int i = 0; i < top.length; ++i) {
        const GumboNode* section = static_cast<const GumboNode*>(top.data[i]);
        if (section->type != GUMBO_NODE_ELEMENT || section->v.element.tag != GUMBO_TAG_BODY) continue;
        const GumboVector& inBody = section->v.element.children;
        for (unsigned int j = 0; j < inBody.length; ++j) {
            const GumboNode* node = static_cast<const GumboNode*>(inBody.data[j]);
            if (node->type == GUMBO_NODE_ELEMENT) return node;
        }
    }
    return nullptr;
}

// Gives each piece read its reading from gumbo's element `v`: the values from its attributes, the
// texts from its text split at kSeparator. False, with the cause in `error`, when the text holds
// fewer of them than were read.
bool TakeReadings(const GumboNode* v, const std::vector<Piece*>& valuesRead, const std::vector<Piece*>& textsRead,
                  std::string& error) {
    const GumboVector& atts = v->v.element.attributes;
    for (unsigned int i = 0; i < atts.length; ++i) {
        const GumboAttribute* a = static_cast<const GumboAttribute*>(atts.data[i]);
        std::size_t n = std::strtoul(a->name + 1, nullptr, 10);
        if (a->name[0] == 'a' && n < valuesRead.size()) valuesRead[n]->decoded = a->value;
    }
    std::string text;
    AppendText(v, text);
    std::size_t k = 0;
    for (std::size_t pos = 0; k < textsRead.size(); ++k) {
        std::size_t found = text.find(kSeparator, pos);
        textsRead[k]->decoded = text.substr(pos, found == std::string::npos ? std::string::npos : found - pos);
        if (found == std::string::npos) break;
        pos = found + kSeparator.size();
    }
    if (k + 1 >= textsRead.size()) return true;
    error = "the references' reading gave " + std::to_string(k + 1) + " of " + std::to_string(textsRead.size()) +
            " texts";
    return false;
}

// Reads every piece that holds a reference by HTML's rules with one parse of gumbo's: the
// attribute values as the attributes a0, a1, ... of one element, the texts as its contents,
// separated by kSeparator. False, with the cause in `error`, when gumbo gives no reading of them.
bool ReadReferences(std::vector<Piece>& texts, std::vector<Piece>& values, std::string& error) {
    std::string html = "<v";
    std::vector<Piece*> valuesRead, textsRead;
    for (Piece& value : values) {
        if (!value.needsReading) continue;
        html += " a" + std::to_string(valuesRead.size()) + "=\"";
        for (char c : value.raw) html += c == '"' ? std::string("&quot;") : std::string(1, c);
        html += '"';
        valuesRead.push_back(&value);
    }
    html += '>';
    for (Piece& text : texts) {
        if (!text.needsReading) continue;
        if (!textsRead.empty()) html += kSeparator;
        for (std::size_t pos = 0; pos < text.raw.size();) {
            std::size_t found = text.raw.find(kSeparator, pos);
            html.append(text.raw.substr(pos, found == std::string_view::npos ? std::string_view::npos : found - pos));
            if (found == std::string_view::npos) break;
            html += "\xEF\xBF\xBD";
            pos = found + kSeparator.size();
        }
        textsRead.push_back(&text);
    }
    if (valuesRead.empty() && textsRead.empty()) return true;
    html += "</v>";
    GumboOptions options = kGumboDefaultOptions;
    options.max_errors = 0;  // the errors are not used: keep none
    GumboOutput* output = gumbo_parse_with_options(&options, html.data(), html.size());
    if (!output) {
        error = "out of memory reading the references";
        return false;
    }
    const GumboNode* v = FirstElementOfBody(output->root);
    bool ok = v != nullptr;
    if (!ok) error = "the references' reading holds no element";
    else ok = TakeReadings(v, valuesRead, textsRead, error);
    gumbo_destroy_output(&options, output);
    return ok;
}

// The namespaces in scope: each declaration with the depth of its element.
class Scopes {
public:
    void Declare(int depth, std::string_view prefix, std::string_view space) {
        declared_.push_back({depth, prefix, space});
    }

    void Leave(int depth) {
        while (!declared_.empty() && declared_.back().depth >= depth) declared_.pop_back();
    }

    // Splits a name as written into its namespace and local part.
    void Resolve(std::string_view name, bool attribute, std::string_view& space, std::string_view& local) const {
        std::size_t colon = name.find(':');
        std::string_view prefix = colon == std::string_view::npos ? std::string_view() : name.substr(0, colon);
        local = colon == std::string_view::npos ? name : name.substr(colon + 1);
        space = {};
        if (prefix.empty() && attribute) return;  // unprefixed attributes are in no namespace
        for (std::size_t i = declared_.size(); i-- > 0;)
            if (declared_[i].prefix == prefix) {
                space = declared_[i].space;
                return;
            }
        for (const KnownPrefix& known : kKnownPrefixes)
            if (!prefix.empty() && known.prefix == prefix) space = known.space;
    }

private:
    struct Declaration {
        int depth;
        std::string_view prefix, space;
    };
    std::vector<Declaration> declared_;
};

// Hands the events to `reader` from the first element that is a feed's root to its end; false
// when there is none.
bool Replay(const Repair& repair, FeedReader& reader) {
    Scopes scopes;
    std::vector<XmlAttribute> attributes;
    int depth = 0, rootDepth = 0;
    for (const Event& event : repair.events) {
        if (event.kind == Event::kCut) {
            if (rootDepth > 0) reader.Truncated();
            continue;
        }
        if (event.kind == Event::kText) {
            if (rootDepth > 0) reader.Text(repair.texts[event.index].Value());
            continue;
        }
        std::string_view space, local;
        if (event.kind == Event::kEnd) {
            if (rootDepth > 0) {
                scopes.Resolve(repair.names[event.index], false, space, local);
                reader.End(local);
                if (depth == rootDepth) return true;
            }
            scopes.Leave(depth--);
            continue;
        }
        ++depth;
        const Attribute* first = repair.attributes.data() + event.firstAttribute;
        const Attribute* last = first + event.attributes;
        // Its namespace declarations first: they hold for its own name and attributes.
        for (const Attribute* a = first; a != last; ++a) {
            std::string_view name = a->name;
            if (name.compare(0, kXmlnsPrefix.size(), kXmlnsPrefix) != 0) continue;
            std::string_view value = repair.values[a->value].Value();
            if (name.size() == kXmlnsPrefix.size()) scopes.Declare(depth, {}, value);
            else if (name[kXmlnsPrefix.size()] == ':') scopes.Declare(depth, name.substr(kXmlnsPrefix.size() + 1), value);
        }
        scopes.Resolve(repair.names[event.index], false, space, local);
        if (rootDepth == 0 && IsFeedRoot(space, local)) rootDepth = depth;
        if (rootDepth == 0) continue;
        attributes.clear();
        for (const Attribute* a = first; a != last; ++a) {
            if (a->name.compare(0, kXmlnsPrefix.size(), kXmlnsPrefix) == 0 &&
                (a->name.size() == kXmlnsPrefix.size() || a->name[kXmlnsPrefix.size()] == ':'))
                continue;
            XmlAttribute attribute;
            scopes.Resolve(a->name, true, attribute.space, attribute.local);
            attribute.value = repair.values[a->value].Value();
            attributes.push_back(attribute);
        }
        reader.Start(space, local, attributes);
        if (reader.Failed()) return true;
    }
    return rootDepth > 0;
}

}  // namespace

bool RecoverXmlFeed(std::string_view utf8, std::string_view address, Feed& out, std::string& error) {
    out = Feed();
    error.clear();
    Repair repair;
    if (!repair.Run(utf8)) {
        error = repair.error;
        return false;
    }
    if (!ReadReferences(repair.texts, repair.values, error)) return false;
    FeedReader reader(out, address);
    if (!Replay(repair, reader)) {
        out = Feed();
        return false;
    }
    if (reader.Failed()) {
        error = reader.Error();
        out = Feed();
        return false;
    }
    reader.Finish();
    // A feed without a single item recovered gives nothing that the last good read did not: it
    // fails, so that a body cut short in transfer does not empty its channels.
    if (out.items.empty()) {
        out = Feed();
        return false;
    }
    return true;
}
