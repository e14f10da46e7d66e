// The server requests on the wire and their answers, and the registration, channel menus, polling and launch files on the real main window.
#include <gtest/gtest.h>
#include <windows.h>
#include <winsock.h>

#include <functional>
#include <string>
#include <vector>

#include "app/launch.h"
#include "app/mainwnd.h"
#include "app/scrolltimer.h"
#include "app/session.h"
#include "browser/dde.h"
#include "core/app.h"
#include "display/display.h"
#include "display/ticker.h"
#include "net/channels.h"
#include "net/connection.h"
#include "net/receive.h"
#include "net/requests.h"
#include "resource.h"
#include "settings/settings.h"
#include "statusbar/statusbar.h"
#include "support/modal_capture.h"
#include "support/news_client.h"
#include "support/test_helpers.h"
#include "support/test_server.h"



// A whole answer: status line, a header, the empty line, the banner and `rest`.
static std::string Answer(const std::string &rest)
{
    // The banner must come first in the body, since an answer without it fails the version check.
    // Answer("UPDT\r\n") therefore carries the body "RANVISTA 50\r\nUPDT\r\n", and Answer("")
    // carries the banner line alone.
    return TestServer::HttpAnswer("RANVISTA 50\r\n" + rest);
}

// Builds the request line as a direct connection sends it, without scheme or host:
// Line("isupdate+77") gives "GET /ranvcgi.exe?isupdate+77 HTTP/1.0\r\n\r\n". Through a proxy the
// line names the news server too, so those tests spell their lines out in full.
static std::string Line(const char *query)
{
    return std::string("GET /ranvcgi.exe?") + query + " HTTP/1.0\r\n\r\n";
}

// A menu as one line: each item its id, "~" when grayed, "*" when checked,
// and for the channel items ":" and the text; a separator is "-".
static std::string DescribeMenu(HMENU menu)
{
    // A registered client with channels A and B, the second one selected, reads "1010~ 1011 -
    // 1012:A 1013*:B". A grayed and checked item would get "~" before "*", so expected strings
    // have to keep that order.
    std::string out;
    const int count = GetMenuItemCount(menu);
    for (int i = 0; i < count; ++i) {
        if (!out.empty())
            out += " ";
        // Both the structure and the buffer start fresh for each item. GetMenuItemInfoA writes the
        // length of the returned text back into cch, so a structure carried over to the next item
        // would offer a buffer as short as the last text and cut longer names.
        MENUITEMINFOA info = {};
        char text[256] = "";
        info.cbSize = sizeof info;
        info.fMask = MIIM_ID | MIIM_STATE | MIIM_FTYPE | MIIM_STRING;
        info.dwTypeData = text;
        info.cch = sizeof text;
        GetMenuItemInfoA(menu, i, TRUE, &info);
        // Separators leave the loop body early, because their id and text say nothing useful; the
        // single "-" still records their position between the items.
        if (info.fType & MFT_SEPARATOR) {
            out += "-";
            continue;
        }
        out += std::to_string(info.wID);
        if (info.fState & MFS_GRAYED)
            out += "~";
        if (info.fState & MFS_CHECKED)
            out += "*";
        // Register and Disconnect appear by id and state alone, which keeps their resource labels
        // out of the expected strings. Channel names come from the server's list, so there the
        // text itself is under test.
        if (info.wID != IDM_REGISTER && info.wID != IDM_DISCONNECT)
            out += std::string(":") + text;
    }
    return out;
}

// Writes the channelinfo answer: the count on a line of its own, then one name per line. {"A",
// "B"} becomes "2\r\nA\r\nB\r\n", and an empty vector becomes "0\r\n".
static std::string ChannelList(const std::vector<std::string> &names)
{
    std::string list = std::to_string(names.size()) + "\r\n";
    for (const std::string &name : names)
        list += name + "\r\n";
    return list;
}

// Helpers of the fixture below: their failures name the calling line, and a
// fatal one in Register or Follow stops the caller too.
#define Menus() MenusAt(__FILE__, __LINE__)
// Variadic because the preprocessor splits Register({"A", "B"}) at the comma inside the braces;
// __VA_ARGS__ joins the pieces again. ASSERT_NO_FATAL_FAILURE returns from the enclosing function,
// so these macros fit only in functions that return void.
#define Register(...) ASSERT_NO_FATAL_FAILURE(RegisterAt(__FILE__, __LINE__, __VA_ARGS__))
#define Follow() ASSERT_NO_FATAL_FAILURE(FollowAt(__FILE__, __LINE__))

// The real main window with its status bar at a known place, a test server
// as the news server, and every box recorded.
class NetWindow : public NewsClientTest {
protected:
    // A fatal failure in the base SetUp returns from that function alone; the wrapper makes this
    // one stop as well. The dot size must be positive because the picture comparison below reads
    // fontHeight * dotSize rows, and with 0 rows two pictures would be equal whatever was drawn.
    void SetUp() override
    {
        ASSERT_NO_FATAL_FAILURE(NewsClientTest::SetUp());
        ASSERT_GT(display.dotSize, 0) << display.fieldWidth << " " << display.cellUnit << " " << display.fontHeight;
    }

    HMENU Network() { return GetSubMenu(app.mainMenu, 1); }
    // SendMessageA returns after the window procedure has handled the command, including the
    // exchanges with the server that it starts. The answers must therefore be queued before the
    // call, and the results can be checked right after it.
    void Command(UINT id) { SendMessageA(window, WM_COMMAND, MAKEWPARAM(id, 0), 0); }

    // Both menus must show the same: returns the Network menu's description.
    std::string MenusAt(const char *callerFile, int callerLine)
    {
        const testing::ScopedTrace trace(callerFile, callerLine, "Menus");
        const std::string bar = DescribeMenu(Network());
        // An EXPECT and not an ASSERT: the function returns a string, which a fatal assertion does
        // not allow, and the caller still gets the Network menu's description to compare when the
        // popup differs.
        EXPECT_EQ(DescribeMenu(app.networkPopup), bar) << "the popup differs from the Network menu";
        return bar;
    }

    // Registers with channels `names`, answered by the test server.
    void RegisterAt(const char *callerFile, int callerLine,
                    const std::vector<std::string> &names, const char *id = "77")
    {
        const testing::ScopedTrace trace(callerFile, callerLine, "Register");
        // The client id is read from the sixth byte of the answer, hence the two blanks: in "ROK
        // 77" the bytes 0 to 4 are "ROK" and the blanks, and "77" starts at byte 5. Both answers
        // are queued first, in the order of the requests, because RegisterWithServer runs register
        // and channelinfo before it returns.
        news.Add(ServerAction::Answer(Answer(std::string("ROK ") + " " + id + "\r\n")));
        news.Add(ServerAction::Answer(Answer(ChannelList(names))));
        ASSERT_EQ(RegisterWithServer(window), 1);
    }

