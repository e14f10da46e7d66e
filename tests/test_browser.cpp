// The browser hand-off against a stand-in browser in another process, and the update sound's resource.
#include <gtest/gtest.h>
#include <windows.h>
#include <ddeml.h>

#include <stdio.h>

#include <deque>
#include <string>
#include <vector>

#include "app/mainwnd.h"
#include "browser/dde.h"
#include "core/app.h"
#include "core/text.h"
#include "resource.h"
#include "support/main_window.h"
#include "support/modal_capture.h"

static const char STAND_IN_CLASS[] = "RanvistaDdeBrowser";
static const char INI_FILE[] = "ranvista.ini";
static const DWORD WAIT_LIMIT_MS = 15000;   // a bound on waiting for the other process, not a measurement

static std::string ExeDir()
{
    char path[MAX_PATH] = "";
    GetModuleFileNameA(NULL, path, sizeof path);
    std::string dir = path;
    return dir.substr(0, dir.find_last_of('\\'));
}

static std::string StandInExe() { return ExeDir() + "\\ddebrowser.exe"; }

// A fresh log file per use, named after the running test.
static std::string NewLogPath(const std::string &tag)
{
    std::string dir = ExeDir() + "\\ddelogs";
    CreateDirectoryA(dir.c_str(), NULL);
    const testing::TestInfo *test = testing::UnitTest::GetInstance()->current_test_info();
    std::string path = dir + "\\" + test->name() + "-" + tag + ".txt";
    DeleteFileA(path.c_str());
    return path;
}

static bool FileExists(const std::string &path)
{
    return GetFileAttributesA(path.c_str()) != INVALID_FILE_ATTRIBUTES;
}

static std::string ReadLog(const std::string &path)
{
    HANDLE file = CreateFileA(path.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, NULL, OPEN_EXISTING,
                              FILE_ATTRIBUTE_NORMAL, NULL);
    if (file == INVALID_HANDLE_VALUE)
        return "";
    std::string text;
    char chunk[4096];
    DWORD got = 0;
    while (ReadFile(file, chunk, sizeof chunk, &got, NULL) && got > 0)
        text.append(chunk, got);
    CloseHandle(file);
    return text;
}

// Lets this thread's DDE windows run while another process works.
static void PumpFor(DWORD ms)
{
    DWORD start = GetTickCount();
    do {
        MSG msg;
        while (PeekMessageA(&msg, NULL, 0, 0, PM_REMOVE))
            DispatchMessageA(&msg);
        Sleep(10);
    } while (GetTickCount() - start < ms);
}

static bool WaitForLog(const std::string &path, const std::string &needle, size_t from = 0)
{
    DWORD start = GetTickCount();
    while (GetTickCount() - start < WAIT_LIMIT_MS) {
        std::string log = ReadLog(path);
        if (log.size() > from && log.find(needle, from) != std::string::npos)
            return true;
        PumpFor(20);
    }
    return false;
}

static void StoreBrowser(const std::string &name, const std::string &path)
{
    WritePrivateProfileStringA("WebBrowser", "WebBrowserName", name.c_str(), INI_FILE);
    WritePrivateProfileStringA("WebBrowser", "WebBrowserPath", path.c_str(), INI_FILE);
}

static std::string ExpectedItem(const std::string &address)
{
    return "\"" + address + "\",,4294967295,0,,,,";
}

// The log of one complete hand-off, as the stand-in writes it.
static std::string HandOffLog(const std::string &service, const std::string &address)
{
    return "CONNECT " + service + " WWW_OpenURL\nREQUEST 1 " + ExpectedItem(address) + "\nDISCONNECT\n";
}

static std::string AddressOfLength(size_t length)
{
    std::string address = "http://127.0.0.1:8765/";
    while (address.size() < length)
        address += static_cast<char>('a' + address.size() % 26);
    return address;
}

// A stand-in browser that this test starts itself.
struct StandIn {
    std::string service;
    std::string log;
    PROCESS_INFORMATION process = {};
};

// Start of the fixture below: failures name the calling line.
#define Start(...) StartAt(__FILE__, __LINE__, __VA_ARGS__)

