// The settings file and the proxy, web-browser and about dialogs, in process.
#include <gtest/gtest.h>
#include <windows.h>
#include <dlgs.h>

#include <functional>
#include <string>
#include <vector>

#include "app/mainwnd.h"
#include "core/app.h"
#include "resource.h"
#include "settings/dialogs.h"
#include "settings/settings.h"
#include "statusbar/statusbar.h"
#include "support/main_window.h"
#include "support/modal_capture.h"

// Copied before any test runs. Tests overwrite the global settings freely, and assigning this copy
// back gives each one the same starting point.
static const AppSettings builtInSettings = settings;

// The profile functions look for a bare file name in the Windows directory, so the raw file access
// in these tests must build its path from there to reach the same file that "ranvista.ini" names
// in the profile calls.
static std::string IniPath()
{
    char folder[MAX_PATH] = "";
    GetWindowsDirectoryA(folder, sizeof folder);
    return std::string(folder) + "\\ranvista.ini";
}

// The platform keeps the last profile it read; three nulls make it let go.
static void FlushProfileCache()
{
    WritePrivateProfileStringA(NULL, NULL, NULL, "ranvista.ini");
}

// The cached profile is dropped first, so that a later profile read cannot be answered from the
// deleted file. The result of the delete is ignored, because having no file is a normal starting
// state.
static void DeleteIni()
{
    FlushProfileCache();
    DeleteFileA(IniPath().c_str());
}

// Writes the settings file as a user or an older run left it: lines end in CR LF.
static void WriteIniAt(const char *callerFile, int callerLine, const std::string &text)
{
    const testing::ScopedTrace trace(callerFile, callerLine, "WriteIni");
    // Each LF gets a CR in front, so "x=1\ny=2\n" is stored as "x=1\r\ny=2\r\n". Callers must pass
    // bare LF only, since a CR already in the text would be doubled.
    std::string bytes;
    for (char c : text) {
        if (c == '\n')
            bytes += '\r';
        bytes += c;
    }
    // Drops the cached profile along with the old file, so the next profile read sees the bytes
    // written below.
    DeleteIni();
    HANDLE file = CreateFileA(IniPath().c_str(), GENERIC_WRITE, 0, NULL, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, NULL);
    ASSERT_NE(file, INVALID_HANDLE_VALUE);
    DWORD written = 0;
    WriteFile(file, bytes.data(), static_cast<DWORD>(bytes.size()), &written, NULL);
    CloseHandle(file);
    // Checked after the handle is closed, so a short write fails the test without leaving the file
    // open, which with no sharing would block the later deletes and reads.
    ASSERT_EQ(written, bytes.size());
}
// Failures name the calling line; a fatal one stops the caller too.
#define WriteIni(...) ASSERT_NO_FATAL_FAILURE(WriteIniAt(__FILE__, __LINE__, __VA_ARGS__))

// Returns the raw bytes, CR LF included. A missing file gives an empty string, just as an empty
// file does, so callers cannot tell the two apart.
static std::string ReadIni()
{
    // Makes the platform let go of its cached copy, so the bytes on disk are those of the latest
    // profile writes.
    FlushProfileCache();
    std::string text;
    HANDLE file = CreateFileA(IniPath().c_str(), GENERIC_READ, FILE_SHARE_READ, NULL, OPEN_EXISTING, 0, NULL);
    if (file == INVALID_HANDLE_VALUE)
        return text;
    char chunk[4096];
    DWORD got = 0;
    // A successful read of zero bytes marks the end of the file; a failed read also ends the loop,
    // and the text gathered so far is returned.
    while (ReadFile(file, chunk, sizeof chunk, &got, NULL) && got > 0)
        text.append(chunk, got);
    CloseHandle(file);
    return text;
}

// The lines of the file, without their CR LF.
static std::vector<std::string> IniLines()
{
    std::vector<std::string> lines;
    const std::string text = ReadIni();
    size_t start = 0;
    // Works through the text one LF at a time. "x=1\r\ny=2\r\n" gives "x=1" and "y=2" with no
    // empty entry after the last break, because start then equals the size. A last line without a
    // break is still taken, as end falls back to the size.
    while (start < text.size()) {
        size_t end = text.find('\n', start);
        if (end == std::string::npos)
            end = text.size();
        std::string line = text.substr(start, end - start);
        if (!line.empty() && line.back() == '\r')
            line.pop_back();
        lines.push_back(line);
        start = end + 1;
    }
    return lines;
}

// Compares whole lines, so "x=20" does not match "x=200". Neither the section a line stands in nor
// its position is looked at; tests that care about those compare the whole file or read the key
// through the profile functions.
static bool HasLine(const std::vector<std::string> &lines, const std::string &line)
{
    for (const std::string &l : lines)
        if (l == line)
            return true;
    return false;
}

static std::string Text(HWND window)
{
    char text[2048] = "";
    GetWindowTextA(window, text, sizeof text);
    return text;
}

static std::string ItemText(HWND dialog, int id)
{
    return Text(GetDlgItem(dialog, id));
}

static RECT Rect(HWND window)
{
    RECT r = {};
    GetWindowRect(window, &r);
    return r;
}

// Every test starts without a settings file and with the built-in settings.
class SettingsFile : public testing::Test {
protected:
    // Clearing up before the test as well as after it covers a file left by a run that was cut
    // short. The settings are one global for the whole process, so whatever the previous test put
    // there must be undone here.
    void SetUp() override
    {
        DeleteIni();
        settings = builtInSettings;
    }
    void TearDown() override { DeleteIni(); }
};

// A plain overlapped window that records where it is asked to move and how large to be.
struct MoveRequest {
    int x, y, cx, cy;
};
// A window procedure has no link to the test's local variables, so the requests gather in this
// global. CreateRecordingWindow empties it, which means it describes the most recently created
// window.
static std::vector<MoveRequest> moveRequests;

static LRESULT CALLBACK RecordingWndProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam)
{
    // This message arrives before the position changes, and DefWindowProc may still raise or limit
    // the size while handling it. Recording first keeps the numbers the caller asked for, not the
    // ones the platform settled on.
    if (message == WM_WINDOWPOSCHANGING) {
        const WINDOWPOS *pos = reinterpret_cast<const WINDOWPOS *>(lParam);
        // Requests that neither move nor size, such as a change of z-order or a frame refresh
        // after a style change, carry both flags and are skipped. Counting them would break the
        // check for exactly one move.
        if ((pos->flags & (SWP_NOMOVE | SWP_NOSIZE)) != (SWP_NOMOVE | SWP_NOSIZE))
            moveRequests.push_back({ pos->x, pos->y, pos->cx, pos->cy });
    }
    return DefWindowProcA(window, message, wParam, lParam);
}

static HWND CreateRecordingWindow(int x, int y, int width, int height)
{
    // A class name can be registered only once per process, so the atom is kept across calls. The
    // class is never unregistered, as later tests create windows from it again.
    static ATOM atom;
    if (atom == 0) {
        WNDCLASSA wc = {};
        wc.lpfnWndProc = RecordingWndProc;
        wc.hInstance = app.instance;
        wc.lpszClassName = "settings-test-window";
        atom = RegisterClassA(&wc);
    }
    HWND window = CreateWindowExA(0, "settings-test-window", "test", WS_OVERLAPPEDWINDOW,
                                  x, y, width, height, NULL, NULL, app.instance, NULL);
    // Creation can itself cause position messages. They are dropped here, so whatever the vector
    // holds later came from the code under test. The window is created hidden, and the caller must
    // check for null and destroy it.
    moveRequests.clear();
    return window;
}

