// Named character references, C1 references, encoding labels and the decoding of feed bodies.
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <string>

#include <nlohmann/json.hpp>

#include "common/convert.h"
#include "common/cp932.h"
#include "feed/encoding.h"
#include "feed/entities.h"
#include "feed/parse.h"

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

// One reader of references for the strict parse's rewriting (XML) and the cleaning of HTML text.
TEST(NamedReferences, ReadReferenceReadsAsEachModeSays) {
    const struct {
        const char* text;
        std::size_t xmlLength;  // 0: left to the XML parser
        std::size_t htmlLength;
        const char* htmlUtf8;   // where the XML mode reads it, it reads the same
    } kCases[] = {
        {"&hellip;x", 8, 8, "\xE2\x80\xA6"},
        {"&hellip x", 0, 0, ""},
        {"&copy 2", 0, 5, "\xC2\xA9"},                 // legacy name: HTML only
        {"&notit;", 0, 4, "\xC2\xAC"},
        {"&amp;", 0, 5, "&"},                            // XML's own five are XML's
        {"&lt;", 0, 4, "<"},
        {"&nGt;", 5, 5, "\xE2\x89\xAB\xE2\x83\x92"},
        {"&#146;", 6, 6, "\xE2\x80\x99"},                // C1 as windows-1252
        {"&#x92;", 6, 6, "\xE2\x80\x99"},
        {"&#X92;", 6, 6, "\xE2\x80\x99"},
        {"&#00000000146;", 14, 14, "\xE2\x80\x99"},      // leading zeros change nothing
        {"&#146", 0, 5, "\xE2\x80\x99"},                 // no ';': HTML only
        {"&#129;", 0, 6, "\xC2\x81"},                     // unassigned in windows-1252
        {"&#65;", 0, 5, "A"},
        {"&#0;", 0, 4, "\xEF\xBF\xBD"},
        {"&#xD800;", 0, 8, "\xEF\xBF\xBD"},
        {"&#99999999999;", 0, 14, "\xEF\xBF\xBD"},
        {"&#;", 0, 0, ""},
        {"&#x;", 0, 0, ""},
        {"&#xg;", 0, 0, ""},
        {"&", 0, 0, ""},
        {"& b", 0, 0, ""},
        {"&bogus;", 0, 0, ""},
    };
    for (std::size_t i = 0; i < std::size(kCases); ++i) {
        const auto& c = kCases[i];
        std::string utf8 = "stale";
        EXPECT_EQ(ReadReference(c.text, ReferenceMode::Html, utf8), c.htmlLength) << "case " << i;
        EXPECT_EQ(utf8, c.htmlUtf8) << "case " << i;
        utf8 = "stale";
        EXPECT_EQ(ReadReference(c.text, ReferenceMode::Xml, utf8), c.xmlLength) << "case " << i;
        EXPECT_EQ(utf8, c.xmlLength ? c.htmlUtf8 : "") << "case " << i;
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

TEST(EncodingLabels, MapToTheirEncodingsAsTheWebWritesThem) {
    const struct {
        const char* label;
        const char* encoding;
    } kCases[] = {
        {"Shift_JIS", "shift_jis"},   {" x-sjis\t", "shift_jis"},  {"MS_Kanji", "shift_jis"},
        {"windows-31j", "shift_jis"}, {"shift-jis", "shift_jis"},  {"cp932", "shift_jis"},
        {"shiftjis", "shift_jis"},    {"EUC-JP", "euc-jp"},        {"x-euc-jp", "euc-jp"},
        {"iso-2022-jp", "iso-2022-jp"}, {"latin1", "windows-1252"}, {"US-ASCII", "windows-1252"},
        {"iso-8859-1", "windows-1252"}, {"windows_1252", "windows-1252"}, {"866", "ibm866"},
        {"cp1251", "windows-1251"},   {"'koi8-r'", "koi8-r"},      {"koi8-u", "koi8-u"},
        {"gb2312", "gbk"},            {"GB18030", "gb18030"},      {"big5-hkscs", "big5"},
        {"ks_c_5601-1987", "euc-kr"}, {"iso-2022-kr", "replacement"}, {"utf-16", "utf-16le"},
        {"UTF8", "utf-8"},            {"unicode-1-1-utf-8", "utf-8"}, {"ISO8859_15", "iso-8859-15"},
        {"tis-620", "windows-874"},   {"x-mac-ukrainian", "x-mac-cyrillic"}, {"logical", "iso-8859-8-i"},
        {"x-klingon", ""},            {"", ""},                    {"utf-8x", ""},
    };
    for (std::size_t i = 0; i < std::size(kCases); ++i)
        EXPECT_EQ(EncodingForLabel(kCases[i].label), kCases[i].encoding) << "case " << i << ": " << kCases[i].label;
}

// Each encoding the labels lead to has a converter on this system, and a Windows code page
// wherever Windows has one.
TEST(ConvertToUtf8, DecodesEveryEncodingOfTheLabels) {
    const char* const kAsciiCompatible[] = {
        "utf-8", "ibm866", "iso-8859-2", "iso-8859-3", "iso-8859-4", "iso-8859-5", "iso-8859-6",
        "iso-8859-7", "iso-8859-8", "iso-8859-8-i", "iso-8859-10", "iso-8859-13", "iso-8859-14",
        "iso-8859-15", "iso-8859-16", "koi8-r", "koi8-u", "macintosh", "windows-874", "windows-1250",
        "windows-1251", "windows-1252", "windows-1253", "windows-1254", "windows-1255", "windows-1256",
        "windows-1257", "windows-1258", "x-mac-cyrillic", "gbk", "gb18030", "big5", "euc-jp",
        "iso-2022-jp", "shift_jis", "euc-kr", "x-user-defined"};
    for (const char* name : kAsciiCompatible) {
        std::string utf8;
        std::size_t replaced = 99;
        EXPECT_TRUE(convert::ConvertToUtf8(name, "<a href='x'>b</a>", utf8, &replaced)) << name;
        EXPECT_EQ(utf8, "<a href='x'>b</a>") << name;
        EXPECT_EQ(replaced, 0u) << name;
        ASSERT_NE(convert::FindEncoding(name), nullptr) << name;
        if (std::string(name) != "x-user-defined") {
            EXPECT_NE(convert::FindEncoding(name)->windowsCodePage, 0u) << name;
        }
    }
    EXPECT_EQ(convert::FindEncoding("Shift_JIS")->windowsCodePage, 932u);
    EXPECT_EQ(convert::FindEncoding("euc-jp")->windowsCodePage, 20932u);
    EXPECT_EQ(convert::FindEncoding("gb18030")->windowsCodePage, 54936u);
    EXPECT_EQ(convert::FindEncoding("latin1"), nullptr);  // a label, not a name
}

TEST(ConvertToUtf8, EachFaultBecomesOneReplacement) {
    const std::string kFffd = "\xEF\xBF\xBD";
    const struct {
        const char* encoding;
        std::string bytes;
        std::string utf8;
        std::size_t replaced;
    } kCases[] = {
        {"shift_jis", "\x93\xfa\x96\x7b", "日本", 0},
        {"shift_jis", "a\x85\x40" "b", "a" + kFffd + "b", 1},        // unassigned pair: one
        {"shift_jis", "a\x93", "a" + kFffd, 1},                      // cut short at the end
        {"shift_jis", "\xa7", "\xEF\xBD\xA7", 0},                    // halfwidth katakana
        {"euc-jp", "\xc6\xfc\xa1\xc1", "日～", 0},
        {"euc-jp", "\xc6" "a", kFffd + "a", 1},
        {"gb18030", "\x95\x32\x82\x36", "\xF0\xA0\x80\x80", 0},      // four bytes: U+20000
        {"gbk", "\xd6\xd0", "中", 0},
        {"big5", "\xa4\xa4", "中", 0},
        {"euc-kr", "\xc7\xd1", "한", 0},
        {"windows-1251", "\xcd\xee\xe2", "Нов", 0},
        {"windows-1252", "\x93q\x94 \x80", "“q” €", 0},
        {"windows-1252", "a\x81\x9d", "a\xC2\x81\xC2\x9D", 0},  // unassigned: the C1 control, as browsers read it
        {"koi8-r", "\xee\xcf\xd7", "Нов", 0},
        {"iso-2022-jp", "\x1b$BF|K\\\x1b(B", "日本", 0},
        {"utf-8", "caf\xc3\xa9 \xff!", "café " + kFffd + "!", 1},
        {"utf-8", "\xEF\xBB\xBFok", "ok", 0},
        {"utf-16le", std::string("a\0\x3d\xd8", 4), "a" + kFffd, 1},  // a lone high surrogate
        {"utf-16be", std::string("\0a\0", 3), "a" + kFffd, 1},
        {"replacement", "anything", kFffd, 1},
        {"replacement", "", "", 0},
        {"x-user-defined", "a\x80", "a\xEF\x9E\x80", 0},
    };
    for (std::size_t i = 0; i < std::size(kCases); ++i) {
        std::string utf8;
        std::size_t replaced = 99;
        EXPECT_TRUE(convert::ConvertToUtf8(kCases[i].encoding, kCases[i].bytes, utf8, &replaced)) << "case " << i;
        EXPECT_EQ(utf8, kCases[i].utf8) << "case " << i;
        EXPECT_EQ(replaced, kCases[i].replaced) << "case " << i;
    }
    std::string utf8 = "stale";
    EXPECT_FALSE(convert::ConvertToUtf8("x-klingon", "abc", utf8));
    EXPECT_TRUE(utf8.empty());
    // A document of nothing but faults grows by at most the size of the replacement character.
    std::string garbage(100000, '\x85');
    ASSERT_TRUE(convert::ConvertToUtf8("euc-jp", garbage, utf8));
    EXPECT_LE(utf8.size(), 3 * garbage.size());
}

// The order of trust: byte order mark, then the declaration and the HTTP charset (the one that
// reads the bytes without a fault, the declaration when both do), then detection.
TEST(DecodeXmlDocument, TrustsMarkThenDeclarationOrCharsetThenDetection) {
    const std::string sjis = "\x93\xfa\x96\x7b\x82\xcc\x83\x6a\x83\x85\x81\x5b\x83\x58\x91\xac\x95\xf1"
                             "\x81\x41\x93\x8c\x8b\x9e\x82\xc5\x8f\x89\x90\xe1";  // 日本のニュース速報、東京で初雪
    const std::string text = "日本のニュース速報、東京で初雪";
    auto doc = [](const std::string& head, const std::string& body) { return head + "<rss>" + body + "</rss>"; };
    const struct {
        std::string body;
        std::string charset;
        std::string text;  // what <rss> holds once decoded
        bool notice;
    } kCases[] = {
        // A UTF-8 mark beats what the declaration and the server say.
        {doc("\xEF\xBB\xBF<?xml version='1.0' encoding='Shift_JIS'?>", "caf\xc3\xa9"), "koi8-r", "café", false},
        // The declaration beats the HTTP charset when both read the bytes.
        {doc("<?xml version='1.0' encoding='windows-1251'?>", "\xcd\xee\xe2"), "koi8-r", "Нов", false},
        // The HTTP charset when the declaration's encoding faults on the bytes and it does not.
        {doc("<?xml version='1.0' encoding='euc-jp'?>", sjis), "Shift_JIS", text, true},
        {doc("", "\xcd\xee\xe2"), "cp1251", "Нов", false},
        // Declared Shift_JIS, but recoded by its server, which says UTF-8: the bytes are UTF-8.
        {doc("<?xml version='1.0' encoding='Shift_JIS'?>", text), "utf-8", text, true},
        // The server says UTF-8 of plain ASCII: nothing tells the declaration wrong.
        {doc("<?xml version='1.0' encoding='Shift_JIS'?>", "abc"), "utf-8", "abc", false},
        // Nothing named: UTF-8 when the bytes are UTF-8, else what the detector finds.
        {doc("", "caf\xc3\xa9"), "", "café", false},
        {doc("<?xml version='1.0'?>", sjis), "", text, false},
        // Named UTF-8 (or an unknown name) over bytes that are plainly Shift_JIS: read as Shift_JIS, said.
        {doc("<?xml version='1.0' encoding='utf-8'?>", sjis), "", text, true},
        {doc("", sjis), "utf-8", text, true},
        {doc("<?xml version='1.0' encoding='x-klingon'?>", sjis), "", text, true},
        // Named UTF-8 over bytes of another (not Japanese) encoding: UTF-8, with replacements.
        {doc("<?xml version='1.0' encoding='utf-8'?>", "\xcd\xee\xe2"), "", "\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD", false},
        // A single-byte encoding reads any bytes: what is named stands.
        {doc("<?xml version='1.0' encoding='windows-1252'?>", "\x93q\x94"), "", "“q”", false},
    };
    for (std::size_t i = 0; i < std::size(kCases); ++i) {
        std::string utf8, error, notice = "stale";
        ASSERT_TRUE(DecodeXmlDocument(kCases[i].body, kCases[i].charset, utf8, error, &notice)) << "case " << i << error;
        std::size_t start = utf8.find("<rss>") + 5;
        EXPECT_EQ(utf8.substr(start, utf8.rfind("</rss>") - start), kCases[i].text) << "case " << i;
        EXPECT_EQ(!notice.empty(), kCases[i].notice) << "case " << i << ": " << notice;
        EXPECT_EQ(notice.find('\n'), std::string::npos) << "case " << i;
    }
}

// An unknown name is the document's own: the notice shows it short and without control bytes.
TEST(DecodeXmlDocument, UnknownNamesAreShownShortInTheNotice) {
    std::string body = "<?xml version=\"1.0\" encoding=\"x\n\x1b[2J" + std::string(500, 'y') + "\"?><rss>ok</rss>";
    std::string utf8, error, notice;
    ASSERT_TRUE(DecodeXmlDocument(body, "\x1b]0;x\x07", utf8, error, &notice)) << error;
    EXPECT_NE(notice.find("unknown encoding"), std::string::npos) << notice;
    EXPECT_EQ(notice.find_first_of("\n\x1b\x07"), std::string::npos) << notice;
    EXPECT_LT(notice.size(), 200u) << notice;
    EXPECT_NE(utf8.find("<rss>ok</rss>"), std::string::npos);
}

// What each fixture of another encoding shows once in code page 932, the client's: the
// characters the code page holds as they are, the others as the geta mark.
TEST(DecodeXmlDocument, FixturesComeThroughCodePage932) {
    const std::string feeds = std::string(RANVSERVER_SOURCE_DIR) + "/tests/feeds/";
    std::ifstream in(feeds + "expected.json");
    ASSERT_TRUE(in);
    nlohmann::json expected = nlohmann::json::parse(in);
    int checked = 0;
    for (const auto& [name, want] : expected.items()) {
        if (!want.contains("cp932_first_title")) continue;
        SCOPED_TRACE(name);
        std::ifstream file(feeds + name, std::ios::binary);
        std::ostringstream body;
        body << file.rdbuf();
        Feed feed;
        std::string error;
        ASSERT_TRUE(ParseFeed(body.str(), "", "", feed, error)) << error;
        ASSERT_FALSE(feed.items.empty());
        EXPECT_EQ(cp932::FromUtf8(feed.items[0].title), cp932::FromUtf8(want["cp932_first_title"].get<std::string>()));
        ++checked;
    }
    EXPECT_GE(checked, 10);
}