// Stand-in browsers started by the test, the browser settings in the file,
// and everything closed again afterwards.
class StandInBrowsers : public testing::Test {
protected:
    void TearDown() override
    {
        WritePrivateProfileStringA("WebBrowser", NULL, NULL, INI_FILE);
        CloseAllStandIns();
        for (StandIn &s : standIns) {
            if (s.process.hProcess != NULL) {
                WaitForSingleObject(s.process.hProcess, WAIT_LIMIT_MS);
                CloseHandle(s.process.hProcess);
                CloseHandle(s.process.hThread);
            }
        }
    }

    // Starts a stand-in for `service` and waits until it serves.
    StandIn &StartAt(const char *callerFile, int callerLine, const std::string &service)
    {
        const testing::ScopedTrace trace(callerFile, callerLine, "Start");
        StandIn s;
        s.service = service;
        s.log = NewLogPath(service);
        std::string commandLine = StandInExe() + " " + service + " " + s.log;
        STARTUPINFOA startup = { sizeof startup };
        std::vector<char> line(commandLine.begin(), commandLine.end());
        line.push_back('\0');
        EXPECT_TRUE(CreateProcessA(NULL, line.data(), NULL, NULL, FALSE, 0, NULL, NULL, &startup, &s.process))
            << commandLine;
        EXPECT_TRUE(WaitForLog(s.log, "READY\n")) << service << ": " << ReadLog(s.log);
        standIns.push_back(s);
        return standIns.back();
    }

    static void CloseAllStandIns()
    {
        DWORD start = GetTickCount();
        HWND window;
        while ((window = FindWindowA(STAND_IN_CLASS, NULL)) != NULL && GetTickCount() - start < WAIT_LIMIT_MS) {
            PostMessageA(window, WM_CLOSE, 0, 0);
            PumpFor(50);
        }
    }

    std::deque<StandIn> standIns;     // a deque keeps the references Start gives out
};

// The DDE client as the main window holds it.
class BrowserHandOff : public StandInBrowsers {
protected:
    void SetUp() override
    {
        app.mainWindow = NULL;
        ASSERT_EQ(InitBrowserDde(app.mainWindow), 1);
    }

    void TearDown() override
    {
        CloseBrowserConversation();
        UninitBrowserDde();
        StandInBrowsers::TearDown();
    }
};

TEST_F(BrowserHandOff, GivesTheExactItemToTheRunningBrowserAndClosesTheConversation)
{
    StandIn &netscape = Start("NETSCAPE");
    StandIn &explorer = Start("IEXPLORE");
    ASSERT_FALSE(HasFailure());
    struct { const char *storedName; StandIn *target; StandIn *other; std::string address; } cases[] = {
        { "Netscape", &netscape, &explorer, HOME_PAGE_ADDRESS },
        // Shift-JIS travels byte for byte: ニュース/速報
        { "Internet Explorer", &explorer, &netscape, "http://127.0.0.1:8765/\x83j\x83\x85\x81[\x83X/\x91\xac\x95\xf1?ch=1&a=%20" },
        // The longest address whose item still fits a DDE string handle.
        { "Netscape", &netscape, &explorer, AddressOfLength(235) },
    };
    for (size_t i = 0; i < sizeof cases / sizeof cases[0]; ++i) {
        size_t targetFrom = ReadLog(cases[i].target->log).size();
        size_t otherFrom = ReadLog(cases[i].other->log).size();
        StoreBrowser(cases[i].storedName, "C:\\not-started\\browser.exe");
        ModalCapture capture;

        EXPECT_EQ(OpenWebAddress(app.mainWindow, cases[i].address.c_str()), 1) << "case " << i;
        CloseBrowserConversation();

        EXPECT_TRUE(WaitForLog(cases[i].target->log, "DISCONNECT\n", targetFrom)) << "case " << i;
        EXPECT_EQ(ReadLog(cases[i].target->log).substr(targetFrom),
                  HandOffLog(cases[i].target->service, cases[i].address)) << "case " << i;
        EXPECT_EQ(ReadLog(cases[i].other->log).substr(otherFrom), "") << "case " << i;
        EXPECT_TRUE(capture.boxes.empty()) << "case " << i;
    }
}