// Each row goes through a whole run: write the file, load it into a fresh window, check the move
// request and the flags, then save and look for the expected lines.
TEST_F(SettingsFile, LoadsClampAndWritesBackAsTheFileSays)
{
    const int cxMin = GetSystemMetrics(SM_CXMIN), cyMin = GetSystemMetrics(SM_CYMIN);
    RECT desktop;
    ASSERT_TRUE(GetWindowRect(GetDesktopWindow(), &desktop));
    // The limit leaves room for one frame and one caption button at the right edge. With a desktop
    // 1024 wide, a frame of 4 and a button of 18 it is 1024 - 22 = 1002, and a stored x of 5000 is
    // expected to become 1002 - 10 = 992.
    const int rightLimit = desktop.right - (GetSystemMetrics(SM_CXFRAME) + GetSystemMetrics(SM_CXSIZE));
    const int bottomLimit = desktop.bottom - (GetSystemMetrics(SM_CYFRAME) + GetSystemMetrics(SM_CYSIZE));
    // These checks guard the table's fixed numbers: a width of 50 and a height of 5 must lie below
    // the platform's minimum and an x of 5000 beyond the limit. On a screen where that fails, the
    // clamping rows would test nothing.
    ASSERT_GT(cxMin, 50);
    ASSERT_GT(cyMin, 5);
    ASSERT_LT(rightLimit, 5000);

    const std::string host300(300, 'h');
    // A row has four all-zero rectangle fields when moves is false, as they are not read then.
    // savedLines need not be complete: each entry must be present, and other lines in the file are
    // not objected to.
    struct Case {
        const char *what;
        const char *ini;            // null: no file
        bool moves;                 // else the window keeps its creation rectangle
        int x, y, width, height;    // the rectangle asked for when it moves
        int hideStatusBar, horizontalScroll, mierajiMode, soundOn;
        bool sizingFrame;
        std::string serverHost, proxyHost;
        unsigned proxyPort;
        std::vector<std::string> savedLines;    // held by the file after the exit-time saves
    } cases[] = {
        { "no file", nullptr, false, 0, 0, 0, 0, 0, 1, 0, 1, true, "", "", 0,
          { "[Hosts]", "Host=", "[Proxy]", "Proxy=", "ProxyPort=0", "[ranvista]", "x=111", "y=77",
            "width=420", "height=260", "Bars=0", "HScroll=1", "MierajiMode=0", "Sound=1" } },
        { "all-zero placement keeps the window and the built-in flags",
          "[ranvista]\nx=0\ny=0\nwidth=0\nheight=0\nBars=1\nSound=0\n", false, 0, 0, 0, 0, 0, 1, 0, 1, true, "", "", 0,
          { "Bars=0", "Sound=1" } },
        { "negative placement counts as zero",
          "[ranvista]\nx=-20\ny=-1\nwidth=-300\nheight=-2\nBars=1\nSound=0\n", false, 0, 0, 0, 0, 0, 1, 0, 1, true, "", "", 0,
          { "Bars=0", "Sound=1" } },
        { "small sizes are raised to the platform's minimum",
          "[ranvista]\nx=10\ny=20\nwidth=50\nheight=5\n", true, 10, 20, cxMin, cyMin, 0, 1, 0, 1, true, "", "", 0,
          { "x=10", "y=20" } },
        { "right and bottom edges are clamped, the size stays",
          "[ranvista]\nx=5000\ny=5000\nwidth=900\nheight=700\n", true, rightLimit - 10, bottomLimit - 10, 900, 700,
          0, 1, 0, 1, true, "", "", 0, {} },
        { "just left of the limit stays",
          "[ranvista]\nx=-20\ny=0\nwidth=300\nheight=200\n", true, 0, 0, 300, 200, 0, 1, 0, 1, true, "", "", 0,
          { "x=0", "y=0" } },
        { "two-line mode wins over HScroll and takes the sizing frame away",
          "[ranvista]\nx=30\ny=40\nwidth=500\nheight=200\nHScroll=1\nMierajiMode=1\n", true, 30, 40, 500, 200,
          0, 0, 1, 1, false, "", "", 0, { "HScroll=0", "MierajiMode=1" } },
        { "Bars 7 reads as 1 and is written back as 1",
          "[ranvista]\nx=30\ny=40\nwidth=500\nheight=200\nBars=7\nHScroll=0\nSound=0\n", true, 30, 40, 500, 200,
          1, 0, 0, 0, true, "", "", 0, { "Bars=1", "HScroll=0", "Sound=0" } },
        { "ProxyPort 70000 keeps its low 16 bits",
          "[Proxy]\nProxy=proxy.example\nProxyPort=70000\n", false, 0, 0, 0, 0, 0, 1, 0, 1, true,
          "", "proxy.example", 4464, { "Proxy=proxy.example", "ProxyPort=4464" } },
        { "ProxyPort of letters reads as 0",
          "[Proxy]\nProxy=proxy.example\nProxyPort=abc\n", false, 0, 0, 0, 0, 0, 1, 0, 1, true,
          "", "proxy.example", 0, { "ProxyPort=0" } },
        { "a 300-byte host is read as its first 254 bytes",
          nullptr, false, 0, 0, 0, 0, 0, 1, 0, 1, true, host300.substr(0, 254), "", 0,
          { "Host=" + host300.substr(0, 254) } },
        { "an empty proxy host is written back and its key stays",
          "[Hosts]\nHost=news.example\n[Proxy]\nProxy=\nProxyPort=8080\n", false, 0, 0, 0, 0, 0, 1, 0, 1, true,
          "news.example", "", 8080, { "Host=news.example", "[Proxy]", "Proxy=", "ProxyPort=8080" } },
    };
    // This text is built at run time, while the ini field holds only a pointer. The row that needs
    // it therefore has a null ini and is recognised in the loop by its expected host of 254 bytes;
    // a new row with a null ini and such a host would get this file too.
    const std::string host300Ini = "[Hosts]\nHost=" + host300 + "\n";

    for (size_t i = 0; i < sizeof cases / sizeof cases[0]; ++i) {
        const Case &c = cases[i];
        DeleteIni();
        if (c.ini != nullptr)
            WriteIni(c.ini);
        else if (c.serverHost.size() == 254)
            WriteIni(host300Ini);
        settings = builtInSettings;
        // Values that no row expects. A load that left a field alone would be noticed, and the
        // rows expecting an empty host show that a missing key must clear the field and not keep
        // the old text.
        lstrcpyA(settings.serverHost, "before");
        lstrcpyA(settings.proxyHost, "before");
        settings.proxyPort = 1;

        // This rectangle is also what the row without a file expects to be saved: x=111, y=77,
        // width=420, height=260.
        HWND window = CreateRecordingWindow(111, 77, 420, 260);
        ASSERT_NE(window, (HWND)NULL) << "case " << i;
        const RECT created = Rect(window);
        LoadServerHost();
        LoadProxySettings();
        LoadWindowSettings(window);

        if (c.moves) {
            // One request only: position and size must be set together. The request is compared,
            // not the resulting window, because the platform may adjust the size on the way.
            ASSERT_EQ(moveRequests.size(), 1u) << "case " << i << ": " << c.what;
            EXPECT_EQ(moveRequests[0].x, c.x) << "case " << i << ": " << c.what;
            EXPECT_EQ(moveRequests[0].y, c.y) << "case " << i << ": " << c.what;
            EXPECT_EQ(moveRequests[0].cx, c.width) << "case " << i << ": " << c.what;
            EXPECT_EQ(moveRequests[0].cy, c.height) << "case " << i << ": " << c.what;
        } else {
            EXPECT_TRUE(moveRequests.empty()) << "case " << i << ": " << c.what;
            const RECT now = Rect(window);
            EXPECT_TRUE(EqualRect(&created, &now)) << "case " << i << ": " << c.what;
        }
        EXPECT_EQ(settings.hideStatusBar, c.hideStatusBar) << "case " << i << ": " << c.what;
        EXPECT_EQ(settings.horizontalScroll, c.horizontalScroll) << "case " << i << ": " << c.what;
        EXPECT_EQ(settings.mierajiMode, c.mierajiMode) << "case " << i << ": " << c.what;
        EXPECT_EQ(settings.soundOn, c.soundOn) << "case " << i << ": " << c.what;
        // Two-line mode is expected to remove the sizing frame from the window itself during the
        // load, so the live style is read in addition to the flag.
        EXPECT_EQ((GetWindowLongA(window, GWL_STYLE) & WS_THICKFRAME) != 0, c.sizingFrame) << "case " << i << ": " << c.what;
        EXPECT_EQ(std::string(settings.serverHost), c.serverHost) << "case " << i << ": " << c.what;
        EXPECT_EQ(std::string(settings.proxyHost), c.proxyHost) << "case " << i << ": " << c.what;
        EXPECT_EQ(settings.proxyPort, c.proxyPort) << "case " << i << ": " << c.what;
        // None of the files in the table has a key for the server port, so it must have this value
        // after every load.
        EXPECT_EQ(settings.serverPort, 8765) << "case " << i << ": " << c.what;

        // What the exit-time saves make of it.
        if (!c.moves)
            MoveWindow(window, 111, 77, 420, 260, FALSE);
        // The saves take the placement from the window as it now stands. Rows whose final numbers
        // depend on the screen leave those lines out: the raised size is not listed, and the row
        // clamped at the right and bottom lists nothing.
        SaveServerHost();
        SaveProxySettings();
        SaveWindowSettings(window);
        const std::vector<std::string> lines = IniLines();
        for (const std::string &line : c.savedLines)
            EXPECT_TRUE(HasLine(lines, line)) << "case " << i << ": " << c.what << ": no line " << line << " in\n" << ReadIni();
        DestroyWindow(window);
    }
}

