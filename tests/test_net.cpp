// The server client's lower layers: the receive buffer and its readers, the channel table, the connection and the response checks.
#include <gtest/gtest.h>
#include <windows.h>
#include <winsock.h>

#include <string>
#include <vector>

#include "core/app.h"
#include "core/text.h"
#include "net/channels.h"
#include "net/connection.h"
#include "net/receive.h"
#include "resource.h"
#include "settings/settings.h"
#include "support/modal_capture.h"
#include "support/news_client.h"
#include "support/test_helpers.h"
#include "support/test_server.h"


// Makes `bytes` the held bytes of the receive buffer.
static void HoldAt(const char *callerFile, int callerLine, const std::string &bytes)
{
    // While this object lives, gtest adds the caller's file and line to failure messages, so a
    // failure inside the helper can be traced to the test that used it.
    const testing::ScopedTrace trace(callerFile, callerLine, "Hold");
    // Appending adds to what is already held, so the old bytes must go first. The reset also puts
    // the read offset back to 0.
    ResetReceiveBuffer();
    // An empty string leaves the buffer without a block at all, which is the state the readers
    // meet when nothing was received.
    if (!bytes.empty()) {
        // A fatal assertion only returns from this helper. The Hold macro is what makes it stop
        // the calling test as well.
        ASSERT_EQ(AppendReceived(bytes.data(), static_cast<int>(bytes.size())), 0);
    }
}
// Failures name the calling line; a fatal one stops the caller too.
#define Hold(...) ASSERT_NO_FATAL_FAILURE(HoldAt(__FILE__, __LINE__, __VA_ARGS__))

// The held bytes as the buffer has them, without the terminating NUL.
static std::string HeldBytesAt(const char *callerFile, int callerLine)
{
    const testing::ScopedTrace trace(callerFile, callerLine, "HeldBytes");
    const ReceiveBuffer &held = CurrentReceiveBuffer();
    // No block counts as no bytes, so a caller can compare the result with an empty string after a
    // reset.
    if (held.block == NULL)
        return std::string();
    const char *base = static_cast<const char *>(GlobalLock(held.block));
    // Built from the stored length and not from strlen, so NUL bytes inside the data are kept and
    // compared too.
    std::string bytes(base, held.length);
    // Reads the byte just after the held length, so the block must be at least length + 1 bytes.
    // This has to happen before the unlock, as the pointer counts only while the block is locked.
    bool terminated = base[held.length] == '\0';
    GlobalUnlock(held.block);
    // The function returns a value, so only a non-fatal check can stand here: gtest's fatal ones
    // need a void function.
    EXPECT_TRUE(terminated);
    return bytes;
}
// Failures name the calling line.
#define HeldBytes() HeldBytesAt(__FILE__, __LINE__)

// Copies the text of a block up to its first NUL; the block stays with the caller, who still has
// to free it. A block of size 0 gives an empty string without being read.
static std::string BlockText(HGLOBAL block)
{
    const char *text = static_cast<const char *>(GlobalLock(block));
    std::string copy(text, GlobalSize(block) > 0 ? strlen(text) : 0);
    GlobalUnlock(block);
    return copy;
}

// The receive buffer is shared by the whole program, so the fixture empties it after each test.
// Without that, bytes and a read offset left by one test would be seen by the next.
class ReceiveTest : public testing::Test {
protected:
    void TearDown() override
    {
        ResetReceiveBuffer();
        FreeChannelTable(&table);
    }
    // Starts as NULL because TearDown passes it to FreeChannelTable even in tests that never parse
    // a list.
    HGLOBAL table = NULL;
};

// ---- the line reader ----

struct LineStep {
    // 1 when a line end was found, -1 when the rest has none. On -1 the rest is still copied out,
    // but the reader does not move past it.
    int result;
    const char *text;
    // The read offset counted from the start of the held bytes, not from the start of the line.
    DWORD offsetAfter;
};

struct LineCase {
    const char *name;
    // A std::string and not a char pointer, so that a case can hold a NUL in the middle of its
    // data.
    std::string data;
    // Counts the terminating NUL: with 5, the line "abcdefghij" arrives as "abcd". It must not
    // exceed the 1024 bytes of the test's own line array.
    int capacity;
    std::vector<LineStep> steps;
};