TEST_F(BrowserHandOff, AnUnknownOrMissingBrowserDoesNothing)
{
    StandIn &netscape = Start("NETSCAPE");
    StandIn &explorer = Start("IEXPLORE");
    ASSERT_FALSE(HasFailure());
    // Were any of these taken for a browser, this would start one more stand-in.
    std::string spawnLog = NewLogPath("spawned");
    std::string spawnPath = StandInExe() + " NETSCAPE " + spawnLog;
    struct { const char *storedName; std::string path; } cases[] = {
        { "netscape", spawnPath },
        { "NETSCAPE", spawnPath },
        { "Internet explorer", spawnPath },
        { "Netscape Navigator", spawnPath },
        { "Mosaic", spawnPath },
        { "", spawnPath },
        { "Netscape", "" },
    };
    for (size_t i = 0; i < sizeof cases / sizeof cases[0]; ++i) {
        StoreBrowser(cases[i].storedName, cases[i].path);
        ModalCapture capture;
        EXPECT_EQ(OpenWebAddress(app.mainWindow, HOME_PAGE_ADDRESS), 0) << "case " << i;
        CloseBrowserConversation();
        EXPECT_TRUE(capture.boxes.empty()) << "case " << i;
    }
    PumpFor(200);
    EXPECT_EQ(ReadLog(netscape.log), "START\nREADY\n");
    EXPECT_EQ(ReadLog(explorer.log), "START\nREADY\n");
    EXPECT_FALSE(FileExists(spawnLog));

    // The same set-up with the right name reaches the browser.
    StoreBrowser("Netscape", spawnPath);
    EXPECT_EQ(OpenWebAddress(app.mainWindow, HOME_PAGE_ADDRESS), 1);
    CloseBrowserConversation();
    EXPECT_TRUE(WaitForLog(netscape.log, "DISCONNECT\n"));
    EXPECT_EQ(ReadLog(netscape.log), "START\nREADY\n" + HandOffLog("NETSCAPE", HOME_PAGE_ADDRESS));
}

TEST_F(BrowserHandOff, AnAddressThatWouldChangeTheRequestIsNotHandedOver)
{
    StandIn &netscape = Start("NETSCAPE");
    ASSERT_FALSE(HasFailure());
    std::string spawnLog = NewLogPath("spawned");
    StoreBrowser("Netscape", StandInExe() + " NETSCAPE " + spawnLog);
    std::string cases[] = {
        "http://a.example/\",,1,0,,,,",     // a quote would end the address field early
        "http://a.example/\r\nx",
        "http://a.example/\tx",
        "http://a.example/\x01",
        "http://a.example/\x7f",
        AddressOfLength(236),               // one byte more than a string handle's item holds
        AddressOfLength(WEB_ADDRESS_MAX - 1),
    };
    for (size_t i = 0; i < sizeof cases / sizeof cases[0]; ++i) {
        ModalCapture capture;
        EXPECT_EQ(OpenWebAddress(app.mainWindow, cases[i].c_str()), 0) << "case " << i;
        CloseBrowserConversation();
        EXPECT_TRUE(capture.boxes.empty()) << "case " << i;
    }
    PumpFor(200);
    EXPECT_EQ(ReadLog(netscape.log), "START\nREADY\n");
    EXPECT_FALSE(FileExists(spawnLog));

    EXPECT_EQ(OpenWebAddress(app.mainWindow, "http://a.example/ok"), 1);
    CloseBrowserConversation();
    EXPECT_TRUE(WaitForLog(netscape.log, "DISCONNECT\n"));
    EXPECT_EQ(ReadLog(netscape.log), "START\nREADY\n" + HandOffLog("NETSCAPE", "http://a.example/ok"));
}

TEST_F(BrowserHandOff, StartsABrowserThatIsNotRunningAndReachesIt)
{
    ASSERT_EQ(FindWindowA(STAND_IN_CLASS, NULL), (HWND)NULL);
    std::string log = NewLogPath("started");
    StoreBrowser("Internet Explorer", StandInExe() + " IEXPLORE " + log);
    ModalCapture capture;

    EXPECT_EQ(OpenWebAddress(app.mainWindow, HOME_PAGE_ADDRESS), 1);
    CloseBrowserConversation();

    EXPECT_TRUE(WaitForLog(log, "DISCONNECT\n"));
    EXPECT_EQ(ReadLog(log), "START\nREADY\n" + HandOffLog("IEXPLORE", HOME_PAGE_ADDRESS));
    EXPECT_TRUE(capture.boxes.empty());
}