// Saves one set of values, changes everything in memory and on the window, then loads and expects
// the first set back. Non-ASCII text, empty strings and the highest port, 65535, are among the
// values.
TEST_F(SettingsFile, WhatIsSavedLoadsBackUnchanged)
{
    struct Case {
        const char *serverHost, *proxyHost;
        unsigned short proxyPort;
        int hideStatusBar, horizontalScroll, mierajiMode, soundOn;
        RECT placement;     // left, top, right, bottom
        const char *browserName, *browserPath;
    } cases[] = {
        { "news.example.jp", "proxy.example", 3128, 1, 0, 1, 0, { 33, 44, 588, 377 },
          "Internet Explorer", "C:\\Program Files\\ブラウザ\\iexplore.exe" },
        { "ニュース", "", 0, 0, 1, 0, 1, { 0, 5, 700, 305 }, "Netscape", "" },
        { "", "10.0.0.1", 65535, 0, 0, 0, 1, { 200, 0, 500, 200 }, "", "C:\\a.exe" },
    };
    for (size_t i = 0; i < sizeof cases / sizeof cases[0]; ++i) {
        const Case &c = cases[i];
        DeleteIni();
        HWND window = CreateRecordingWindow(c.placement.left, c.placement.top,
                                            c.placement.right - c.placement.left, c.placement.bottom - c.placement.top);
        ASSERT_NE(window, (HWND)NULL) << "case " << i;
        // The rectangle the window really got is the reference for the later comparison, not the
        // one in the table, so an adjustment by the platform at creation does not count as a
        // difference.
        const RECT saved = Rect(window);
        lstrcpyA(settings.serverHost, c.serverHost);
        lstrcpyA(settings.proxyHost, c.proxyHost);
        settings.proxyPort = c.proxyPort;
        settings.hideStatusBar = c.hideStatusBar;
        settings.horizontalScroll = c.horizontalScroll;
        settings.mierajiMode = c.mierajiMode;
        settings.soundOn = c.soundOn;
        SaveServerHost();
        SaveProxySettings();
        SaveWindowSettings(window);
        SaveBrowserSettings(c.browserName, c.browserPath);

        // Another run: other values in memory, the window elsewhere, its frame back.
        settings = builtInSettings;
        lstrcpyA(settings.serverHost, "other");
        lstrcpyA(settings.proxyHost, "other");
        settings.proxyPort = 1;
        // Every flag is turned to its opposite, so each one must be set by the load; a flag the
        // load skipped would be wrong in every row.
        settings.hideStatusBar = !c.hideStatusBar;
        settings.horizontalScroll = !c.horizontalScroll;
        settings.mierajiMode = !c.mierajiMode;
        settings.soundOn = !c.soundOn;
        SetWindowLongA(window, GWL_STYLE, GetWindowLongA(window, GWL_STYLE) | WS_THICKFRAME);
        MoveWindow(window, 300, 300, 350, 250, FALSE);
        LoadServerHost();
        LoadProxySettings();
        LoadWindowSettings(window);
        // Filled with "x" so that a stored empty name or path must visibly replace what was there,
        // as in the second and third rows.
        char name[BROWSER_NAME_MAX] = "x", path[BROWSER_PATH_MAX] = "x";
        LoadBrowserSettings(name, path);

        EXPECT_STREQ(settings.serverHost, c.serverHost) << "case " << i;
        EXPECT_STREQ(settings.proxyHost, c.proxyHost) << "case " << i;
        EXPECT_EQ(settings.proxyPort, c.proxyPort) << "case " << i;
        EXPECT_EQ(settings.hideStatusBar, c.hideStatusBar) << "case " << i;
        EXPECT_EQ(settings.horizontalScroll, c.horizontalScroll) << "case " << i;
        EXPECT_EQ(settings.mierajiMode, c.mierajiMode) << "case " << i;
        EXPECT_EQ(settings.soundOn, c.soundOn) << "case " << i;
        const RECT loaded = Rect(window);
        EXPECT_TRUE(EqualRect(&saved, &loaded)) << "case " << i;
        EXPECT_STREQ(name, c.browserName) << "case " << i;
        EXPECT_STREQ(path, c.browserPath) << "case " << i;
        DestroyWindow(window);
    }

    // The names in the file are the ones the program's users and older files know.
    const std::vector<std::string> lines = IniLines();
    for (const char *line : { "[Hosts]", "Host=", "[Proxy]", "Proxy=10.0.0.1", "ProxyPort=65535", "[WebBrowser]",
                              "WebBrowserName=", "WebBrowserPath=C:\\a.exe", "[ranvista]", "x=200", "y=0",
                              "width=300", "height=200", "Bars=0", "HScroll=0", "MierajiMode=0", "Sound=1" })
        EXPECT_TRUE(HasLine(lines, line)) << "no line " << line << " in\n" << ReadIni();
}