// ReadLine ends a line at a CR and steps over one byte after it, whatever that byte is. In
// "a\rb\r\n" the CR is at 1 and the "b" is skipped, so the offset becomes 3; the next call finds a
// CR at once and gives an empty line, offset 5. A CR as the last byte stops at the data's end:
// "x\r" gives 2, not 3. A line too long for the destination is cut, yet skipped whole:
// "abcdefghij\r\n" moves the offset to 12.
TEST_F(ReceiveTest, ReadLineWalksTheHeldBytes)
{
    const std::vector<LineCase> cases = {
        {"CR LF", "HTTP/1.0 200 OK\r\n", 1024, {{1, "HTTP/1.0 200 OK", 17}, {-1, "", 17}}},
        {"lines and an empty one", "a\r\nbc\r\n\r\nd", 1024,
         {{1, "a", 3}, {1, "bc", 7}, {1, "", 9}, {-1, "d", 9}}},
        {"LF alone is no line end", "one\ntwo\n", 1024, {{-1, "one\ntwo\n", 0}}},
        {"no line end at the end", "last", 1024, {{-1, "last", 0}}},
        {"a CR as the last byte", "x\r", 1024, {{1, "x", 2}, {-1, "", 2}}},
        {"the byte after a CR is taken as its LF", "a\rb\r\n", 1024, {{1, "a", 3}, {1, "", 5}, {-1, "", 5}}},
        {"NUL inside a line", std::string("a\0b\r\nnext\r\n", 11), 1024, {{1, "a", 5}, {1, "next", 11}, {-1, "", 11}}},
        {"a line longer than the buffer", "abcdefghij\r\nk\r\n", 5, {{1, "abcd", 12}, {1, "k", 15}}},
        {"a rest longer than the buffer", "abcdefgh", 4, {{-1, "abc", 0}}},
        {"Shift-JIS bytes stay as they are", "\x83\x6a\x83\x85\x81\x5b\x83\x58\r\n", 1024,
         {{1, "\x83\x6a\x83\x85\x81\x5b\x83\x58", 10}}},
    };
    for (size_t i = 0; i < cases.size(); ++i) {
        const LineCase &c = cases[i];
        Hold(c.data);
        for (size_t step = 0; step < c.steps.size(); ++step) {
            char line[1024];
            // Filling with a visible character shows a missing NUL: the string comparison would
            // then run on into the '#' bytes.
            memset(line, '#', sizeof line);
            int result = ReadLine(line, c.capacity);
            EXPECT_EQ(result, c.steps[step].result) << "case " << i << " (" << c.name << ") step " << step;
            EXPECT_STREQ(line, c.steps[step].text) << "case " << i << " (" << c.name << ") step " << step;
            EXPECT_EQ(CurrentReceiveBuffer().readOffset, c.steps[step].offsetAfter)
                << "case " << i << " (" << c.name << ") step " << step;
        }
        // Reading may only move the offset. The data must still be complete, because later readers
        // work on the same block.
        EXPECT_EQ(HeldBytes(), c.data) << "case " << i << ": the reader changed the held bytes";
    }
}

// Without a block each reader returns its own failure value and writes nothing. This differs from
// a held rest without a line end, which ReadLine does copy out while returning -1.
TEST_F(ReceiveTest, ReadLineWithoutABlockLeavesTheDestination)
{
    ResetReceiveBuffer();
    char line[16] = "untouched";
    EXPECT_EQ(ReadLine(line, sizeof line), -1);
    EXPECT_STREQ(line, "untouched");
    EXPECT_EQ(CompareRest("HTTP"), 1);
    EXPECT_EQ(SkipHeaders(), -1);
    // ReadWebAddress is given no size and can store up to WEB_ADDRESS_MAX bytes. The short array
    // is enough here only because nothing is written without a block.
    EXPECT_EQ(ReadWebAddress(line), 0);
    EXPECT_EQ(ParseChannelTable(&table), 0);
}

// A whole response walked as a request does: status line, headers, banner, rest.
TEST_F(ReceiveTest, ResponseIsWalkedFromStatusLineToTheRest)
{
    // The body has a line end in the middle, so the test would notice if the rest were cut after
    // its first line.
    const std::string body = "\x8d\xa1\x93\xfa\x82\xcd\x90\xb0\x82\xea\r\nsecond line";
    Hold("HTTP/1.0 200 OK\r\nContent-Type: text/plain\r\nX-Empty:\r\n\r\nRANVISTA 50\r\n" + body);
    char line[RECEIVE_LINE_MAX];
    ASSERT_EQ(ReadLine(line, sizeof line), 1);
    // The status line is already consumed, so this starts at the headers. "X-Empty:" has no value
    // but is not an empty line, and must not be taken for the end of the headers.
    ASSERT_EQ(SkipHeaders(), 0);
    // Comparing leaves the reader where it is, which is why two comparisons and then ReadLine can
    // all look at the same banner.
    EXPECT_EQ(CompareRest("RANVISTA 50"), 0);
    EXPECT_EQ(CompareRest("RANVISTA 51"), 1);
    ASSERT_EQ(ReadLine(line, sizeof line), 1);
    EXPECT_STREQ(line, "RANVISTA 50");

    DWORD offset = CurrentReceiveBuffer().readOffset;
    HGLOBAL rest = TakeRemainder();
    ASSERT_NE(rest, (HGLOBAL)NULL);
    EXPECT_EQ(BlockText(rest), body);
    // Exactly the body and its terminating NUL, with no spare bytes in the block.
    EXPECT_EQ(GlobalSize(rest), body.size() + 1);
    // TakeRemainder hands out a block of its own, which the caller must free.
    GlobalFree(rest);
    EXPECT_EQ(CurrentReceiveBuffer().readOffset, offset) << "taking the rest does not move the reader";

    // Nothing left after the banner gives an empty text, not a failure.
    Hold("RANVISTA 50\r\n");
    ASSERT_EQ(ReadLine(line, sizeof line), 1);
    rest = TakeRemainder();
    ASSERT_NE(rest, (HGLOBAL)NULL);
    EXPECT_EQ(BlockText(rest), "");
    GlobalFree(rest);
}

// The headers end only at a CR LF line end followed directly by another; two bare LFs do not
// count. The offset then stands on the first byte of the body: 17 bytes of status line, 6 of "A:
// b" with its line end and 2 of the empty line make 25.
TEST_F(ReceiveTest, SkipHeadersNeedsTheEmptyLine)
{
    const struct {
        const char *data;
        int result;
        DWORD bodyOffset;
    } cases[] = {
        {"HTTP/1.0 200 OK\r\nA: b\r\n", -1, 0},
        {"HTTP/1.0 200 OK\r\nA: b\n\n", -1, 0},
        {"HTTP/1.0 200 OK\r\nA: b\r\n\r\n", 0, 25},
        {"A: b\r\n\r\nbody", 0, 8},
    };
    for (size_t i = 0; i < sizeof cases / sizeof cases[0]; ++i) {
        Hold(cases[i].data);
        EXPECT_EQ(SkipHeaders(), cases[i].result) << "case " << i;
        // The offset is checked on success only; the 0 in the failing rows is just a filler.
        if (cases[i].result == 0) {
            EXPECT_EQ(CurrentReceiveBuffer().readOffset, cases[i].bodyOffset) << "case " << i;
        }
    }
}

