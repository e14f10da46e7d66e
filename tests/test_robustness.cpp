// Hostile server answers, bad launch files and a huge channel list against the real main window: no crash, no hang, and menus that always match the registration state.
#include <gtest/gtest.h>
#include <windows.h>
#include <winsock.h>

#include <stdio.h>
#include <stdlib.h>

#include <functional>
#include <map>
#include <string>
#include <vector>

#include "app/launch.h"
#include "app/mainwnd.h"
#include "app/session.h"
#include "browser/dde.h"
#include "core/app.h"
#include "display/display.h"
#include "display/drag.h"
#include "display/ticker.h"
#include "net/channels.h"
#include "net/connection.h"
#include "net/receive.h"
#include "net/requests.h"
#include "resource.h"
#include "settings/settings.h"
#include "statusbar/statusbar.h"
#include "support/news_client.h"
#include "support/test_helpers.h"

// ---- the generator and the answers ----

// A small deterministic generator (xorshift64*), so that a seed replays a run.
class Random {
public:
    explicit Random(unsigned long long seed) : state(seed != 0 ? seed : 0x9E3779B97F4A7C15ULL) {}
    unsigned long long Next()
    {
        state ^= state >> 12;
        state ^= state << 25;
        state ^= state >> 27;
        return state * 2685821657736338717ULL;
    }
    // 0 to n - 1.
    unsigned Below(unsigned n) { return n == 0 ? 0 : static_cast<unsigned>(Next() % n); }
    int Between(int low, int high) { return low + static_cast<int>(Below(static_cast<unsigned>(high - low + 1))); }
    bool Chance(unsigned percent) { return Below(100) < percent; }
    std::string Bytes(size_t count)
    {
        std::string out(count, '\0');
        for (size_t i = 0; i < count; ++i)
            out[i] = static_cast<char>(Next() >> 56);
        return out;
    }

private:
    unsigned long long state;
};

static unsigned long long EnvNumber(const char *name, unsigned long long fallback)
{
    char value[64] = "";
    const DWORD length = GetEnvironmentVariableA(name, value, sizeof value);
    if (length == 0 || length >= sizeof value)
        return fallback;
    return strtoull(value, NULL, 10);
}

static std::string Answer(const std::string &rest)
{
    return TestServer::HttpAnswer("RANVISTA 50\r\n" + rest);
}

static std::string ChannelList(const std::vector<std::string> &names)
{
    std::string list = std::to_string(names.size()) + "\r\n";
    for (const std::string &name : names)
        list += name + "\r\n";
    return list;
}

// The answer codes the requests look for, and some near them.
static const char *const CODES[] = {
    "ROK ", "NOMO", "RERR", "LERR", "SCOK", "RQER", "TUER", "UPDT", "NTUD", "COK ",
    "ROK", "SCO", "UPD", "COK", "scok", "UPDTX", "", "\r\n",
};

enum HostileKind {
    KIND_RANDOM_BYTES,
    KIND_NO_CR,
    KIND_NUL_BYTES,
    KIND_TRUNCATED,
    KIND_VALID_RANDOM_ANSWER,
    KIND_HUGE_BODY,
    KIND_RESET,
    KIND_CLOSE,
    KIND_STALL,
    KIND_GARBAGE,
    KIND_COUNT
};

static const char *const KIND_NAMES[KIND_COUNT] = {
    "random bytes", "no CR", "NUL bytes", "truncated lines", "valid + random answer",
    "2 MB body", "reset after sending", "close at once", "stall", "garbage",
};

// A random answer after a correct status line and banner: codes with random
// tails, channel lists with bad counts, long lines, or plain bytes.
static std::string RandomAnswer(Random &random)
{
    switch (random.Below(6)) {
    case 0:
        return random.Bytes(random.Below(200));
    case 1:
        return std::string(CODES[random.Below(sizeof CODES / sizeof CODES[0])]) + random.Bytes(random.Below(40))
               + (random.Chance(50) ? "\r\n" : "");
    case 2: {
        static const char *const counts[] = {"0", "-1", "1", "3", "32767", "32768", "99999999999999999999",
                                             " +2", "x", "", "-2147483648", "4294967297"};
        std::string list = counts[random.Below(sizeof counts / sizeof counts[0])];
        list += random.Chance(80) ? "\r\n" : "\n";
        const int lines = random.Between(0, 4);
        for (int i = 0; i < lines; ++i)
            list += random.Bytes(random.Below(30)) + (random.Chance(80) ? "\r\n" : "\r");
        return list;
    }
    case 3:
        return std::string(CODES[random.Below(4)]) + std::string(random.Between(1000, 5000), 'L')
               + (random.Chance(50) ? "\r\n" : "");
    case 4:
        return "http://" + std::string(random.Between(1000, 3000), 'a') + "/\r\n";
    default:
        return std::string(random.Below(3), '\r') + std::string(random.Below(3), '\n');
    }
}