    // Registers with channels A, B, C and selects B (index 1).
    void FollowAt(const char *callerFile, int callerLine)
    {
        const testing::ScopedTrace trace(callerFile, callerLine, "Follow");
        Register({"A", "B", "C"});
        // Choosing a channel makes three requests, so three answers wait in this order: the
        // selection, the text, the web address. Index 1 is the second name, B. Afterwards
        // selectedCommand holds the menu command of the channel and not its index; 0 there means
        // that none is selected.
        news.Add(ServerAction::Answer(Answer("SCOK\r\n")));
        news.Add(ServerAction::Answer(Answer("text B")));
        news.Add(ServerAction::Answer(Answer("http://b.example/\r\n")));
        Command(ChannelCommand(1));
        ASSERT_EQ(server.selectedCommand, static_cast<int>(ChannelCommand(1)));
    }

    // The requests since the last call.
    std::vector<std::string> NewRequests()
    {
        // The server's list keeps growing, and `seen` marks how much of it has been handed out:
        // with 5 seen and 8 recorded, the last 3 are returned and `seen` becomes 8. A bare call
        // whose result is dropped skips the requests of the set-up. Reading news.Requests()
        // directly does not move the mark.
        std::vector<std::string> all = news.Requests();
        std::vector<std::string> fresh(all.begin() + seen, all.end());
        seen = all.size();
        return fresh;
    }

    std::string Text() { return tickerText.base != NULL ? tickerText.base : "(none)"; }

    size_t seen = 0;
};

// ---- the requests on the wire ----

struct WireCase {
    // One request with its expected bytes in both forms. The function takes just the window, so
    // RequestSelectChannel, which also needs a channel index, is wrapped in a lambda that fixes
    // the index.
    const char *name;
    std::function<int(HWND)> request;
    const char *direct;
    const char *proxy;
};

TEST_F(NetWindow, EveryRequestGoesOutByteExactDirectlyAndThroughAProxy)
{
    // The client id 77 set in the loop shows up after the first plus sign, except in register,
    // which has no id yet. Index 65535 must go out as that number: read as a signed 16-bit value
    // it would be sent as -1.
    const std::vector<WireCase> cases = {
        {"register", RequestRegister, "GET /ranvcgi.exe?register HTTP/1.0\r\n\r\n",
         "GET http://192.0.2.7:8765/ranvcgi.exe?register HTTP/1.0\r\n\r\n"},
        {"channelinfo", RequestChannelInfo, "GET /ranvcgi.exe?channelinfo+77 HTTP/1.0\r\n\r\n",
         "GET http://192.0.2.7:8765/ranvcgi.exe?channelinfo+77 HTTP/1.0\r\n\r\n"},
        {"selectchannel", [](HWND w) { return RequestSelectChannel(w, 2); },
         "GET /ranvcgi.exe?selectchannel+77+2 HTTP/1.0\r\n\r\n",
         "GET http://192.0.2.7:8765/ranvcgi.exe?selectchannel+77+2 HTTP/1.0\r\n\r\n"},
        {"selectchannel, the low 16 bits", [](HWND w) { return RequestSelectChannel(w, 65535); },
         "GET /ranvcgi.exe?selectchannel+77+65535 HTTP/1.0\r\n\r\n",
         "GET http://192.0.2.7:8765/ranvcgi.exe?selectchannel+77+65535 HTTP/1.0\r\n\r\n"},
        {"requesttext", FetchText, "GET /ranvcgi.exe?requesttext+77 HTTP/1.0\r\n\r\n",
         "GET http://192.0.2.7:8765/ranvcgi.exe?requesttext+77 HTTP/1.0\r\n\r\n"},
        {"requesttexturl", FetchWebAddress, "GET /ranvcgi.exe?requesttexturl+77 HTTP/1.0\r\n\r\n",
         "GET http://192.0.2.7:8765/ranvcgi.exe?requesttexturl+77 HTTP/1.0\r\n\r\n"},
        {"isupdate", RequestIsUpdate, "GET /ranvcgi.exe?isupdate+77 HTTP/1.0\r\n\r\n",
         "GET http://192.0.2.7:8765/ranvcgi.exe?isupdate+77 HTTP/1.0\r\n\r\n"},
        {"cancel", RequestCancel, "GET /ranvcgi.exe?cancel+77 HTTP/1.0\r\n\r\n",
         "GET http://192.0.2.7:8765/ranvcgi.exe?cancel+77 HTTP/1.0\r\n\r\n"},
    };
    for (int viaProxy = 0; viaProxy <= 1; ++viaProxy) {
        for (size_t i = 0; i < cases.size(); ++i) {
            // The test server stands for the proxy too: only the line's form differs.
            lstrcpynA(settings.serverHost, viaProxy ? "192.0.2.7" : "127.0.0.1", sizeof settings.serverHost);
            // In the direct pass the test server's port is the news server's. In the proxy pass it
            // becomes the proxy's port, and 8765 only has to appear in the request line, since
            // nothing connects to that port.
            settings.serverPort = viaProxy ? 8765 : news.Port();
            lstrcpynA(settings.proxyHost, viaProxy ? "127.0.0.1" : "", sizeof settings.proxyHost);
            settings.proxyPort = viaProxy ? news.Port() : 0;
            // Id and registration are set again for each round because an earlier request may have
            // changed them. With registered at 0 the address is taken from the settings just
            // written; a registered client would go on using its cached address.
            lstrcpynA(server.clientId, "77", sizeof server.clientId);
            server.registered = 0;
            // The answer holds the banner and nothing more, and the request's result is ignored,
            // as this test is about the bytes sent. It still has to be queued so that the exchange
            // can finish.
            news.Add(ServerAction::Answer(Answer("")));
            cases[i].request(window);
            const std::vector<std::string> sent = NewRequests();
            // Fatal, because the next check reads sent[0], which does not exist if nothing
            // arrived.
            ASSERT_EQ(sent.size(), 1u) << "case " << i << " (" << cases[i].name << ") proxy " << viaProxy;
            EXPECT_EQ(sent[0], viaProxy ? cases[i].proxy : cases[i].direct)
                << "case " << i << " (" << cases[i].name << ") proxy " << viaProxy;
        }
    }
}

TEST_F(NetWindow, TheClientIdTravelsOnlyUpToItsFirstUnsafeByte)
{
    // The id is cut before the first blank, control byte, byte of 0x7F or above, or one of + / ? #
    // %, which would change the meaning of the request line. "ab\r\nX: y" thus sends "ab" and
    // cannot add a header, while "+77" leaves nothing and the line ends in "isupdate+". The
    // literal "ab\x7f" "cd" is split because a hex escape runs on through c and d.
    const struct { const char *id; const char *sent; } cases[] = {
        {"abcDEF0123456789", "abcDEF012345678"},   // 15 bytes at most
        {"ab+cd", "ab"}, {"ab/cd", "ab"}, {"ab?cd", "ab"}, {"ab#cd", "ab"}, {"ab%cd", "ab"},
        {"ab cd", "ab"}, {"ab\r\nX: y", "ab"}, {"ab\x7f" "cd", "ab"}, {"ab\x81\x40", "ab"},
        {"!~&=;", "!~&=;"}, {"+77", ""}, {"", ""},
    };
    for (size_t i = 0; i < sizeof cases / sizeof cases[0]; ++i) {
        lstrcpynA(server.clientId, cases[i].id, sizeof server.clientId);
        news.Add(ServerAction::Answer(Answer("NTUD\r\n")));
        RequestIsUpdate(window);
        const std::vector<std::string> sent = NewRequests();
        ASSERT_EQ(sent.size(), 1u) << "case " << i;
        EXPECT_EQ(sent[0], Line((std::string("isupdate+") + cases[i].sent).c_str())) << "case " << i;
    }
}

