// Feed dates read in their zones and from each format, the short local time of a channel's line,
// and the options field.
#include <gtest/gtest.h>

#include "feed/dates.h"
#include "feed/feedlist.h"
#include "feed/parse.h"

// Tables of inputs and expected results drive each test: a loop feeds one row at a time to the
// parser or formatter and names the row's index when a check fails. Times are seconds since 1970
// in UTC, and 0 stands for no date throughout. The first test covers the date text alone and the
// last covers the same kinds of text inside whole feed documents, where the choice among several
// date elements matters too. Between them come the display of such a time under given zone offsets
// and the reading of a channel's options.
TEST(ParseFeedDate, RfcAndIsoDatesInTheirZones) {
    // 2027-01-05 03:34:56 UTC.
    const long long t = 1799120096;
    struct Case {
        const char* text;
        // UTC seconds, with 0 for refused text. The epoch itself also gives 0, as the row for
        // 09:00 at +0900 on 1 January 1970 shows, and the second before it gives 0 rather than -1.
        // Missing parts count as zero: without seconds the result is t - 56, and a bare date is
        // midnight UTC, t - 12896.
        long long seconds;
    } cases[] = {
        {"Tue, 05 Jan 2027 03:34:56 GMT", t},
        {"Tue, 05 Jan 2027 12:34:56 +0900", t},
        {"  Mon, 4 Jan 2027 22:34:56 EST ", t},
        {"Tue, 05 Jan 2027 12:34:56 JST", t},
        {"Mon, 04 Jan 2027 19:34:56 PST", t},
        {"05 Jan 27 03:34:56 UT", t},               // no day name, a two-digit year
        {"Tue,05 January 2027 03:34:56 Z", t},      // the month in full, no blank after the comma
        {"Tue, 05 Jan 2027 12:34:56 +09:00", t},    // as some feeds write the offset
        {"Tue, 05 Jan 2027 03:34:56", t},           // no zone: UTC
        {"Tue, 05 Jan 2027 03:34 +0000", t - 56},
        {"2027-01-05T03:34:56Z", t},
        {"2027-01-05T12:34:56+09:00", t},
        {"2027-01-04T22:34:56.789-0500", t},
        {"2027-01-05 03:34:56", t},
        {"2027-01-05t03:34:56z", t},
        {"2027-01-05T12:34+09:00", t - 56},
        {"2027-01-05", t - (3 * 3600 + 34 * 60 + 56)},
        {"Sat, 29 Feb 2020 00:00:00 GMT", 1582934400},
        // No dates: 0.
        {"", 0},
        {"yesterday", 0},
        {"Tue, 32 Jan 2027 03:34:56 GMT", 0},
        {"Sun, 29 Feb 2021 00:00:00 GMT", 0},
        {"Tue, 05 Foo 2027 03:34:56 GMT", 0},
        {"Tue, 05 Jan 2027 03:34:56 XYZ", 0},
        {"Tue, 05 Jan 2027 25:00:00 GMT", 0},
        {"2027-13-05T03:34:56Z", 0},
        {"2027-01-05T03:34:56+25:00", 0},
        {"2027-01-05T03:34:56Z trailing", 0},
        {"1969-12-31T23:59:59Z", 0},
        {"Thu, 01 Jan 1970 09:00:00 +0900", 0},
    };
    for (std::size_t i = 0; i < sizeof cases / sizeof cases[0]; ++i)
        EXPECT_EQ(ParseFeedDate(cases[i].text), cases[i].seconds) << "case " << i << ": " << cases[i].text;
}