// One hostile connection: what the server does and how the case is counted.
static ServerAction HostileAction(Random &random, const std::string &proper, HostileKind kind, int *hugeLeft)
{
    switch (kind) {
    case KIND_RANDOM_BYTES:
        return ServerAction::Answer(random.Bytes(random.Below(600)));
    case KIND_NO_CR: {
        std::string bytes = Answer(proper);
        std::string out;
        for (char c : bytes)
            if (c != '\r')
                out += c;
        return ServerAction::Answer(out);
    }
    case KIND_NUL_BYTES: {
        std::string bytes = Answer(proper);
        const int nuls = random.Between(1, 4);
        for (int i = 0; i < nuls; ++i)
            bytes.insert(random.Below(static_cast<unsigned>(bytes.size() + 1)), 1, '\0');
        return ServerAction::Answer(bytes);
    }
    case KIND_TRUNCATED: {
        // Cut within the status line, the headers or the banner.
        const std::string bytes = Answer(proper);
        const size_t body = bytes.find("RANVISTA 50");
        return ServerAction::Answer(bytes.substr(0, random.Below(static_cast<unsigned>(body + 11))));
    }
    case KIND_VALID_RANDOM_ANSWER:
        return ServerAction::Answer(Answer(RandomAnswer(random)));
    case KIND_HUGE_BODY:
        if (*hugeLeft > 0) {
            --*hugeLeft;
            std::string body = random.Bytes(2 * 1024 * 1024);
            if (random.Chance(50))
                body = proper + body;
            return ServerAction::Answer(Answer(body));
        }
        return ServerAction::Answer(Answer(proper + random.Bytes(random.Below(64))));
    case KIND_RESET: {
        const std::string bytes = random.Chance(50) ? Answer(proper) : random.Bytes(random.Below(100));
        return ServerAction::Reset(bytes.substr(0, random.Below(static_cast<unsigned>(bytes.size() + 1))));
    }
    case KIND_CLOSE:
        return ServerAction::Close();
    case KIND_STALL:
        return ServerAction::Stall(static_cast<DWORD>(random.Between(50, 300)),
                                   random.Chance(50) ? Answer(proper) : Answer(RandomAnswer(random)));
    default:
        return random.Chance(50) ? ServerAction::Garbage() : ServerAction::Garbage(random.Bytes(random.Between(1, 80)));
    }
}

// ---- the menus and the state they must show ----

struct Item {
    UINT id;
    bool separator;
    bool grayed;
    bool checked;
    std::string text;
};

static std::vector<Item> ReadMenu(HMENU menu)
{
    std::vector<Item> items;
    const int count = GetMenuItemCount(menu);
    for (int i = 0; i < count; ++i) {
        MENUITEMINFOA info = {};
        info.cbSize = sizeof info;
        info.fMask = MIIM_ID | MIIM_STATE | MIIM_FTYPE | MIIM_STRING;
        info.dwTypeData = NULL;
        GetMenuItemInfoA(menu, i, TRUE, &info);  // the text's length first
        std::string text(info.cch + 1, '\0');
        info.dwTypeData = &text[0];
        info.cch = static_cast<UINT>(text.size());
        GetMenuItemInfoA(menu, i, TRUE, &info);
        text.resize(lstrlenA(text.c_str()));
        items.push_back({info.wID, (info.fType & MFT_SEPARATOR) != 0, (info.fState & MFS_GRAYED) != 0,
                         (info.fState & MFS_CHECKED) != 0, text});
    }
    return items;
}

