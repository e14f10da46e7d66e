// Recovery in two steps. First a scan of our own finds the tags by the rules of HTML's tokenizer
// and repairs their nesting, writing a document that gumbo reads as written: every element under
// a name of the form x-N (N an index into the names as the document spells them), attributes as
// aM="value", CDATA as escaped text, explicit end tags. gumbo then reads the text and attribute
// values by HTML5's rules and builds the tree, and the tree is walked into the feed reader with
// the namespaces resolved.
#include "feed/recover.h"

#include <gumbo.h>

#include <algorithm>
#include <cstdlib>
#include <vector>

#include "feed/feedreader.h"

namespace {

constexpr std::size_t kMaxElements = 100000;

constexpr std::string_view kXmlns = "http://www.w3.org/2000/xmlns/";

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

bool IsAsciiAlpha(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
bool IsHtmlSpace(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f'; }

bool StartsWithNoCase(std::string_view s, std::size_t pos, std::string_view prefix) {
    if (s.size() - pos < prefix.size()) return false;
    for (std::size_t i = 0; i < prefix.size(); ++i) {
        char c = s[pos + i];
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
        if (c != prefix[i]) return false;
    }
    return true;
}

bool EqualNoCase(std::string_view a, std::string_view b) { return a.size() == b.size() && StartsWithNoCase(a, 0, b); }

struct Tag {
    std::string_view name;
    std::vector<std::pair<std::string_view, std::string_view>> attributes;  // as written
    bool selfClosing = false;
};

// The document rewritten for gumbo, and the names it stands for.
class Repair {
public:
    std::string html;
    std::vector<std::string_view> names;  // of elements and attributes, indexed by N and M
    std::vector<std::size_t> openAtEnd;  // the elements that only the end closed, outermost first
    std::string error;

    bool Run(std::string_view s) {
        html.reserve(s.size() + s.size() / 4);
        std::size_t pos = 0;
        while (pos < s.size()) {
            std::size_t next = s.find('<', pos);
            if (next == std::string_view::npos) next = s.size();
            html.append(s.substr(pos, next - pos));
            pos = next;
            if (pos >= s.size()) break;
            if (!Markup(s, pos)) return false;
        }
        openAtEnd = open_;
        while (!open_.empty()) Close();
        return true;
    }

private:
    std::vector<std::size_t> open_;  // indexes of the open elements' names
    std::size_t elements_ = 0;

    // Reads the markup at `pos` (a '<'); false when the document is refused.
    bool Markup(std::string_view s, std::size_t& pos) {
        if (s.compare(pos, 4, "<!--") == 0) return Skip(s, pos, pos + 4, "-->");
        if (s.compare(pos, 9, "<![CDATA[") == 0) {
            std::size_t end = s.find("]]>", pos + 9);
            std::string_view text = s.substr(pos + 9, end == std::string_view::npos ? std::string_view::npos : end - pos - 9);
            for (char c : text) {
                if (c == '&') html += "&amp;";
                else if (c == '<') html += "&lt;";
                else html += c;
            }
            pos = end == std::string_view::npos ? s.size() : end + 3;
            return true;
        }
        if (StartsWithNoCase(s, pos, "<!doctype")) return Declaration(s, pos);
        if (s.compare(pos, 2, "<!") == 0 || s.compare(pos, 2, "<?") == 0) return Skip(s, pos, pos + 2, ">");
        bool end = pos + 1 < s.size() && s[pos + 1] == '/';
        std::size_t nameStart = pos + (end ? 2 : 1);
        if (nameStart >= s.size() || !IsAsciiAlpha(s[nameStart])) {
            if (end && nameStart < s.size() && s[nameStart] == '>') {
                pos = nameStart + 1;  // "</>" is nothing
            } else if (end) {
                return Skip(s, pos, nameStart, ">");  // HTML takes "</" and no name for a comment
            } else {
                html += "&lt;";  // a '<' that starts no tag is text
                ++pos;
            }
            return true;
        }
        Tag tag;
        std::size_t i = ReadTag(s, nameStart, tag);
        if (i > s.size()) {  // the document ends inside the tag, which is dropped, as HTML does
            pos = s.size();
            return true;
        }
        pos = i;
        return end ? EndTag(tag.name) : StartTag(tag);
    }

    bool Skip(std::string_view s, std::size_t& pos, std::size_t from, std::string_view terminator) {
        std::size_t end = s.find(terminator, from);
        pos = end == std::string_view::npos ? s.size() : end + terminator.size();
        return true;
    }

    // A document type declaration, its internal subset included; one that declares entities is
    // refused as the strict parse refuses it.
    bool Declaration(std::string_view s, std::size_t& pos) {
        std::size_t i = pos + 2;
        int brackets = 0;
        char quote = 0;
        for (; i < s.size(); ++i) {
            char c = s[i];
            if (quote) {
                if (c == quote) quote = 0;
            } else if (c == '"' || c == '\'') {
                quote = c;
            } else if (c == '[') {
                ++brackets;
            } else if (c == ']') {
                if (brackets > 0) --brackets;
            } else if (c == '>' && brackets == 0) {
                break;
            } else if (c == '<' && StartsWithNoCase(s, i, "<!entity")) {
                error = "refused: the document declares entities";
                return false;
            }
        }
        pos = i < s.size() ? i + 1 : s.size();
        return true;
    }

    // Reads a tag from its name at `i` by the states of HTML's tokenizer; returns the position
    // after its '>', or one beyond the end when the document ends first.
    static std::size_t ReadTag(std::string_view s, std::size_t i, Tag& tag) {
        std::size_t start = i;
        while (i < s.size() && !IsHtmlSpace(s[i]) && s[i] != '/' && s[i] != '>') ++i;
        tag.name = s.substr(start, i - start);
        for (;;) {
            while (i < s.size() && (IsHtmlSpace(s[i]) || (s[i] == '/' && i + 1 < s.size() && s[i + 1] != '>'))) ++i;
            if (i >= s.size()) return s.size() + 1;
            if (s[i] == '>') return i + 1;
            if (s[i] == '/') {  // "/>"
                tag.selfClosing = true;
                return i + 2;
            }
            std::size_t nameStart = i++;  // a first '=' belongs to the name
            while (i < s.size() && !IsHtmlSpace(s[i]) && s[i] != '/' && s[i] != '>' && s[i] != '=') ++i;
            std::string_view name = s.substr(nameStart, i - nameStart);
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
            tag.attributes.emplace_back(name, value);
        }
    }

    bool StartTag(const Tag& tag) {
        if (++elements_ > kMaxElements) {
            error = "more than " + std::to_string(kMaxElements) + " elements";
            return false;
        }
        std::size_t index = names.size();
        names.push_back(tag.name);
        html += "<x-" + std::to_string(index);
        for (const auto& [name, value] : tag.attributes) {
            html += " a" + std::to_string(names.size()) + "=\"";
            names.push_back(name);
            for (char c : value) {
                if (c == '"') html += "&quot;";
                else if (c == '<') html += "&lt;";
                else html += c;
            }
            html += '"';
        }
        html += '>';
        if (tag.selfClosing) {
            html += "</x-" + std::to_string(index) + ">";
            return true;
        }
        if (open_.size() >= static_cast<std::size_t>(kMaxXmlDepth)) {
            error = "elements nested deeper than " + std::to_string(kMaxXmlDepth);
            return false;
        }
        open_.push_back(index);
        return true;
    }

    // Closes the innermost open element of that name (one that differs in case only, when none
    // has it exactly) and those opened after it; an end tag that closes nothing is dropped.
    bool EndTag(std::string_view name) {
        for (int pass = 0; pass < 2; ++pass)
            for (std::size_t i = open_.size(); i-- > 0;) {
                std::string_view open = names[open_[i]];
                if (pass == 0 ? open == name : EqualNoCase(open, name)) {
                    while (open_.size() > i) Close();
                    return true;
                }
            }
        return true;
    }

    void Close() {
        html += "</x-" + std::to_string(open_.back()) + ">";
        open_.pop_back();
    }
};

// Index N of an element gumbo read as <x-N>, or -1 for elements of its own (html, body).
long ElementIndex(const GumboNode* node) {
    if (node->v.element.tag != GUMBO_TAG_UNKNOWN) return -1;
    GumboStringPiece original = node->v.element.original_tag;
    if (!original.data || original.length < 4 || std::string_view(original.data, 3) != "<x-") return -1;
    return std::strtol(original.data + 3, nullptr, 10);
}

// The namespaces in scope while walking: each declaration with the depth of its element.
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

// Walks gumbo's tree without recursion, into `reader` from the first feed root it finds.
bool Walk(const GumboNode* top, const Repair& repair, FeedReader& reader) {
    const std::vector<std::string_view>& names = repair.names;
    struct Frame {
        const GumboNode* node;
        unsigned int next;  // child to visit
        long index;         // of our name, or -1
    };
    std::vector<Frame> stack{{top, 0, -1}};
    Scopes scopes;
    std::vector<XmlAttribute> attributes;
    int rootDepth = 0;  // the depth of the feed's root once found
    bool found = false;
    bool truncated = false;
    while (!stack.empty()) {
        Frame& frame = stack.back();
        const GumboVector& children = frame.node->type == GUMBO_NODE_DOCUMENT ? frame.node->v.document.children
                                                                              : frame.node->v.element.children;
        if (frame.next >= children.length) {
            int depth = static_cast<int>(stack.size());
            if (found && frame.index >= 0) {
                // The elements open at the end were opened in order: their indexes ascend.
                const std::vector<std::size_t>& cut = repair.openAtEnd;
                if (!truncated && !cut.empty() && std::binary_search(cut.begin(), cut.end(),
                                                                     static_cast<std::size_t>(frame.index))) {
                    truncated = true;
                    reader.Truncated();
                }
                std::string_view space, local;
                scopes.Resolve(names[static_cast<std::size_t>(frame.index)], false, space, local);
                reader.End(local);
                if (depth == rootDepth) return true;
            }
            scopes.Leave(depth);
            stack.pop_back();
            continue;
        }
        const GumboNode* child = static_cast<const GumboNode*>(children.data[frame.next++]);
        if (child->type == GUMBO_NODE_TEXT || child->type == GUMBO_NODE_WHITESPACE || child->type == GUMBO_NODE_CDATA) {
            if (found) reader.Text(child->v.text.text);
            continue;
        }
        if (child->type != GUMBO_NODE_ELEMENT && child->type != GUMBO_NODE_TEMPLATE) continue;
        long index = ElementIndex(child);
        if (index >= static_cast<long>(names.size())) index = -1;
        int depth = static_cast<int>(stack.size()) + 1;
        if (index >= 0) {
            // Its namespace declarations first: they hold for its own name and attributes.
            const GumboVector& atts = child->v.element.attributes;
            for (unsigned int i = 0; i < atts.length; ++i) {
                const GumboAttribute* a = static_cast<const GumboAttribute*>(atts.data[i]);
                long n = a->name[0] == 'a' ? std::strtol(a->name + 1, nullptr, 10) : -1;
                if (n <= 0 || n >= static_cast<long>(names.size())) continue;
                std::string_view name = names[static_cast<std::size_t>(n)];
                if (name == "xmlns") scopes.Declare(depth, {}, a->value);
                else if (name.compare(0, 6, "xmlns:") == 0) scopes.Declare(depth, name.substr(6), a->value);
            }
            std::string_view space, local;
            scopes.Resolve(names[static_cast<std::size_t>(index)], false, space, local);
            if (!found && IsFeedRoot(space, local)) {
                found = true;
                rootDepth = depth;
            }
            if (found) {
                attributes.clear();
                for (unsigned int i = 0; i < atts.length; ++i) {
                    const GumboAttribute* a = static_cast<const GumboAttribute*>(atts.data[i]);
                    long n = a->name[0] == 'a' ? std::strtol(a->name + 1, nullptr, 10) : -1;
                    if (n <= 0 || n >= static_cast<long>(names.size())) continue;
                    XmlAttribute attribute;
                    scopes.Resolve(names[static_cast<std::size_t>(n)], true, attribute.space, attribute.local);
                    if (attribute.space == kXmlns || names[static_cast<std::size_t>(n)].compare(0, 5, "xmlns") == 0)
                        continue;
                    attribute.value = a->value;
                    attributes.push_back(attribute);
                }
                reader.Start(space, local, attributes);
                if (reader.Failed()) return true;
            }
        }
        stack.push_back({child, 0, index});
    }
    return found;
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
    GumboOptions options = kGumboDefaultOptions;
    options.max_errors = 0;  // the errors are not used: keep none
    GumboOutput* output = gumbo_parse_with_options(&options, repair.html.data(), repair.html.size());
    if (!output) {
        error = "out of memory";
        return false;
    }
    FeedReader reader(out, address);
    bool found = Walk(output->document, repair, reader);
    gumbo_destroy_output(&options, output);
    if (!found) {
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
