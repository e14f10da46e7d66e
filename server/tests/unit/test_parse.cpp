// Feed reading: the fixtures' table, encodings, hostile documents and the summaries.
#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <sstream>

#include <nlohmann/json.hpp>

#include "feed/parse.h"

namespace {

// The folder is named by a build macro, so the tests do not depend on the directory they are
// started from. It ends in a slash because file names are appended to it directly.
const std::string kFeeds = std::string(RANVSERVER_SOURCE_DIR) + "/tests/feeds/";

// Binary mode hands the parser the bytes exactly as stored, which the encoding fixtures need. A
// file that cannot be opened gives an empty string and no failure here, so a caller has to notice
// that itself.
std::string ReadFixture(const std::string& name) {
    std::ifstream in(kFeeds + name, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

// The return value of ParseFeed together with what it writes through its two output parameters.
// `error` holds the cause when `ok` is false; a feed that was read by recovery has `ok` true and
// its cause in `feed.recoveredFrom`.
struct Parsed {
    bool ok;
    Feed feed;
    std::string error;
};

// The address the fixtures are read from, for their relative links.
const std::string kFixtureAddress = "https://feeds.example.net/fixtures/feed.xml";

// Each call starts from a fresh Feed and error, so nothing carries over between cases. An empty
// charset stands for a response that named none, and an empty address leaves relative links
// without a base.
Parsed Parse(std::string_view body, std::string_view charset = {}, std::string_view address = {}) {
    Parsed p;
    p.ok = ParseFeed(body, charset, address, p.feed, p.error);
    return p;
}

// Both arguments go in unescaped. Callers rely on this to pass raw bytes and markup, and even to
// leave the title: "t</title><d></d><title>" yields a title "t", a sibling element and a second,
// empty title in the same item.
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
    // A lower bound on the table's size, because the loop below would pass without checking
    // anything if the table were empty.
    ASSERT_GE(expected.size(), 20u);
    // Each key is a fixture's file name and each value its expectations. A required key that is
    // absent makes at() throw, which ends the test as failed, while the optional keys are asked
    // for with contains() or value().
    for (const auto& [name, want] : expected.items()) {
        SCOPED_TRACE(name);
        std::string body = ReadFixture(name);
        // This is where a fixture that is listed but cannot be read shows up, since ReadFixture
        // returns an empty string for it.
        ASSERT_FALSE(body.empty());
        Parsed p = Parse(body, {}, kFixtureAddress);
        EXPECT_EQ(p.ok, want.at("parses").get<bool>()) << p.error;
        // After a mismatch the entry describes the other outcome, so its remaining keys do not fit
        // the result. Moving on lets the other fixtures still be checked.
        if (p.ok != want.at("parses").get<bool>()) continue;
        if (!p.ok) {
            // The table holds a fragment of the message, not the whole of it, so wording around
            // the fragment can change without touching the table.
            EXPECT_NE(p.error.find(want.at("error").get<std::string>()), std::string::npos) << p.error;
            EXPECT_TRUE(p.feed.items.empty());
            continue;
        }
        // Ill-formed XML is read by the recovering parser, which says why it was needed.
        EXPECT_EQ(!p.feed.recoveredFrom.empty(), want.value("recovered", false)) << p.feed.recoveredFrom;
        EXPECT_EQ(p.feed.title, want.at("title").get<std::string>());
        // A fixture whose link is relative depends on the address passed to Parse above, and the
        // table keeps that expectation under a key of its own.
        EXPECT_EQ(p.feed.link, want.contains("link_from_fixture_address") ? want["link_from_fixture_address"].get<std::string>()
                                                                          : want.at("link").get<std::string>());
        EXPECT_EQ(p.feed.items.size(), want.at("items").get<std::size_t>());
        // The count above is checked without stopping the test, so items[0] needs this guard even
        // where the table expects items.
        if (p.feed.items.empty()) continue;
        if (want.contains("first_title")) {
            EXPECT_EQ(p.feed.items[0].title, want["first_title"].get<std::string>());
        }
        if (want.contains("first_summary")) {
            EXPECT_EQ(p.feed.items[0].summary, want["first_summary"].get<std::string>());
        }
    }
}

// Every item of the fixtures that show more than their first: titles and summaries in the feed's order.
TEST(ParseFeed, ItemsKeepTheFeedsOrderAndEachFormatsSummary) {
    // The lists are complete: their length is the expected item count and their order the expected
    // order. An empty string means the item must have no title or no summary, not that the text
    // goes unchecked.
    struct Case {
        const char* fixture;
        std::vector<std::pair<std::string, std::string>> items;  // title, summary
    } cases[] = {
        {"atom.xml", {{"Bold move & more", "First paragraph"}, {"An xhtml title", "Content used as the summary"},
                      {"Plain <text> title", ""}}},  // type="text" is literal
        {"jsonfeed.json", {{"JSON の記事 <そのまま>", "本文 & 詳細"}, {"", "要約だけの記事"}, {"", "HTML だけの記事"}}},
        {"markup-titles.xml", {{"Breaking: rates rise & fall", ""}, {"Safe title here", ""},  // script, style dropped
                               {"5 < 6 && 7 > 3", ""}}},
        {"rss20.xml", {{"東京株式市場、大幅に反発", "日経平均は三日ぶりに反発した。"}, {"新しい駅が開業", "市内に新駅。"},
                       {"週末は晴れ", ""}}},
        {"no-titles.xml", {{"", "Only a summary here."}, {"", "Blank title, summary used"}}},
        // The alternates, each where the texts before it in the order are missing.
        {"alternates.xml", {{"DC title", "DC description"}, {"Media title", "Media description"},
                            {"Grouped & html", "Encoded"}, {"", "iTunes <summary>"}, {"", "iTunes subtitle"}}},
        // Atom 0.3: escaped, base64 and inline (xml) content, and text/plain by default.
        {"atom03-escaped.xml", {{"Escaped & bold", "Escaped content"}, {"Second", "Plain <summary>"}}},
        {"atom03-base64.xml", {{"Base64 タイトル", "本文は base64 で 届く"}}},
        {"atom03-xml.xml", {{"Inline & plain", "Inline XHTML content"}, {"Second html", "Plain summary & more"}}},
        {"entities-html.xml", {{"testing … entity", "café © 2020 ’x’"}, {"It’s “quoted” ≂̸", ""}}},
        {"recover-unclosed.xml", {{"First item", "Its description"}, {"Second item", "Text and paragraph"},
                                  {"Third", ""}, {"Fourth, never closed", ""}, {"Fifth", ""}}},
        {"recover-prefix.xml", {{"Title from dc", ""}, {"Second", "Encoded"}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.fixture);
        // No address is passed, as links are not compared here. An unreadable fixture becomes an
        // empty body, which does not parse, so the next assertion catches it.
        Parsed p = Parse(ReadFixture(c.fixture));
        ASSERT_TRUE(p.ok) << p.error;
        // This has to stop the test on a mismatch, because the loop indexes the parsed items by
        // the length of the expected list.
        ASSERT_EQ(p.feed.items.size(), c.items.size());
        for (std::size_t i = 0; i < c.items.size(); ++i) {
            EXPECT_EQ(p.feed.items[i].title, c.items[i].first) << "item " << i;
            EXPECT_EQ(p.feed.items[i].summary, c.items[i].second) << "item " << i;
        }
    }
}

// The first item has no description, so its encoded content is used with the tags removed:
// "<p>Full <b>text</b></p>" becomes "Full text". The second shows the limit: 5000 characters come
// back as exactly 400, with no ellipsis added.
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
    // The link with rel="self" comes first and is passed over; the one without a rel is taken, and
    // the spaces around its address are trimmed.
    EXPECT_EQ(p.feed.link, "https://x.example/");
    ASSERT_EQ(p.feed.items.size(), 1u);
    // Two layers are undone here. Reading the XML turns "&amp;lt;" into "&lt;", and reading the
    // title as HTML, as its type says, turns that into "<". The result is text, so "<i>" is not
    // removed as a tag.
    EXPECT_EQ(p.feed.items[0].title, "One <i>");

    // The Atom link stands before the RSS link and the Atom title after the RSS title. A reader
    // that ignored namespaces would therefore get one of the two wrong, whether it kept the first
    // match or the last.
    Parsed rss = Parse(
        "<rss version=\"2.0\" xmlns:atom=\"http://www.w3.org/2005/Atom\"><channel><title>R</title>"
        "<atom:link href=\"https://x.example/feed\" rel=\"self\"/><link>https://x.example/site</link>"
        "<atom:title>not this</atom:title></channel></rss>");
    ASSERT_TRUE(rss.ok) << rss.error;
    EXPECT_EQ(rss.feed.title, "R");
    EXPECT_EQ(rss.feed.link, "https://x.example/site");

    // A bare "feed" root is not taken for Atom, although a bare "rss" root is accepted as RSS
    // throughout these tests.
    Parsed other = Parse("<feed><title>No namespace</title></feed>");
    EXPECT_FALSE(other.ok);
}

// The XML declaration wins over the HTTP charset, which wins over a UTF-8 byte order mark.
TEST(ParseFeed, EncodingComesFromDeclarationThenCharsetThenDefault) {
    // The last two characters tell code page 932 from stricter Shift_JIS tables: 81 60 is a
    // fullwidth tilde there and a wave dash elsewhere, and 87 40 is an extension character. The
    // cases expect the same reading under the names Shift_JIS and windows-31j.
    const std::string sjisTitle = "\x93\xfa\x96\x7b\x81\x60\x87\x40";  // 日本～① in code page 932
    // Some rows carry a rule of their own. Quotes and letter case in the charset are ignored. A
    // declared UTF-16 is disregarded when the bytes are plainly eight-bit. ISO-8859-1 is read as
    // windows-1252, so bytes 93 and 94 become curly quotes. A pair with no character gives one
    // replacement character, and the "!" after it survives.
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
        // The number identifies the case because many of the bodies are not valid UTF-8 and would
        // not print readably.
        SCOPED_TRACE("case " + std::to_string(i));
        Parsed p = Parse(cases[i].body, cases[i].charset);
        ASSERT_TRUE(p.ok) << p.error;
        ASSERT_EQ(p.feed.items.size(), 1u);
        EXPECT_EQ(p.feed.items[0].title, cases[i].title);
    }
}

// The charset passed along is wrong in all four runs, so the test also shows that the UTF-16 bytes
// themselves outweigh what HTTP said. The emoji lies outside the basic plane and checks that
// surrogate pairs are joined.
TEST(ParseFeed, Utf16IsFoundByItsByteOrderMarkOrPattern) {
    std::u16string text = u"<?xml version=\"1.0\" encoding=\"UTF-16\"?><rss><channel><title>十六</title>"
                          u"<item><title>\U0001F600 ok</title></item></channel></rss>";
    // Each 16-bit unit is split by hand, so the result does not depend on the byte order of the
    // machine. For example, U+5341 is written as 53 41 in big-endian order and as 41 53 in
    // little-endian order.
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
    // An internal, an external, a parameter and an unparsed entity. The last is not referenced
    // anywhere and its document is otherwise a bare root, so the declaration alone has to be
    // enough to fail the feed.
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
    // The stream is a temporary, so the file is flushed and closed at the end of this statement,
    // before any document naming it is parsed.
    std::ofstream(path) << mark << "\n";
    const std::string uri = "file://" + path;
    const std::string documents[] = {
        "<!DOCTYPE rss [<!ENTITY xxe SYSTEM \"" + uri + "\">]><rss><channel><title>&xxe;</title></channel></rss>",
        "<!DOCTYPE rss SYSTEM \"" + uri + "\"><rss><channel><title>&xxe;</title></channel></rss>",
        "<!DOCTYPE rss [<!ENTITY % x SYSTEM \"" + uri + "\"> %x;]><rss><channel><title>&xxe;</title></channel></rss>",
        ReadFixture("xxe-entity.xml"),
        ReadFixture("xxe-dtd.xml"),
    };
    // Whether a document parses is left open here; what counts is that the file's mark turns up
    // neither in the error nor in the title. Where items are read, the reference must still stand
    // in the title as it was written.
    for (const std::string& body : documents) {
        SCOPED_TRACE(body);
        Parsed p = Parse(body);
        EXPECT_EQ(p.error.find(mark), std::string::npos) << p.error;
        EXPECT_EQ(p.feed.title.find(mark), std::string::npos) << p.feed.title;
        for (const FeedItem& item : p.feed.items) EXPECT_EQ(item.title, "Host: &xxe;");
    }
    // The checks in the loop do not stop the test, so a failing document does not keep the file
    // from being removed.
    std::remove(path.c_str());

    // A document that points at a DTD it needs for its entities still gives its other text.
    Parsed p = Parse(
        "<!DOCTYPE rss SYSTEM \"file:///etc/passwd\"><rss><channel><title>&unknown;&eacute;&hellip;</title>"
        "</channel></rss>");
    ASSERT_TRUE(p.ok) << p.error;
    // The names in HTML's table are resolved without the DTD, and the name that is not in it stays
    // as written instead of vanishing or failing the feed.
    EXPECT_EQ(p.feed.title, "&unknown;é…");
}

TEST(ParseFeed, BrokenDocumentsFailWithTheLine) {
    // Ill-formed, and no feed in it for the recovering parser either.
    Parsed page = Parse("<?xml version=\"1.0\"?>\n\n&nbsp;<html><body><p>unclosed<br></body></html>");
    EXPECT_FALSE(page.ok);
    EXPECT_NE(page.error.find("malformed XML at line 3"), std::string::npos) << page.error;

    // A recovered feed keeps the strict parser's cause, with the line.
    Parsed malformed = Parse(ReadFixture("malformed.xml"));
    // Despite the fixture's name the parse succeeds: recovery finds a feed in it, and the strict
    // parser's complaint moves from `error` to `recoveredFrom`.
    ASSERT_TRUE(malformed.ok) << malformed.error;
    EXPECT_NE(malformed.feed.recoveredFrom.find("line 3"), std::string::npos) << malformed.feed.recoveredFrom;

    // Nothing at all, blanks, plain text, JSON cut off after a comma, an object without a version
    // and an array at the top level. Each must fail with a cause, so that a caller has something
    // to show.
    for (const char* body : {"", "  \r\n", "plain text", "{\"version\": \"https://jsonfeed.org/version/1\", ",
                             "{\"title\": \"no version\"}", "[1, 2]"}) {
        SCOPED_TRACE(body);
        Parsed p = Parse(body);
        EXPECT_FALSE(p.ok);
        EXPECT_FALSE(p.error.empty());
    }
}

TEST(ParseFeed, NestingIsBounded) {
    // A depth of 2 gives "<d><d></d></d>" between two titles of the item. The enclosing rss,
    // channel and item add three levels, so 200 stays under the limit of 256 that the recovery
    // test names, and 300 goes over it.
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

    // The brackets sit under a key the feed format does not define, so the bound has to hold for
    // values the reader would otherwise skip.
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

// The bad escape comes after 100000 characters of one string. JSON libraries may quote the last
// token read in their message, so the size limit checks that the feed's text is not echoed at
// length into the cause.
TEST(ParseFeed, MalformedJsonGivesAShortCause) {
    Parsed p = Parse("{\"version\": \"" + std::string(100000, 'x') + "\\q\"}");
    EXPECT_FALSE(p.ok);
    EXPECT_NE(p.error.find("malformed JSON"), std::string::npos) << p.error;
    EXPECT_LT(p.error.size(), 300u);
}

// The byte order mark is skipped, outer spaces are trimmed, and the newline and tab within a title
// each become a space. "&amp;" and "<b>" stay as they are because JSON titles are not HTML, and
// the stray byte FF becomes a replacement character.
TEST(ParseFeed, JsonTakesItsTextsLiterallyAndRepairsBadBytes) {
    Parsed p = Parse(
        "\xEF\xBB\xBF{\"version\": \"https://jsonfeed.org/version/1\", \"title\": \" A &amp; B \","
        "\"home_page_url\": \"  https://j.example/  \", \"items\": [{\"title\": \"x\\ny\\t<b>\xFF\"},"
        "\"not an item\", {\"content_text\": \"plain &lt;\"}]}");
    ASSERT_TRUE(p.ok) << p.error;
    EXPECT_EQ(p.feed.title, "A &amp; B");
    EXPECT_EQ(p.feed.link, "https://j.example/");
    // The list has three entries, but the bare string among them is skipped without failing the
    // feed.
    ASSERT_EQ(p.feed.items.size(), 2u);
    EXPECT_EQ(p.feed.items[0].title, "x y <b>\xEF\xBF\xBD");
    EXPECT_EQ(p.feed.items[1].summary, "plain &lt;");
}

// Named references need no declaration: HTML's table, in text and attribute values, never in CDATA.
TEST(ParseFeed, HtmlNamedReferencesAreReadWithoutADtd) {
    // The title is passed as a whole element, so each case picks its own type attribute. The href
    // is placed inside the quotes unescaped, which lets a case put references into it.
    auto atom = [](const std::string& title, const std::string& href = "https://a.example/") {
        return "<feed xmlns=\"http://www.w3.org/2005/Atom\"><link href=\"" + href + "\"/><entry>" + title +
               "</entry></feed>";
    };
    struct Case {
        const char* name;
        std::string body;
        std::string title, link;
        bool recovered;
    } cases[] = {
        {"text", Rss("", "testing &hellip; entity"), "testing … entity", "", false},
        {"numeric C1", Rss("", "It&#146;s &#x93;x&#x94; &#129;"), "It’s “x”", "", false},
        {"two characters", Rss("", "&NotEqualTilde;&nvlt;"), "≂̸<⃒", "", false},
        {"not in CDATA", atom("<title type=\"text\"><![CDATA[&hellip;]]> &amp;hellip; &hellip;</title>"),
         "&hellip; &hellip; …", "https://a.example/", false},
        {"attribute", atom("<title>t</title>", "https://a.example/caf&eacute;?a=1&amp;b=&lt;&copy;"), "t",
         "https://a.example/café?a=1&b=<©", false},
        {"escaped HTML", Rss("", "&amp;hellip; &amp;copy 2020 &amp;#146;"), "… © 2020 ’", "", false},
        // Names no table holds leave expat nothing to read: recovered, shown as written.
        {"unknown name", Rss("", "&bogus; &amp;bogus;"), "&bogus; &bogus;", "", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Parsed p = Parse(c.body);
        ASSERT_TRUE(p.ok) << p.error;
        EXPECT_EQ(!p.feed.recoveredFrom.empty(), c.recovered) << p.feed.recoveredFrom;
        EXPECT_EQ(p.feed.link, c.link);
        ASSERT_EQ(p.feed.items.size(), 1u);
        EXPECT_EQ(p.feed.items[0].title, c.title);
    }
}

// Elements that HTML parses in ways of its own (void, raw text, foreign) are plain elements of
// the feed in the recovering parser, and its bounds hold.
TEST(ParseFeed, RecoveryReadsEveryNameAlikeAndIsBounded) {
    // The bare ampersand in the first item's title and the unclosed br in the third make the
    // document ill-formed, which sends it to the recovering parser.
    Parsed p = Parse(
        "<rss version=\"2.0\"><channel><title>T &amp; <i>t</i></title><link>https://r.example/</link>"
        "<item><title>A <script>x</script>&</title><link>https://r.example/1</link>"
        "<description><textarea>in <b>area</b></textarea></description></item>"
        "<item><title><plaintext>P</plaintext></title><svg>s</svg><table><title>not this</title></table></item>"
        "<item><title>Q</title><frameset/><link/><br></item><item><title>R</title></item></channel></rss>");
    ASSERT_TRUE(p.ok) << p.error;
    EXPECT_FALSE(p.feed.recoveredFrom.empty());
    EXPECT_EQ(p.feed.title, "T & t");
    EXPECT_EQ(p.feed.link, "https://r.example/");
    // All four items must stay apart. The br left open in the third is closed by the end of its
    // item, so it does not swallow the fourth.
    ASSERT_EQ(p.feed.items.size(), 4u);
    // The texts are HTML, and their elements are read as HTML reads them.
    EXPECT_EQ(p.feed.items[0].title, "A &");
    EXPECT_EQ(p.feed.items[0].summary, "in <b>area</b>");
    // In HTML, plaintext has no end tag and everything after it is text, which is why its own end
    // tag shows up in the title. The title inside the table is not a direct child of the item and
    // does not replace this one.
    EXPECT_EQ(p.feed.items[1].title, "P</plaintext>");
    EXPECT_EQ(p.feed.items[2].title, "Q");
    EXPECT_EQ(p.feed.items[3].title, "R");

    // The bare ampersand makes the strict parser give up, so the limits are met in the recovering
    // parser and not in the strict one.
    auto broken = [](const std::string& inner) { return Rss("", "t & t</title>" + inner + "<title>"); };
    std::string open300, many;
    for (int i = 0; i < 300; ++i) open300 += "<d>";
    // These 100000 siblings reach the limit by themselves, so the elements around them take the
    // document over it while its nesting stays shallow.
    for (int i = 0; i < 100000; ++i) many += "<a/>";
    struct Case {
        const char* name;
        std::string body;
        std::string error;
    } cases[] = {
        {"nested too deep", broken(open300), "nested deeper than 256"},
        {"too many elements", broken(many + "<b/>"), "more than 100000 elements"},
        {"entity declared", "<!DOCTYPE rss [<!ENTITY e \"x\">]>" + broken("") + "&e;", "declares entities"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Parsed failed = Parse(c.body);
        EXPECT_FALSE(failed.ok);
        EXPECT_NE(failed.error.find(c.error), std::string::npos) << failed.error;
    }
}

// In the recovering parser an end tag closes the open element whose name differs from its own in
// case only, whichever of the two is written in capitals.
TEST(ParseFeed, RecoveryClosesAnElementWrittenInAnotherCase) {
    for (const char* extra : {"<Extra>x</EXTRA>", "<EXTRA>x</extra>", "<extra>x</Extra>"}) {
        SCOPED_TRACE(extra);
        // The ampersand in the title forces recovery. If the extra element were left open, the
        // description after it would become its child and the item would have no summary. The
        // empty title at the end must not replace the first.
        Parsed p = Parse(Rss("", std::string("A & B</title>") + extra + "<description>S</description><title>"));
        ASSERT_TRUE(p.ok) << p.error;
        EXPECT_FALSE(p.feed.recoveredFrom.empty());
        ASSERT_EQ(p.feed.items.size(), 1u);
        EXPECT_EQ(p.feed.items[0].title, "A & B");
        EXPECT_EQ(p.feed.items[0].summary, "S");
    }
}

TEST(ParseFeed, RelativeLinksResolveAgainstXmlBaseAndTheFeedsAddress) {
    struct Case {
        const char* name;
        std::string body, address, link;
    } cases[] = {
        {"feed address", "<rss><channel><link>../site/?a=b</link></channel></rss>", "https://f.example/feeds/rss.xml",
         "https://f.example/site/?a=b"},
        {"xml:base on the channel", "<rss><channel xml:base=\"http://b.example/x/\"><link>y</link></channel></rss>",
         "https://f.example/", "http://b.example/x/y"},
        {"relative xml:base", "<rss xml:base=\"/base/\"><channel><link>page</link></channel></rss>",
         "https://f.example/feeds/", "https://f.example/base/page"},
        {"Atom, on the link itself",
         "<feed xmlns=\"http://www.w3.org/2005/Atom\" xml:base=\"https://a.example/1/\"><link xml:base=\"2/\" "
         "href=\"3\"/></feed>", "", "https://a.example/1/2/3"},
        {"absolute stays", "<rss><channel><link> HTTP://Abs.Example </link></channel></rss>", "https://f.example/",
         "HTTP://Abs.Example"},
        {"no base", "<rss><channel><link>/only/path</link></channel></rss>", "", "/only/path"},
        {"script scheme", "<rss><channel><link>javascript:alert(1)</link></channel></rss>", "https://f.example/",
         "javascript:alert(1)"},
        {"JSON home page", "{\"version\": \"https://jsonfeed.org/version/1\", \"home_page_url\": \"/home\"}",
         "https://j.example/feed.json", "https://j.example/home"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Parsed p = Parse(c.body, {}, c.address);
        ASSERT_TRUE(p.ok) << p.error;
        EXPECT_EQ(p.feed.link, c.link);
    }
}
