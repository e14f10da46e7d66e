// Cleaning of feed texts: markup, entities and white space, into one line of plain text.
#include "feed/text.h"

#include <gumbo.h>

#include <utility>
#include <vector>

#include "common/utf8.h"
#include "feed/entities.h"

namespace {

// Feeds characters one at a time into a Line, which folds blanks, drops invisible characters and
// enforces the limit. Plain text goes there directly; HTML passes through CleanHtml, which at each
// position skips markup, decodes a reference or hands on the character itself. Both routes end in
// Line::Put, so the same folding and length rules hold for both, and reading stops as soon as the
// line is full.
constexpr std::string_view kIdeographicSpace = "\xE3\x80\x80";

// Reads one character; a malformed sequence gives U+FFFD.
char32_t NextCharacter(std::string_view s, std::size_t& pos) {
    char32_t c = utf8::Next(s, pos);
    return c == utf8::kMalformed ? utf8::kReplacement : c;
}

bool IsSpace(char32_t c) {
    // The ideographic space U+3000 is absent here, so Put keeps it inside the text and Take trims
    // it at the ends.
    return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v' || c == 0xA0 ||
           c == 0x85 || c == 0x2028 || c == 0x2029 || (c >= 0x2000 && c <= 0x200A) || c == 0x202F ||
           c == 0x205F;
}

bool IsControl(char32_t c) { return c < 0x20 || (c >= 0x7F && c < 0xA0); }

// Characters that show nothing: soft hyphen, zero-width and direction marks, byte order mark.
bool IsInvisible(char32_t c) {
    return c == 0xAD || (c >= 0x200B && c <= 0x200F) || (c >= 0x202A && c <= 0x202E) || c == 0x2060 ||
           c == 0xFEFF;
}

// Collects the cleaned line: white space folded, the end trimmed, at most `max` characters.
class Line {
public:
    explicit Line(std::size_t max) : max_(max) {}

    bool Full() const { return count_ >= max_; }

    void Put(char32_t c) {
        if (Full()) return;
        if (IsSpace(c) || IsControl(c)) {
            // The blank is only noted, and written when a visible character follows. Runs thus
            // fold into one, and none appears at the start or end.
            pendingBlank_ = !text_.empty();
            return;
        }
        // Returns without touching the pending blank, so an invisible character between two blanks
        // does not split the run.
        if (IsInvisible(c)) return;
        if (pendingBlank_) {
            text_ += ' ';
            pendingBlank_ = false;
            // The blank counts as a character. With a limit of 3, "ab cd" becomes "ab " and is
            // full before the c; Take then trims it to "ab".
            if (++count_ >= max_) return;
        }
        utf8::Append(text_, c);
        ++count_;
    }

    void Blank() { pendingBlank_ = !text_.empty(); }