// A channel name as its menu item reads back: every "&" doubled, and the
// text through the menu's own storage in UTF-16, where a byte that is no
// character of the code page becomes a stand-in.
static std::string ItemText(const char *name)
{
    std::string out;
    for (const char *p = name; *p != '\0'; ++p) {
        out += *p;
        if (*p == '&')
            out += '&';
    }
    if (out.empty())
        return out;
    const int wide = MultiByteToWideChar(CP_ACP, 0, out.data(), static_cast<int>(out.size()), NULL, 0);
    if (wide <= 0)
        return "(no UTF-16 form)";
    std::wstring utf16(wide, L'\0');
    MultiByteToWideChar(CP_ACP, 0, out.data(), static_cast<int>(out.size()), &utf16[0], wide);
    const int back = WideCharToMultiByte(CP_ACP, 0, utf16.data(), wide, NULL, 0, NULL, NULL);
    if (back <= 0)
        return "(no code-page form)";
    std::string roundTrip(back, '\0');
    WideCharToMultiByte(CP_ACP, 0, utf16.data(), wide, &roundTrip[0], back, NULL, NULL);
    return roundTrip;
}

// What the main menu showed before a case: a registration without channel
// items may lapse into a state that still shows Register grayed.
struct MenuLook {
    bool registeredWithoutItems;
};

// Checks one menu against the registration state; `main` is the Network menu.
static void CheckOneMenuAt(const char *callerFile, int callerLine,
                           HMENU menu, bool main, const MenuLook &before, const std::string &where)
{
    const testing::ScopedTrace trace(callerFile, callerLine, "CheckOneMenu");
    const std::vector<Item> items = ReadMenu(menu);
    const int count = ChannelCount(server.channels);
    const char *which = main ? " (Network menu)" : " (popup)";
    ASSERT_GE(items.size(), 2u) << where << which;
    EXPECT_EQ(items[0].id, static_cast<UINT>(IDM_REGISTER)) << where << which;
    EXPECT_EQ(items[1].id, static_cast<UINT>(IDM_DISCONNECT)) << where << which;
    EXPECT_FALSE(items[0].checked || items[1].checked) << where << which;
    bool registeredLook;
    if (server.channels != NULL) {
        ASSERT_EQ(items.size(), static_cast<size_t>(3 + count)) << where << which;
        EXPECT_TRUE(items[2].separator) << where << which;
        for (int i = 0; i < count; ++i) {
            const Item &item = items[3 + i];
            ASSERT_EQ(item.id, ChannelCommand(i)) << where << which << " item " << i;
            EXPECT_FALSE(item.separator) << where << which << " item " << i;
            EXPECT_EQ(item.text, ItemText(ChannelName(server.channels, i))) << where << which << " item " << i;
            EXPECT_EQ(item.checked, static_cast<int>(item.id) == server.selectedCommand)
                << where << which << " item " << i << " selected " << server.selectedCommand;
        }
        // Registered, following or lapsed: Register is grayed.
        registeredLook = true;
    } else {
        ASSERT_EQ(items.size(), 2u) << where << which;
        EXPECT_EQ(server.selectedCommand, 0) << where;
        if (!main)
            registeredLook = false;  // without items the popup is never switched
        else if (server.registered)
            registeredLook = true;
        else
            registeredLook = items[0].grayed && before.registeredWithoutItems;
    }
    EXPECT_EQ(items[0].grayed, registeredLook) << where << which << " Register";
    EXPECT_EQ(items[1].grayed, !registeredLook) << where << which << " Disconnect";
}
// Failures name the calling line; a fatal one stops the caller too.
#define CheckOneMenu(...) ASSERT_NO_FATAL_FAILURE(CheckOneMenuAt(__FILE__, __LINE__, __VA_ARGS__))

static HMENU NetworkMenu()
{
    return GetSubMenu(app.mainMenu, 1);
}

static MenuLook LookNow()
{
    const std::vector<Item> items = ReadMenu(NetworkMenu());
    return {server.channels == NULL && items.size() >= 1 && items[0].grayed};
}

