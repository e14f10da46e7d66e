// HTML's named character references: one sorted table, made at build time, looked up by name.
#include "feed/entities.h"

#include <algorithm>
#include <cctype>
#include <iterator>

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

bool IsAlphanumeric(char c) { return std::isalnum(static_cast<unsigned char>(c)) != 0; }

// The longest name of the table is 32 bytes with its ';'.
constexpr std::size_t kLongestName = 32;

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

char32_t LookUpHtmlEntity(std::string_view name) {
    if (name.empty() || name.size() >= kLongestName || name.back() == ';') return 0;
    std::string withSemicolon(name);
    withSemicolon += ';';
    const NamedReference* r = Find(withSemicolon);
    return r && !r->second ? r->first : 0;
}

std::size_t MatchNamedReference(std::string_view text, std::string& utf8, bool inAttribute) {
    utf8.clear();
    std::size_t run = 0;
    while (run < text.size() && run < kLongestName && IsAlphanumeric(text[run])) ++run;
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
        if (inAttribute && length < text.size() && (text[length] == '=' || IsAlphanumeric(text[length])))
            return 0;
        Characters(*r, utf8);
        return length;
    }
    return 0;
}

char32_t RemapC1(char32_t c) { return c >= 0x80 && c <= 0x9F ? kC1Characters[c - 0x80] : c; }