// The rest has to begin with the whole code, case included; bytes after it do not matter. A rest
// shorter than the code is a mismatch, so "LE" against "LERR" gives 1, and "ROK" fails against
// "ROK " for want of the blank.
TEST_F(ReceiveTest, CompareRestLooksAtTheStartOfTheUnreadRest)
{
    const struct {
        const char *rest;
        const char *code;
        int result;
    } cases[] = {
        {"LE", "LERR", 1},
        {"LERR", "LERR", 0},
        {"LERR and more\r\n", "LERR", 0},
        {"lerr", "LERR", 1},
        {"ROK 12", "ROK ", 0},
        {"ROK", "ROK ", 1},
    };
    for (size_t i = 0; i < sizeof cases / sizeof cases[0]; ++i) {
        // The extra first line moves the read offset to 9, so a comparison made from the start of
        // the block instead of the unread rest would fail.
        Hold(std::string("skipped\r\n") + cases[i].rest);
        char line[32];
        ASSERT_EQ(ReadLine(line, sizeof line), 1);
        EXPECT_EQ(CompareRest(cases[i].code), cases[i].result) << "case " << i;
    }
}

// An empty first line stands for the built-in home page address. Without a line end the result is
// 0 and the stored address stays as it was, and in each case the read offset remains at 0.
TEST_F(ReceiveTest, ReadWebAddressTakesTheFirstLine)
{
    // 23 + 1500 = 1523 characters. The cut is tested only as long as WEB_ADDRESS_MAX is no larger
    // than that.
    const std::string longAddress = "http://example.invalid/" + std::string(1500, 'a');
    const struct {
        std::string data;
        int result;
        std::string stored;
    } cases[] = {
        {"\r\n", 1, HOME_PAGE_ADDRESS},
        {"http://news.example/ch1/\r\nignored\r\n", 1, "http://news.example/ch1/"},
        {"http://news.example/ch1/", 0, "previous"},
        {longAddress + "\r\n", 1, longAddress.substr(0, WEB_ADDRESS_MAX - 1)},
    };
    for (size_t i = 0; i < sizeof cases / sizeof cases[0]; ++i) {
        Hold(cases[i].data);
        char address[WEB_ADDRESS_MAX] = "previous";
        EXPECT_EQ(ReadWebAddress(address), cases[i].result) << "case " << i;
        EXPECT_EQ(std::string(address), cases[i].stored) << "case " << i;
        EXPECT_EQ(CurrentReceiveBuffer().readOffset, 0u) << "case " << i;
    }
    EXPECT_EQ(strncmp(HOME_PAGE_ADDRESS, "http://", 7), 0);
}

// ---- the receive buffer's growth ----

TEST_F(ReceiveTest, AppendReceivedKeepsEveryChunkInOrder)
{
    ResetReceiveBuffer();
    std::string expected;
    for (int chunk = 0; chunk < 3000; ++chunk) {
        std::string bytes(1 + chunk % 1024, static_cast<char>('A' + chunk % 26));
        bytes[0] = '\0';  // received bytes are held as they are, NULs too
        ASSERT_EQ(AppendReceived(bytes.data(), static_cast<int>(bytes.size())), 0) << "chunk " << chunk;
        expected += bytes;
    }
    EXPECT_EQ(CurrentReceiveBuffer().length, expected.size());
    EXPECT_EQ(HeldBytes(), expected);

    // The reset must clear the length and the offset along with the block; a leftover offset would
    // make the next response be read from its middle.
    ResetReceiveBuffer();
    EXPECT_EQ(CurrentReceiveBuffer().block, (HGLOBAL)NULL);
    EXPECT_EQ(CurrentReceiveBuffer().length, 0u);
    EXPECT_EQ(CurrentReceiveBuffer().readOffset, 0u);
}

TEST_F(ReceiveTest, AppendReceivedRefusesAResponsePastTheCapAndEmptiesTheBuffer)
{
    ResetReceiveBuffer();
    const std::string megabyte(1024 * 1024, 'x');
    // Fills the buffer in whole megabytes, so RECEIVE_RESPONSE_MAX has to be a multiple of 1024 *
    // 1024 for the length check below to hold.
    for (int i = 0; i < RECEIVE_RESPONSE_MAX / (1024 * 1024); ++i)
        ASSERT_EQ(AppendReceived(megabyte.data(), static_cast<int>(megabyte.size())), 0) << "megabyte " << i;
    EXPECT_EQ(CurrentReceiveBuffer().length, static_cast<DWORD>(RECEIVE_RESPONSE_MAX));

    // A response of exactly the cap is still accepted; one byte more is refused with -3. The
    // refusal also drops what was held, so no cut-off response can be read as a complete one.
    EXPECT_EQ(AppendReceived("y", 1), -3);
    EXPECT_EQ(CurrentReceiveBuffer().block, (HGLOBAL)NULL);
    EXPECT_EQ(CurrentReceiveBuffer().length, 0u);
    char line[8] = "same";
    EXPECT_EQ(ReadLine(line, sizeof line), -1);
    EXPECT_STREQ(line, "same");

    // The next response starts afresh.
    EXPECT_EQ(AppendReceived("ok\r\n", 4), 0);
    EXPECT_EQ(HeldBytes(), "ok\r\n");
}

// ---- the channel list ----