static void CheckStateAt(const char *callerFile, int callerLine,
                         const MenuLook &before, const std::string &where)
{
    const testing::ScopedTrace trace(callerFile, callerLine, "CheckState");
    if (server.selectedCommand != 0) {
        EXPECT_NE(server.channels, (HGLOBAL)NULL) << where;
        const int index = ChannelIndexOfCommand(server.selectedCommand);
        EXPECT_TRUE(index >= 0 && index < ChannelCount(server.channels)) << where << " selected " << server.selectedCommand;
    }
    EXPECT_TRUE(server.registered == 0 || server.registered == 1) << where;
    EXPECT_TRUE(server.pollCounter >= 0 && server.pollCounter <= 4) << where;
    EXPECT_LT(lstrlenA(server.clientId), static_cast<int>(CLIENT_ID_MAX)) << where;
    EXPECT_LT(lstrlenA(currentWebAddress), static_cast<int>(WEB_ADDRESS_MAX)) << where;
    CheckOneMenu(NetworkMenu(), true, before, where);
    CheckOneMenu(app.networkPopup, false, before, where);
}
// Failures name the calling line; a fatal one stops the caller too.
#define CheckState(...) ASSERT_NO_FATAL_FAILURE(CheckStateAt(__FILE__, __LINE__, __VA_ARGS__))

// ---- the fixture ----

// Helpers of the fixture below: their failures name the calling line, and a
// fatal one stops the caller too.
#define Drain() ASSERT_NO_FATAL_FAILURE(DrainAt(__FILE__, __LINE__))
#define ValidRegister(...) ASSERT_NO_FATAL_FAILURE(ValidRegisterAt(__FILE__, __LINE__, __VA_ARGS__))
#define ValidFollow(...) ASSERT_NO_FATAL_FAILURE(ValidFollowAt(__FILE__, __LINE__, __VA_ARGS__))

// The real main window with its status bar at a known place, one scripted
// news server, every box answered. The full run takes all tests in one
// process: a drag left held ends, the window goes without a cancel to the
// server, and the receive buffer is emptied after it.
static MainWindowOptions RobustWindow()
{
    MainWindowOptions options = NewsClientWindow();
    options.endDrag = true;
    return options;
}

class Robustness : public NewsClientTest {
protected:
    Robustness() : NewsClientTest(RobustWindow()) {}

    void SetUp() override
    {
        ASSERT_NO_FATAL_FAILURE(NewsClientTest::SetUp());
        LoadText("robustness");
    }

    void UsePort(unsigned short port)
    {
        lstrcpynA(settings.serverHost, "127.0.0.1", sizeof settings.serverHost);
        settings.serverPort = port;
        settings.proxyHost[0] = '\0';
    }

    void Command(UINT id) { SendMessageA(window, WM_COMMAND, MAKEWPARAM(id, 0), 0); }

    // Script entries the program did not use are taken by a plain client, so
    // the next case starts on its own entries.
    void DrainAt(const char *callerFile, int callerLine)
    {
        const testing::ScopedTrace trace(callerFile, callerLine, "Drain");
        while (news.Accepted() < added) {
            SOCKET s = socket(AF_INET, SOCK_STREAM, 0);
            ASSERT_NE(s, INVALID_SOCKET);
            sockaddr_in to = {};
            to.sin_family = AF_INET;
            to.sin_addr.s_addr = inet_addr("127.0.0.1");
            to.sin_port = htons(news.Port());
            ASSERT_NE(connect(s, reinterpret_cast<sockaddr *>(&to), sizeof to), SOCKET_ERROR);
            send(s, "GET / HTTP/1.0\r\n\r\n", 18, 0);
            char sink[4096];
            while (recv(s, sink, sizeof sink, 0) > 0) {
            }
            closesocket(s);
        }
    }

    void Add(const ServerAction &action)
    {
        news.Add(action);
        ++added;
    }

    // Back to Unregistered by the program's own paths.
    void Unregister()
    {
        if (server.registered)
            DropRegistration(window);
        else
            ForgetLapsedRegistration(window);
    }

    // A correct registration from Unregistered with the channels `names`.
    void ValidRegisterAt(const char *callerFile, int callerLine,
                         const std::vector<std::string> &names, const std::string &where)
    {
        const testing::ScopedTrace trace(callerFile, callerLine, "ValidRegister");
        Unregister();
        const size_t boxes = capture.boxes.size();
        Add(ServerAction::Answer(Answer("ROK  77\r\n")));
        Add(ServerAction::Answer(Answer(ChannelList(names))));
        ASSERT_EQ(RegisterWithServer(window), 1) << where;
        ASSERT_EQ(server.registered, 1) << where;
        ASSERT_EQ(ChannelCount(server.channels), static_cast<int>(names.size())) << where;
        EXPECT_EQ(capture.boxes.size(), boxes) << where << ": a box during a valid registration";
        CheckState(LookNow(), where);
    }