TEST_F(SettingsFile, AValueWithALineBreakIsNotWritten)
{
    // The platform writes such a value as it is, and the next read finds a key of the intruder's making.
    WritePrivateProfileStringA("Scratch", "Key", "a\r\n[ranvista]\r\nBars=1", "ranvista.ini");
    FlushProfileCache();
    // Shows that on this platform the line break really does start a new section. Without that,
    // the loop below would pass even if the saves took no care. The default of -5 cannot be
    // confused with a stored flag.
    ASSERT_EQ(GetPrivateProfileIntA("ranvista", "Bars", -5, "ranvista.ini"), 1u) << "the hazard did not show";
    DeleteIni();

    // CR LF, a lone LF and a lone CR are each tried, and finally a value that is nothing but a
    // break.
    const char *values[] = { "evil\r\n[ranvista]\r\nBars=1", "evil\n[ranvista]\nBars=1", "evil\r[ranvista]\rBars=1", "\n" };
    for (size_t i = 0; i < sizeof values / sizeof values[0]; ++i) {
        // Good values are stored beforehand, so the checks can tell a save that was skipped from
        // one that emptied or shortened the value: the old text must survive.
        WriteIni("[Hosts]\nHost=old.example\n[Proxy]\nProxy=oldproxy\nProxyPort=8080\n"
                 "[WebBrowser]\nWebBrowserName=Netscape\nWebBrowserPath=C:\\old.exe\n");
        // lstrcpynA cuts the value to the field's size, terminator included, so a longer entry
        // added to the table could lose its tail, and perhaps its line break, before the save sees
        // it.
        lstrcpynA(settings.serverHost, values[i], sizeof settings.serverHost);
        lstrcpynA(settings.proxyHost, values[i], sizeof settings.proxyHost);
        settings.proxyPort = 3128;
        SaveServerHost();
        SaveProxySettings();
        SaveBrowserSettings(values[i], values[i]);
        FlushProfileCache();

        char text[256] = "";
        GetPrivateProfileStringA("Hosts", "Host", "", text, sizeof text, "ranvista.ini");
        EXPECT_STREQ(text, "old.example") << "case " << i;
        GetPrivateProfileStringA("Proxy", "Proxy", "", text, sizeof text, "ranvista.ini");
        EXPECT_STREQ(text, "oldproxy") << "case " << i;
        EXPECT_EQ(GetPrivateProfileIntA("Proxy", "ProxyPort", 0, "ranvista.ini"), 3128u) << "case " << i << ": the port is still saved";
        char name[BROWSER_NAME_MAX], path[BROWSER_PATH_MAX];
        LoadBrowserSettings(name, path);
        EXPECT_STREQ(name, "Netscape") << "case " << i;
        EXPECT_STREQ(path, "C:\\old.exe") << "case " << i;
        // The function returns an unsigned number, so the default comes back as (UINT)-5. Getting
        // it means that no Bars key appeared in the program's own section.
        EXPECT_EQ(GetPrivateProfileIntA("ranvista", "Bars", -5, "ranvista.ini"), (UINT)-5) << "case " << i << ":\n" << ReadIni();
    }
}

// The program's main window as start-up creates it, before the status bar
// and the showing; the quit message that its destruction posts is taken from
// the queue, as it would end the next modal loop of this thread.
static MainWindowOptions SettingsWindow(int width = CW_USEDEFAULT, int height = CW_USEDEFAULT)
{
    MainWindowOptions options;
    options.width = width;
    options.height = height;
    options.statusBar = false;
    options.show = false;
    options.keepMenu = false;
    options.takeQuit = true;
    return options;
}

// The real main window reads the file while it is created and writes it when destroyed.
TEST_F(SettingsFile, TheMainWindowLoadsAtCreationAndSavesAtDestruction)
{
    // Bars=7 and the clash between HScroll=1 and MierajiMode=1 are deliberate: the checks below
    // expect 1 for the first, and a horizontal scroll of 0 because two-line mode wins.
    WriteIni("[Hosts]\nHost=news.example\n[Proxy]\nProxy=proxy.example\nProxyPort=8080\n"
             "[ranvista]\nx=40\ny=30\nwidth=520\nheight=260\nBars=7\nHScroll=1\nMierajiMode=1\nSound=0\n");
    CREATE_MAIN_WINDOW(SettingsWindow());
    const RECT placed = Rect(app.mainWindow);
    EXPECT_EQ(placed.left, 40);
    EXPECT_EQ(placed.top, 30);
    EXPECT_EQ(placed.right - placed.left, 520);
    EXPECT_EQ(placed.bottom - placed.top, 260);
    EXPECT_STREQ(settings.serverHost, "news.example");
    EXPECT_EQ(settings.serverPort, 8765);
    EXPECT_STREQ(settings.proxyHost, "proxy.example");
    EXPECT_EQ(settings.proxyPort, 8080);
    EXPECT_EQ(settings.hideStatusBar, 1);
    EXPECT_EQ(settings.horizontalScroll, 0);
    EXPECT_EQ(settings.mierajiMode, 1);
    EXPECT_EQ(settings.soundOn, 0);
    EXPECT_EQ(GetWindowLongA(app.mainWindow, GWL_STYLE) & WS_THICKFRAME, 0);

    // The first menu that opens shows the stored flags.
    HMENU bar = GetMenu(app.mainWindow);
    ASSERT_NE(bar, (HMENU)NULL);
    // Sent directly, so the check marks are brought up to date without opening a menu, which would
    // start a modal loop.
    SendMessageA(app.mainWindow, WM_INITMENU, reinterpret_cast<WPARAM>(bar), 0);
    // The item is ticked when the bar is shown, the reverse of the stored flag, so hideStatusBar =
    // 1 means no tick. GetMenuState returns all bits set for an unknown item, so a zero here also
    // proves that the item exists.
    EXPECT_EQ(GetMenuState(bar, IDM_STATUSBAR, MF_BYCOMMAND) & MF_CHECKED, 0u);
    EXPECT_EQ(GetMenuState(bar, IDM_HSCROLL, MF_BYCOMMAND) & MF_CHECKED, 0u);
    EXPECT_EQ(GetMenuState(bar, IDM_TWOLINE, MF_BYCOMMAND) & MF_CHECKED, (UINT)MF_CHECKED);
    EXPECT_EQ(GetMenuState(bar, IDM_SOUND, MF_BYCOMMAND) & MF_CHECKED, 0u);

    // Changes of this run reach the file at exit.
    lstrcpyA(settings.proxyHost, "");
    settings.soundOn = 1;
    MoveWindow(app.mainWindow, 60, 70, 480, 250, TRUE);
    // Destroying the window performs the saves, so the file can be read only after this call. The
    // port was not touched in this run and must come out as 8080 again, next to the emptied host.
    DestroyMainWindow(SettingsWindow());
    const std::vector<std::string> lines = IniLines();
    for (const char *line : { "Host=news.example", "Proxy=", "ProxyPort=8080", "x=60", "y=70", "width=480",
                              "height=250", "Bars=1", "HScroll=0", "MierajiMode=1", "Sound=1" })
        EXPECT_TRUE(HasLine(lines, line)) << "no line " << line << " in\n" << ReadIni();
}