// Whether the date is shown depends on the calendar day, not on the hours elapsed. At +9, 12 hours
// before now is 00:34 on the 5th, still today, while 13 hours before is 23:34 on the 4th and gets
// its "1/4". A later day gets its date as well, and the year is not shown: the 2021 item reads
// "1/1 09:00".
TEST(ItemTime, TodayAsHoursAndMinutesOtherDaysWithTheDate) {
    const long long now = 1799120096;  // 2027-01-05 03:34:56 UTC, 12:34:56 at +9
    const long long jst = 9 * 3600;
    struct Case {
        // Seconds east of UTC, one offset for the item's moment and one for now, because daylight
        // time can differ between them. In the row with -4 and -5 hours, the item falls at 23:34
        // on the 4th and now at 22:34 on the 4th, so both share a day and only the time is shown.
        long long utc, offset, nowOffset;
        const char* text;
    } cases[] = {
        {now, jst, jst, "12:34"},
        {now - 12 * 3600, jst, jst, "00:34"},
        {now - 13 * 3600, jst, jst, "1/4 23:34"},   // the day before at +9
        {now - 13 * 3600, 0, 0, "1/4 14:34"},
        {now + 12 * 3600, jst, jst, "1/6 00:34"},
        {now, -5 * 3600, -5 * 3600, "22:34"},       // still the 4th there: today
        {now, -4 * 3600, -5 * 3600, "23:34"},       // daylight time at the item, not now
        {1609459200, jst, jst, "1/1 09:00"},
    };
    for (std::size_t i = 0; i < sizeof cases / sizeof cases[0]; ++i)
        EXPECT_EQ(ItemTime(cases[i].utc, cases[i].offset, now, cases[i].nowOffset), cases[i].text) << "case " << i;
}

// Words are matched without regard to case and may be parted by blanks, commas or the ideographic
// space (the bytes E3 80 80). An age needs a number and a unit of m, h or d, up to 365d; an item
// count runs from 1 to 1000.
TEST(ParseFeedOptions, WordsAndTheirRefusals) {
    struct Case {
        const char* field;
        bool ok;
        bool time, source;
        // In seconds, whatever unit the field used: 90m is 90 * 60 = 5400. Here and in maxItems, 0
        // means the option was not given, which cannot clash with a written value since
        // "maxage=0h" and "max=0" are refused.
        long long maxAge;
        std::size_t maxItems;
    } cases[] = {
        {"", true, false, false, 0, 0},
        {"time", true, true, false, 0, 0},
        {"SOURCE time", true, true, true, 0, 0},
        {"maxage=24h max=20", true, false, false, 86400, 20},
        {"maxage=90m,max=1", true, false, false, 5400, 1},
        {"time\xE3\x80\x80maxage=2D", true, true, false, 172800, 0},
        {"maxage=365d max=1000", true, false, false, 365 * 86400, 1000},
        {"times", false, false, false, 0, 0},
        {"time=1", false, false, false, 0, 0},
        {"maxage=24", false, false, false, 0, 0},
        {"maxage=h", false, false, false, 0, 0},
        {"maxage=0h", false, false, false, 0, 0},
        {"maxage=24s", false, false, false, 0, 0},
        {"maxage=366d", false, false, false, 0, 0},
        {"max=0", false, false, false, 0, 0},
        {"max=1001", false, false, false, 0, 0},
        {"max=-1", false, false, false, 0, 0},
        {"max=", false, false, false, 0, 0},
        {"max", false, false, false, 0, 0},
        {"=time", false, false, false, 0, 0},
    };
    for (std::size_t i = 0; i < sizeof cases / sizeof cases[0]; ++i) {
        // Fresh for each row, so that an option set by one row cannot show up in the next, and the
        // empty field checks the defaults.
        FeedOptions o;
        std::string error;
        bool ok = ParseFeedOptions(cases[i].field, o, error);
        SCOPED_TRACE("case " + std::to_string(i) + ": " + cases[i].field);
        ASSERT_EQ(ok, cases[i].ok) << error;
        // The error text is filled exactly when the field is refused.
        EXPECT_EQ(error.empty(), ok);
        // For a refused field, what is left in the options is not checked.
        if (!ok) continue;
        EXPECT_EQ(o.time, cases[i].time);
        EXPECT_EQ(o.source, cases[i].source);
        EXPECT_EQ(o.maxAge, cases[i].maxAge);
        EXPECT_EQ(o.maxItems, cases[i].maxItems);
    }
}

