// HTML's named character references: one sorted table, made at build time, looked up by name.
#include "feed/entities.h"

#include <algorithm>
#include <iterator>

#include "common/ascii.h"
#include "common/utf8.h"

namespace {

struct NamedReference {
    const char* name;  // as in the table: with its ';', or a legacy name without
    char32_t first;
    char32_t second;   // 0 when the name stands for one character
};

#include "entities-table.inc"

// The entry named exactly `name`, or null.
const NamedReference* Find(std::string_view name) {
    auto end = std::end(kNamedReferences);
    auto found = std::lower_bound(std::begin(kNamedReferences), end, name,
                                  [](const NamedReference& r, std::string_view n) { return std::string_view(r.name) < n; });
    return found != end && std::string_view(found->name) == name ? found : nullptr;
}

void Characters(const NamedReference& r, std::string& utf8) {
    utf8.clear();
    utf8::Append(utf8, r.first);
    if (r.second) utf8::Append(utf8, r.second);
}

// The longest name of the table is 32 bytes with its ';'.
constexpr std::size_t kLongestName = 32;

// A numeric reference's digits: from `s[pos]` (after "&#"), decimal or "x" and hexadecimal.
struct Numeric {
    std::size_t digits = 0;  // how many
    std::size_t end = 0;     // the position after them
    unsigned long value = 0; // beyond 0x10FFFF it stops growing, so that it cannot overflow
};

Numeric ReadDigits(std::string_view s, std::size_t pos) {
    bool hex = pos < s.size() && (s[pos] == 'x' || s[pos] == 'X');
    Numeric n;
    std::size_t i = pos + (hex ? 1 : 0), first = i;
    for (; i < s.size() && (hex ? ascii::IsHexDigit(s[i]) : ascii::IsDigit(s[i])); ++i)
        if (n.value <= 0x10FFFF) n.value = n.value * (hex ? 16 : 10) + static_cast<unsigned long>(ascii::DigitValue(s[i]));
    n.digits = i - first;
    n.end = i;
    return n;
}

// What HTML makes of a numeric reference's value: C1 values are windows-1252's characters; zero,
// surrogates and values beyond Unicode are U+FFFD.
char32_t HtmlNumericCharacter(unsigned long value) {
    if (value == 0 || value > 0x10FFFF || (value >= 0xD800 && value <= 0xDFFF)) return utf8::kReplacement;
    return RemapC1(static_cast<char32_t>(value));
}

bool IsXmlsOwn(std::string_view name) {
    return name == "amp;" || name == "lt;" || name == "gt;" || name == "quot;" || name == "apos;";
}

}  // namespace

bool LookUpNamedReference(std::string_view name, std::string& utf8) {
    utf8.clear();
    if (name.empty() || name.size() > kLongestName) return false;
    const NamedReference* r = nullptr;
    if (name.back() == ';') {
        r = Find(name);
    } else if (name.size() < kLongestName) {
        std::string withSemicolon(name);
        withSemicolon += ';';
        r = Find(withSemicolon);
    }
    if (!r) return false;
    Characters(*r, utf8);
    return true;
}

std::size_t MatchNamedReference(std::string_view text, std::string& utf8, bool inAttribute) {
    utf8.clear();
    std::size_t run = 0;
    while (run < text.size() && run < kLongestName && ascii::IsAlnum(text[run])) ++run;
    if (run == 0) return 0;
    // Every name with ';' is letters and digits then ';', so only the whole run can match one.
    if (run < text.size() && text[run] == ';') {
        if (const NamedReference* r = Find(text.substr(0, run + 1))) {
            Characters(*r, utf8);
            return run + 1;
        }
    }
    for (std::size_t length = run; length > 0; --length) {
        const NamedReference* r = Find(text.substr(0, length));
        if (!r) continue;
        if (inAttribute && length < text.size() && (text[length] == '=' || ascii::IsAlnum(text[length])))
            return 0;
        Characters(*r, utf8);
        return length;
    }
    return 0;
}

char32_t RemapC1(char32_t c) { return c >= 0x80 && c <= 0x9F ? kC1Characters[c - 0x80] : c; }

std::size_t ReadReference(std::string_view s, ReferenceMode mode, std::string& utf8) {
    utf8.clear();
    if (s.size() < 2 || s[0] != '&') return 0;
    if (s[1] == '#') {
        Numeric n = ReadDigits(s, 2);
        if (n.digits == 0) return 0;
        bool semicolon = n.end < s.size() && s[n.end] == ';';
        if (mode == ReferenceMode::Html) {
            utf8::Append(utf8, HtmlNumericCharacter(n.value));
            return semicolon ? n.end + 1 : n.end;
        }
        if (!semicolon || n.value < 0x80 || n.value > 0x9F || RemapC1(static_cast<char32_t>(n.value)) == n.value)
            return 0;
        utf8::Append(utf8, RemapC1(static_cast<char32_t>(n.value)));
        return n.end + 1;
    }
    if (mode == ReferenceMode::Html) {
        std::size_t length = MatchNamedReference(s.substr(1), utf8);
        return length > 0 ? length + 1 : 0;
    }
    // XML's parser reads its own five; the other names count only with their ';' there.
    std::size_t end = 1;
    while (end < s.size() && end <= kLongestName && ascii::IsAlnum(s[end])) ++end;
    if (end == 1 || end >= s.size() || s[end] != ';') return 0;
    std::string_view name = s.substr(1, end);
    return !IsXmlsOwn(name) && LookUpNamedReference(name, utf8) ? end + 1 : 0;
}