TEST_F(BrowserHandOff, ABrowserSlowToAnswerIsReportedAndReachedByTheNextHandOff)
{
    std::string log = NewLogPath("late");
    std::string path = StandInExe() + " NETSCAPE " + log + " late";
    StoreBrowser("Netscape", path);
    ModalCapture capture;

    EXPECT_EQ(OpenWebAddress(app.mainWindow, HOME_PAGE_ADDRESS), 0);
    CloseBrowserConversation();
    ASSERT_EQ(capture.boxes.size(), 1u);
    char expected[1100];
    snprintf(expected, sizeof expected, "connectdde %s, %u", path.c_str(), DMLERR_NO_CONV_ESTABLISHED);
    EXPECT_EQ(capture.boxes[0].text, expected);
    EXPECT_EQ(capture.boxes[0].caption, "ranvista");
    EXPECT_EQ(capture.boxes[0].icon, (UINT)MB_ICONINFORMATION);
    EXPECT_EQ(capture.boxes[0].buttons, (UINT)MB_OK);

    // The browser comes up after the first try; the next hand-off reaches it
    // without starting another one.
    HWND started = FindWindowA(STAND_IN_CLASS, "NETSCAPE");
    ASSERT_NE(started, (HWND)NULL);
    PostMessageA(started, WM_APP, 0, 0);
    ASSERT_TRUE(WaitForLog(log, "READY\n"));
    EXPECT_EQ(OpenWebAddress(app.mainWindow, "http://a.example/second"), 1);
    CloseBrowserConversation();
    EXPECT_TRUE(WaitForLog(log, "DISCONNECT\n"));
    EXPECT_EQ(ReadLog(log), "START\nREADY\n" + HandOffLog("NETSCAPE", "http://a.example/second"));
    EXPECT_EQ(capture.boxes.size(), 1u);
}

TEST_F(BrowserHandOff, AProgramThatCannotBeStartedIsReportedWithTheLaunchersResult)
{
    std::string path = ExeDir() + "\\no-such-browser.exe";
    StoreBrowser("Internet Explorer", path);
    ModalCapture capture;

    EXPECT_EQ(OpenWebAddress(app.mainWindow, HOME_PAGE_ADDRESS), 0);
    CloseBrowserConversation();

    ASSERT_EQ(capture.boxes.size(), 1u);
    // WinExec gives ERROR_FILE_NOT_FOUND for a program that is not there.
    EXPECT_EQ(capture.boxes[0].text, "connectdde " + path + ", 2");
    EXPECT_EQ(capture.boxes[0].caption, "ranvista");
    EXPECT_EQ(capture.boxes[0].icon, (UINT)MB_ICONINFORMATION);
}

// The real main window: its creation sets up the client and the home page,
// and a double-click without Ctrl hands the current address over.
// The window alone is enough: no status bar, not shown, app.mainMenu unset.
static MainWindowOptions HandOffWindow()
{
    MainWindowOptions options;
    options.statusBar = false;
    options.show = false;
    options.keepMenu = false;
    return options;
}

class MainWindowHandOff : public MainWindowTest<StandInBrowsers> {
protected:
    MainWindowHandOff() : MainWindowTest(HandOffWindow()) {}

    void SetUp() override
    {
        CopyTextBounded(currentWebAddress, sizeof currentWebAddress, "left over");
        MainWindowTest::SetUp();
    }
};

TEST_F(MainWindowHandOff, ADoubleClickHandsTheHomePageToTheBrowserAndCtrlDoubleClickDoesNot)
{
    EXPECT_STREQ(currentWebAddress, HOME_PAGE_ADDRESS);
    StandIn &netscape = Start("NETSCAPE");
    ASSERT_FALSE(HasFailure());
    StoreBrowser("Netscape", "C:\\not-started\\browser.exe");
    ModalCapture capture;

    SendMessageA(app.mainWindow, WM_LBUTTONDBLCLK, 0, MAKELPARAM(20, 20));
    EXPECT_TRUE(WaitForLog(netscape.log, "DISCONNECT\n"));
    std::string expected = "START\nREADY\n" + HandOffLog("NETSCAPE", HOME_PAGE_ADDRESS);
    EXPECT_EQ(ReadLog(netscape.log), expected);

    // The next double-click finds the conversation closed and hands over again.
    CopyTextBounded(currentWebAddress, sizeof currentWebAddress, "http://a.example/channel");
    SendMessageA(app.mainWindow, WM_LBUTTONDBLCLK, 0, MAKELPARAM(20, 20));
    EXPECT_TRUE(WaitForLog(netscape.log, "DISCONNECT\n", expected.size()));
    expected += HandOffLog("NETSCAPE", "http://a.example/channel");
    EXPECT_EQ(ReadLog(netscape.log), expected);

    // With Ctrl the double-click belongs to the caption-less mode.
    SendMessageA(app.mainWindow, WM_LBUTTONDBLCLK, MK_CONTROL, MAKELPARAM(20, 20));
    PumpFor(200);
    EXPECT_EQ(ReadLog(netscape.log), expected);
    EXPECT_TRUE(capture.boxes.empty());
}

