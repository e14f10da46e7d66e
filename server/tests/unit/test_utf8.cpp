// UTF-8 read strictly and repaired: each malformed sequence counts as one character.
#include <gtest/gtest.h>

#include "common/utf8.h"

TEST(Utf8, RepairReplacesEachMalformedSequenceOnce) {
    const std::string kFffd = "\xEF\xBF\xBD";
    struct Case {
        const char* input;
        std::string repaired;
    } cases[] = {
        {"abc", "abc"},
        {"\xE3\x81\x82\xF0\x9F\x98\x80", "\xE3\x81\x82\xF0\x9F\x98\x80"},  // あ, an emoji
        {"\xC0\xAF", kFffd + kFffd},                                       // overlong '/': two stray bytes
        {"\xE0\x80\xAF", kFffd + kFffd + kFffd},                           // overlong in three bytes
        {"\xED\xA0\x80", kFffd + kFffd + kFffd},                           // a surrogate
        {"\xF4\x90\x80\x80", kFffd + kFffd + kFffd + kFffd},               // beyond U+10FFFF
        {"\xE3\x81", kFffd},                                               // cut short at the end
        {"\xE3\x81x", kFffd + "x"},                                        // cut short before a letter
        {"\x80x\xBF", kFffd + "x" + kFffd},                                // stray continuation bytes
        {"\xFF\xFE", kFffd + kFffd},
    };
    for (std::size_t i = 0; i < sizeof cases / sizeof cases[0]; ++i) {
        const std::string input = cases[i].input;
        EXPECT_EQ(utf8::Repair(input), cases[i].repaired) << "case " << i;
        EXPECT_EQ(utf8::IsValid(input), input == cases[i].repaired) << "case " << i;
    }
}

TEST(Utf8, AppendWritesWhatNextReads) {
    for (char32_t c : {U'\0', U'A', U'\u00E9', U'\u3042', U'\uFFFD', U'\U0001F600', U'\U0010FFFF'}) {
        std::string s;
        utf8::Append(s, c);
        std::size_t pos = 0;
        EXPECT_EQ(utf8::Next(s, pos), c) << "U+" << std::hex << static_cast<unsigned>(c);
        EXPECT_EQ(pos, s.size());
    }
}