// ---- the shared exchange and its failures ----

struct FailureCase {
    // One way for the exchange to go wrong and what must follow. `detail` is the number passed to
    // ErrorText along with the box, a Winsock error where the connection or the receive fails. A
    // `box` of 0 normally means no box; the "not found" case has one too, but its text comes from
    // the server's status line and is compared separately.
    const char *name;
    std::function<void(TestServer &)> script;  // null: nothing listens
    int isUpdate;                               // RequestIsUpdate's result
    UINT box;                                   // 0: none
    long detail;
    bool registeredAfter;
};

TEST_F(NetWindow, EveryFailureOfTheExchangeShowsItsBoxAndEndsTheRegistration)
{
    const std::string reason = LoadString932(IDS_ERR_SERVERMESSAGE) + "\n\nNot Found";
    // The result alone does not tell whether the client is still registered: 0 comes back for
    // "NTUD" with the registration kept and for a missing banner with it dropped, and -1 likewise
    // for an unknown word and for a refused connection. Callers have to look at server.registered
    // as well. A reset or a missing last line end does no harm once the answer itself has arrived.
    const std::vector<FailureCase> cases = {
        {"nothing listens", nullptr, -1, IDS_ERR_CONNECT, WSAECONNREFUSED, false},
        {"closed at once", [](TestServer &s) { s.Add(ServerAction::Close()); }, 0, IDS_ERR_HEADER, 0, false},
        {"garbage", [](TestServer &s) { s.Add(ServerAction::Garbage()); }, 0, IDS_ERR_BADHEADER, 0, false},
        {"no empty line after the headers",
         [](TestServer &s) { s.Add(ServerAction::Answer("HTTP/1.0 200 OK\r\nX: y\r\n")); }, -1, IDS_ERR_HEADER, 0, false},
        {"not found", [](TestServer &s) { s.Add(ServerAction::Answer("HTTP/1.0 404 Not Found\r\n\r\n")); }, 0, 0, 0, false},
        {"malformed status", [](TestServer &s) { s.Add(ServerAction::Answer("HTTP/1.0 503\r\n\r\n")); }, 0,
         IDS_ERR_BADHEADER, 3, false},
        {"empty body", [](TestServer &s) { s.Add(ServerAction::Answer(TestServer::HttpAnswer(""))); }, 0,
         IDS_ERR_VERSIONEOF, 0, false},
        {"no banner", [](TestServer &s) { s.Add(ServerAction::Answer(TestServer::HttpAnswer("HELLO\r\nUPDT\r\n"))); }, 0,
         IDS_ERR_VERSIONCHECK, 0, false},
        {"another version", [](TestServer &s) { s.Add(ServerAction::Answer(TestServer::HttpAnswer("RANVISTA 60\r\nUPDT\r\n"))); },
         0, IDS_ERR_VERSION, 0, false},
        {"reset after a complete answer", [](TestServer &s) { s.Add(ServerAction::Reset(Answer("UPDT\r\n"))); }, 1, 0, 0, true},
        {"a stall well within the deadline", [](TestServer &s) { s.Add(ServerAction::Stall(1500, Answer("UPDT\r\n"))); },
         1, 0, 0, true},
        {"a stall past the deadline",
         [](TestServer &s) { requestDeadlineMs = 400; s.Add(ServerAction::Stall(3000, Answer("UPDT\r\n"))); },
         -1, IDS_ERR_RECEIVE, WSAETIMEDOUT, false},
        {"an answer without its last line end", [](TestServer &s) { s.Add(ServerAction::Answer(Answer("NTUD"))); }, 0, 0, 0, true},
        {"another answer", [](TestServer &s) { s.Add(ServerAction::Answer(Answer("UPDATE\r\n"))); }, -1, 0, 0, true},
    };
    for (size_t i = 0; i < cases.size(); ++i) {
        // Each case gets its own server, so an action left unused by one case cannot answer the
        // next. In the case where nothing listens this server is running but is not addressed; the
        // client is sent to a closed port instead.
        TestServer scripted;
        ASSERT_TRUE(scripted.Listening());
        if (cases[i].script)
            cases[i].script(scripted);
        // Registered: the cached address is used as it stands.
        server.registered = 1;
        server.serverAddress.sin_family = AF_INET;
        server.serverAddress.sin_addr.s_addr = inet_addr("127.0.0.1");
        server.serverAddress.sin_port = htons(cases[i].script ? scripted.Port() : ClosedPort());
        capture.boxes.clear();
        EXPECT_EQ(RequestIsUpdate(window), cases[i].isUpdate) << "case " << i << " (" << cases[i].name << ")";
        // Put back straight after the request, because one script lowers this global deadline to
        // 400 ms. The fatal check below may leave the test early, and the short deadline would
        // then stay in force for the tests that follow.
        requestDeadlineMs = REQUEST_DEADLINE_MS;
        EXPECT_EQ(server.registered, cases[i].registeredAfter ? 1 : 0) << "case " << i << " (" << cases[i].name << ")";
        // The case is recognised by its name, so this string has to match the table entry exactly.
        // Renaming the entry on its own would make the test expect no box for it.
        const bool reasonBox = std::string(cases[i].name) == "not found";
        const size_t boxes = cases[i].box != 0 || reasonBox ? 1 : 0;
        ASSERT_EQ(capture.boxes.size(), boxes) << "case " << i << " (" << cases[i].name << ")";
        if (boxes == 1) {
            EXPECT_EQ(capture.boxes[0].text, reasonBox ? reason : ErrorText(cases[i].box, cases[i].detail))
                << "case " << i << " (" << cases[i].name << ")";
        }
    }
}

TEST_F(NetWindow, AResponseOverTheCapFailsAsAStoreError)
{
    // The filler alone is as long as the cap, so with the banner and the headers in front the
    // response is certain to exceed it.
    news.Add(ServerAction::Answer(Answer(std::string(RECEIVE_RESPONSE_MAX, 'x'))));
    server.registered = 1;
    server.serverAddress.sin_family = AF_INET;
    server.serverAddress.sin_addr.s_addr = inet_addr("127.0.0.1");
    server.serverAddress.sin_port = htons(news.Port());
    EXPECT_EQ(FetchText(window), 0);
    EXPECT_EQ(server.registered, 0);
    ASSERT_EQ(capture.boxes.size(), 1u);
    EXPECT_EQ(capture.boxes[0].text, ErrorText(IDS_ERR_STORE, 0));
    // A failed store must leave nothing behind: no receive buffer is kept, and the display is not
    // left suspended, which would stop the ticker from moving on.
    EXPECT_EQ(CurrentReceiveBuffer().block, (HGLOBAL)NULL);
    EXPECT_EQ(display.scrollSuspended, 0);
}

// ---- the answers ----