// Wine's shell opens an http address with winebrowser, which runs the first
// program of the registry's browser list that starts. The tests point that
// list at a recorder that appends each address it is given to a log.
static const char WINE_BROWSER_KEY[] = "Software\\Wine\\WineBrowser";
static const char RECORDER_SUFFIX[] = "-recorder.txt.sh";
static const DWORD SHELL_SETTLE_MS = 1500;  // lets a wrongly started winebrowser reach the log before it is read

typedef char *(CDECL *UnixFileNameFunction)(const WCHAR *);

// The Linux path of a file of this prefix.
static std::string UnixPath(const std::string &windowsPath)
{
    UnixFileNameFunction unixFileName = reinterpret_cast<UnixFileNameFunction>(
        reinterpret_cast<void *>(GetProcAddress(GetModuleHandleA("kernel32.dll"), "wine_get_unix_file_name")));
    if (unixFileName == NULL)
        return "";
    WCHAR wide[MAX_PATH];
    if (MultiByteToWideChar(CP_ACP, 0, windowsPath.c_str(), -1, wide, MAX_PATH) == 0)
        return "";
    char *unix = unixFileName(wide);
    if (unix == NULL)
        return "";
    std::string path = unix;
    HeapFree(GetProcessHeap(), 0, unix);
    return path;
}

static void WriteFileBytesAt(const char *callerFile, int callerLine, const std::string &path, const std::string &bytes)
{
    const testing::ScopedTrace trace(callerFile, callerLine, "WriteFileBytes");
    HANDLE file = CreateFileA(path.c_str(), GENERIC_WRITE, 0, NULL, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, NULL);
    ASSERT_NE(file, INVALID_HANDLE_VALUE) << path;
    DWORD written = 0;
    WriteFile(file, bytes.data(), static_cast<DWORD>(bytes.size()), &written, NULL);
    CloseHandle(file);
    ASSERT_EQ(written, bytes.size()) << path;
}
// Failures name the calling line; a fatal one stops the caller too.
#define WriteFileBytes(...) ASSERT_NO_FATAL_FAILURE(WriteFileBytesAt(__FILE__, __LINE__, __VA_ARGS__))

// The system's default browser replaced by a recorder for the test's length;
// the browser list is put back as it was afterwards.
class DefaultBrowser : public StandInBrowsers {
protected:
    void SetUp() override
    {
        app.mainWindow = NULL;
        ASSERT_EQ(InitBrowserDde(app.mainWindow), 1);
        StoreBrowser("", "");
        ASSERT_EQ(RegCreateKeyExA(HKEY_CURRENT_USER, WINE_BROWSER_KEY, 0, NULL, 0, KEY_ALL_ACCESS, NULL, &key, NULL),
                  ERROR_SUCCESS);
        savedSize = sizeof saved;
        hadBrowsers = RegQueryValueExA(key, "Browsers", NULL, &savedType, saved, &savedSize) == ERROR_SUCCESS;
        // A recorder of a run that ended before its teardown is no list to put back.
        if (hadBrowsers && std::string(reinterpret_cast<const char *>(saved), savedSize).find(RECORDER_SUFFIX)
                != std::string::npos)
            hadBrowsers = false;

        const std::string script = NewLogPath("recorder") + ".sh";     // ends in RECORDER_SUFFIX
        shellLog = NewLogPath("shell");
        const std::string unixScript = UnixPath(script), unixLog = UnixPath(shellLog);
        ASSERT_FALSE(unixScript.empty());
        ASSERT_FALSE(unixLog.empty());
        // The log's folder has no blank or quote: the test's own folders.
        WriteFileBytes(script, "#!/bin/sh\nprintf '%s\\n' \"$1\" >> '" + unixLog + "'\n");
        const std::string browsers = "/bin/sh \"" + unixScript + "\"";
        ASSERT_EQ(RegSetValueExA(key, "Browsers", 0, REG_SZ, reinterpret_cast<const BYTE *>(browsers.c_str()),
                                 static_cast<DWORD>(browsers.size() + 1)), ERROR_SUCCESS);
    }