    // A correct exchange from Unregistered to Following channel `index` of `names`.
    void ValidFollowAt(const char *callerFile, int callerLine,
                       const std::vector<std::string> &names, int index, const std::string &where)
    {
        const testing::ScopedTrace trace(callerFile, callerLine, "ValidFollow");
        ValidRegister(names, where);
        const size_t boxes = capture.boxes.size();
        const std::string text = "valid text " + where;
        Add(ServerAction::Answer(Answer("SCOK\r\n")));
        Add(ServerAction::Answer(Answer(text)));
        Add(ServerAction::Answer(Answer("http://valid.example/\r\n")));
        SelectChannel(window, static_cast<unsigned short>(index));
        ASSERT_EQ(server.selectedCommand, static_cast<int>(ChannelCommand(index))) << where;
        ASSERT_NE(tickerText.base, (char *)NULL) << where;
        EXPECT_EQ(std::string(tickerText.base), text) << where;
        EXPECT_STREQ(currentWebAddress, "http://valid.example/") << where;
        EXPECT_EQ(capture.boxes.size(), boxes) << where << ": a box during a valid exchange";
        EXPECT_EQ(news.Accepted(), added) << where;
        CheckState(LookNow(), where);
    }

    int added = 0;
};

// ---- hostile answers ----

// The operations a case runs: the sequences and the seven requests alone.
enum Operation {
    OP_REGISTER_WITH_SERVER,
    OP_SELECT_CHANNEL,
    OP_CHOOSE_OTHER_CHANNEL,
    OP_CHOOSE_SAME_CHANNEL,
    OP_POLL_FOR_UPDATE,
    OP_DISCONNECT,
    OP_REQUEST_REGISTER,
    OP_REQUEST_CHANNELINFO,
    OP_REQUEST_SELECTCHANNEL,
    OP_REQUEST_TEXT,
    OP_REQUEST_TEXTURL,
    OP_REQUEST_ISUPDATE,
    OP_REQUEST_CANCEL,
    OP_COUNT
};

static const char *const OP_NAMES[OP_COUNT] = {
    "RegisterWithServer", "SelectChannel", "another channel", "the same channel", "PollForUpdate",
    "DisconnectFromServer", "RequestRegister", "RequestChannelInfo", "RequestSelectChannel", "RequestText",
    "RequestTextUrl", "RequestIsUpdate", "RequestCancel",
};

