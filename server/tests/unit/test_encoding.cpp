// Named character references, C1 references, encoding labels and the decoding of feed bodies.
#include <gtest/gtest.h>

#include <string>

#include "feed/entities.h"

namespace {

struct MatchCase {
    const char* text;  // what follows the '&'
    bool inAttribute;
    std::size_t length;  // bytes matched, 0 for none
    const char* utf8;
};

}  // namespace

TEST(NamedReferences, TheFullTableIsThere) {
    std::string utf8;
    // One name from each end of the table, one long one, one with two characters, one new in HTML5.
    const struct {
        const char* name;
        const char* utf8;
    } kCases[] = {
        {"AElig", "\xC3\x86"},
        {"zwnj;", "\xE2\x80\x8C"},
        {"CounterClockwiseContourIntegral", "\xE2\x88\xB3"},
        {"NotEqualTilde;", "\xE2\x89\x82\xCC\xB8"},  // U+2242 U+0338
        {"hellip", "\xE2\x80\xA6"},
        {"bigstar", "\xE2\x98\x85"},
    };
    for (std::size_t i = 0; i < std::size(kCases); ++i) {
        EXPECT_TRUE(LookUpNamedReference(kCases[i].name, utf8)) << "case " << i;
        EXPECT_EQ(utf8, kCases[i].utf8) << "case " << i;
    }
    for (const char* unknown : {"", ";", "hellipx", "Hellip", "amp;;", "#38"}) {
        EXPECT_FALSE(LookUpNamedReference(unknown, utf8)) << unknown;
        EXPECT_TRUE(utf8.empty()) << unknown;
    }
    // The single-character lookup of the old callers: two-character names are not one character.
    EXPECT_EQ(LookUpHtmlEntity("mdash"), U'\x2014');
    EXPECT_EQ(LookUpHtmlEntity("apos"), U'\x27');
    EXPECT_EQ(LookUpHtmlEntity("NotEqualTilde"), 0u);
    EXPECT_EQ(LookUpHtmlEntity("nosuchname"), 0u);
}

TEST(NamedReferences, MatchesAsHtmlTokenizes) {
    const MatchCase kCases[] = {
        {"amp;rest", false, 4, "&"},
        {"amp rest", false, 3, "&"},                  // legacy name without ';'
        {"copy2026", false, 4, "\xC2\xA9"},           // the longest legacy prefix, then text
        {"eacutex", false, 6, "\xC3\xA9"},
        {"notit;", false, 3, "\xC2\xAC"},             // "notin;" does not match "notit;"
        {"notin;", false, 6, "\xE2\x88\x89"},
        {"hellip", false, 0, ""},                     // not legacy: needs its ';'
        {"hellip;", false, 7, "\xE2\x80\xA6"},
        {"nGt;", false, 4, "\xE2\x89\xAB\xE2\x83\x92"},  // two characters
        {"zzz;", false, 0, ""},
        {";", false, 0, ""},
        {"", false, 0, ""},
        {"copy=2", true, 0, ""},                      // in a link's query: left as written
        {"copyx", true, 0, ""},
        {"copy;=2", true, 5, "\xC2\xA9"},
        {"copy 2", true, 4, "\xC2\xA9"},
        {"ampxyz", false, 3, "&"},
    };
    for (std::size_t i = 0; i < std::size(kCases); ++i) {
        const MatchCase& c = kCases[i];
        std::string utf8 = "stale";
        EXPECT_EQ(MatchNamedReference(c.text, utf8, c.inAttribute), c.length) << "case " << i;
        EXPECT_EQ(utf8, c.utf8) << "case " << i;
    }
}

TEST(NamedReferences, C1ReferencesAreReadAsWindows1252) {
    EXPECT_EQ(RemapC1(0x92), U'\x2019');
    EXPECT_EQ(RemapC1(0x80), U'\x20AC');
    EXPECT_EQ(RemapC1(0x9F), U'\x178');
    EXPECT_EQ(RemapC1(0x81), U'\x81');  // unassigned in windows-1252
    EXPECT_EQ(RemapC1(0x7F), U'\x7F');
    EXPECT_EQ(RemapC1(0xA0), U'\xA0');
    EXPECT_EQ(RemapC1(0x2019), U'\x2019');
}