    void TearDown() override
    {
        if (key != NULL) {
            if (hadBrowsers)
                RegSetValueExA(key, "Browsers", 0, savedType, saved, savedSize);
            else
                RegDeleteValueA(key, "Browsers");
            RegCloseKey(key);
        }
        CloseBrowserConversation();
        UninitBrowserDde();
        StandInBrowsers::TearDown();
    }

    // The addresses the recorder received, once `lines` have arrived (or the wait ran out).
    std::string ShellLog(size_t lines)
    {
        DWORD start = GetTickCount();
        std::string log;
        while (GetTickCount() - start < WAIT_LIMIT_MS) {
            log = ReadLog(shellLog);
            size_t count = 0;
            for (char c : log)
                count += c == '\n';
            if (count >= lines)
                break;
            PumpFor(50);
        }
        return log;
    }

    HKEY key = NULL;
    bool hadBrowsers = false;
    DWORD savedType = REG_SZ;
    BYTE saved[1024];
    DWORD savedSize = 0;
    std::string shellLog;
};

static std::string LowerScheme(std::string address)
{
    for (size_t i = 0; i < address.size() && address[i] != ':'; ++i)
        if (address[i] >= 'A' && address[i] <= 'Z')
            address[i] = static_cast<char>(address[i] - 'A' + 'a');
    return address;
}

TEST(ShellWebAddress, OnlyHttpAndHttpsAddressesWithoutQuotesOrControlBytes)
{
    struct { std::string address; bool accepted; } cases[] = {
        { "http://www.ranvista.example/", true },
        { "https://a.example/news?id=1&b=%20c", true },
        { "HTTP://A.EXAMPLE/", true },
        { "hTTpS://a.example", true },
        { "http://a.example/\x83j\x83\x85\x81[\x83X", true },    // Shift-JIS bytes are no control bytes
        { "http://", false },
        { "https://", false },
        { "http:a.example", false },
        { "http//a.example", false },
        { " http://a.example/", false },
        { "file:///C:/windows/win.ini", false },
        { "mailto:news@a.example", false },
        { "news/today.html", false },
        { "C:\\windows\\notepad.exe", false },
        { "ftp://a.example/", false },
        { "javascript:alert(1)", false },
        { "httpx://a.example/", false },
        { "http://a.example/\" --new-window \"http://b.example/", false },
        { "http://a.example/\tx", false },
        { "http://a.example/\r\nx", false },
        { "http://a.example/\x7f", false },
        { "", false },
        { AddressOfLength(SHELL_ADDRESS_MAX), true },
        { AddressOfLength(SHELL_ADDRESS_MAX + 1), false },     // would overrun Wine's shell
        { AddressOfLength(WEB_ADDRESS_MAX - 1), false },
    };
    for (size_t i = 0; i < sizeof cases / sizeof cases[0]; ++i)
        EXPECT_EQ(IsShellWebAddress(cases[i].address.c_str()), cases[i].accepted) << "case " << i << ": " << cases[i].address;
}