struct AnswerCase {
    // One answer with its effects: the result, the registration it leaves, the box, and what was
    // stored. `check` may be null when nothing stored is of interest; it receives the case index
    // so that its failure message can name the case.
    const char *name;
    std::function<int(HWND)> request;
    std::string rest;       // after the banner
    int result;
    int registeredAfter;    // starting from 1
    UINT box;
    std::function<void(size_t)> check;  // what the request stored
};

TEST_F(NetWindow, EachRequestReadsItsAnswer)
{
    const std::string home = HOME_PAGE_ADDRESS;
    // These helpers do not check anything yet; they return a function that does so after the
    // request has run. The expected value is captured by copy because the helper's argument is
    // gone by then. `id` copies only a pointer, which is enough since it is given string literals
    // that last for the whole program.
    auto id = [](const char *expected) {
        return [expected](size_t i) { EXPECT_STREQ(server.clientId, expected) << "case " << i; };
    };
    auto address = [](std::string expected) {
        return [expected](size_t i) { EXPECT_EQ(std::string(currentWebAddress), expected) << "case " << i; };
    };
    auto text = [this](std::string expected) {
        return [this, expected](size_t i) { EXPECT_EQ(Text(), expected) << "case " << i; };
    };
    auto channels = [](int count) {
        return [count](size_t i) { EXPECT_EQ(ChannelCount(server.channels), count) << "case " << i; };
    };
    // With one blank, "ROK 12345" loses the 1, because the id starts at the sixth byte: "ROK "
    // fills bytes 0 to 3, the 1 is byte 4, and "2345" remains. A long id keeps its first 15
    // characters. The address counts only once its line is complete, so one cut off before the
    // line end leaves the old address, while an empty line selects the home page. "COK" needs its
    // trailing blank to be accepted, yet the registration ends either way.
    const std::vector<AnswerCase> cases = {
        {"ROK and the id from the sixth byte", RequestRegister, "ROK 12345\r\n", 1, 1, 0, id("2345")},
        {"ROK with two blanks", RequestRegister, "ROK  12345\r\n", 1, 1, 0, id("12345")},
        {"ROK alone", RequestRegister, "ROK ", 1, 1, 0, id("")},
        {"ROK with a long id", RequestRegister, "ROK  abcdefghijklmnopqrst\r\n", 1, 1, 0, id("abcdefghijklmno")},
        {"NOMO", RequestRegister, "NOMO\r\n", 0, 0, IDS_ERR_SERVERBUSY, id("old")},
        {"RERR", RequestRegister, "RERR\r\n", 0, 0, 0, id("old")},
        {"another register answer", RequestRegister, "HELLO\r\n", 1, 1, 0, id("old")},
        {"LERR", RequestChannelInfo, "LERR\r\n", 0, 0, 0, channels(0)},
        {"a list", RequestChannelInfo, "2\r\nA\r\nB\r\n", 1, 1, 0, channels(2)},
        {"a count of 0", RequestChannelInfo, "0\r\n", 1, 1, 0, channels(0)},
        {"SCOK", [](HWND w) { return RequestSelectChannel(w, 0); }, "SCOK\r\n", 1, 1, 0, nullptr},
        {"another select answer", [](HWND w) { return RequestSelectChannel(w, 0); }, "NOSC\r\n", 0, 1, 0, nullptr},
        {"RQER", FetchText, "RQER\r\n", 0, 0, 0, text("old text")},
        {"a text", FetchText, "line 1\r\nline 2", 1, 1, 0, text("line 1\r\nline 2")},
        {"the banner alone", FetchText, "", 1, 1, 0, text("")},
        {"TUER", FetchWebAddress, "TUER\r\n", 0, 0, 0, address("http://old.example/")},
        {"an address", FetchWebAddress, "http://news.example/a\r\n", 1, 1, 0, address("http://news.example/a")},
        {"an empty address line", FetchWebAddress, "\r\n", 1, 1, 0, address(home)},
        {"no address line", FetchWebAddress, "http://cut", 1, 1, 0, address("http://old.example/")},
        {"UPDT", RequestIsUpdate, "UPDT\r\n", 1, 1, 0, nullptr},
        {"NTUD", RequestIsUpdate, "NTUD\r\n", 0, 1, 0, nullptr},
        {"UPDATE", RequestIsUpdate, "UPDATE\r\n", -1, 1, 0, nullptr},
        {"COK", RequestCancel, "COK \r\n", 1, 0, 0, nullptr},
        {"COK without its blank", RequestCancel, "COK\r\n", 0, 0, 0, nullptr},
    };
    for (size_t i = 0; i < cases.size(); ++i) {
        lstrcpynA(server.clientId, "old", sizeof server.clientId);
        lstrcpynA(currentWebAddress, "http://old.example/", sizeof currentWebAddress);
        // Known old values go in before each request, so a check can tell "left alone" from
        // "stored". Without an empty table here, the two channels of "a list" would still be there
        // when "a count of 0" is checked.
        FreeChannelTable(&server.channels);
        // Nine bytes hold the eight characters of "old text" and the terminating zero. The block
        // is passed on still locked, together with its pointer, and the test neither unlocks nor
        // frees it afterwards.
        HGLOBAL block = GlobalAlloc(GMEM_MOVEABLE | GMEM_ZEROINIT, 9);
        char *old = static_cast<char *>(GlobalLock(block));
        lstrcpynA(old, "old text", 9);
        ReplaceTickerText(block, old, START_IN_DIRECTION);
        server.registered = 1;
        server.serverAddress.sin_family = AF_INET;
        server.serverAddress.sin_addr.s_addr = inet_addr("127.0.0.1");
        server.serverAddress.sin_port = htons(news.Port());
        capture.boxes.clear();
        news.Add(ServerAction::Answer(Answer(cases[i].rest)));
        EXPECT_EQ(cases[i].request(window), cases[i].result) << "case " << i << " (" << cases[i].name << ")";
        EXPECT_EQ(server.registered, cases[i].registeredAfter) << "case " << i << " (" << cases[i].name << ")";
        ASSERT_EQ(capture.boxes.size(), cases[i].box != 0 ? 1u : 0u) << "case " << i << " (" << cases[i].name << ")";
        if (cases[i].box != 0) {
            EXPECT_EQ(capture.boxes[0].text, ErrorText(cases[i].box, 0)) << "case " << i;
        }
        if (cases[i].check)
            cases[i].check(i);
    }
}

// ---- registration, channels and polling ----

TEST_F(NetWindow, RegisteringFillsBothMenusWithTheChannels)
{
    EXPECT_EQ(Menus(), "1010 1011~");
    // An ampersand in menu text marks the next letter as a shortcut, so the name A&B has to be
    // stored as "A&&B" to be shown as the server sent it. The second name checks that double-byte
    // text reaches the menu unchanged.
    Register({"A&B", "\x8d\x91\x93\xe0"});  // "国内"
    EXPECT_EQ(server.registered, 1);
    EXPECT_STREQ(server.clientId, "77");
    EXPECT_EQ(Menus(), "1010~ 1011 - 1012:A&&B 1013:\x8d\x91\x93\xe0");
    EXPECT_EQ(std::string(StatusMessageText()), LoadString932(IDS_STATUS_CHOOSECHANNEL));
    // The second request already carries the id that the answer to the first one delivered.
    EXPECT_EQ(NewRequests(), (std::vector<std::string>{Line("register"), Line("channelinfo+77")}));
    EXPECT_TRUE(capture.boxes.empty());
}

