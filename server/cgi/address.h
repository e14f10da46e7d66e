// The client's address as the limits per address count it: REMOTE_ADDR, or the address a trusted
// proxy names in X-Forwarded-For; IPv6 addresses by their /64 network.
#pragma once

#include <string>
#include <vector>

// An address or a network: 16 bytes (an IPv4 address as IPv4-mapped IPv6) and a prefix length.
struct Network {
    unsigned char bytes[16] = {};
    int prefix = 128;
};

// Reads a list of addresses or networks ("10.0.0.1", "192.0.2.0/24", "2001:db8::/32"),
// separated by commas or blanks. False, with the first entry that is none in `bad`.
bool ParseNetworks(const std::string& text, std::vector<Network>& out, std::string& bad);

// The key the limits count a client by: "203.0.113.7" for IPv4 (and IPv4-mapped IPv6),
// "2001:db8:1:2::/64" for IPv6. `remote` is REMOTE_ADDR; when it is one of `trusted`, the
// right-most entry of `forwarded` (X-Forwarded-For) that is not itself trusted names the client
// instead. Empty when REMOTE_ADDR is missing or no address.
std::string ClientAddress(const char* remote, const char* forwarded, const std::vector<Network>& trusted);

// The key the limits count the clients of a REMOTE_ADDR that is no address by, all as one:
// "[unix:]" for "unix:" (a web server listening on a Unix socket). In brackets, so that it is never
// the key of an address; printable ASCII only, and at most 64 bytes of `remote`.
std::string UnaddressedGroup(const char* remote);
