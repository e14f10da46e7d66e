// The client address the limits per address count: REMOTE_ADDR, trusted proxies' X-Forwarded-For, IPv6 by /64.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "cgi/address.h"

namespace {

std::vector<Network> Networks(const std::string& text) {
    std::vector<Network> out;
    std::string bad;
    EXPECT_TRUE(ParseNetworks(text, out, bad)) << text << ": " << bad;
    return out;
}

TEST(ClientAddress, FromRemoteAddrAndTrustedProxies) {
    const std::vector<Network> proxies = Networks("10.0.0.1, 192.0.2.0/24 2001:db8:ffff::/48");
    struct Case {
        const char* remote;
        const char* forwarded;
        const char* key;
    } cases[] = {
        {"203.0.113.7", nullptr, "203.0.113.7"},
        {"203.0.113.7", "198.51.100.1", "203.0.113.7"},       // not a proxy: its header is the client's own
        {"10.0.0.1", "198.51.100.1", "198.51.100.1"},
        {"10.0.0.1", "1.1.1.1, 198.51.100.1", "198.51.100.1"},  // the left entries are the client's to write
        {"10.0.0.1", "198.51.100.1, 192.0.2.9", "198.51.100.1"},  // through two proxies
        {"10.0.0.1", "192.0.2.8, 192.0.2.9", "192.0.2.8"},      // all trusted: the farthest
        {"10.0.0.1", "198.51.100.1:4711", "198.51.100.1"},
        {"10.0.0.1", "[2001:db8:1:2::9]:80", "2001:db8:1:2::/64"},
        {"10.0.0.1", "garbage, 198.51.100.1", "198.51.100.1"},
        {"10.0.0.1", "198.51.100.1, garbage", "10.0.0.1"},      // the proxy wrote no address: counted as itself
        {"10.0.0.1", "", "10.0.0.1"},
        {"10.0.0.2", "198.51.100.1", "10.0.0.2"},
        {"2001:db8:1:2:aaaa:bbbb:cccc:dddd", nullptr, "2001:db8:1:2::/64"},
        {"2001:db8:1:2::1", nullptr, "2001:db8:1:2::/64"},
        {"2001:db8:1:3::1", nullptr, "2001:db8:1:3::/64"},
        {"::ffff:203.0.113.7", nullptr, "203.0.113.7"},
        {"fe80::1%eth0", nullptr, "fe80::/64"},
        {"2001:db8:ffff:1::5", "198.51.100.1", "198.51.100.1"},
        {nullptr, "198.51.100.1", ""},
        {"", nullptr, ""},
        {"not an address", nullptr, ""},
    };
    for (std::size_t i = 0; i < sizeof cases / sizeof cases[0]; ++i)
        EXPECT_EQ(ClientAddress(cases[i].remote, cases[i].forwarded, proxies), cases[i].key) << "case " << i;
}

TEST(ClientAddress, ListsOfProxiesThatAreRefused) {
    for (const char* text : {"10.0.0.1,x", "10.0.0.0/33", "2001:db8::/129", "10.0.0.0/", "10.0.0.0/8x"}) {
        std::vector<Network> out;
        std::string bad;
        EXPECT_FALSE(ParseNetworks(text, out, bad)) << text;
        EXPECT_FALSE(bad.empty()) << text;
    }
    EXPECT_TRUE(Networks("").empty());
    EXPECT_EQ(Networks(" 10.0.0.1 ,, ::1 ").size(), 2u);
}

}  // namespace
