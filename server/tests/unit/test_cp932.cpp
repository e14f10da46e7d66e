// Code page 932 conversion: the code page's characters, the second Unicode forms, the geta mark for the rest.
#include <gtest/gtest.h>

#include <string>

#include "common/cp932.h"
#include "common/utf8.h"

namespace {

std::string Utf8(char32_t c) {
    std::string out;
    utf8::Append(out, c);
    return out;
}

bool IsLead(unsigned char b) { return (b >= 0x81 && b <= 0x9F) || (b >= 0xE0 && b <= 0xFC); }

}  // namespace

TEST(Cp932, CharactersTakeTheirCodes) {
    struct Case {
        const char* utf8;
        const char* cp932;
    } cases[] = {
        {"News 24 ~\\", "News 24 ~\\"},
        {"日本語", "\x93\xfa\x96\x7b\x8c\xea"},
        {"ｱｲｳ", "\xb1\xb2\xb3"},                 // halfwidth katakana: one byte each
        {"ソ表", "\x83\x5c\x95\x5c"},            // trail bytes that look like a backslash
        {"①№㈱", "\x87\x40\x87\x82\x87\x8a"},    // NEC extensions
        {"髙﨑", "\xfb\xfc\xfa\xb1"},            // IBM extensions, as Windows writes them
        {"∵≒", "\x81\xe6\x81\xe0"},             // in both JIS and NEC rows: the JIS code
        {"\u3000", "\x81\x40"},
        // The second Unicode forms of the same characters.
        {"\u301c\uff5e", "\x81\x60\x81\x60"},    // WAVE DASH, FULLWIDTH TILDE
        {"\u2016\u2225", "\x81\x61\x81\x61"},    // DOUBLE VERTICAL LINE, PARALLEL TO
        {"\u2212\uff0d", "\x81\x7c\x81\x7c"},    // MINUS SIGN, FULLWIDTH HYPHEN-MINUS
        {"\u2014\u2015", "\x81\x5c\x81\x5c"},    // EM DASH, HORIZONTAL BAR
        {"\u00a2\u00a3\u00ac", "\x81\x91\x81\x92\x81\xca"},
        {"\u00a6\uffe4", "\xfa\x55\xfa\x55"},    // BROKEN BAR, FULLWIDTH BROKEN BAR
        {"\u00a5", "\x81\x8f"},
        // One geta mark per character the code page cannot hold.
        {"a\U0001F600b", "a\x81\xac" "b"},
        {"\U0001F1EF\U0001F1F5", "\x81\xac\x81\xac"},  // a flag is two characters
        {"é€", "\x81\xac\x81\xac"},
        {"한", "\x81\xac"},
        {"〓", "\x81\xac"},
    };
    for (std::size_t i = 0; i < std::size(cases); ++i)
        EXPECT_EQ(cp932::FromUtf8(cases[i].utf8), cases[i].cp932) << "case " << i << ": " << cases[i].utf8;
}

TEST(Cp932, EachMalformedSequenceIsOneGeta) {
    const std::string geta = cp932::kGeta;
    struct Case {
        std::string utf8;
        std::string cp932;
    } cases[] = {
        {"\x80", geta},                                  // a stray continuation byte
        {"a\xbf\xbf" "b", "a" + geta + geta + "b"},
        {"\xe3\x81", geta},                              // cut short at the end
        {"\xe3\x81" "A", geta + "A"},                    // cut short before a character
        {"\xf0\x9f\x98", geta},                          // an emoji cut short
        {"\xc0\xaf", geta + geta},                       // overlong: no valid start
        {"\xe0\x80\xaf", geta + geta + geta},
        {"\xed\xa0\x80", geta + geta + geta},            // a surrogate
        {"\xf4\x90\x80\x80", geta + geta + geta + geta}, // beyond U+10FFFF
        {"\xfe\xff", geta + geta},
        {"\xe6\x97\xa5\xe3", "\x93\xfa" + geta},
    };
    for (std::size_t i = 0; i < std::size(cases); ++i)
        EXPECT_EQ(cp932::FromUtf8(cases[i].utf8), cases[i].cp932) << "case " << i;
}

// Over the whole Basic Multilingual Plane: each character gives one whole code (or the geta
// mark), and what comes back from it is the same character or its other form.
TEST(Cp932, EveryCharacterGivesOneWholeCode) {
    int mapped = 0;
    for (char32_t c = 1; c < 0x10000; ++c) {
        if (c >= 0xD800 && c <= 0xDFFF) continue;
        std::string code = cp932::FromUtf8(Utf8(c));
        ASSERT_TRUE(code.size() == 1 || code.size() == 2) << std::hex << "U+" << c;
        if (code.size() == 1) {
            ASSERT_FALSE(IsLead(static_cast<unsigned char>(code[0]))) << std::hex << "U+" << c;
        } else {
            ASSERT_TRUE(IsLead(static_cast<unsigned char>(code[0]))) << std::hex << "U+" << c;
        }
        if (code == cp932::kGeta && c != 0x3013) continue;
        ++mapped;
        std::string back = cp932::ToUtf8(code);
        if (back != Utf8(c)) {
            // Only the second forms may come back as the other one.
            EXPECT_EQ(cp932::FromUtf8(back), code) << std::hex << "U+" << c;
            EXPECT_TRUE(c == 0x301C || c == 0x2016 || c == 0x2212 || c == 0x2014 || (c >= 0xA0 && c <= 0xB7) ||
                        c == 0x203E)
                << std::hex << "U+" << c << " comes back as " << back;
        }
    }
    EXPECT_GT(mapped, 7000);  // the code page holds about 7,900 characters
}

TEST(Cp932, EveryCodeReadsBackToItsCharacter) {
    for (unsigned lead = 0x81; lead <= 0xFC; ++lead) {
        if (!IsLead(static_cast<unsigned char>(lead))) continue;
        for (unsigned trail = 0x40; trail <= 0xFC; ++trail) {
            if (trail == 0x7F) continue;
            std::string code = {static_cast<char>(lead), static_cast<char>(trail)};
            std::string utf8 = cp932::ToUtf8(code);
            if (utf8 == "\xEF\xBF\xBD") continue;  // unassigned
            // Duplicates (NEC and IBM rows) write one code; it reads back as the same character.
            EXPECT_EQ(cp932::ToUtf8(cp932::FromUtf8(utf8)), utf8) << std::hex << lead << trail;
        }
    }
}

TEST(Cp932, ToUtf8ReplacesWhatIsNoCode) {
    EXPECT_EQ(cp932::ToUtf8("\x93\xfa\x96\x7b\x81\x60\x87\x40\xb1"), "日本～①ｱ");
    EXPECT_EQ(cp932::ToUtf8("a\x85\x40" "b"), "a\uFFFD" "b");  // an unassigned code
    EXPECT_EQ(cp932::ToUtf8("a\x82"), "a\uFFFD");              // a lead byte at the end
    EXPECT_EQ(cp932::ToUtf8("\x82\x0a"), "\uFFFD\n");          // a lead byte before a line end
}