TEST_F(NetWindow, AnEmptyChannelListRegistersWithoutItems)
{
    news.Add(ServerAction::Answer(Answer("ROK  77\r\n")));
    news.Add(ServerAction::Answer(Answer("0\r\n")));
    EXPECT_EQ(RegisterWithServer(window), 1);
    EXPECT_EQ(server.registered, 1);
    // Registration succeeds here even though a box reports that there are no channels. The two
    // menus are described one at a time because different states are expected of them, and Menus
    // would report the difference as a failure.
    ASSERT_EQ(capture.boxes.size(), 1u);
    EXPECT_EQ(capture.boxes[0].text, ErrorText(IDS_ERR_NOCHANNELS, 0));
    EXPECT_EQ(DescribeMenu(Network()), "1010~ 1011");
    EXPECT_EQ(DescribeMenu(app.networkPopup), "1010 1011~");
}

TEST_F(NetWindow, AFailedRegistrationLeavesTheMenus)
{
    news.Add(ServerAction::Answer(Answer("RERR\r\n")));
    EXPECT_EQ(RegisterWithServer(window), 0);
    EXPECT_EQ(std::string(StatusMessageText()), LoadString932(IDS_STATUS_REGFAILED));
    // The second attempt gets further: the server grants an id, then refuses the channel list. The
    // registration must be taken back, so the result is 0 and the menus still offer Register.
    news.Add(ServerAction::Answer(Answer("ROK  77\r\n")));
    news.Add(ServerAction::Answer(Answer("LERR\r\n")));
    EXPECT_EQ(RegisterWithServer(window), 0);
    EXPECT_EQ(server.registered, 0);
    EXPECT_EQ(Menus(), "1010 1011~");
}

TEST_F(NetWindow, ChoosingAChannelFetchesItsTextAndAddress)
{
    Follow();
    EXPECT_EQ(NewRequests(), (std::vector<std::string>{Line("register"), Line("channelinfo+77"),
                                                       Line("selectchannel+77+1"), Line("requesttext+77"),
                                                       Line("requesttexturl+77")}));
    EXPECT_EQ(Text(), "text B");
    EXPECT_STREQ(currentWebAddress, "http://b.example/");
    EXPECT_EQ(Menus(), "1010~ 1011 - 1012:A 1013*:B 1014:C");
    EXPECT_EQ(std::string(StatusMessageText()), LoadString932(IDS_STATUS_RECEIVED));
    // The stamp counts channels from 1 while the request counts from 0: index 1 goes out as
    // "selectchannel+77+1" and is shown as channel 2.
    EXPECT_NE(std::string(ReceiveTimeText()).find("2"), std::string::npos) << ReceiveTimeText();
    EXPECT_EQ(server.pollCounter, 0);

    // Another channel moves the check mark.
    news.Add(ServerAction::Answer(Answer("SCOK\r\n")));
    news.Add(ServerAction::Answer(Answer("text C")));
    news.Add(ServerAction::Answer(Answer("\r\n")));
    Command(ChannelCommand(2));
    EXPECT_EQ(Menus(), "1010~ 1011 - 1012:A 1013:B 1014*:C");
    EXPECT_EQ(Text(), "text C");
    EXPECT_STREQ(currentWebAddress, HOME_PAGE_ADDRESS);
    EXPECT_TRUE(capture.boxes.empty());
}

TEST_F(NetWindow, TheSelectedChannelAgainAsksWhetherItChanged)
{
    Follow();
    NewRequests();
    // An arbitrary non-zero count makes the two outcomes visible. "NTUD" leaves the 3 as it is,
    // while "UPDT" leads to a fetch that sets the count back to 0.
    server.pollCounter = 3;
    news.Add(ServerAction::Answer(Answer("NTUD\r\n")));
    Command(ChannelCommand(1));
    EXPECT_EQ(NewRequests(), std::vector<std::string>{Line("isupdate+77")});
    EXPECT_EQ(server.pollCounter, 3);
    EXPECT_EQ(Text(), "text B");

    news.Add(ServerAction::Answer(Answer("UPDT\r\n")));
    // Just the text is answered here: an update of the selected channel fetches the text again but
    // does not ask for the web address, as the two expected requests confirm.
    news.Add(ServerAction::Answer(Answer("text B2")));
    Command(ChannelCommand(1));
    EXPECT_EQ(NewRequests(), (std::vector<std::string>{Line("isupdate+77"), Line("requesttext+77")}));
    EXPECT_EQ(Text(), "text B2");
    EXPECT_EQ(server.pollCounter, 0);
    EXPECT_EQ(std::string(StatusMessageText()), LoadString932(IDS_STATUS_UPDATED));
    EXPECT_EQ(Menus(), "1010~ 1011 - 1012:A 1013*:B 1014:C");
}

TEST_F(NetWindow, ThePollAsksOnTheFifthTickAndFetchesAChangedText)
{
    Follow();
    NewRequests();
    for (int tick = 1; tick <= 4; ++tick) {
        SendMessageA(window, WM_TIMER, TIMER_POLL, 0);
        EXPECT_TRUE(NewRequests().empty()) << "tick " << tick;
    }
    // The count stands at 4, so the next tick is the one that asks. Its answers must be waiting
    // already, because the tick is sent and does not return before both exchanges are done.
    news.Add(ServerAction::Answer(Answer("UPDT\r\n")));
    news.Add(ServerAction::Answer(Answer("fresh")));
    SendMessageA(window, WM_TIMER, TIMER_POLL, 0);
    EXPECT_EQ(NewRequests(), (std::vector<std::string>{Line("isupdate+77"), Line("requesttext+77")}));
    EXPECT_EQ(Text(), "fresh");
    EXPECT_EQ(server.pollCounter, 0);

    // An unusable answer drops the registration locally.
    for (int tick = 1; tick <= 4; ++tick)
        SendMessageA(window, WM_TIMER, TIMER_POLL, 0);
    news.Add(ServerAction::Answer(Answer("what\r\n")));
    SendMessageA(window, WM_TIMER, TIMER_POLL, 0);
    // RequestIsUpdate by itself leaves the client registered after an unknown word and returns -1.
    // It is the handling of the poll that turns this result into the end of the registration, with
    // selection, menus and status message following.
    EXPECT_EQ(server.registered, 0);
    EXPECT_EQ(server.selectedCommand, 0);
    EXPECT_EQ(Menus(), "1010 1011~");
    EXPECT_EQ(std::string(StatusMessageText()), LoadString932(IDS_STATUS_UNREGISTERED));
}

