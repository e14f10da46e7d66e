// Feed reading: the fixtures' table, encodings, hostile documents and the summaries.
#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <sstream>

#include <nlohmann/json.hpp>

#include "feed/parse.h"

namespace {

const std::string kFeeds = std::string(RANVSERVER_SOURCE_DIR) + "/tests/feeds/";

std::string ReadFixture(const std::string& name) {
    std::ifstream in(kFeeds + name, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

struct Parsed {
    bool ok;
    Feed feed;
    std::string error;
};

Parsed Parse(std::string_view body, std::string_view charset = {}) {
    Parsed p;
    p.ok = ParseFeed(body, charset, p.feed, p.error);
    return p;
}

std::string Rss(const std::string& declaration, const std::string& itemTitle) {
    return declaration + "<rss version=\"2.0\"><channel><title>T</title><item><title>" + itemTitle +
           "</title></item></channel></rss>";
}

}  // namespace

// Every fixture, against what its file says it holds.
TEST(ParseFeed, FixturesGiveTheExpectedFeeds) {
    std::ifstream in(kFeeds + "expected.json");
    ASSERT_TRUE(in) << "no expected.json";
    nlohmann::json expected = nlohmann::json::parse(in);
    ASSERT_GE(expected.size(), 20u);
    for (const auto& [name, want] : expected.items()) {
        SCOPED_TRACE(name);
        std::string body = ReadFixture(name);
        ASSERT_FALSE(body.empty());
        Parsed p = Parse(body);
        ASSERT_EQ(p.ok, want.at("parses").get<bool>()) << p.error;
        if (!p.ok) {
            EXPECT_NE(p.error.find(want.at("error").get<std::string>()), std::string::npos) << p.error;
            EXPECT_TRUE(p.feed.items.empty());
            continue;
        }
        EXPECT_EQ(p.feed.title, want.at("title").get<std::string>());
        EXPECT_EQ(p.feed.link, want.at("link").get<std::string>());
        ASSERT_EQ(p.feed.items.size(), want.at("items").get<std::size_t>());
        if (want.contains("first_title")) {
            EXPECT_EQ(p.feed.items[0].title, want["first_title"].get<std::string>());
        }
        if (want.contains("first_summary")) {
            EXPECT_EQ(p.feed.items[0].summary, want["first_summary"].get<std::string>());
        }
    }
}

TEST(ParseFeed, ItemsKeepTheFeedsOrderAndEachFormatsSummary) {
    Parsed atom = Parse(ReadFixture("atom.xml"));
    ASSERT_TRUE(atom.ok) << atom.error;
    ASSERT_EQ(atom.feed.items.size(), 3u);
    EXPECT_EQ(atom.feed.items[1].title, "An xhtml title");
    EXPECT_EQ(atom.feed.items[1].summary, "Content used as the summary");
    EXPECT_EQ(atom.feed.items[2].title, "Plain <text> title");  // type="text" is literal
    EXPECT_EQ(atom.feed.items[2].summary, "");

    Parsed json = Parse(ReadFixture("jsonfeed.json"));
    ASSERT_TRUE(json.ok) << json.error;
    ASSERT_EQ(json.feed.items.size(), 3u);
    EXPECT_EQ(json.feed.items[1].title, "");
    EXPECT_EQ(json.feed.items[1].summary, "要約だけの記事");
    EXPECT_EQ(json.feed.items[2].summary, "HTML だけの記事");

    Parsed markup = Parse(ReadFixture("markup-titles.xml"));
    ASSERT_TRUE(markup.ok) << markup.error;
    ASSERT_EQ(markup.feed.items.size(), 3u);
    EXPECT_EQ(markup.feed.items[1].title, "Safe title here");  // script and style contents dropped
    EXPECT_EQ(markup.feed.items[2].title, "5 < 6 && 7 > 3");

    Parsed rss = Parse(ReadFixture("rss20.xml"));
    ASSERT_TRUE(rss.ok) << rss.error;
    ASSERT_EQ(rss.feed.items.size(), 3u);
    EXPECT_EQ(rss.feed.items[1].title, "新しい駅が開業");
    EXPECT_EQ(rss.feed.items[2].title, "週末は晴れ");
    EXPECT_EQ(rss.feed.items[2].summary, "");

    Parsed noTitles = Parse(ReadFixture("no-titles.xml"));
    ASSERT_TRUE(noTitles.ok) << noTitles.error;
    ASSERT_EQ(noTitles.feed.items.size(), 2u);
    EXPECT_EQ(noTitles.feed.items[1].title, "");
    EXPECT_EQ(noTitles.feed.items[1].summary, "Blank title, summary used");
}

TEST(ParseFeed, RssSummaryFallsBackToEncodedContentAndIsCut) {
    std::string body =
        "<rss version=\"2.0\" xmlns:content=\"http://purl.org/rss/1.0/modules/content/\"><channel>"
        "<item><title>a</title><content:encoded><![CDATA[<p>Full <b>text</b></p>]]></content:encoded></item>"
        "<item><title>b</title><description>" + std::string(5000, 'x') + "</description></item>"
        "</channel></rss>";
    Parsed p = Parse(body);
    ASSERT_TRUE(p.ok) << p.error;
    ASSERT_EQ(p.feed.items.size(), 2u);
    EXPECT_EQ(p.feed.items[0].summary, "Full text");
    EXPECT_EQ(p.feed.items[1].summary, std::string(400, 'x'));
}

// Prefixes do not matter, namespaces do: an Atom link inside RSS is not the site.
TEST(ParseFeed, NamespacesDecideNotPrefixes) {
    Parsed p = Parse(
        "<a:feed xmlns:a=\"http://www.w3.org/2005/Atom\"><a:title>Prefixed</a:title>"
        "<a:link rel=\"self\" href=\"https://x.example/self\"/><a:link href=\" https://x.example/ \"/>"
        "<a:entry><a:title type=\"html\">One &amp;lt;i&amp;gt;</a:title></a:entry></a:feed>");
    ASSERT_TRUE(p.ok) << p.error;
    EXPECT_EQ(p.feed.title, "Prefixed");
    EXPECT_EQ(p.feed.link, "https://x.example/");
    ASSERT_EQ(p.feed.items.size(), 1u);
    EXPECT_EQ(p.feed.items[0].title, "One <i>");

    Parsed rss = Parse(
        "<rss version=\"2.0\" xmlns:atom=\"http://www.w3.org/2005/Atom\"><channel><title>R</title>"
        "<atom:link href=\"https://x.example/feed\" rel=\"self\"/><link>https://x.example/site</link>"
        "<atom:title>not this</atom:title></channel></rss>");
    ASSERT_TRUE(rss.ok) << rss.error;
    EXPECT_EQ(rss.feed.title, "R");
    EXPECT_EQ(rss.feed.link, "https://x.example/site");

    Parsed other = Parse("<feed><title>No namespace</title></feed>");
    EXPECT_FALSE(other.ok);
}

// The XML declaration wins over the HTTP charset, which wins over a UTF-8 byte order mark.
TEST(ParseFeed, EncodingComesFromDeclarationThenCharsetThenDefault) {
    const std::string sjisTitle = "\x93\xfa\x96\x7b\x81\x60\x87\x40";  // 日本～① in code page 932
    struct Case {
        std::string body;
        std::string charset;
        std::string title;
    } cases[] = {
        {Rss("<?xml version=\"1.0\" encoding=\"Shift_JIS\"?>", sjisTitle), "utf-8", "日本～①"},
        {Rss("<?xml version='1.0' encoding = 'windows-31j' ?>", sjisTitle), "", "日本～①"},
        {Rss("<?xml version=\"1.0\"?>", sjisTitle), "Shift_JIS", "日本～①"},
        {Rss("", sjisTitle), "\"shift_jis\"", "日本～①"},
        {Rss("\xEF\xBB\xBF", "caf\xC3\xA9"), "", "café"},
        {Rss("\r\n\n<?xml version=\"1.0\" encoding=\"Shift_JIS\"?>", sjisTitle), "", "日本～①"},
        {Rss("", "caf\xC3\xA9"), "", "café"},
        {Rss("", "caf\xE9"), "", "café"},  // not UTF-8 and named nothing: detected
        {Rss("", "caf\xE9 \x93q\x94"), "ISO-8859-1", "café “q”"},
        {Rss("<?xml version=\"1.0\" encoding=\"EUC-JP\"?>", "\xc6\xfc\xcb\xdc\xa1\xc1"), "", "日本～"},
        {Rss("<?xml version=\"1.0\" encoding=\"iso-2022-jp\"?>", "\x1b$BF|K\\\x1b(B \x1b(I12\x1b(B"), "", "日本 ｱｲ"},
        {Rss("<?xml version=\"1.0\" encoding=\"UTF-16\"?>", "caf\xC3\xA9"), "", "café"},  // recoded
        {Rss("<?xml version=\"1.0\" encoding=\"Shift_JIS\"?>", "\x85\x40!"), "", "\xEF\xBF\xBD!"},
    };
    for (std::size_t i = 0; i < std::size(cases); ++i) {
        SCOPED_TRACE("case " + std::to_string(i));
        Parsed p = Parse(cases[i].body, cases[i].charset);
        ASSERT_TRUE(p.ok) << p.error;
        ASSERT_EQ(p.feed.items.size(), 1u);
        EXPECT_EQ(p.feed.items[0].title, cases[i].title);
    }
}

TEST(ParseFeed, Utf16IsFoundByItsByteOrderMarkOrPattern) {
    std::u16string text = u"<?xml version=\"1.0\" encoding=\"UTF-16\"?><rss><channel><title>十六</title>"
                          u"<item><title>\U0001F600 ok</title></item></channel></rss>";
    auto bytes = [&](bool bigEndian, bool bom) {
        std::string out = bom ? (bigEndian ? "\xFE\xFF" : "\xFF\xFE") : "";
        for (char16_t c : text) {
            char high = static_cast<char>(c >> 8), low = static_cast<char>(c & 0xFF);
            out += bigEndian ? high : low;
            out += bigEndian ? low : high;
        }
        return out;
    };
    for (bool bigEndian : {false, true})
        for (bool bom : {false, true}) {
            SCOPED_TRACE(std::string(bigEndian ? "big" : "little") + (bom ? " with" : " without") + " mark");
            Parsed p = Parse(bytes(bigEndian, bom), "iso-8859-1");
            ASSERT_TRUE(p.ok) << p.error;
            EXPECT_EQ(p.feed.title, "十六");
            ASSERT_EQ(p.feed.items.size(), 1u);
            EXPECT_EQ(p.feed.items[0].title, "\U0001F600 ok");
        }
}

// Entity bombs and external entities fail at their declaration; nothing is read from outside.
TEST(ParseFeed, EntityDeclarationsFailTheFeed) {
    const char* cases[] = {
        "<!DOCTYPE rss [<!ENTITY a \"aaaaaaaaaa\">]><rss><channel><title>&a;</title></channel></rss>",
        "<!DOCTYPE rss [<!ENTITY x SYSTEM \"file:///etc/passwd\">]><rss><channel><title>&x;</title></channel></rss>",
        "<!DOCTYPE rss [<!ENTITY % p SYSTEM \"file:///etc/passwd\"> %p;]><rss/>",
        "<!DOCTYPE rss [<!ENTITY u SYSTEM \"http://127.0.0.1:1/x\" NDATA gif>]><rss/>",
    };
    for (const char* body : cases) {
        SCOPED_TRACE(body);
        Parsed p = Parse(body);
        EXPECT_FALSE(p.ok);
        EXPECT_NE(p.error.find("declares entities"), std::string::npos) << p.error;
    }
}

TEST(ParseFeed, ExternalSubsetIsNeverRead) {
    // A local file with a mark of its own, named by an external entity, a DTD and a parameter entity.
    const std::string path = testing::TempDir() + "ranvfeed-secret.txt";
    const std::string mark = "secret-mark-7d41";
    std::ofstream(path) << mark << "\n";
    const std::string uri = "file://" + path;
    const std::string documents[] = {
        "<!DOCTYPE rss [<!ENTITY xxe SYSTEM \"" + uri + "\">]><rss><channel><title>&xxe;</title></channel></rss>",
        "<!DOCTYPE rss SYSTEM \"" + uri + "\"><rss><channel><title>&xxe;</title></channel></rss>",
        "<!DOCTYPE rss [<!ENTITY % x SYSTEM \"" + uri + "\"> %x;]><rss><channel><title>&xxe;</title></channel></rss>",
        ReadFixture("xxe-entity.xml"),
        ReadFixture("xxe-dtd.xml"),
    };
    for (const std::string& body : documents) {
        SCOPED_TRACE(body);
        Parsed p = Parse(body);
        EXPECT_EQ(p.error.find(mark), std::string::npos) << p.error;
        EXPECT_EQ(p.feed.title.find(mark), std::string::npos) << p.feed.title;
        for (const FeedItem& item : p.feed.items) EXPECT_EQ(item.title, "Host: &xxe;");
    }
    std::remove(path.c_str());

    // A document that points at a DTD it needs for its entities still gives its other text.
    Parsed p = Parse(
        "<!DOCTYPE rss SYSTEM \"file:///etc/passwd\"><rss><channel><title>&unknown;&eacute;&hellip;</title>"
        "</channel></rss>");
    ASSERT_TRUE(p.ok) << p.error;
    EXPECT_EQ(p.feed.title, "&unknown;é…");
}

TEST(ParseFeed, BrokenDocumentsFailWithTheLine) {
    Parsed malformed = Parse(ReadFixture("malformed.xml"));
    EXPECT_FALSE(malformed.ok);
    EXPECT_NE(malformed.error.find("line 3"), std::string::npos) << malformed.error;

    Parsed undeclared = Parse(Rss("", "&nbsp;"));  // no DTD: an unknown entity is an error
    EXPECT_FALSE(undeclared.ok);
    EXPECT_NE(undeclared.error.find("undefined entity"), std::string::npos) << undeclared.error;

    for (const char* body : {"", "  \r\n", "plain text", "{\"version\": \"https://jsonfeed.org/version/1\", ",
                             "{\"title\": \"no version\"}", "[1, 2]"}) {
        SCOPED_TRACE(body);
        Parsed p = Parse(body);
        EXPECT_FALSE(p.ok);
        EXPECT_FALSE(p.error.empty());
    }
}

TEST(ParseFeed, NestingIsBounded) {
    auto nested = [](int depth) {
        std::string inner;
        for (int i = 0; i < depth; ++i) inner += "<d>";
        for (int i = 0; i < depth; ++i) inner += "</d>";
        return Rss("", "t</title>" + inner + "<title>");
    };
    EXPECT_TRUE(Parse(nested(200)).ok);
    Parsed deep = Parse(nested(300));
    EXPECT_FALSE(deep.ok);
    EXPECT_NE(deep.error.find("nested"), std::string::npos) << deep.error;

    auto json = [](int depth) {
        return "{\"version\": \"https://jsonfeed.org/version/1.1\", \"items\": [], \"x\": " +
               std::string(depth, '[') + std::string(depth, ']') + "}";
    };
    EXPECT_TRUE(Parse(json(200)).ok);
    EXPECT_FALSE(Parse(json(100000)).ok);  // would overflow the stack of a recursive reader
    // Brackets inside strings are text, not nesting.
    EXPECT_TRUE(Parse("{\"version\": \"https://jsonfeed.org/version/1\", \"title\": \"" + std::string(1000, '[') +
                      "\\\"\"}")
                    .ok);
}

TEST(ParseFeed, MalformedJsonGivesAShortCause) {
    Parsed p = Parse("{\"version\": \"" + std::string(100000, 'x') + "\\q\"}");
    EXPECT_FALSE(p.ok);
    EXPECT_NE(p.error.find("malformed JSON"), std::string::npos) << p.error;
    EXPECT_LT(p.error.size(), 300u);
}

TEST(ParseFeed, JsonTakesItsTextsLiterallyAndRepairsBadBytes) {
    Parsed p = Parse(
        "\xEF\xBB\xBF{\"version\": \"https://jsonfeed.org/version/1\", \"title\": \" A &amp; B \","
        "\"home_page_url\": \"  https://j.example/  \", \"items\": [{\"title\": \"x\\ny\\t<b>\xFF\"},"
        "\"not an item\", {\"content_text\": \"plain &lt;\"}]}");
    ASSERT_TRUE(p.ok) << p.error;
    EXPECT_EQ(p.feed.title, "A &amp; B");
    EXPECT_EQ(p.feed.link, "https://j.example/");
    ASSERT_EQ(p.feed.items.size(), 2u);
    EXPECT_EQ(p.feed.items[0].title, "x y <b>\xEF\xBF\xBD");
    EXPECT_EQ(p.feed.items[1].summary, "plain &lt;");
}