// Closing the window while it is minimised keeps the placement it is restored to.
TEST_F(SettingsFile, AMinimisedWindowSavesItsRestoredPlacement)
{
    CREATE_MAIN_WINDOW(SettingsWindow());
    MoveWindow(app.mainWindow, 50, 40, 500, 240, TRUE);
    ShowWindow(app.mainWindow, SW_SHOWMINNOACTIVE);
    // Without a window that is really minimised the test would prove nothing. Its current
    // rectangle is then not the one the user placed, so the saved numbers must come from the
    // restored placement.
    ASSERT_TRUE(IsIconic(app.mainWindow));
    DestroyMainWindow(SettingsWindow());
    const std::vector<std::string> lines = IniLines();
    for (const char *line : { "x=50", "y=40", "width=500", "height=240" })
        EXPECT_TRUE(HasLine(lines, line)) << "no line " << line << " in\n" << ReadIni();
}

// CenterDialog on a popup of the given size: the left edge on the nearest
// multiple of 8 (halves up, downward for negative values), the top edge centred.
TEST(Dialogs, CenterDialogAlignsTheLeftEdgeToEightPixels)
{
    const int screenWidth = GetSystemMetrics(SM_CXSCREEN), screenHeight = GetSystemMetrics(SM_CYSCREEN);
    // The rows give differences from the screen size, so the expected positions hold on any
    // screen. On a screen 1024 wide the first row makes a dialog of 824, whose centred x is 100.
    // Negative differences stand for a dialog larger than the screen.
    struct { int widthLess, heightLess, x, y; } cases[] = {
        // widthLess = screen width - dialog width; the centred x before alignment is half of it.
        { 200, 100, 104, 50 },      // 100 -> 104 (halves go up: 100 is 4 past 96)
        { 198, 101, 96, 50 },       // 99 -> 96; (101) / 2 = 50
        { 206, 0, 104, 0 },         // 103 -> 104
        { 6, 2, 0, 1 },             // 3 -> 0
        { 8, 2, 8, 1 },             // 4 -> 8
        { 0, -10, 0, -5 },          // 0 -> 0; a taller dialog goes above the top
        { -9, -9, 0, -4 },          // -4.5 truncates toward zero to -4, then -4 -> 0
        { -10, -3, -8, -1 },        // -5 -> -8: the alignment goes down for negative values
        { -24, 0, -8, 0 },          // -12 -> -8
        { -40, 0, -16, 0 },         // -20 -> -16
        { -42, 0, -24, 0 },         // -21 -> -24
    };
    for (size_t i = 0; i < sizeof cases / sizeof cases[0]; ++i) {
        const int width = screenWidth - cases[i].widthLess, height = screenHeight - cases[i].heightLess;
        // The popup starts at 37, 41, a position no row expects, so a CenterDialog that did
        // nothing would fail every row.
        HWND popup = CreateWindowExA(0, "STATIC", "", WS_POPUP | WS_CAPTION, 37, 41, width, height,
                                     NULL, NULL, app.instance, NULL);
        ASSERT_NE(popup, (HWND)NULL) << "case " << i;
        RECT before = Rect(popup);
        // The platform may limit how large a window becomes. Were the popup not exactly the size
        // asked for, the expected coordinates would no longer follow from the row.
        ASSERT_EQ(before.right - before.left, width) << "case " << i << ": the platform changed the size";
        CenterDialog(popup);
        const RECT after = Rect(popup);
        EXPECT_EQ(after.left, cases[i].x) << "case " << i;
        EXPECT_EQ(after.top, cases[i].y) << "case " << i;
        EXPECT_EQ(after.right - after.left, width) << "case " << i;
        EXPECT_EQ(after.bottom - after.top, height) << "case " << i;
        DestroyWindow(popup);
    }
}

// Opens a dialog with `open`; `drive` fills and closes it.
static void RunDialogByAt(const char *callerFile, int callerLine,
                          std::function<void()> open, std::function<void(HWND)> drive)
{
    const testing::ScopedTrace trace(callerFile, callerLine, "RunDialogBy");
    ModalCapture capture;
    int opened = 0;
    capture.onDialog = [&](HWND dialog) {
        ++opened;
        drive(dialog);
    };
    open();
    EXPECT_EQ(opened, 1);
    EXPECT_TRUE(capture.boxes.empty());
}
// Failures name the calling line.
#define RunDialogBy(...) RunDialogByAt(__FILE__, __LINE__, __VA_ARGS__)

// Runs a dialog with the given procedure; `drive` fills and closes it.
static void RunDialogAt(const char *callerFile, int callerLine,
                        int templateId, DLGPROC proc, std::function<void(HWND)> drive, HWND owner = NULL)
{
    const testing::ScopedTrace trace(callerFile, callerLine, "RunDialog");
    // The dialog procedures are expected to end with 0 however they are closed, while
    // DialogBoxParamA returns -1 when the dialog cannot be created. The line traced by RunDialogBy
    // is this one; the trace above adds the test's own line.
    RunDialogBy([&] { EXPECT_EQ(DialogBoxParamA(app.instance, MAKEINTRESOURCEA(templateId), owner, proc, 0), 0); },
                drive);
}
// Failures name the calling line.
#define RunDialog(...) RunDialogAt(__FILE__, __LINE__, __VA_ARGS__)

static void ExpectCentredAt(const char *callerFile, int callerLine, HWND dialog, const char *which)
{
    const testing::ScopedTrace trace(callerFile, callerLine, "ExpectCentred");
    const RECT r = Rect(dialog);
    // Aligning to the nearest multiple of 8 shifts the edge by at most 4. For a screen of 1024 and
    // a dialog of 300 the centred x is 362, the aligned one 360. The top edge is not aligned and
    // must match exactly.
    const int centredX = (GetSystemMetrics(SM_CXSCREEN) - (r.right - r.left)) / 2;
    EXPECT_EQ(r.left % 8, 0) << which;
    EXPECT_LE(abs(r.left - centredX), 4) << which;
    EXPECT_EQ(r.top, (GetSystemMetrics(SM_CYSCREEN) - (r.bottom - r.top)) / 2) << which;
}
// Failures name the calling line.
#define ExpectCentred(...) ExpectCentredAt(__FILE__, __LINE__, __VA_ARGS__)

enum CloseBy { BY_OK, BY_CANCEL, BY_CLOSE_BOX };

// The message is posted, not sent: the caller is still inside the callback for the opening dialog,
// and the dialog's own loop handles the close after the callback has returned.
static void Close(HWND dialog, CloseBy how)
{
    if (how == BY_CLOSE_BOX)
        PostMessageA(dialog, WM_CLOSE, 0, 0);
    else
        PostMessageA(dialog, WM_COMMAND, MAKEWPARAM(how == BY_OK ? IDOK : IDCANCEL, BN_CLICKED), 0);
}