    std::string Take() {
        std::string_view t = text_;
        // Both kinds of space are tried on each round because they may alternate at the ends.
        for (;;) {
            if (t.substr(0, kIdeographicSpace.size()) == kIdeographicSpace) t.remove_prefix(kIdeographicSpace.size());
            else if (!t.empty() && t.front() == ' ') t.remove_prefix(1);
            else break;
        }
        for (;;) {
            if (t.size() >= kIdeographicSpace.size() && t.substr(t.size() - kIdeographicSpace.size()) == kIdeographicSpace)
                t.remove_suffix(kIdeographicSpace.size());
            else if (!t.empty() && t.back() == ' ') t.remove_suffix(1);
            else break;
        }
        return std::string(t);
    }

private:
    std::string text_;
    std::size_t count_ = 0;
    std::size_t max_;
    bool pendingBlank_ = false;
};

// Text without markup as HTML's tokenizer reads it: the character references decoded, every
// other '&' as itself.
void DecodeText(std::string_view s, Line& line) {
    std::string characters;
    for (std::size_t pos = 0; pos < s.size() && !line.Full();) {
        std::size_t length = s[pos] == '&' ? ReadReference(s.substr(pos), ReferenceMode::Html, characters) : 0;
        if (length == 0) {
            line.Put(NextCharacter(s, pos));
            continue;
        }
        for (std::size_t c = 0; c < characters.size();) line.Put(NextCharacter(characters, c));
        pos += length;
    }
}

// Elements that separate words where they start or end.
bool SeparatesWords(GumboTag tag) {
    switch (tag) {
    case GUMBO_TAG_ADDRESS: case GUMBO_TAG_ARTICLE: case GUMBO_TAG_ASIDE: case GUMBO_TAG_BLOCKQUOTE:
    case GUMBO_TAG_BR: case GUMBO_TAG_DD: case GUMBO_TAG_DIV: case GUMBO_TAG_DL: case GUMBO_TAG_DT:
    case GUMBO_TAG_FIGCAPTION: case GUMBO_TAG_FIGURE: case GUMBO_TAG_FOOTER: case GUMBO_TAG_H1:
    case GUMBO_TAG_H2: case GUMBO_TAG_H3: case GUMBO_TAG_H4: case GUMBO_TAG_H5: case GUMBO_TAG_H6:
    case GUMBO_TAG_HEADER: case GUMBO_TAG_HR: case GUMBO_TAG_LI: case GUMBO_TAG_OL: case GUMBO_TAG_P:
    case GUMBO_TAG_PRE: case GUMBO_TAG_SECTION: case GUMBO_TAG_TABLE: case GUMBO_TAG_TD: case GUMBO_TAG_TH:
    case GUMBO_TAG_TR: case GUMBO_TAG_UL: case GUMBO_TAG_SCRIPT: case GUMBO_TAG_STYLE:
        return true;
    default:
        return false;
    }
}

// Elements whose contents a browser does not show as text: program text, templates, and what only
// browsers without frames or plug-ins show.
bool IsHidden(GumboTag tag) {
    return tag == GUMBO_TAG_SCRIPT || tag == GUMBO_TAG_STYLE || tag == GUMBO_TAG_TEMPLATE ||
           tag == GUMBO_TAG_NOEMBED || tag == GUMBO_TAG_NOFRAMES || tag == GUMBO_TAG_IFRAME ||
           tag == GUMBO_TAG_HEAD;
}

// Tags read of one text at most: gumbo's work grows with the square of the open elements, and a
// line of the ticker has its text long before this many.
constexpr std::size_t kMaxTags = 2000;

// Markup read by HTML5's rules (gumbo, as the contents of a div): the text of the tree, in order.
void CleanHtml(std::string_view s, Line& line) {
    std::size_t lt = s.find('<');
    if (lt == std::string_view::npos) return DecodeText(s, line);
    for (std::size_t tags = 1; tags <= kMaxTags && lt != std::string_view::npos; ++tags) lt = s.find('<', lt + 1);
    s = s.substr(0, lt);
    GumboOptions options = kGumboDefaultOptions;
    options.max_errors = 0;
    options.fragment_context = GUMBO_TAG_DIV;
    GumboOutput* output = gumbo_parse_with_options(&options, s.data(), s.size());
    if (!output) return;
    // Without recursion: each entry an element and the next of its children to visit.
    std::vector<std::pair<const GumboNode*, unsigned int>> stack{{output->root, 0}};
    while (!stack.empty() && !line.Full()) {
        auto& [node, next] = stack.back();
        const GumboVector& children = node->v.element.children;
        if (next >= children.length) {
            if (SeparatesWords(node->v.element.tag)) line.Blank();
            stack.pop_back();
            continue;
        }
        const GumboNode* child = static_cast<const GumboNode*>(children.data[next++]);
        if (child->type == GUMBO_NODE_TEXT || child->type == GUMBO_NODE_WHITESPACE || child->type == GUMBO_NODE_CDATA) {
            std::string_view text = child->v.text.text;
            for (std::size_t pos = 0; pos < text.size() && !line.Full();) line.Put(NextCharacter(text, pos));
        } else if (child->type == GUMBO_NODE_ELEMENT || child->type == GUMBO_NODE_TEMPLATE) {
            GumboTag tag = child->v.element.tag;
            if (SeparatesWords(tag)) line.Blank();
            if (!IsHidden(tag)) stack.emplace_back(child, 0);
        }
    }
    gumbo_destroy_output(&options, output);
}

}  // namespace

std::string CleanText(std::string_view text, TextKind kind, std::size_t maxCharacters) {
    Line line(maxCharacters);
    if (kind == TextKind::Html) {
        CleanHtml(text, line);
    } else {
        for (std::size_t pos = 0; pos < text.size() && !line.Full();) line.Put(NextCharacter(text, pos));
    }
    return line.Take();
}

std::string CutCharacters(std::string_view utf8, std::size_t maxCharacters) {
    std::size_t count = 0;
    for (std::size_t pos = 0; pos < utf8.size(); ++pos) {
        // Only bytes that start a character are counted. Cutting "aéb" to 2 stops at the b, at
        // byte 3, and keeps both bytes of the é.
        if ((static_cast<unsigned char>(utf8[pos]) & 0xC0) == 0x80) continue;  // inside a character
        if (count++ == maxCharacters) return std::string(utf8.substr(0, pos));
    }
    return std::string(utf8);
}