TEST_F(DefaultBrowser, WithoutABrowserTheHandOffKnowsTheShellOpensTheExactAddress)
{
    StandIn &netscape = Start("NETSCAPE");
    ASSERT_FALSE(HasFailure());
    const std::string spawnPath = StandInExe() + " NETSCAPE " + NewLogPath("spawned");
    struct { const char *storedName; std::string path; std::string address; } cases[] = {
        { "", "", "http://127.0.0.1:8765/news?ch=1&a=%20b" },
        { "Mosaic", spawnPath, "HTTPS://a.example/Upper/Case" },
        { "netscape", spawnPath, "Http://a.example/mixed" },
        { "Netscape", "", "http://a.example/no-path" },
        // Too long for a DDE item: the running browser cannot be given it, the shell can.
        { "Netscape", spawnPath, AddressOfLength(236) },
        { "Internet Explorer", spawnPath, AddressOfLength(SHELL_ADDRESS_MAX) },
    };
    std::string expected;
    for (size_t i = 0; i < sizeof cases / sizeof cases[0]; ++i) {
        StoreBrowser(cases[i].storedName, cases[i].path);
        ModalCapture capture;
        EXPECT_EQ(OpenInBrowser(app.mainWindow, cases[i].address.c_str()), 1) << "case " << i;
        CloseBrowserConversation();
        EXPECT_TRUE(capture.boxes.empty()) << "case " << i;
        // One at a time, so that the log's order is the cases' order. Wine's
        // winebrowser writes the scheme in lower case, as addresses compare.
        expected += LowerScheme(cases[i].address) + "\n";
        EXPECT_EQ(ShellLog(i + 1), expected) << "case " << i;
    }
    EXPECT_EQ(ReadLog(netscape.log), "START\nREADY\n");
    EXPECT_FALSE(FileExists(cases[1].path.substr(cases[1].path.rfind(' ') + 1)));
}

TEST_F(DefaultBrowser, NothingButAWebAddressReachesTheShell)
{
    const std::string refused[] = {
        "file:///C:/windows/win.ini", "mailto:news@a.example", "news/today.html", "C:\\windows\\notepad.exe",
        "ftp://a.example/", "http://", "http://a.example/\"x", "http://a.example/\x01", "",
        AddressOfLength(WEB_ADDRESS_MAX - 1),
    };
    for (size_t i = 0; i < sizeof refused / sizeof refused[0]; ++i) {
        ModalCapture capture;
        EXPECT_EQ(OpenInBrowser(app.mainWindow, refused[i].c_str()), 0) << "case " << i;
        EXPECT_TRUE(capture.boxes.empty()) << "case " << i;
    }
    PumpFor(SHELL_SETTLE_MS);
    EXPECT_FALSE(FileExists(shellLog)) << ReadLog(shellLog);

    // The recorder works: a web address does arrive, and alone.
    EXPECT_EQ(OpenInBrowser(app.mainWindow, "http://a.example/after"), 1);
    EXPECT_EQ(ShellLog(1), "http://a.example/after\n");
}

TEST_F(DefaultBrowser, ABrowserThatAnswersOverDdeIsUsedAndTheShellIsNot)
{
    StandIn &explorer = Start("IEXPLORE");
    ASSERT_FALSE(HasFailure());
    StoreBrowser("Internet Explorer", "C:\\not-started\\browser.exe");
    ModalCapture capture;
    EXPECT_EQ(OpenInBrowser(app.mainWindow, "http://a.example/dde"), 1);
    CloseBrowserConversation();
    EXPECT_TRUE(WaitForLog(explorer.log, "DISCONNECT\n"));
    EXPECT_EQ(ReadLog(explorer.log), "START\nREADY\n" + HandOffLog("IEXPLORE", "http://a.example/dde"));
    PumpFor(SHELL_SETTLE_MS);
    EXPECT_FALSE(FileExists(shellLog)) << ReadLog(shellLog);
    EXPECT_TRUE(capture.boxes.empty());
}

TEST_F(DefaultBrowser, AFailedDdeHandOffGoesToTheShellAndIsReportedOnlyWhenTheShellCannotTakeIt)
{
    const std::string path = ExeDir() + "\\no-such-browser.exe";
    StoreBrowser("Internet Explorer", path);
    {
        ModalCapture capture;
        EXPECT_EQ(OpenInBrowser(app.mainWindow, "http://a.example/fallback"), 1);
        CloseBrowserConversation();
        EXPECT_TRUE(capture.boxes.empty());
        EXPECT_EQ(ShellLog(1), "http://a.example/fallback\n");
    }
    {
        // A file address is not the shell's to open: the DDE failure is reported as before.
        ModalCapture capture;
        EXPECT_EQ(OpenInBrowser(app.mainWindow, "file:///C:/windows/win.ini"), 0);
        CloseBrowserConversation();
        ASSERT_EQ(capture.boxes.size(), 1u);
        EXPECT_EQ(capture.boxes[0].text, "connectdde " + path + ", 2");
        EXPECT_EQ(capture.boxes[0].caption, "ranvista");
        EXPECT_EQ(capture.boxes[0].icon, (UINT)MB_ICONINFORMATION);
    }
    PumpFor(SHELL_SETTLE_MS);
    EXPECT_EQ(ReadLog(shellLog), "http://a.example/fallback\n");
}