TEST_F(Robustness, HostileAnswersNeverBreakTheStateAndTheNextValidExchangeWorks)
{
    const unsigned long long seed = EnvNumber("RANVISTA_ROBUST_SEED", 20261222);
    const int cases = static_cast<int>(EnvNumber("RANVISTA_ROBUST_CASES", 300));
    Random random(seed);
    const int hugeMax = cases / 100 + 1;  // a few 2 MB bodies only
    int hugeLeft = hugeMax;
    std::map<std::string, int> perKind, perOperation, boxTexts;
    int validChecks = 0, drags = 0, vertical = 0, backwards = 0;
    const std::vector<std::string> names = {"A&B", "\x8d\x91\x93\xe0", "C", "D"};  // "国内"

    ValidFollow(names, 1, "start");
    for (int c = 0; c < cases && !HasFatalFailure(); ++c) {
        const std::string where = "seed " + std::to_string(seed) + " case " + std::to_string(c);

        // The display between cases: either mode and direction, stepping, sometimes a drag.
        if ((settings.horizontalScroll == 1) != random.Chance(70)) {
            Command(IDM_HSCROLL);
        }
        const int direction = random.Chance(50) ? 1 : -1;
        if (display.direction != direction) {
            if (direction < 0)
                ReverseToBackward(window);
            else
                ReverseToForward(window);
        }
        const int steps = random.Between(1, 4);
        for (int s = 0; s < steps; ++s)
            ScrollStep(window);
        vertical += settings.horizontalScroll == 0;
        backwards += display.direction < 0;
        const bool dragging = tickerText.base != NULL && random.Chance(20);
        if (dragging) {
            PressDragButton(window, MAKELPARAM(100, 50));
            ++drags;
        }

        // The state the operation needs, by valid exchanges; then the hostile answer.
        const Operation op = static_cast<Operation>(random.Below(OP_COUNT));
        const HostileKind kind = static_cast<HostileKind>(random.Below(KIND_COUNT));
        std::vector<std::string> proper;  // the correct answers of the steps the operation may take
        switch (op) {
        case OP_REGISTER_WITH_SERVER:
            Unregister();
            proper = {"ROK  77\r\n", ChannelList(names)};
            break;
        case OP_SELECT_CHANNEL:
            // Right after a registration, as the launch file uses it.
            ValidRegister(names, where + " (set-up)");
            proper = {"SCOK\r\n", "new text", "http://new.example/\r\n"};
            break;
        case OP_CHOOSE_OTHER_CHANNEL:
            if (!server.registered || server.channels == NULL) {
                ValidFollow(names, 0, where + " (set-up)");
            }
            proper = {"SCOK\r\n", "new text", "http://new.example/\r\n"};
            break;
        case OP_CHOOSE_SAME_CHANNEL:
        case OP_POLL_FOR_UPDATE:
            if (!server.registered || server.selectedCommand == 0) {
                ValidFollow(names, 2, where + " (set-up)");
            }
            server.pollCounter = 4;
            proper = {"UPDT\r\n", "updated text"};
            break;
        case OP_DISCONNECT:
            proper = {"COK \r\n"};
            break;
        case OP_REQUEST_REGISTER:
            proper = {"ROK  77\r\n"};
            break;
        case OP_REQUEST_CHANNELINFO:
            proper = {ChannelList(names)};
            break;
        case OP_REQUEST_SELECTCHANNEL:
            proper = {"SCOK\r\n"};
            break;
        case OP_REQUEST_TEXT:
            proper = {"plain text"};
            break;
        case OP_REQUEST_TEXTURL:
            proper = {"http://url.example/\r\n"};
            break;
        case OP_REQUEST_ISUPDATE:
            proper = {random.Chance(50) ? "UPDT\r\n" : "NTUD\r\n"};
            break;
        case OP_REQUEST_CANCEL:
            proper = {"COK \r\n"};
            break;
        default:
            break;
        }
        ASSERT_FALSE(HasFatalFailure()) << where;
        // Correct answers up to a random step, the hostile one there, random ones after.
        const size_t hostileStep = random.Below(static_cast<unsigned>(proper.size()));
        for (size_t s = 0; s < proper.size(); ++s) {
            if (s < hostileStep)
                Add(ServerAction::Answer(Answer(proper[s])));
            else if (s == hostileStep)
                Add(HostileAction(random, proper[s], kind, &hugeLeft));
            else
                Add(HostileAction(random, proper[s], static_cast<HostileKind>(random.Below(KIND_COUNT)), &hugeLeft));
        }
        ++perKind[KIND_NAMES[kind]];
        ++perOperation[OP_NAMES[op]];

        const MenuLook before = LookNow();
        const size_t boxesBefore = capture.boxes.size();
        int result = 0;
        switch (op) {
        case OP_REGISTER_WITH_SERVER:
            result = RegisterWithServer(window);
            EXPECT_EQ(result, server.registered) << where;
            break;
        case OP_SELECT_CHANNEL:
            SelectChannel(window, static_cast<unsigned short>(random.Below(static_cast<unsigned>(names.size()))));
            break;
        case OP_CHOOSE_OTHER_CHANNEL: {
            // An item the menus show: the list may have come from a hostile answer.
            const int count = ChannelCount(server.channels);
            int index = random.Below(static_cast<unsigned>(count));
            if (static_cast<int>(ChannelCommand(index)) == server.selectedCommand)
                index = (index + 1) % count;
            Command(ChannelCommand(index));
            break;
        }
        case OP_CHOOSE_SAME_CHANNEL:
            Command(static_cast<UINT>(server.selectedCommand));
            break;
        case OP_POLL_FOR_UPDATE:
            SendMessageA(window, WM_TIMER, TIMER_POLL, 0);
            break;
        case OP_DISCONNECT:
            DisconnectFromServer(window);
            break;
        case OP_REQUEST_REGISTER:
            result = RequestRegister(window);
            break;
        case OP_REQUEST_CHANNELINFO: {
            // On its own the request only replaces the table; the menus are the
            // registration's, so the table shown stays and the new one is checked and released.
            HGLOBAL shown = server.channels;
            server.channels = NULL;
            result = RequestChannelInfo(window);
            if (server.channels != NULL) {
                const int count = ChannelCount(server.channels);
                EXPECT_TRUE(count >= 1 && count <= CHANNEL_COUNT_MAX) << where << " count " << count;
                for (int i = 0; i < count; ++i)
                    EXPECT_NE(ChannelName(server.channels, i), (const char *)NULL) << where << " name " << i;
                FreeChannelTable(&server.channels);
            }
            server.channels = shown;
            break;
        }
        case OP_REQUEST_SELECTCHANNEL:
            result = RequestSelectChannel(window, static_cast<unsigned short>(random.Next()));
            break;
        case OP_REQUEST_TEXT: {
            // The text request leaves the scroll held or running as it found it.
            const int suspended = display.scrollSuspended;
            result = FetchText(window);
            EXPECT_EQ(display.scrollSuspended, suspended) << where;
            break;
        }
        case OP_REQUEST_TEXTURL:
            result = FetchWebAddress(window);
            break;
        case OP_REQUEST_ISUPDATE:
            result = RequestIsUpdate(window);
            EXPECT_TRUE(result >= -1 && result <= 1) << where;
            break;
        case OP_REQUEST_CANCEL:
            result = RequestCancel(window);
            EXPECT_EQ(server.registered, 0) << where;
            break;
        default:
            break;
        }
        EXPECT_TRUE(result >= -1 && result <= 1) << where;
        EXPECT_EQ(CurrentReceiveBuffer().length <= RECEIVE_RESPONSE_MAX, true) << where;
        for (size_t b = boxesBefore; b < capture.boxes.size(); ++b)
            ++boxTexts[capture.boxes[b].text.substr(0, capture.boxes[b].text.find('\n'))];
        CheckState(before, where + " (" + OP_NAMES[op] + ", " + KIND_NAMES[kind] + ")");

        if (dragging && drag.dragging)
            ReleaseDragButton(window);
        for (int s = 0; s < steps; ++s)
            ScrollStep(window);
        Drain();

        // At intervals the next correct exchange must work from wherever the case left it.
        if (c % 10 == 9) {
            ValidFollow(names, random.Below(static_cast<unsigned>(names.size())), where + " (valid exchange)");
            ++validChecks;
        }
    }
    ValidFollow(names, 3, "end");

    int boxes = 0;
    printf("robustness: seed %llu, %d cases, %d valid exchanges checked, %d vertical, %d backwards, %d with a drag\n",
           seed, cases, validChecks, vertical, backwards, drags);
    for (const auto &k : perKind)
        printf("  answer %-24s %6d\n", k.first.c_str(), k.second);
    for (const auto &o : perOperation)
        printf("  operation %-21s %6d\n", o.first.c_str(), o.second);
    for (const auto &b : boxTexts) {
        printf("  box %6d  %s\n", b.second, b.first.c_str());
        boxes += b.second;
    }
    printf("  2 MB bodies sent %d\n  boxes seen %d\n", hugeMax - hugeLeft, boxes);
    EXPECT_GT(boxes, 0);
}