// Scroll ticks that reach the window's queue within `ms`; they are taken from the queue, not run.
static int ScrollTicksWithin(HWND window, DWORD ms)
{
    // Returns how many scroll ticks were seen, which is not the exact number of timer periods:
    // Windows does not pile up WM_TIMER messages for one timer. The tests therefore compare the
    // count with 0 and nothing finer. Poll ticks taken out on the way are dropped uncounted.
    int ticks = 0;
    const DWORD end = GetTickCount() + ms;
    // The signed difference stays right when the tick counter wraps round to 0. With an end of 5
    // and a current count of 0xFFFFFFF0 the subtraction gives 21, so the loop goes on, whereas
    // comparing the two values directly would end it at once.
    while (static_cast<long>(end - GetTickCount()) > 0) {
        MSG msg;
        while (PeekMessageA(&msg, window, WM_TIMER, WM_TIMER, PM_REMOVE))
            ticks += msg.wParam == TIMER_SCROLL;
        Sleep(10);
    }
    return ticks;
}

TEST_F(NetWindow, ATextHeldWithTheMouseStaysHeldWhenThePollBringsAnUpdate)
{
    Follow();
    NewRequests();
    // The press takes hold of the text.
    const LPARAM inField = MAKELPARAM(100, 10);
    // Suspending the scroll is what the press is expected to do, and the rest of the test depends
    // on it, hence the fatal check. Four quiet ticks follow, and the fifth brings the new text
    // while the button is down.
    SendMessageA(window, WM_LBUTTONDOWN, MK_LBUTTON, inField);
    ASSERT_EQ(display.scrollSuspended, 1);
    for (int tick = 1; tick <= 4; ++tick)
        SendMessageA(window, WM_TIMER, TIMER_POLL, 0);
    news.Add(ServerAction::Answer(Answer("UPDT\r\n")));
    news.Add(ServerAction::Answer(Answer("a fresh text")));
    SendMessageA(window, WM_TIMER, TIMER_POLL, 0);
    ASSERT_EQ(NewRequests(), (std::vector<std::string>{Line("isupdate+77"), Line("requesttext+77")}));
    EXPECT_EQ(Text(), "a fresh text");

    // The button is still down: the scroll ticks leave the picture as it is.
    EXPECT_EQ(display.scrollSuspended, 1);
    const int cx = display.fieldWidth, cy = display.fontHeight * display.dotSize;
    // Taken after the new text has arrived, so a later difference can come only from scrolling.
    // The ticks are sent straight to the window and need no running timer: what is tested is that
    // the held window ignores them.
    const Picture held = ReadPicture(display.frontSurface.dc, cx, cy);
    for (int tick = 0; tick < 20; ++tick)
        SendMessageA(window, WM_TIMER, TIMER_SCROLL, 0);
    EXPECT_TRUE(ReadPicture(display.frontSurface.dc, cx, cy).pixels == held.pixels)
        << "the text ran under the user's hand";

    // The release lets it run.
    SendMessageA(window, WM_LBUTTONUP, 0, inField);
    EXPECT_EQ(display.scrollSuspended, 0);
    for (int tick = 0; tick < 20; ++tick)
        SendMessageA(window, WM_TIMER, TIMER_SCROLL, 0);
    EXPECT_FALSE(ReadPicture(display.frontSurface.dc, cx, cy).pixels == held.pixels);
}

TEST_F(NetWindow, TheScrollTimerRunsOnlyWhileATextMovesOnAWindowThatShows)
{
    // No text yet: no ticks.
    UpdateScrollTimer(window);
    // The interval of 250 ms has to be long enough for at least one scroll tick, or the checks for
    // "some ticks" further down could not hold. The shorter calls of 60 ms discard their result
    // and just empty the queue after a change of state.
    EXPECT_EQ(ScrollTicksWithin(window, 250), 0) << "ticks without a text";
    Follow();
    EXPECT_GT(ScrollTicksWithin(window, 250), 0) << "no ticks with a text";

    ShowWindow(window, SW_MINIMIZE);
    ASSERT_TRUE(IsIconic(window));
    ScrollTicksWithin(window, 60);     // a tick already queued
    EXPECT_EQ(ScrollTicksWithin(window, 250), 0) << "ticks while minimised";
    ShowWindow(window, SW_RESTORE);
    EXPECT_GT(ScrollTicksWithin(window, 250), 0) << "no ticks after the restore";

    ShowWindow(window, SW_HIDE);
    ScrollTicksWithin(window, 60);
    EXPECT_EQ(ScrollTicksWithin(window, 250), 0) << "ticks while hidden";
    ShowWindow(window, SW_SHOWNOACTIVATE);
    EXPECT_GT(ScrollTicksWithin(window, 250), 0) << "no ticks when shown again";

    // A pause stops them too.
    display.paused = 1;
    // Writing the paused flag does not touch the timer, so the test asks for the update itself.
    // Minimising, hiding and showing need no such call here, since the window reacts to those
    // changes on its own.
    UpdateScrollTimer(window);
    ScrollTicksWithin(window, 60);
    EXPECT_EQ(ScrollTicksWithin(window, 250), 0) << "ticks while paused";
    display.paused = 0;
    UpdateScrollTimer(window);
    EXPECT_GT(ScrollTicksWithin(window, 250), 0) << "no ticks after the pause";
}

TEST_F(NetWindow, ATextFailureAfterScokDropsTheRegistrationButStillAsksForTheAddress)
{
    Register({"A", "B"});
    NewRequests();
    news.Add(ServerAction::Answer(Answer("SCOK\r\n")));
    news.Add(ServerAction::Answer(Answer("RQER\r\n")));
    // Queued although the text is refused, because the address request still goes out after
    // "RQER". Its answer is stored too, even though the client ends up unregistered.
    news.Add(ServerAction::Answer(Answer("http://a.example/\r\n")));
    Command(ChannelCommand(0));
    EXPECT_EQ(NewRequests(), (std::vector<std::string>{Line("selectchannel+77+0"), Line("requesttext+77"),
                                                       Line("requesttexturl+77")}));
    EXPECT_EQ(Menus(), "1010 1011~");
    EXPECT_EQ(server.registered, 0);
    EXPECT_STREQ(currentWebAddress, "http://a.example/");
    EXPECT_EQ(std::string(StatusMessageText()), LoadString932(IDS_STATUS_UNREGISTERED));
}

TEST_F(NetWindow, TuerLeavesTheClientLapsedAndNothingIsAskedWhileLapsed)
{
    Register({"A", "B"});
    news.Add(ServerAction::Answer(Answer("SCOK\r\n")));
    news.Add(ServerAction::Answer(Answer("text A")));
    news.Add(ServerAction::Answer(Answer("TUER\r\n")));
    Command(ChannelCommand(0));
    EXPECT_EQ(Text(), "text A");
    // Here the client is lapsed rather than unregistered: registered is 0, but the menus still
    // show the channels and the check mark, and Disconnect stays available. A refused text, by
    // contrast, resets the menus as well.
    EXPECT_EQ(server.registered, 0);
    EXPECT_EQ(Menus(), "1010~ 1011 - 1012*:A 1013:B");
    NewRequests();
    // Six ticks go past the fifth, on which a registered client would ask. Neither they nor the
    // choice of another channel may send anything.
    for (int tick = 0; tick < 6; ++tick)
        SendMessageA(window, WM_TIMER, TIMER_POLL, 0);
    Command(ChannelCommand(1));
    EXPECT_TRUE(NewRequests().empty());
}