TEST_F(DefaultBrowser, ADoubleClickOpensTheCurrentAddressWithTheDefaultBrowser)
{
    UninitBrowserDde();     // the main window makes its own
    MainWindowOptions options = HandOffWindow();
    options.takeQuit = true;
    CREATE_MAIN_WINDOW(options);
    ModalCapture capture;

    SendMessageA(app.mainWindow, WM_LBUTTONDBLCLK, 0, MAKELPARAM(20, 20));
    EXPECT_EQ(ShellLog(1), std::string(HOME_PAGE_ADDRESS) + "\n");
    CopyTextBounded(currentWebAddress, sizeof currentWebAddress, "https://a.example/channel/1");
    SendMessageA(app.mainWindow, WM_LBUTTONDBLCLK, 0, MAKELPARAM(20, 20));
    EXPECT_EQ(ShellLog(2), std::string(HOME_PAGE_ADDRESS) + "\nhttps://a.example/channel/1\n");
    // With Ctrl the double-click belongs to the caption-less mode.
    SendMessageA(app.mainWindow, WM_LBUTTONDBLCLK, MK_CONTROL, MAKELPARAM(20, 20));
    PumpFor(SHELL_SETTLE_MS);
    EXPECT_EQ(ReadLog(shellLog), std::string(HOME_PAGE_ADDRESS) + "\nhttps://a.example/channel/1\n");
    EXPECT_TRUE(capture.boxes.empty());

    DestroyMainWindow(options);
}

static DWORD ReadDword(const BYTE *p) { return p[0] | p[1] << 8 | p[2] << 16 | static_cast<DWORD>(p[3]) << 24; }
static WORD ReadWord(const BYTE *p) { return static_cast<WORD>(p[0] | p[1] << 8); }

TEST(UpdateSound, TheResourceIsAnEightBitMonoWaveOfTheExpectedLayout)
{
    HRSRC found = FindResourceExA(app.instance, "WAVE", MAKEINTRESOURCEA(IDR_UPDATESOUND),
                                  MAKELANGID(LANG_JAPANESE, SUBLANG_DEFAULT));
    ASSERT_NE(found, (HRSRC)NULL);
    ASSERT_EQ(SizeofResource(app.instance, found), 15192u);
    HGLOBAL loaded = LoadResource(app.instance, found);
    ASSERT_NE(loaded, (HGLOBAL)NULL);
    const BYTE *wave = static_cast<const BYTE *>(LockResource(loaded));
    ASSERT_NE(wave, (const BYTE *)NULL);

    EXPECT_EQ(std::string(reinterpret_cast<const char *>(wave), 4), "RIFF");
    EXPECT_EQ(ReadDword(wave + 4), 15184u);
    EXPECT_EQ(std::string(reinterpret_cast<const char *>(wave + 8), 8), "WAVEfmt ");
    EXPECT_EQ(ReadDword(wave + 16), 16u);
    EXPECT_EQ(ReadWord(wave + 20), 1);          // PCM
    EXPECT_EQ(ReadWord(wave + 22), 1);          // mono
    EXPECT_EQ(ReadDword(wave + 24), 11025u);    // samples per second
    EXPECT_EQ(ReadDword(wave + 28), 11025u);    // bytes per second
    EXPECT_EQ(ReadWord(wave + 32), 1);          // block alignment
    EXPECT_EQ(ReadWord(wave + 34), 8);          // bits per sample
    EXPECT_EQ(std::string(reinterpret_cast<const char *>(wave + 36), 4), "data");
    EXPECT_EQ(ReadDword(wave + 40), 15148u);

    // The samples are a sound, not silence (unsigned 8 bits: silence is 128).
    int lowest = 255, highest = 0;
    for (DWORD i = 44; i < 15192; ++i) {
        lowest = wave[i] < lowest ? wave[i] : lowest;
        highest = wave[i] > highest ? wave[i] : highest;
    }
    EXPECT_GT(highest - lowest, 64);
}