// There is no fixture here, so each row first sets the host and port it relies on. A port that is
// refused does not hold back the host: the rows with "-1", "abc" and an empty port expect "new"
// together with the old 3128.
TEST(Dialogs, ProxyDialogShowsTheSettingsAndKeepsOnlyValidPorts)
{
    const std::string host300(300, 'p');
    struct {
        const char *hostField, *portField;
        CloseBy close;
        std::string host;
        unsigned short port;
    } cases[] = {
        { "proxy.example", "8080", BY_OK, "proxy.example", 8080 },
        { "", "0", BY_OK, "", 0 },                      // an empty host switches the proxy off; 0 is a port
        { "new", "-1", BY_OK, "new", 3128 },            // negative: the port stays
        { "new", "abc", BY_OK, "new", 3128 },
        { "new", "", BY_OK, "new", 3128 },
        { "new", "99999999999", BY_OK, "new", 3128 },   // too large for a number
        { "new", "70000", BY_OK, "new", 4464 },         // the low 16 bits
        { host300.c_str(), "1", BY_OK, host300.substr(0, 254), 1 },
        { "new", "1", BY_CANCEL, "old.example", 3128 },
        { "new", "1", BY_CLOSE_BOX, "old.example", 3128 },
    };
    for (size_t i = 0; i < sizeof cases / sizeof cases[0]; ++i) {
        lstrcpyA(settings.proxyHost, "old.example");
        settings.proxyPort = 3128;
        std::string shownHost, shownPort;
        RunDialogBy([] { RunProxyDialog(NULL); }, [&](HWND dialog) {
            // Read before the fields are overwritten below, and compared only after the dialog has
            // closed.
            shownHost = ItemText(dialog, IDC_PROXY_HOST);
            shownPort = ItemText(dialog, IDC_PROXY_PORT);
            ExpectCentred(dialog, "proxy dialog");
            SetDlgItemTextA(dialog, IDC_PROXY_HOST, cases[i].hostField);
            SetDlgItemTextA(dialog, IDC_PROXY_PORT, cases[i].portField);
            Close(dialog, cases[i].close);
        });
        EXPECT_EQ(shownHost, "old.example") << "case " << i;
        EXPECT_EQ(shownPort, "3128") << "case " << i;
        EXPECT_EQ(std::string(settings.proxyHost), cases[i].host) << "case " << i;
        EXPECT_EQ(settings.proxyPort, cases[i].port) << "case " << i;
    }
}

// What the browser dialog showed when it opened.
struct BrowserDialogView {
    // The start values mean that the dialog was never looked at. For selected that has to be -2,
    // because -1 is the combo box's own answer when no item is selected.
    int count = -1;
    std::string items[2];
    int selected = -2;
    std::string path;
};

static BrowserDialogView ViewBrowserDialog(HWND dialog)
{
    BrowserDialogView view;
    view.count = static_cast<int>(SendDlgItemMessageA(dialog, IDC_BROWSER_KIND, CB_GETCOUNT, 0, 0));
    for (int i = 0; i < 2 && i < view.count; ++i) {
        char text[64] = "";
        // The length does not count the terminator, so it must be smaller than the buffer. A
        // longer entry is left as an empty string, which then fails the comparison in the test.
        if (SendDlgItemMessageA(dialog, IDC_BROWSER_KIND, CB_GETLBTEXTLEN, i, 0) < (LRESULT)sizeof text)
            SendDlgItemMessageA(dialog, IDC_BROWSER_KIND, CB_GETLBTEXT, i, reinterpret_cast<LPARAM>(text));
        view.items[i] = text;
    }
    view.selected = static_cast<int>(SendDlgItemMessageA(dialog, IDC_BROWSER_KIND, CB_GETCURSEL, 0, 0));
    view.path = ItemText(dialog, IDC_BROWSER_PATH);
    return view;
}

// Kinds are matched without regard to case, and the beginning of a name is enough: "internet"
// selects the second item, and OK then stores its full text, "Internet Explorer". With nothing
// stored the first item is selected, so a plain OK already writes "Netscape" and an empty path.
TEST_F(SettingsFile, BrowserDialogPreselectsTheStoredKindAndStoresOnOk)
{
    struct {
        const char *ini;            // null: nothing stored
        int selected;               // -1: no item
        const char *path;
        CloseBy close;
        const char *storedName, *storedPath;    // after the dialog; null: the key is absent
    } cases[] = {
        { nullptr, 0, "", BY_OK, "Netscape", "" },
        { "[WebBrowser]\nWebBrowserName=Internet Explorer\nWebBrowserPath=C:\\ie\\iexplore.exe\n", 1,
          "C:\\ie\\iexplore.exe", BY_OK, "Internet Explorer", "C:\\ie\\iexplore.exe" },
        { "[WebBrowser]\nWebBrowserName=internet\nWebBrowserPath=C:\\ie.exe\n", 1, "C:\\ie.exe", BY_OK,
          "Internet Explorer", "C:\\ie.exe" },
        { "[WebBrowser]\nWebBrowserName=NETSCAPE\n", 0, "", BY_OK, "Netscape", "" },
        // A name edited by hand that matches neither kind: nothing selected, OK stores an empty name.
        { "[WebBrowser]\nWebBrowserName=Opera\nWebBrowserPath=C:\\opera.exe\n", -1, "C:\\opera.exe", BY_OK,
          "", "C:\\opera.exe" },
        { nullptr, 0, "", BY_CANCEL, nullptr, nullptr },
        { "[WebBrowser]\nWebBrowserName=Opera\nWebBrowserPath=C:\\opera.exe\n", -1, "C:\\opera.exe", BY_CLOSE_BOX,
          "Opera", "C:\\opera.exe" },
    };
    for (size_t i = 0; i < sizeof cases / sizeof cases[0]; ++i) {
        DeleteIni();
        if (cases[i].ini != nullptr)
            WriteIni(cases[i].ini);
        BrowserDialogView view;
        RunDialog(IDD_BROWSER, BrowserDialogProc, [&](HWND dialog) {
            view = ViewBrowserDialog(dialog);
            ExpectCentred(dialog, "browser dialog");
            Close(dialog, cases[i].close);
        });
        EXPECT_EQ(view.count, 2) << "case " << i;
        EXPECT_EQ(view.items[0], "Netscape") << "case " << i;
        EXPECT_EQ(view.items[1], "Internet Explorer") << "case " << i;
        EXPECT_EQ(view.selected, cases[i].selected) << "case " << i;
        EXPECT_EQ(view.path, cases[i].path) << "case " << i;

        FlushProfileCache();
        char name[64], path[1024];
        // The default "(absent)" separates a missing key from one stored empty. After Cancel with
        // no file both keys must be missing, whereas OK with no item selected must store an empty
        // name.
        GetPrivateProfileStringA("WebBrowser", "WebBrowserName", "(absent)", name, sizeof name, "ranvista.ini");
        GetPrivateProfileStringA("WebBrowser", "WebBrowserPath", "(absent)", path, sizeof path, "ranvista.ini");
        EXPECT_STREQ(name, cases[i].storedName ? cases[i].storedName : "(absent)") << "case " << i;
        EXPECT_STREQ(path, cases[i].storedPath ? cases[i].storedPath : "(absent)") << "case " << i;
    }
}

