// Client addresses for the limits per address: parsing, trusted proxies, the IPv6 /64.
#include "cgi/address.h"

#include <cstdlib>
#include <cstring>

#include "common/platform.h"

namespace {

// IPv6 addresses are counted by the network a site is usually given.
constexpr int kIpv6CountedPrefix = 64;

// An IPv4 address is held as ::ffff:a.b.c.d, so a single 16-byte comparison serves both families,
// and the last four bytes are the IPv4 address.
const unsigned char kMappedPrefix[12] = {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0xff, 0xff};

bool IsMapped(const unsigned char* b) { return std::memcmp(b, kMappedPrefix, sizeof kMappedPrefix) == 0; }

std::string Trim(const std::string& s) {
    std::size_t from = s.find_first_not_of(" \t");
    if (from == std::string::npos) return std::string();
    std::size_t to = s.find_last_not_of(" \t");
    return s.substr(from, to - from + 1);
}

// An address alone, as REMOTE_ADDR gives it, or with a port as some proxies write it
// ("192.0.2.1:4711", "[2001:db8::1]:4711"); an IPv6 zone ("%eth0") is dropped.
bool ParseAddress(std::string text, unsigned char out[16]) {
    text = Trim(text);
    if (text.size() > 2 && text[0] == '[') {
        std::size_t close = text.find(']');
        if (close == std::string::npos) return false;
        text = text.substr(1, close - 1);
    } else if (text.find(':') != std::string::npos && text.find(':') == text.rfind(':') &&
               text.find('.') != std::string::npos) {
        text = text.substr(0, text.find(':'));  // IPv4 with a port
    }
    std::size_t zone = text.find('%');
    if (zone != std::string::npos) text.resize(zone);
    // 45 characters is the longest IPv6 text, six groups of four digits followed by a dotted IPv4
    // address.
    if (text.empty() || text.size() > 45) return false;
    unsigned char v4[4];
    if (platform::ParseIpv4(text.c_str(), v4)) {
        std::memcpy(out, kMappedPrefix, sizeof kMappedPrefix);
        std::memcpy(out + 12, v4, 4);
        return true;
    }
    return platform::ParseIpv6(text.c_str(), out);
}

bool Contains(const Network& n, const unsigned char* a) {
    int whole = n.prefix / 8, rest = n.prefix % 8;
    if (std::memcmp(n.bytes, a, static_cast<std::size_t>(whole)) != 0) return false;
    if (rest == 0) return true;
    const unsigned char mask = static_cast<unsigned char>(0xff << (8 - rest));
    return (n.bytes[whole] & mask) == (a[whole] & mask);
}

bool Trusted(const std::vector<Network>& trusted, const unsigned char* a) {
    for (const Network& n : trusted)
        if (Contains(n, a)) return true;
    return false;
}

// Hosts that differ only in the last 8 bytes get the same key, since those bytes stay zero. An
// empty text is passed on without the suffix, so that callers can still test for empty.
std::string Key(const unsigned char* a) {
    if (IsMapped(a)) return platform::Ipv4Text(a + 12);
    unsigned char network[16] = {};
    std::memcpy(network, a, kIpv6CountedPrefix / 8);
    const std::string text = platform::Ipv6Text(network);
    return text.empty() ? text : text + "/" + std::to_string(kIpv6CountedPrefix);
}

}  // namespace

// On failure `out` keeps the networks read before the bad entry; an empty text gives an empty list
// and true.
bool ParseNetworks(const std::string& text, std::vector<Network>& out, std::string& bad) {
    out.clear();
    std::size_t pos = 0;
    while (pos < text.size()) {
        std::size_t end = text.find_first_of(", \t", pos);
        if (end == std::string::npos) end = text.size();
        const std::string entry = text.substr(pos, end - pos);
        pos = end + 1;
        if (entry.empty()) continue;
        Network n;
        std::string address = entry;
        int prefix = -1;
        std::size_t slash = entry.find('/');
        if (slash != std::string::npos) {
            address = entry.substr(0, slash);
            const std::string digits = entry.substr(slash + 1);
            char* stop = nullptr;
            long v = std::strtol(digits.c_str(), &stop, 10);
            if (digits.empty() || digits.size() > 3 || *stop != '\0') {
                bad = entry;
                return false;
            }
            prefix = static_cast<int>(v);
        }
        if (!ParseAddress(address, n.bytes)) {
            bad = entry;
            return false;
        }
        const bool v4 = IsMapped(n.bytes) && address.find(':') == std::string::npos;
        if (prefix < 0) prefix = v4 ? 32 : 128;
        if (prefix > (v4 ? 32 : 128)) {
            bad = entry;
            return false;
        }
        // The prefix counts from the start of the 16 bytes, so an IPv4 /24 becomes 120.
        n.prefix = v4 ? prefix + 96 : prefix;
        out.push_back(n);
    }
    return true;
}

std::string ClientAddress(const char* remote, const char* forwarded, const std::vector<Network>& trusted) {
    unsigned char a[16];
    if (!remote || !ParseAddress(remote, a)) return std::string();
    // Any client can send the header, so it counts only when the direct peer is a trusted proxy.
    if (forwarded && Trusted(trusted, a)) {
        // From the right: each hop that is a trusted proxy was told the address to its left.
        // An entry that is no address ends the walk at the hop that wrote it.
        const std::string list = forwarded;
        std::size_t end = list.size();
        for (;;) {
            // With a comma at the very start `end` reaches 0 and the search finds that comma
            // again; `comma >= end` then makes `from` 0, which ends the loop.
            std::size_t comma = list.rfind(',', end == 0 ? 0 : end - 1);
            const std::size_t from = comma == std::string::npos || comma >= end ? 0 : comma + 1;
            unsigned char hop[16];
            const std::string entry = Trim(list.substr(from, end - from));
            if (!entry.empty()) {
                // Parsed into `hop`, so a bad entry leaves `a` at the last good address.
                if (!ParseAddress(entry, hop)) break;
                std::memcpy(a, hop, sizeof a);
                if (!Trusted(trusted, a)) break;
            }
            if (from == 0) break;
            end = from - 1;
        }
    }
    return Key(a);
}

std::string UnaddressedGroup(const char* remote) {
    constexpr std::size_t kMaxShown = 64;
    std::string key = "[";
    // `remote` must not be null. The opening bracket counts towards the size, so `<=` admits
    // exactly 64 characters.
    for (const char* c = remote; *c && key.size() <= kMaxShown; ++c)
        key += *c > ' ' && *c <= '~' && *c != '[' && *c != ']' ? *c : '?';
    return key + "]";
}