struct ChannelCase {
    const char *name;
    std::string list;
    // 1 when a new table was built, 0 when the list was refused. After a refusal the names to
    // expect are those of the table that was there before.
    int result;
    std::vector<std::string> names;  // the table afterwards
};

// A list is a count line followed by one name per line. The table is replaced only if the count is
// from 1 to the index limit and that many names follow, each ended by a CR. Further lines are
// ignored, and text after the number is accepted: " \t+1 channels" counts as 1.
TEST_F(ReceiveTest, ParseChannelTableBuildsOrKeepsTheTable)
{
    const std::vector<std::string> old = {"old"};
    const std::vector<ChannelCase> cases = {
        {"two names", "2\r\nNews\r\nSports\r\n", 1, {"News", "Sports"}},
        {"one name short", "3\r\na\r\nb\r\n", 0, old},
        {"count 0", "0\r\n", 0, old},
        {"negative count", "-1\r\nx\r\n", 0, old},
        {"count past the 16-bit index", "32768\r\nx\r\n", 0, old},
        {"count that overflows", "99999999999999999999999\r\nx\r\n", 0, old},
        {"no line end after the count", "2", 0, old},
        {"unreadable count", "abc\r\nx\r\n", 0, old},
        {"blanks, sign and trailing bytes around the count", " \t+1 channels\r\nOne\r\n", 1, {"One"}},
        {"an empty name", "2\r\n\r\nB\r\n", 1, {"", "B"}},
        {"last name ends in a bare CR", "1\r\nZ\r", 1, {"Z"}},
        {"a name line without its CR", "2\r\nA\r\nB", 0, old},
        {"Shift-JIS names with & stay as sent", "1\r\n\x83\x6a\x83\x85\x81\x5b\x83\x58 & \x93\x56\x8b\x43\r\n", 1,
         {"\x83\x6a\x83\x85\x81\x5b\x83\x58 & \x93\x56\x8b\x43"}},
        {"more lines than the count", "1\r\nfirst\r\nsecond\r\n", 1, {"first"}},
    };
    for (size_t i = 0; i < cases.size(); ++i) {
        const ChannelCase &c = cases[i];
        // Each case starts from a newly built table with the single name "old", so the result of
        // one case cannot pass for that of the next.
        FreeChannelTable(&table);
        Hold("1\r\nold\r\n");
        ASSERT_EQ(ParseChannelTable(&table), 1);
        // Kept to show that a refused list leaves the very same block in place, not merely a table
        // with equal names.
        HGLOBAL before = table;

        Hold(c.list);
        EXPECT_EQ(ParseChannelTable(&table), c.result) << "case " << i << " (" << c.name << ")";
        if (c.result == 0) {
            EXPECT_EQ(table, before) << "case " << i << " (" << c.name << ")";
        }
        // Fatal on purpose: the loop below asks for names by index and makes sense only if the
        // count is right.
        ASSERT_EQ(ChannelCount(table), static_cast<int>(c.names.size())) << "case " << i << " (" << c.name << ")";
        for (size_t n = 0; n < c.names.size(); ++n)
            EXPECT_EQ(std::string(ChannelName(table, static_cast<int>(n))), c.names[n])
                << "case " << i << " (" << c.name << ") name " << n;
        // Valid indexes run from 0 to count - 1, so the count itself is the first one that must
        // give NULL.
        EXPECT_EQ(ChannelName(table, static_cast<int>(c.names.size())), (const char *)NULL) << "case " << i;
    }
}

// The largest count must be accepted whole. With CHANNEL_COUNT_MAX names the last index is
// CHANNEL_COUNT_MAX - 1, and its name shows that the table was filled to the end.
TEST_F(ReceiveTest, ChannelTableHoldsUpToTheIndexLimit)
{
    std::string list = std::to_string(CHANNEL_COUNT_MAX) + "\r\n";
    for (int i = 0; i < CHANNEL_COUNT_MAX; ++i)
        list += "ch" + std::to_string(i) + "\r\n";
    Hold(list);
    ASSERT_EQ(ParseChannelTable(&table), 1);
    ASSERT_EQ(ChannelCount(table), CHANNEL_COUNT_MAX);
    EXPECT_STREQ(ChannelName(table, 0), "ch0");
    EXPECT_STREQ(ChannelName(table, CHANNEL_COUNT_MAX - 1), ("ch" + std::to_string(CHANNEL_COUNT_MAX - 1)).c_str());
    // Takes the address of the handle so that it can set it to NULL, which is what lets the second
    // call below find nothing to free.
    FreeChannelTable(&table);
    EXPECT_EQ(table, (HGLOBAL)NULL);
    FreeChannelTable(&table);  // releasing no table is harmless
}

// ---- byte helpers ----

TEST(ByteHelpers, CompareBytesGivesTheSignedDifferenceOfTheFirstUnequalPair)
{
    const struct {
        const char *a;
        const char *b;
        int count;
        int sign;  // -1, 0, 1
    } cases[] = {
        {"abc", "abc", 3, 0},
        {"abc", "abd", 3, -1},
        {"abd", "abc", 3, 1},
        {"abc", "abd", 2, 0},
        {"\x80", "A", 1, -1},   // bytes are signed: 0x80 is below 'A'
        {"A", "\xFF", 1, 1},
        {"ab", "abc", 5, -1},   // the NUL differs and ends the comparison
        {"x", "y", 0, 0},
        {"x", "y", -3, 0},
    };
    for (size_t i = 0; i < sizeof cases / sizeof cases[0]; ++i) {
        int result = CompareBytes(cases[i].a, cases[i].b, cases[i].count);
        // Reduces the result to -1, 0 or 1, since the table fixes only the direction: -255 becomes
        // (0) - (1) = -1.
        int sign = (result > 0) - (result < 0);
        EXPECT_EQ(sign, cases[i].sign) << "case " << i << " gave " << result;
    }
    // The exact value matters here. The bytes must be widened to int before subtracting: -128 -
    // 127 is -255, while a difference kept in 8 bits would wrap to 1 and turn the order round.
    EXPECT_EQ(CompareBytes("\x80", "\x7F", 1), -128 - 127);
}