TEST_F(SettingsFile, ChoosingAnotherKindLeavesThePathAndOkStoresTheChoice)
{
    WriteIni("[WebBrowser]\nWebBrowserName=Netscape\nWebBrowserPath=C:\\nets\\netscape.exe\n");
    std::string pathAfterChange;
    RunDialog(IDD_BROWSER, BrowserDialogProc, [&](HWND dialog) {
        HWND kind = GetDlgItem(dialog, IDC_BROWSER_KIND);
        SendMessageA(kind, CB_SETCURSEL, 1, 0);
        // CB_SETCURSEL does not notify the parent, so the test sends the notification that a
        // user's choice would cause. Without it the dialog's reaction to a change would not be
        // exercised.
        SendMessageA(dialog, WM_COMMAND, MAKEWPARAM(IDC_BROWSER_KIND, CBN_SELCHANGE), reinterpret_cast<LPARAM>(kind));
        pathAfterChange = ItemText(dialog, IDC_BROWSER_PATH);
        Close(dialog, BY_OK);
    });
    EXPECT_EQ(pathAfterChange, "C:\\nets\\netscape.exe");
    char name[BROWSER_NAME_MAX], path[BROWSER_PATH_MAX];
    FlushProfileCache();
    LoadBrowserSettings(name, path);
    EXPECT_STREQ(name, "Internet Explorer");
    EXPECT_STREQ(path, "C:\\nets\\netscape.exe");
}

// A timer callback gets no pointer to the test's data, so the box and the result pass through
// these two variables. The test resets both before each row.
static HWND aboutBox;
static bool openAfterEsc;

// A timer message comes only once the posted key has been handled: the box must still be open then.
static void CALLBACK AfterEscTimer(HWND, UINT, UINT_PTR id, DWORD)
{
    // A timer repeats until it is killed, and this check must run once.
    KillTimer(NULL, id);
    openAfterEsc = IsWindow(aboutBox) && IsWindowVisible(aboutBox);
    // As Esc is expected to leave the box open, something else must end it, or the modal call in
    // the test would not return.
    PostMessageA(aboutBox, WM_COMMAND, MAKEWPARAM(IDOK, BN_CLICKED), 0);
}

// The about box: OK, Enter and the close box end it; Esc does not.
TEST(Dialogs, AboutBoxClosesWithOkEnterAndTheCloseBoxButNotEsc)
{
    // The two keys are posted as key presses, and the dialog's message loop turns them into
    // commands: Enter into that of the default button, Esc into IDCANCEL. The Esc row therefore
    // shows that the box ignores IDCANCEL.
    struct { const char *what; UINT message; WPARAM wParam; bool closes; } cases[] = {
        { "OK button", WM_COMMAND, MAKEWPARAM(IDOK, BN_CLICKED), true },
        { "Enter", WM_KEYDOWN, VK_RETURN, true },
        { "close box", WM_CLOSE, 0, true },
        { "Esc", WM_KEYDOWN, VK_ESCAPE, false },
    };
    for (size_t i = 0; i < sizeof cases / sizeof cases[0]; ++i) {
        aboutBox = NULL;
        openAfterEsc = false;
        HICON icon = NULL;
        UINT_PTR timer = 0;
        RunDialog(IDD_ABOUT, AboutDialogProc, [&](HWND dialog) {
            aboutBox = dialog;
            icon = reinterpret_cast<HICON>(SendDlgItemMessageA(dialog, IDC_ABOUT_ICON, STM_GETICON, 0, 0));
            ExpectCentred(dialog, "about box");
            PostMessageA(dialog, cases[i].message, cases[i].wParam, 0);
            // Only the row that leaves the box open needs the timer; in the others the posted
            // message ends the dialog.
            if (!cases[i].closes)
                timer = SetTimer(NULL, 0, 10, AfterEscTimer);
        });
        EXPECT_NE(icon, (HICON)NULL) << "case " << i << ": " << cases[i].what;
        if (!cases[i].closes) {
            EXPECT_TRUE(openAfterEsc) << "case " << i << ": " << cases[i].what;
            // Normally the callback has already killed the timer. If Esc did close the box before
            // the timer fired, this keeps it from going off in a later modal loop.
            KillTimer(NULL, timer);
        }
    }
}

// The menu commands open the dialogs with the main window as their owner.
TEST_F(SettingsFile, TheCommandsOpenTheirDialogsOwnedByTheMainWindow)
{
    CREATE_MAIN_WINDOW(SettingsWindow(640, 240));
    // Each row names a control from the dialog it expects, so a command that opened another dialog
    // fails even if the caption happened to match.
    struct { UINT command; const char *caption; int control; } cases[] = {
        { IDM_PROXY, "proxyの登録", IDC_PROXY_PORT },
        { IDM_BROWSER, "Webブラウザの登録", IDC_BROWSER_KIND },
        { IDM_ABOUT, "RANVISTAについて", IDC_ABOUT_ICON },
    };
    for (size_t i = 0; i < sizeof cases / sizeof cases[0]; ++i) {
        ModalCapture capture;
        std::string caption;
        HWND owner = NULL, control = NULL;
        capture.onDialog = [&](HWND dialog) {
            caption = Text(dialog);
            owner = GetWindow(dialog, GW_OWNER);
            control = GetDlgItem(dialog, cases[i].control);
            PostMessageA(dialog, WM_CLOSE, 0, 0);
        };
        // The call returns only when the dialog has closed, so the values captured by reference
        // are complete in the checks below. WM_CLOSE, posted by the callback, must therefore end
        // all three dialogs.
        SendMessageA(app.mainWindow, WM_COMMAND, MAKEWPARAM(cases[i].command, 0), 0);
        // The comparison is byte by byte with text from the ANSI function, so the Japanese
        // literals must be compiled to the code page the program runs under.
        EXPECT_EQ(caption, cases[i].caption) << "case " << i;
        EXPECT_EQ(owner, app.mainWindow) << "case " << i;
        EXPECT_NE(control, (HWND)NULL) << "case " << i;
        EXPECT_TRUE(capture.boxes.empty()) << "case " << i;
    }
    DestroyMainWindow(SettingsWindow());
}

// Browse opens the open-file dialog for programs; the chosen path fills the path field.
static struct {
    HWND browser, fileDialog;
    std::string program, fileType;
} browse;

