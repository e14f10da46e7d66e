// Cleaning of feed texts: markup, entities and white space, into one line of plain text.
#include "feed/text.h"

#include <cctype>
#include <cstring>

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

bool StartsWithNoCase(std::string_view s, std::size_t pos, std::string_view prefix) {
    // `pos` must not exceed the size, or the unsigned subtraction wraps. `prefix` must be lower
    // case, since only the text is folded.
    if (s.size() - pos < prefix.size()) return false;
    for (std::size_t i = 0; i < prefix.size(); ++i)
        if (std::tolower(static_cast<unsigned char>(s[pos + i])) != prefix[i]) return false;
    return true;
}

// What HTML makes of the character references 128 to 159: the characters of windows-1252.
char32_t NumericReference(unsigned long value) {
    static const char16_t kWindows1252[32] = {
        0x20AC, 0xFFFD, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021, 0x02C6, 0x2030, 0x0160,
        0x2039, 0x0152, 0xFFFD, 0x017D, 0xFFFD, 0xFFFD, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022,
        0x2013, 0x2014, 0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0xFFFD, 0x017E, 0x0178};
    // &#146; is index 18, the right single quotation mark U+2019.
    if (value >= 0x80 && value < 0xA0) return kWindows1252[value - 0x80];
    // Zero, surrogates and values above U+10FFFF are not usable characters.
    if (value == 0 || value > 0x10FFFF || (value >= 0xD800 && value <= 0xDFFF)) return utf8::kReplacement;
    return static_cast<char32_t>(value);
}

// Decodes the reference at `pos` (which holds '&'); on success moves `pos` past it.
bool DecodeReference(std::string_view s, std::size_t& pos, char32_t& c) {
    std::size_t end = s.find(';', pos + 1);
    // The distance limit keeps a bare '&' in prose from pairing with a semicolon far away.
    if (end == std::string_view::npos || end - pos > 32) return false;
    std::string_view name = s.substr(pos + 1, end - pos - 1);
    if (name.size() >= 2 && name[0] == '#') {
        bool hex = name[1] == 'x' || name[1] == 'X';
        std::string_view digits = name.substr(hex ? 2 : 1);
        // Eight digits, at most FFFFFFFF in hex, fit an unsigned long of 32 bits, so the sum below
        // cannot overflow.
        if (digits.empty() || digits.size() > 8) return false;
        unsigned long value = 0;
        for (char d : digits) {
            int v = std::isdigit(static_cast<unsigned char>(d)) ? d - '0'
                    : hex && std::isxdigit(static_cast<unsigned char>(d))
                        ? std::tolower(static_cast<unsigned char>(d)) - 'a' + 10
                        : -1;
            if (v < 0) return false;
            value = value * (hex ? 16 : 10) + static_cast<unsigned long>(v);
        }
        c = NumericReference(value);
    } else {
        c = LookUpHtmlEntity(name);
        // `pos` has not moved yet, so the caller can treat the '&' as an ordinary character.
        if (c == 0) return false;
    }
    pos = end + 1;
    return true;
}

// Elements that separate words where they start or end.
bool SeparatesWords(std::string_view name) {
    // Inline elements are left out on purpose of the result: "wo<b>rd</b>" stays "word", while
    // "a<br>b" becomes "a b". Names are compared in lower case, as SkipMarkup gives them.
    static const char* const kNames[] = {"address", "article", "aside", "blockquote", "br", "dd", "div",
                                         "dl", "dt", "figcaption", "figure", "footer", "h1", "h2", "h3",
                                         "h4", "h5", "h6", "header", "hr", "li", "ol", "p", "pre", "section",
                                         "table", "td", "th", "tr", "ul"};
    for (const char* n : kNames)
        if (name == n) return true;
    return false;
}

// Skips the markup at `pos` (which holds '<' starting a tag, comment or declaration); gives the
// tag's lower-case name (empty for comments and declarations) and whether it is an end tag.
void SkipMarkup(std::string_view s, std::size_t& pos, std::string& name, bool& endTag) {
    name.clear();
    endTag = false;
    if (s.compare(pos, 4, "<!--") == 0) {
        std::size_t end = s.find("-->", pos + 4);
        // A comment that is not closed swallows the rest of the text.
        pos = end == std::string_view::npos ? s.size() : end + 3;
        return;
    }
    std::size_t i = pos + 1;
    // StartsMarkup has checked that a character follows the '<', and a letter the "</", so these
    // reads stay in range.
    if (s[i] == '/') endTag = true, ++i;
    if (s[i] != '!' && s[i] != '?')
        while (i < s.size() && (std::isalnum(static_cast<unsigned char>(s[i])) || s[i] == ':' || s[i] == '-'))
            name += static_cast<char>(std::tolower(static_cast<unsigned char>(s[i++])));
    char quote = 0;
    for (; i < s.size(); ++i) {
        // A '>' inside a quoted attribute value does not end the tag, as in <a title="a>b">.
        if (quote) {
            if (s[i] == quote) quote = 0;
        } else if (s[i] == '"' || s[i] == '\'') {
            quote = s[i];
        } else if (s[i] == '>') {
            break;
        }
    }
    pos = i < s.size() ? i + 1 : s.size();
}

bool StartsMarkup(std::string_view s, std::size_t pos) {
    // A '<' that no tag can follow from, as in "a < b" or "<3", stays text.
    if (pos + 1 >= s.size()) return false;
    unsigned char next = static_cast<unsigned char>(s[pos + 1]);
    if (std::isalpha(next) || next == '!' || next == '?') return true;
    return next == '/' && pos + 2 < s.size() && std::isalpha(static_cast<unsigned char>(s[pos + 2]));
}

void CleanHtml(std::string_view s, Line& line) {
    std::string name;
    for (std::size_t pos = 0; pos < s.size() && !line.Full();) {
        char ch = s[pos];
        if (ch == '<' && StartsMarkup(s, pos)) {
            bool endTag;
            SkipMarkup(s, pos, name, endTag);
            if (!endTag && (name == "script" || name == "style")) {
                // Their contents are program text, not news: skip to the end tag.
                std::string close = "</" + name;
                std::size_t end = pos;
                while (end < s.size() && !StartsWithNoCase(s, end, close)) {
                    // Searching from end + 1 guarantees progress past a '<' that is not the end
                    // tag.
                    end = s.find('<', end + 1);
                    if (end == std::string_view::npos) end = s.size();
                }
                // Stops at the end tag and not after it; the next round skips it like any other
                // markup.
                pos = end;
                line.Blank();
            } else if (SeparatesWords(name)) {
                line.Blank();
            }
            continue;
        }
        char32_t c;
        // A decoded character goes straight to the line and is not scanned again, so &lt;b&gt;
        // shows as <b> and is not taken for a tag.
        if (ch == '&' && DecodeReference(s, pos, c)) {
            line.Put(c);
            continue;
        }
        line.Put(NextCharacter(s, pos));
    }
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