TEST(ByteHelpers, FillAndCopyStopAtTheCount)
{
    char bytes[8] = "abcdefg";
    FillZeroBytes(bytes + 1, 3);
    // The length is given because the text has NULs inside; without it the expected string would
    // end after the "a".
    EXPECT_EQ(std::string(bytes, 7), std::string("a\0\0\0efg", 7));
    FillZeroBytes(bytes, 0);
    FillZeroBytes(bytes, -1);
    EXPECT_EQ(bytes[0], 'a');
    // The source comes first and the destination second, the reverse of memcpy. Two of the three
    // bytes are copied, so "e" and "f" are replaced and "g" stays.
    CopyBytes("XYZ", bytes + 4, 2);
    EXPECT_EQ(std::string(bytes, 7), std::string("a\0\0\0XYg", 7));
    CopyBytes("Q", bytes, 0);
    EXPECT_EQ(bytes[0], 'a');

    char *copy = DuplicateString("\x83\x6a\x83\x85\x81\x5b\x83\x58");
    ASSERT_NE(copy, (char *)NULL);
    EXPECT_STREQ(copy, "\x83\x6a\x83\x85\x81\x5b\x83\x58");
    // Four double-byte characters are 8 bytes, and the NUL makes 9. The allocator may round up,
    // hence "at least".
    EXPECT_GE(LocalSize(copy), 9u);
    LocalFree(copy);
}

// ---- connecting ----

// Exchange of the fixture below: failures name the calling line.
#define Exchange(...) ExchangeAt(__FILE__, __LINE__, __VA_ARGS__)

class ConnectTest : public testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_EQ(WSAStartup(0x0101, &sockets), 0);
        ResetNewsClient(8765);
    }
    void TearDown() override { WSACleanup(); }

    // Sends a request on `s`, reads the answer until the peer closes, closes `s`.
    static std::string ExchangeAt(const char *callerFile, int callerLine, SOCKET s, const std::string &request)
    {
        const testing::ScopedTrace trace(callerFile, callerLine, "Exchange");
        // send may take fewer bytes than it is given, and then the server would wait for the rest
        // of the request, so the count is checked.
        EXPECT_EQ(send(s, request.data(), static_cast<int>(request.size()), 0), static_cast<int>(request.size()));
        std::string answer;
        char chunk[512];
        int n;
        // Ends at 0, when the peer has closed, and also on an error. After a reset the answer is
        // therefore whatever arrived before it.
        while ((n = recv(s, chunk, sizeof chunk, 0)) > 0)
            answer.append(chunk, n);
        // The socket is finished here; the caller must not use or close it again.
        closesocket(s);
        return answer;
    }

    WSADATA sockets;
    ModalCapture capture;
};

TEST_F(ConnectTest, ConnectsDirectlyToADottedAddressAndToAHostName)
{
    for (const char *host : {"127.0.0.1", "localhost"}) {
        TestServer news;
        ASSERT_TRUE(news.Listening());
        news.Add(ServerAction::Answer("answer"));
        lstrcpynA(settings.serverHost, host, sizeof settings.serverHost);
        settings.serverPort = news.Port();
        // Makes ConnectToServer work out the address from the settings. With the flag set it would
        // reuse the cached address, which in the second round still has the first server's port.
        server.registered = 0;

        SOCKET s = ConnectToServer(NULL);
        ASSERT_NE(s, INVALID_SOCKET) << host;
        EXPECT_EQ(Exchange(s, "GET /ranvcgi.exe?register HTTP/1.0\r\n\r\n"), "answer") << host;
        ASSERT_EQ(news.Requests().size(), 1u) << host;
        EXPECT_EQ(news.Requests()[0], "GET /ranvcgi.exe?register HTTP/1.0\r\n\r\n") << host;
        EXPECT_EQ(server.serverAddress.sin_family, AF_INET) << host;
        // The cached address is in network byte order, so the port is converted before comparing.
        // inet_addr already gives that order, and the address below can be compared as it is.
        EXPECT_EQ(ntohs(server.serverAddress.sin_port), news.Port()) << host;
        EXPECT_EQ(server.serverAddress.sin_addr.s_addr, inet_addr("127.0.0.1")) << host;
    }
    EXPECT_TRUE(capture.boxes.empty());
}

TEST_F(ConnectTest, GoesToTheProxyWhenOneIsSet)
{
    TestServer news, proxy;
    ASSERT_TRUE(news.Listening());
    ASSERT_TRUE(proxy.Listening());
    proxy.Add(ServerAction::Answer("from the proxy"));
    // The news server is on loopback too, so a connection that wrongly went there shows.
    lstrcpynA(settings.serverHost, "127.0.0.1", sizeof settings.serverHost);
    settings.serverPort = news.Port();
    lstrcpynA(settings.proxyHost, "localhost", sizeof settings.proxyHost);
    settings.proxyPort = proxy.Port();

    SOCKET s = ConnectToServer(NULL);
    ASSERT_NE(s, INVALID_SOCKET);
    EXPECT_EQ(Exchange(s, "GET http://127.0.0.1/ HTTP/1.0\r\n\r\n"), "from the proxy");
    EXPECT_EQ(proxy.Accepted(), 1);
    EXPECT_EQ(news.Accepted(), 0);
    // What gets cached is the address really connected to, here the proxy's and not the news
    // server's.
    EXPECT_EQ(ntohs(server.serverAddress.sin_port), proxy.Port());
    EXPECT_TRUE(capture.boxes.empty());
}