// Runs once the open-file dialog has filled its lists: reads the type list,
// types the program's name and confirms; then OK in the browser dialog, which
// is handled once the open-file dialog has ended and the path is in its field.
static void CALLBACK ChooseProgramTimer(HWND, UINT, UINT_PTR id, DWORD)
{
    KillTimer(NULL, id);
    HWND types = GetDlgItem(browse.fileDialog, cmb1);
    char type[64] = "";
    // The text is read only if there is exactly one file type and it fits. Otherwise fileType
    // stays empty and the comparison in the test fails, so a second filter entry would be noticed
    // as well.
    if (SendMessageA(types, CB_GETCOUNT, 0, 0) == 1 && SendMessageA(types, CB_GETLBTEXTLEN, 0, 0) < (LRESULT)sizeof type)
        SendMessageA(types, CB_GETLBTEXT, 0, reinterpret_cast<LPARAM>(type));
    browse.fileType = type;
    // The file name goes into the edit field inside the name box.
    HWND nameBox = GetDlgItem(browse.fileDialog, cmb13);
    // The edit field lies two levels down, inside a combo box within the name box. Where a level
    // is not found, the nearest window that was found takes the text.
    HWND combo = FindWindowExA(nameBox, NULL, "ComboBox", NULL);
    HWND edit = FindWindowExA(combo != NULL ? combo : nameBox, NULL, "Edit", NULL);
    SetWindowTextA(edit != NULL ? edit : nameBox, browse.program.c_str());
    PostMessageA(browse.fileDialog, WM_COMMAND, MAKEWPARAM(IDOK, BN_CLICKED), 0);
    PostMessageA(browse.browser, WM_COMMAND, MAKEWPARAM(IDOK, BN_CLICKED), 0);
}

TEST_F(SettingsFile, BrowseFillsThePathWithTheChosenProgram)
{
    char folder[MAX_PATH] = "";
    GetWindowsDirectoryA(folder, sizeof folder);
    browse.program = std::string(folder) + "\\notepad.exe";
    // The open-file dialog may refuse a name that does not exist and would then stay open, so the
    // program is checked for first.
    ASSERT_NE(GetFileAttributesA(browse.program.c_str()), INVALID_FILE_ATTRIBUTES) << browse.program;

    ModalCapture capture;
    int dialogs = 0;
    HWND fileOwner = NULL;
    capture.onDialog = [&](HWND dialog) {
        ++dialogs;
        // The callback runs for both dialogs, the browser dialog first and then the open-file
        // dialog on top of it. The kind list tells them apart, as it belongs to the browser
        // dialog.
        if (GetDlgItem(dialog, IDC_BROWSER_KIND) != NULL) {
            browse.browser = dialog;
            PostMessageA(dialog, WM_COMMAND, MAKEWPARAM(IDC_BROWSER_BROWSE, BN_CLICKED), 0);
            return;
        }
        browse.fileDialog = dialog;
        fileOwner = GetWindow(dialog, GW_OWNER);
        SetTimer(NULL, 0, 10, ChooseProgramTimer);
    };
    // Started directly and not through RunDialog, which insists on one dialog; here two must open
    // before the call returns.
    EXPECT_EQ(DialogBoxParamA(app.instance, MAKEINTRESOURCEA(IDD_BROWSER), NULL, BrowserDialogProc, 0), 0);
    EXPECT_EQ(dialogs, 2);
    EXPECT_EQ(fileOwner, browse.browser);
    EXPECT_TRUE(capture.boxes.empty());
    EXPECT_EQ(browse.fileType, "プログラム(*.EXE)");
    char name[BROWSER_NAME_MAX], path[BROWSER_PATH_MAX];
    FlushProfileCache();
    LoadBrowserSettings(name, path);
    // Nothing was stored before, so OK saves the kind that was preselected. The path is compared
    // without regard to case, since the file dialog may return a different spelling of the same
    // path.
    EXPECT_STREQ(name, "Netscape");
    EXPECT_EQ(lstrcmpiA(path, browse.program.c_str()), 0) << path;
}

// The pause under the pointer is a key the older files do not have: read
// whatever else the file holds, written only once the user changed it.
TEST_F(SettingsFile, PauseOnHoverIsWrittenOnlyAfterTheUserChangedIt)
{
    // The window's rectangle must agree with the x, y, width and height in the files below. The
    // save writes the window's placement, and any difference would spoil the byte-for-byte
    // comparison.
    HWND window = CreateRecordingWindow(30, 40, 500, 200);
    ASSERT_NE(window, (HWND)NULL);
    // A file as the saves write it for this window: a run without a change leaves it byte for byte.
    WriteIni("[Hosts]\nHost=news.example\n[ranvista]\nx=30\ny=40\nwidth=500\nheight=200\n"
             "Bars=0\nHScroll=1\nMierajiMode=0\nSound=1\n");
    const std::string before = ReadIni();
    LoadWindowSettings(window);
    EXPECT_EQ(settings.pauseOnHover, 0);
    SaveWindowSettings(window);
    // Comparing the whole file also covers the order of the keys and the untouched [Hosts]
    // section, and shows that no PauseOnHover line was added.
    EXPECT_EQ(ReadIni(), before);

    SetPauseOnHover(1);
    SaveWindowSettings(window);
    EXPECT_TRUE(HasLine(IniLines(), "PauseOnHover=1")) << ReadIni();
    EXPECT_EQ(GetPrivateProfileIntA("ranvista", "PauseOnHover", -1, "ranvista.ini"), 1u);
    // Switched off again it is still the user's choice, and written as such.
    SetPauseOnHover(0);
    SaveWindowSettings(window);
    EXPECT_TRUE(HasLine(IniLines(), "PauseOnHover=0")) << ReadIni();

    // A stored choice that this run did not change stays as it is.
    WriteIni("[ranvista]\nx=30\ny=40\nwidth=500\nheight=200\nBars=0\nHScroll=1\nMierajiMode=0\nSound=1\nPauseOnHover=1\n");
    const std::string stored = ReadIni();
    // Stands for a new run: the mark left by the earlier changes is gone, so the save below has no
    // change of its own to write and the stored key must survive.
    settings = builtInSettings;
    LoadWindowSettings(window);
    EXPECT_EQ(settings.pauseOnHover, 1);
    SaveWindowSettings(window);
    EXPECT_EQ(ReadIni(), stored);
    DestroyWindow(window);
}

// The first two rows have no usable placement, which makes the load ignore the other flags of the
// section, but this key must still be read. Numbers other than 0 count as 1, so 7 gives 1, and
// letters give 0.
TEST_F(SettingsFile, PauseOnHoverIsReadEvenWithoutAStoredPlacement)
{
    struct { const char *ini; int expected; } cases[] = {
        { "[ranvista]\nPauseOnHover=1\n", 1 },
        { "[ranvista]\nx=0\ny=0\nwidth=0\nheight=0\nPauseOnHover=7\n", 1 },
        { "[ranvista]\nx=10\ny=10\nwidth=400\nheight=200\nPauseOnHover=0\n", 0 },
        { "[ranvista]\nPauseOnHover=abc\n", 0 },
        { "[ranvista]\nSound=0\n", 0 },
        { "[Hosts]\nPauseOnHover=1\n", 0 },     // only the program's own section counts
    };
    for (size_t i = 0; i < sizeof cases / sizeof cases[0]; ++i) {
        WriteIni(cases[i].ini);
        settings = builtInSettings;
        // Starts from the opposite of the expected value, so a load that leaves the setting alone
        // fails in every row.
        settings.pauseOnHover = 1 - cases[i].expected;
        HWND window = CreateRecordingWindow(10, 10, 400, 200);
        ASSERT_NE(window, (HWND)NULL) << "case " << i;
        LoadWindowSettings(window);
        EXPECT_EQ(settings.pauseOnHover, cases[i].expected) << "case " << i;
        // Reading a value is not a change by the user. Were the mark set here, the next save would
        // write the key into files that never had it.
        EXPECT_EQ(settings.pauseOnHoverChanged, 0) << "case " << i;
        DestroyWindow(window);
    }
}