TEST_F(NetWindow, DisconnectWithAndWithoutCok)
{
    Follow();
    NewRequests();
    // The server is gone: the menus stay, the address goes home, Disconnect can be tried again.
    server.serverAddress.sin_port = htons(ClosedPort());
    settings.serverPort = ntohs(server.serverAddress.sin_port);
    Command(IDM_DISCONNECT);
    ASSERT_EQ(capture.boxes.size(), 1u);
    EXPECT_EQ(capture.boxes[0].text, ErrorText(IDS_ERR_CONNECT, WSAECONNREFUSED));
    EXPECT_EQ(server.registered, 0);
    EXPECT_EQ(Menus(), "1010~ 1011 - 1012:A 1013*:B 1014:C");
    EXPECT_STREQ(currentWebAddress, HOME_PAGE_ADDRESS);

    // The failed attempt has left registered at 0, so the retry takes its address from the
    // settings, and correcting the port there is sufficient. The id outlived the failure, which is
    // why the cancel still names 77.
    settings.serverPort = news.Port();
    news.Add(ServerAction::Answer(Answer("COK \r\n")));
    Command(IDM_DISCONNECT);
    EXPECT_EQ(NewRequests(), std::vector<std::string>{Line("cancel+77")});
    EXPECT_EQ(Menus(), "1010 1011~");
    EXPECT_EQ(server.selectedCommand, 0);
    EXPECT_EQ(server.channels, (HGLOBAL)NULL);
    EXPECT_STREQ(ReceiveTimeText(), "");
    EXPECT_EQ(std::string(StatusMessageText()), LoadString932(IDS_STATUS_UNREGISTERED));
}

TEST_F(NetWindow, MoreThan108ChannelsStaySelectableAndTheOptionsStayOptions)
{
    std::vector<std::string> names;
    for (int i = 0; i < 120; ++i)
        names.push_back("ch" + std::to_string(i));
    Register(names);
    NewRequests();
    HMENU network = Network();
    // Three items come before the channels: Register, Disconnect and the separator. The channel
    // with index i is therefore at position 3 + i in both menus.
    ASSERT_EQ(GetMenuItemCount(network), 3 + 120);
    for (int i = 0; i < 120; ++i) {
        const UINT id = GetMenuItemID(network, 3 + i);
        EXPECT_TRUE(id < IDM_OPTION_FIRST || id > IDM_OPTION_LAST) << "index " << i << " id " << id;
        EXPECT_EQ(ChannelIndexOfCommand(id), i) << "index " << i;
        EXPECT_EQ(GetMenuItemID(app.networkPopup, 3 + i), id) << "index " << i;
    }
    // Channel commands run from 1012 and jump over the range of the options: index 107 is 1012 +
    // 107 = 1119, and the next would be 1120, but index 108 continues at 1126. The last of the 120
    // channels, index 119, gets 1137. Code that needs an index must go through
    // ChannelIndexOfCommand and not subtract 1012.
    EXPECT_EQ(GetMenuItemID(network, 3 + 107), 1119u);
    EXPECT_EQ(GetMenuItemID(network, 3 + 108), 1126u);

    // Index 108 selects channel 108 and stamps channel number 109.
    news.Add(ServerAction::Answer(Answer("SCOK\r\n")));
    news.Add(ServerAction::Answer(Answer("text 108")));
    news.Add(ServerAction::Answer(Answer("\r\n")));
    Command(1126);
    EXPECT_EQ(NewRequests(), (std::vector<std::string>{Line("selectchannel+77+108"), Line("requesttext+77"),
                                                       Line("requesttexturl+77")}));
    EXPECT_NE(std::string(ReceiveTimeText()).find("109"), std::string::npos) << ReceiveTimeText();
    EXPECT_EQ(GetMenuState(network, 1126, MF_BYCOMMAND) & MF_CHECKED, static_cast<UINT>(MF_CHECKED));

    // The sound option toggles and sends nothing.
    const int sound = settings.soundOn;
    Command(IDM_SOUND);
    EXPECT_NE(settings.soundOn, sound);
    EXPECT_TRUE(NewRequests().empty());

    // The menu hints know the channel items by the same numbering.
    for (UINT id : {1119u, 1126u, 1131u}) {
        // The three ids cover both sides of the gap: 1119 is the last before it, 1126 the first
        // after it, and 1131 is index 108 + 5 = 113.
        SendMessageA(window, WM_MENUSELECT, MAKEWPARAM(id, MF_STRING), reinterpret_cast<LPARAM>(network));
        EXPECT_EQ(std::string(StatusMessageText()), LoadString932(IDS_HINT_CHANNEL)) << id;
    }
    SendMessageA(window, WM_MENUSELECT, MAKEWPARAM(IDM_SOUND, MF_STRING), reinterpret_cast<LPARAM>(network));
    EXPECT_EQ(std::string(StatusMessageText()), LoadString932(IDS_HINT_SOUND));
}

TEST_F(NetWindow, RegisterCommandOpensTheServerDialogFirst)
{
    int dialogs = 0;
    // Cancel is posted, so it waits in the queue until the dialog's own message loop takes it,
    // after this callback has returned.
    capture.onDialog = [&dialogs](HWND dialog) {
        ++dialogs;
        PostMessageA(dialog, WM_COMMAND, IDCANCEL, 0);
    };
    Command(IDM_REGISTER);
    EXPECT_EQ(dialogs, 1);
    EXPECT_TRUE(news.Requests().empty());

    const std::string port = std::to_string(news.Port());
    capture.onDialog = [&dialogs, port](HWND dialog) {
        ++dialogs;
        SetDlgItemTextA(dialog, IDC_SERVER_HOST, "127.0.0.1");
        SetDlgItemTextA(dialog, IDC_SERVER_PORT, port.c_str());
        PostMessageA(dialog, WM_COMMAND, IDOK, 0);
    };
    // A wrong port on purpose: the check for the test server's port below can pass only if the
    // value typed into the dialog was taken over. The two answers are queued because OK leads
    // straight on to the registration.
    settings.serverPort = 1;
    news.Add(ServerAction::Answer(Answer("ROK  77\r\n")));
    news.Add(ServerAction::Answer(Answer(ChannelList({"A"}))));
    Command(IDM_REGISTER);
    EXPECT_EQ(dialogs, 2);
    EXPECT_EQ(settings.serverPort, news.Port());
    EXPECT_EQ(server.registered, 1);
    EXPECT_EQ(Menus(), "1010~ 1011 - 1012:A");
}

// ---- launch files ----

static std::string LaunchFileAt(const char *callerFile, int callerLine,
                                const char *name, const std::string &target)
{
    const testing::ScopedTrace trace(callerFile, callerLine, "LaunchFile");
    char folder[MAX_PATH] = "";
    GetTempPathA(sizeof folder, folder);
    const std::string path = std::string(folder) + name;
    // CREATE_ALWAYS replaces a file left by an earlier run. The path needs no separator of its
    // own, since GetTempPathA returns the folder with a trailing backslash.
    HANDLE file = CreateFileA(path.c_str(), GENERIC_WRITE, 0, NULL, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, NULL);
    EXPECT_NE(file, INVALID_HANDLE_VALUE);
    // A launch file is the line ".RVA" followed by its target, written as host:port with an
    // optional :channel at the end.
    const std::string bytes = ".RVA\r\n" + target;
    DWORD written = 0;
    WriteFile(file, bytes.data(), static_cast<DWORD>(bytes.size()), &written, NULL);
    // Has to be closed before the path is returned: the file was opened with no sharing, so the
    // program could not open it while this handle exists.
    CloseHandle(file);
    return path;
}
// Failures name the calling line.
#define LaunchFile(...) LaunchFileAt(__FILE__, __LINE__, __VA_ARGS__)