// ---- bad launch files ----

static std::string WriteTempFileAt(const char *callerFile, int callerLine,
                                   const char *name, const std::string &bytes)
{
    const testing::ScopedTrace trace(callerFile, callerLine, "WriteTempFile");
    char folder[MAX_PATH] = "";
    GetTempPathA(sizeof folder, folder);
    const std::string path = std::string(folder) + name;
    HANDLE file = CreateFileA(path.c_str(), GENERIC_WRITE, 0, NULL, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, NULL);
    EXPECT_NE(file, INVALID_HANDLE_VALUE);
    DWORD written = 0;
    WriteFile(file, bytes.data(), static_cast<DWORD>(bytes.size()), &written, NULL);
    CloseHandle(file);
    return path;
}
// Failures name the calling line.
#define WriteTempFile(...) WriteTempFileAt(__FILE__, __LINE__, __VA_ARGS__)

TEST_F(Robustness, BadLaunchFilesAreReadWithoutOverflow)
{
    const unsigned long long seed = EnvNumber("RANVISTA_ROBUST_SEED", 20261222);
    Random random(seed ^ 0x5A5A5A5AULL);
    int results[3] = {0, 0, 0};
    for (int c = 0; c < 60; ++c) {
        const std::string where = "seed " + std::to_string(seed) + " launch file " + std::to_string(c);
        std::string tail;
        switch (c % 4) {
        case 0:
            tail = random.Bytes(random.Below(2000));
            break;
        case 1:
            tail = "\r\n" + random.Bytes(random.Below(600));
            break;
        case 2:  // a host line far past every buffer, with a port and channel of random digits
            tail = "\r\n" + std::string(random.Between(200, 5000), 'h') + ":" + std::to_string(random.Next()) + ":"
                   + std::to_string(random.Next());
            break;
        default:
            tail = "\r\n127.0.0.1:" + random.Bytes(random.Below(40)) + ":" + random.Bytes(random.Below(40));
            break;
        }
        const std::string path = WriteTempFile("robust.rva", ".RVA" + tail);
        unsigned short channel = 0xBEEF;
        const int result = OpenLaunchFile(window, path.c_str(), &channel);
        ASSERT_TRUE(result >= LAUNCH_NONE && result <= LAUNCH_SERVER_CHANNEL) << where << " result " << result;
        ++results[result];
        EXPECT_LT(lstrlenA(settings.serverHost), static_cast<int>(sizeof settings.serverHost)) << where;
        if (result != LAUNCH_SERVER_CHANNEL) {
            EXPECT_EQ(channel, 0xBEEF) << where;
        }
        UsePort(news.Port());
        for (int s = 0; s < 3; ++s)
            ScrollStep(window);
    }
    printf("robustness: launch files: %d none, %d server, %d server and channel; %d boxes\n", results[0], results[1],
           results[2], static_cast<int>(capture.boxes.size()));
    // The window still works with its server afterwards.
    ValidFollow({"A", "B"}, 1, "after the launch files");
}

