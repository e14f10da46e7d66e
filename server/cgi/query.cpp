// Strict parser of the query: nothing outside the exact forms is accepted.
#include "cgi/query.h"

#include <cstring>
#include <vector>

namespace {

bool IsAlnum(char c) {
    return (c >= '0' && c <= '9') || (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z');
}

// A channel index as the client writes it: an unsigned decimal of 16 bits, no sign, no leading zero.
bool ParseIndex(const std::string& s, unsigned& out) {
    if (s.empty() || s.size() > 5) return false;
    if (s.size() > 1 && s[0] == '0') return false;
    unsigned v = 0;
    for (char c : s) {
        if (c < '0' || c > '9') return false;
        v = v * 10 + static_cast<unsigned>(c - '0');
    }
    if (v > 65535) return false;
    out = v;
    return true;
}

}  // namespace

bool IsClientIdForm(const std::string& id) {
    if (id.size() != kClientIdLength) return false;
    for (char c : id)
        if (!IsAlnum(c)) return false;
    return true;
}

Query ParseQuery(const char* text) {
    Query q;
    if (!text) return q;
    std::size_t length = std::strlen(text);
    if (length > kMaxQueryLength) length = kMaxQueryLength + 1;  // enough to find the name; refused below
    std::string s(text, length);

    std::vector<std::string> fields;
    std::size_t start = 0;
    for (;;) {
        std::size_t plus = s.find('+', start);
        fields.push_back(s.substr(start, plus == std::string::npos ? std::string::npos : plus - start));
        if (plus == std::string::npos) break;
        start = plus + 1;
    }

    std::size_t arguments = 0;
    if (!FindOperation(fields[0], q.verb, arguments)) return q;
    if (length > kMaxQueryLength || fields.size() != arguments + 1) return q;
    if (arguments >= 1) {
        if (!IsClientIdForm(fields[1])) return q;
        q.clientId = fields[1];
    }
    if (arguments == 2 && !ParseIndex(fields[2], q.channel)) return q;
    q.wellFormed = true;
    return q;
}