TEST(ParseFeed, EachFormatDatesItsItems) {
    const long long t = 1799120096;  // 2027-01-05 03:34:56 UTC
    struct Case {
        const char* body;
        // Expected times of the first and second item. A date that cannot be read, such as "soon",
        // gives 0 just like a missing one.
        long long first, second;
    } cases[] = {
        {"<rss version=\"2.0\"><channel><title>R</title><item><title>a</title><pubDate>Tue, 05 Jan 2027 12:34:56 "
         "+0900</pubDate></item><item><title>b</title></item></channel></rss>",
         t, 0},
        // Dublin Core's date when there is no pubDate; the first of repeated dates.
        {"<rss version=\"2.0\" xmlns:dc=\"http://purl.org/dc/elements/1.1/\"><channel><item><title>a</title>"
         "<dc:date>2027-01-05T03:34:56Z</dc:date></item><item><title>b</title><pubDate>Tue, 05 Jan 2027 03:34:56 GMT"
         "</pubDate><pubDate>Wed, 06 Jan 2027 03:34:56 GMT</pubDate></item></channel></rss>",
         t, t},
        {"<rdf:RDF xmlns:rdf=\"http://www.w3.org/1999/02/22-rdf-syntax-ns#\" xmlns=\"http://purl.org/rss/1.0/\" "
         "xmlns:dc=\"http://purl.org/dc/elements/1.1/\"><channel><title>R</title></channel><item><title>a</title>"
         "<dc:date>2027-01-05T12:34:56+09:00</dc:date></item><item><title>b</title><dc:date>soon</dc:date></item>"
         "</rdf:RDF>",
         t, 0},
        // Atom: published before updated, whatever their order.
        {"<feed xmlns=\"http://www.w3.org/2005/Atom\"><entry><title>a</title><updated>2027-01-06T00:00:00Z</updated>"
         "<published>2027-01-05T03:34:56Z</published></entry><entry><title>b</title>"
         "<updated>2027-01-04T22:34:56-05:00</updated></entry></feed>",
         t, t},
        {"<feed xmlns=\"http://purl.org/atom/ns#\"><entry><title>a</title><issued>2027-01-05T03:34:56Z</issued>"
         "</entry><entry><title>b</title><modified>2027-01-05T03:34:56Z</modified></entry></feed>",
         t, t},
        {"{\"version\": \"https://jsonfeed.org/version/1.1\", \"items\": [{\"title\": \"a\", \"date_published\": "
         "\"2027-01-05T12:34:56+09:00\"}, {\"title\": \"b\", \"date_modified\": \"2027-01-05T03:34:56Z\"}]}",
         t, t},
        // Not well-formed: the recovering parser reads the dates too (the item cut short is dropped).
        {"<rss version=\"2.0\"><channel><item><title>a & b</title><pubDate>Tue, 05 Jan 2027 03:34:56 GMT</pubDate>"
         "</item><item><title>b</title><pubDate>Tue, 05 Jan 2027 03:34:56 GMT",
         t, 0},
    };
    for (std::size_t i = 0; i < sizeof cases / sizeof cases[0]; ++i) {
        Feed feed;
        std::string error;
        ASSERT_TRUE(ParseFeed(cases[i].body, "", "http://a.example/feed", feed, error)) << "case " << i << ": " << error;
        // Must stop the test on failure, since items[0] is read next.
        ASSERT_GE(feed.items.size(), 1u) << "case " << i;
        EXPECT_EQ(feed.items[0].published, cases[i].first) << "case " << i;
        // The feed that breaks off inside its second item yields only one, so items[1] may not
        // exist.
        if (feed.items.size() > 1) {
            EXPECT_EQ(feed.items[1].published, cases[i].second) << "case " << i;
        }
    }
}