TEST_F(NetWindow, ALaunchFileRegistersAndSelectsItsChannel)
{
    news.Add(ServerAction::Answer(Answer("ROK  77\r\n")));
    news.Add(ServerAction::Answer(Answer(ChannelList({"A", "B", "C"}))));
    news.Add(ServerAction::Answer(Answer("SCOK\r\n")));
    news.Add(ServerAction::Answer(Answer("text C")));
    news.Add(ServerAction::Answer(Answer("\r\n")));
    // The channel in a launch file counts from 1. ":3" therefore becomes index 2 in
    // "selectchannel+77+2" and checks menu item 1014, the third channel.
    ProcessCommandFile(window, LaunchFile("net-three.rva", "127.0.0.1:" + std::to_string(news.Port()) + ":3").c_str());
    EXPECT_EQ(NewRequests(), (std::vector<std::string>{Line("register"), Line("channelinfo+77"),
                                                       Line("selectchannel+77+2"), Line("requesttext+77"),
                                                       Line("requesttexturl+77")}));
    EXPECT_EQ(Menus(), "1010~ 1011 - 1012:A 1013:B 1014*:C");
    EXPECT_EQ(Text(), "text C");
}

TEST_F(NetWindow, ALaunchFileWhileRegisteredCancelsAtTheOldServer)
{
    Follow();
    NewRequests();
    TestServer other;
    ASSERT_TRUE(other.Listening());
    // The two servers keep separate request lists, which shows where each request went: the cancel
    // with the old id 77 to the first, register and channelinfo with the new id 88 to the other.
    // The new channel reuses command 1012, so the old selection has to be cleared along with the
    // old menu.
    news.Add(ServerAction::Answer(Answer("COK \r\n")));
    other.Add(ServerAction::Answer(Answer("ROK  88\r\n")));
    other.Add(ServerAction::Answer(Answer(ChannelList({"X"}))));
    ProcessCommandFile(window, LaunchFile("net-other.rva", "127.0.0.1:" + std::to_string(other.Port())).c_str());
    EXPECT_EQ(NewRequests(), std::vector<std::string>{Line("cancel+77")});
    EXPECT_EQ(other.Requests(), (std::vector<std::string>{Line("register"), Line("channelinfo+88")}));
    EXPECT_EQ(settings.serverPort, other.Port());
    EXPECT_EQ(Menus(), "1010~ 1011 - 1012:X");
    EXPECT_EQ(server.selectedCommand, 0);
}

TEST_F(NetWindow, ALaunchFileWhileLapsedReplacesTheOldMenu)
{
    Follow();
    // The update poll fails in its status line: lapsed, with the menus of the old registration.
    for (int tick = 0; tick < 4; ++tick)
        SendMessageA(window, WM_TIMER, TIMER_POLL, 0);
    // Sent without Answer, as the exchange is meant to fail at the status line, before any banner
    // is read. That ends the registration but leaves menus and check mark in place.
    news.Add(ServerAction::Answer("HTTP/1.0 500 Oops\r\n\r\n"));
    SendMessageA(window, WM_TIMER, TIMER_POLL, 0);
    ASSERT_EQ(server.registered, 0);
    ASSERT_EQ(Menus(), "1010~ 1011 - 1012:A 1013*:B 1014:C");
    NewRequests();

    news.Add(ServerAction::Answer(Answer("ROK  99\r\n")));
    news.Add(ServerAction::Answer(Answer(ChannelList({"P", "Q"}))));
    ProcessCommandFile(window, LaunchFile("net-lapsed.rva", "127.0.0.1:" + std::to_string(news.Port())).c_str());
    // No cancel comes first, unlike with a client that is still registered. The old items and the
    // old selection must go all the same, or the poll would start asking on behalf of a channel
    // from the previous list.
    EXPECT_EQ(NewRequests(), (std::vector<std::string>{Line("register"), Line("channelinfo+99")}));
    EXPECT_EQ(Menus(), "1010~ 1011 - 1012:P 1013:Q");
    EXPECT_EQ(server.selectedCommand, 0);
    // No channel is selected, so the poll stays quiet.
    for (int tick = 0; tick < 6; ++tick)
        SendMessageA(window, WM_TIMER, TIMER_POLL, 0);
    EXPECT_TRUE(NewRequests().empty());
}

TEST_F(NetWindow, ThroughAProxyTheCancelBeforeANewServerNamesTheOldOne)
{
    // The test server is the proxy; the news servers are only names in the request lines.
    lstrcpynA(settings.serverHost, "old.example", sizeof settings.serverHost);
    settings.serverPort = 8001;
    lstrcpynA(settings.proxyHost, "127.0.0.1", sizeof settings.proxyHost);
    settings.proxyPort = news.Port();
    Register({"A"});
    NewRequests();
    // One queue serves both news servers, because each connection goes to the proxy. The answers
    // therefore follow the order of the requests: cancel, register, channelinfo.
    news.Add(ServerAction::Answer(Answer("COK \r\n")));
    news.Add(ServerAction::Answer(Answer("ROK  88\r\n")));
    news.Add(ServerAction::Answer(Answer(ChannelList({"X"}))));
    ProcessCommandFile(window, LaunchFile("net-proxied.rva", "new.example:8002").c_str());
    // The cancel must be built while the settings still name the old server. Were the new host and
    // port stored first, its line would ask new.example to cancel an id that the old server gave
    // out.
    EXPECT_EQ(NewRequests(), (std::vector<std::string>{
                                 "GET http://old.example:8001/ranvcgi.exe?cancel+77 HTTP/1.0\r\n\r\n",
                                 "GET http://new.example:8002/ranvcgi.exe?register HTTP/1.0\r\n\r\n",
                                 "GET http://new.example:8002/ranvcgi.exe?channelinfo+88 HTTP/1.0\r\n\r\n"}));
    EXPECT_STREQ(settings.serverHost, "new.example");
    EXPECT_EQ(settings.serverPort, 8002);
    EXPECT_TRUE(capture.boxes.empty());
}

TEST_F(NetWindow, ExitWhileRegisteredSendsTheCancelFirst)
{
    Follow();
    NewRequests();
    news.Add(ServerAction::Answer(Answer("COK \r\n")));
    // The window handles its destruction before this call returns, so the cancel has been sent and
    // answered by the time the checks run. The handle is no longer valid afterwards, and the rest
    // of the test looks at global state only.
    DestroyWindow(window);
    EXPECT_EQ(NewRequests(), std::vector<std::string>{Line("cancel+77")});
    EXPECT_STREQ(currentWebAddress, HOME_PAGE_ADDRESS);
    EXPECT_EQ(server.channels, (HGLOBAL)NULL);
}