// ---- the largest channel list ----

// Building the menus of the largest list (32767 channels) takes Wine about 50 s,
// so the quick run takes a smaller list and the full run the largest.
TEST_F(Robustness, TheLargestChannelListWithLongNamesFillsBothMenusAndEveryItemIsSelectable)
{
    const int channels = static_cast<int>(EnvNumber("RANVISTA_ROBUST_CHANNELS", 8192));
    ASSERT_TRUE(channels >= 1 && channels <= CHANNEL_COUNT_MAX) << channels;
    Random random(7);
    std::vector<std::string> names;
    names.reserve(channels);
    for (int i = 0; i < channels; ++i) {
        // Long names with an ampersand and a double-byte character; one far past the line buffers.
        std::string name = std::to_string(i) + " &" + "\x8d\x91\x93\xe0" + std::string(random.Between(100, 300), 'n');
        if (i == channels / 2)
            name += std::string(4000, 'w');
        names.push_back(name);
    }
    const std::string where = std::to_string(channels) + " channels";
    ValidRegister(names, where);
    ASSERT_FALSE(HasFatalFailure());
    HMENU network = NetworkMenu();
    ASSERT_EQ(GetMenuItemCount(network), 3 + channels);
    ASSERT_EQ(GetMenuItemCount(app.networkPopup), 3 + channels);
    for (int i = 0; i < channels; ++i) {
        const UINT id = ChannelCommand(i);
        ASSERT_EQ(ChannelIndexOfCommand(id), i) << "index " << i;
        ASSERT_TRUE(id < IDM_OPTION_FIRST || id > IDM_OPTION_LAST) << "index " << i;
        ASSERT_NE(GetMenuState(network, id, MF_BYCOMMAND), static_cast<UINT>(-1)) << "index " << i;
        ASSERT_NE(GetMenuState(app.networkPopup, id, MF_BYCOMMAND), static_cast<UINT>(-1)) << "index " << i;
    }

    // The last channel is chosen by its command.
    const int last = channels - 1;
    Add(ServerAction::Answer(Answer("SCOK\r\n")));
    Add(ServerAction::Answer(Answer("the last channel")));
    Add(ServerAction::Answer(Answer("\r\n")));
    Command(ChannelCommand(last));
    EXPECT_EQ(server.selectedCommand, static_cast<int>(ChannelCommand(last)));
    EXPECT_EQ(std::string(tickerText.base), "the last channel");
    CheckState(LookNow(), where + ", the last chosen");
    EXPECT_TRUE(capture.boxes.empty());

    // Disconnecting removes every item again.
    Add(ServerAction::Answer(Answer("COK \r\n")));
    DisconnectFromServer(window);
    EXPECT_EQ(GetMenuItemCount(network), 2);
    EXPECT_EQ(GetMenuItemCount(app.networkPopup), 2);
    CheckState(LookNow(), where + ", disconnected");
}