// A dotted address is used as it stands: 127.0.0.2 has no entry in the name
// service, and connecting to it needs none.
TEST_F(ConnectTest, UsesADottedAddressWithoutAReverseEntry)
{
    TestServer news("127.0.0.2");
    ASSERT_TRUE(news.Listening());
    news.Add(ServerAction::Answer("ok"));
    lstrcpynA(settings.serverHost, "127.0.0.2", sizeof settings.serverHost);
    settings.serverPort = news.Port();

    SOCKET s = ConnectToServer(NULL);
    ASSERT_NE(s, INVALID_SOCKET);
    EXPECT_EQ(Exchange(s, "GET / HTTP/1.0\r\n\r\n"), "ok");
    EXPECT_TRUE(capture.boxes.empty()) << (capture.boxes.empty() ? "" : capture.boxes[0].text);
}

TEST_F(ConnectTest, WhileRegisteredReusesTheCachedAddress)
{
    TestServer news;
    ASSERT_TRUE(news.Listening());
    news.Add(ServerAction::Answer("first"));
    news.Add(ServerAction::Answer("second"));
    lstrcpynA(settings.serverHost, "127.0.0.1", sizeof settings.serverHost);
    settings.serverPort = news.Port();
    SOCKET s = ConnectToServer(NULL);
    ASSERT_NE(s, INVALID_SOCKET);
    Exchange(s, "GET / HTTP/1.0\r\n\r\n");

    // From here on the address stored by the first connection is used and the settings are not
    // consulted.
    server.registered = 1;
    // Both the server port and the proxy now lead nowhere useful. Only the cached address can
    // still reach the test server and fetch "second".
    settings.serverPort = ClosedPort();
    lstrcpynA(settings.proxyHost, "127.0.0.1", sizeof settings.proxyHost);
    s = ConnectToServer(NULL);
    ASSERT_NE(s, INVALID_SOCKET);
    EXPECT_EQ(Exchange(s, "GET / HTTP/1.0\r\n\r\n"), "second");
    EXPECT_EQ(server.registered, 1);
    EXPECT_TRUE(capture.boxes.empty());
}

TEST_F(ConnectTest, RefusedConnectionShowsTheConnectBoxAndEndsTheRegistration)
{
    unsigned short closed = ClosedPort();
    // Registered with a cached address whose port refuses: the failure clears the flag.
    server.registered = 1;
    // Fills the cache by hand, in network byte order as ConnectToServer itself leaves it, so that
    // no earlier successful connection is needed.
    server.serverAddress.sin_family = AF_INET;
    server.serverAddress.sin_port = htons(closed);
    server.serverAddress.sin_addr.s_addr = inet_addr("127.0.0.1");

    EXPECT_EQ(ConnectToServer(NULL), INVALID_SOCKET);
    EXPECT_EQ(server.registered, 0);
    ASSERT_EQ(capture.boxes.size(), 1u);
    EXPECT_EQ(capture.boxes[0].text, ErrorText(IDS_ERR_CONNECT, WSAECONNREFUSED));
    EXPECT_EQ(capture.boxes[0].caption, LoadString932(IDS_APPNAME));
    EXPECT_EQ(capture.boxes[0].icon, static_cast<UINT>(MB_ICONINFORMATION));

    // Resolving anew reaches the same refusal.
    lstrcpynA(settings.serverHost, "127.0.0.1", sizeof settings.serverHost);
    settings.serverPort = closed;
    // The first failure cleared the flag, so this call goes by the settings instead of the cache.
    // It adds a second box to the one already captured.
    EXPECT_EQ(ConnectToServer(NULL), INVALID_SOCKET);
    ASSERT_EQ(capture.boxes.size(), 2u);
    EXPECT_EQ(capture.boxes[1].text, ErrorText(IDS_ERR_CONNECT, WSAECONNREFUSED));
}

TEST_F(ConnectTest, UnknownHostNameShowsTheNameBox)
{
    // A label longer than 63 bytes is no valid name, so no name server is asked.
    const std::string name = std::string(64, 'n') + ".invalid";
    // The first round puts the bad name in the server host, the second in the proxy host.
    for (int viaProxy = 0; viaProxy < 2; ++viaProxy) {
        capture.boxes.clear();
        server.registered = 0;
        // The target is chosen at run time, so the limit is the shared constant and not a sizeof.
        // Both host arrays must be at least that large.
        lstrcpynA(viaProxy ? settings.proxyHost : settings.serverHost, name.c_str(), SETTINGS_HOST_MAX);
        // A valid server address in the proxy round leaves the proxy's name as the only possible
        // cause of the failure.
        if (viaProxy)
            lstrcpynA(settings.serverHost, "127.0.0.1", sizeof settings.serverHost);
        EXPECT_EQ(ConnectToServer(NULL), INVALID_SOCKET) << viaProxy;
        EXPECT_EQ(server.registered, 0) << viaProxy;
        ASSERT_EQ(capture.boxes.size(), 1u) << viaProxy;
        const std::string message = LoadString932(IDS_ERR_HOSTNAME);
        EXPECT_EQ(capture.boxes[0].text.compare(0, message.size(), message), 0) << viaProxy << ": " << capture.boxes[0].text;
        // The message alone or with the platform's error number.
        const std::string detail = capture.boxes[0].text.substr(message.size());
        EXPECT_TRUE(detail.empty() || detail.compare(0, 3, "\n\n(") == 0) << viaProxy << ": " << detail;
    }
}

// ---- the test server's own behaviours, which the request tests rely on ----

TEST_F(ConnectTest, TestServerFollowsItsScript)
{
    TestServer news;
    ASSERT_TRUE(news.Listening());
    // The actions are used up in the order they were added, one for each connection, so the four
    // requests below must be made one after the other.
    news.Add(ServerAction::Close());
    news.Add(ServerAction::Reset("complete answer"));
    news.Add(ServerAction::Garbage());
    news.Add(ServerAction::Stall(200, "slow"));
    lstrcpynA(settings.serverHost, "127.0.0.1", sizeof settings.serverHost);
    settings.serverPort = news.Port();

    const char *requests[] = {"GET /a HTTP/1.0\r\n\r\n", "GET /b HTTP/1.0\r\n\r\n",
                              "GET /c HTTP/1.0\r\n\r\n", "GET /d HTTP/1.0\r\n\r\n"};
    std::vector<std::string> answers;
    for (const char *request : requests) {
        SOCKET s = ConnectToServer(NULL);
        ASSERT_NE(s, INVALID_SOCKET);
        answers.push_back(Exchange(s, request));
    }
    EXPECT_EQ(answers[0], "");
    EXPECT_EQ(answers[1], "complete answer");
    // The garbage must not be empty and must not begin with "HTTP/"; otherwise it would not test
    // how a broken status line is refused.
    EXPECT_FALSE(answers[2].empty());
    EXPECT_NE(answers[2].compare(0, 5, "HTTP/"), 0);
    EXPECT_EQ(answers[3], "slow");
    std::vector<std::string> recorded = news.Requests();
    ASSERT_EQ(recorded.size(), 4u);
    for (size_t i = 0; i < recorded.size(); ++i)
        EXPECT_EQ(recorded[i], requests[i]) << "request " << i;
}

// A server that accepts and then says nothing: the wait for its answer ends at
// the deadline, which the requests report as WSAETIMEDOUT.
TEST_F(ConnectTest, WaitingForASilentServerEndsAtTheDeadline)
{
    TestServer news;
    ASSERT_TRUE(news.Listening());
    // The stall has to outlast the wait of 300 below, or the server would end the connection and
    // the socket would become readable.
    news.Add(ServerAction::Stall(3000, ""));
    lstrcpynA(settings.serverHost, "127.0.0.1", sizeof settings.serverHost);
    settings.serverPort = news.Port();

    SOCKET s = ConnectToServer(NULL);
    ASSERT_NE(s, INVALID_SOCKET);
    const char request[] = "GET /silent HTTP/1.0\r\n\r\n";
    ASSERT_EQ(WaitForSocket(s, true, GetTickCount() + 1000), 1);
    // The array's size includes the terminating NUL, which is not part of the request.
    ASSERT_EQ(send(s, request, sizeof request - 1, 0), (int)(sizeof request - 1));
    EXPECT_EQ(WaitForSocket(s, false, GetTickCount() + 300), 0) << "the silent server was taken as ready";
    // A deadline already passed is not waited for at all.
    EXPECT_EQ(WaitForSocket(s, false, GetTickCount() - 1), 0);
    closesocket(s);
}

// ---- the status line and the banner ----

struct StatusCase {
    const char *line;
    // Also the value expected in server.registered afterwards, as the flag is set to 1 before each
    // check and survives only an accepted line.
    int result;
    UINT message;      // 0: no box
    // Tells how far the line could be read: 0 no "HTTP/", 1 a malformed version, 2 no status
    // number, 3 nothing after the number, 4 a blank but no phrase. Unused in rows that have a
    // phrase.
    long detail;
    const char *phrase;  // the reason phrase of a 6023 box
};

TEST(ResponseChecks, CheckStatusLineAcceptsOnlyA2xxStatus)
{
    const StatusCase cases[] = {
        {"HTTP/1.0 200 OK", 1, 0, 0, NULL},
        {"HTTP/1.1 204", 1, 0, 0, NULL},
        {"HTTP/1.0    299 whatever", 1, 0, 0, NULL},
        {"HTTP/1.0200", 1, 0, 0, NULL},
        {"HTTP/1.0 404 Not Found", 0, IDS_ERR_SERVERMESSAGE, 0, "Not Found"},
        {"HTTP/1.0 407  Proxy Authentication Required", 0, IDS_ERR_SERVERMESSAGE, 0, "Proxy Authentication Required"},
        {"HTTP/1.0 302 Found", 0, IDS_ERR_SERVERMESSAGE, 0, "Found"},
        {"HTTP/1.0", 0, IDS_ERR_BADHEADER, 2, NULL},
        {"HTTP/1.0   ", 0, IDS_ERR_BADHEADER, 2, NULL},
        {"HTTP/1.0 503", 0, IDS_ERR_BADHEADER, 3, NULL},
        {"HTTP/1.0 503 ", 0, IDS_ERR_BADHEADER, 4, NULL},
        {"HTTP/10.0 200 OK", 0, IDS_ERR_BADHEADER, 1, NULL},
        {"HTTP/1.", 0, IDS_ERR_BADHEADER, 1, NULL},
        {"HTTP/", 0, IDS_ERR_BADHEADER, 1, NULL},
        {"HTTP/x.0 200 OK", 0, IDS_ERR_BADHEADER, 1, NULL},
        {"http/1.0 200 OK", 0, IDS_ERR_BADHEADER, 0, NULL},
        {"HTTP", 0, IDS_ERR_BADHEADER, 0, NULL},
        {"", 0, IDS_ERR_BADHEADER, 0, NULL},
    };
    for (size_t i = 0; i < sizeof cases / sizeof cases[0]; ++i) {
        const StatusCase &c = cases[i];
        // Created anew for each case, so that boxes from an earlier case are not counted.
        ModalCapture capture;
        server.registered = 1;
        EXPECT_EQ(CheckStatusLine(app.mainWindow, c.line), c.result) << "case " << i << " \"" << c.line << "\"";
        EXPECT_EQ(server.registered, c.result) << "case " << i << ": every failure ends the registration";
        if (c.message == 0) {
            EXPECT_TRUE(capture.boxes.empty()) << "case " << i;
            continue;
        }
        ASSERT_EQ(capture.boxes.size(), 1u) << "case " << i;
        // A box with a phrase is the message text, an empty line and the server's own words; the
        // others carry the detail number through ErrorText.
        std::string expected = c.phrase != NULL ? LoadString932(IDS_ERR_SERVERMESSAGE) + "\n\n" + c.phrase
                                                : ErrorText(c.message, c.detail);
        EXPECT_EQ(capture.boxes[0].text, expected) << "case " << i;
        EXPECT_EQ(capture.boxes[0].caption, LoadString932(IDS_APPNAME)) << "case " << i;
        EXPECT_EQ(capture.boxes[0].icon, static_cast<UINT>(MB_ICONINFORMATION)) << "case " << i;
    }
}

TEST(ResponseChecks, ALongReasonPhraseIsCutBeforeACharacter)
{
    // Double-byte characters, so a cut at byte 511 would fall inside one.
    std::string phrase;
    // 800 bytes, well past the 511 that the box text may have.
    for (int i = 0; i < 400; ++i)
        phrase += "\x82\xa0";
    ModalCapture capture;
    EXPECT_EQ(CheckStatusLine(app.mainWindow, ("HTTP/1.0 500 " + phrase).c_str()), 0);
    ASSERT_EQ(capture.boxes.size(), 1u);
    const std::string full = LoadString932(IDS_ERR_SERVERMESSAGE) + "\n\n" + phrase;
    const std::string &shown = capture.boxes[0].text;
    // Which length comes out depends on the text before the phrase. With 20 bytes in front, 245
    // characters fit and make 510; with 21 in front, the same 245 make 511.
    EXPECT_LE(shown.size(), 511u);
    EXPECT_GE(shown.size(), 510u);
    EXPECT_EQ(full.compare(0, shown.size(), shown), 0);
    // The difference of the two sizes is the length of the text before the phrase. What is left of
    // the shown text must be an even number of bytes, as each character takes two.
    EXPECT_EQ((shown.size() - (full.size() - phrase.size())) % 2, 0u) << "cut inside a character";
}

// The result is 0 for the right banner, 1 for the right word with another version and -1 for
// anything else. Whatever follows the word counts as the version and must match exactly, so
// "RANVISTA5" and a trailing blank are both version errors. A banner without a line end has its
// own message, even if its text is right.
TEST(ResponseChecks, CheckBannerWantsTheProductWordAndVersion)
{
    const struct {
        std::string body;
        int result;
        UINT message;  // 0: no box
    } cases[] = {
        {"RANVISTA 50\r\nROK 12\r\n", 0, 0},
        {"RANVISTA 50\r\n", 0, 0},
        {"RANVISTA 51\r\nROK 12\r\n", 1, IDS_ERR_VERSION},
        {"RANVISTA 50 \r\n", 1, IDS_ERR_VERSION},
        {"RANVISTA\r\n", 1, IDS_ERR_VERSION},
        {"RANVISTA5\r\n", 1, IDS_ERR_VERSION},
        {"ranvista 50\r\n", -1, IDS_ERR_VERSIONCHECK},
        {"<html>\r\n", -1, IDS_ERR_VERSIONCHECK},
        {"\r\nRANVISTA 50\r\n", -1, IDS_ERR_VERSIONCHECK},
        {"RANVISTA 50", -1, IDS_ERR_VERSIONEOF},
        {"", -1, IDS_ERR_VERSIONEOF},
    };
    for (size_t i = 0; i < sizeof cases / sizeof cases[0]; ++i) {
        ModalCapture capture;
        Hold("HTTP/1.0 200 OK\r\n\r\n" + cases[i].body);
        char line[RECEIVE_LINE_MAX];
        ASSERT_EQ(ReadLine(line, sizeof line), 1);
        // There are no headers here, so the reader already stands on the empty line. It must stop
        // right behind that one: skipping further would swallow the empty line that begins one of
        // the bodies and let its banner pass.
        ASSERT_EQ(SkipHeaders(), 0);
        server.registered = 1;
        EXPECT_EQ(CheckBanner(NULL), cases[i].result) << "case " << i;
        EXPECT_EQ(server.registered, cases[i].result == 0 ? 1 : 0) << "case " << i;
        if (cases[i].message == 0) {
            EXPECT_TRUE(capture.boxes.empty()) << "case " << i;
            continue;
        }
        // Collects the captured boxes first, so that a wrong number of them is reported together
        // with their texts.
        std::string shown;
        for (const CapturedBox &box : capture.boxes)
            shown += "[" + box.caption + "|" + box.text + "]";
        ASSERT_EQ(capture.boxes.size(), 1u) << "case " << i << ": " << shown;
        EXPECT_EQ(capture.boxes[0].text, ErrorText(cases[i].message, 0)) << "case " << i;
    }
    // After the banner the reader stands on the answer.
    Hold("RANVISTA 50\r\nROK 12\r\n");
    EXPECT_EQ(CheckBanner(NULL), 0);
    EXPECT_EQ(CompareRest("ROK "), 0);
    // These tests do not use the ReceiveTest fixture, so the shared buffer has to be emptied by
    // hand.
    ResetReceiveBuffer();
}
