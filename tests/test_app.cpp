// The main window, the message boxes and the string table, in process.
#include <gtest/gtest.h>
#include <windows.h>

#include <string>

#include "app/mainwnd.h"
#include "app/scrolltimer.h"
#include "core/app.h"
#include "core/messages.h"
#include "core/text.h"
#include "display/ticker.h"
#include "resource.h"
#include "settings/settings.h"
#include "statusbar/statusbar.h"
#include "support/main_window.h"
#include "support/modal_capture.h"
#include "support/test_helpers.h"


// Checks the string table, text cutting, message boxes, timer retries and the main window against
// exact expected bytes. The plain tests call the program's functions directly. The MainWindow
// tests use a window that the fixture's base makes from AppWindow's options, reached through
// app.mainWindow. Tests of boxes hold a ModalCapture, which answers from a queue and records what
// was shown, so a box has to be raised while the capture is alive. Japanese literals must be
// compiled to double-byte text, since sizes and cuts are counted in those bytes.
static std::string MenuText(HMENU menu, UINT position)
{
    // Starting empty means a failed lookup returns "" and shows up as a plain text mismatch.
    char text[256] = "";
    GetMenuStringA(menu, position, text, sizeof text, MF_BYPOSITION);
    return text;
}

// The real main window with its status bar, as start-up makes them; the
// menu bar is read from the window itself, app.mainMenu stays unset.
static MainWindowOptions AppWindow()
{
    MainWindowOptions options;
    options.keepMenu = false;
    return options;
}

class MainWindow : public MainWindowTest<> {
protected:
    // The options go to the base at construction, because gtest runs SetUp only after the
    // constructor.
    MainWindow() : MainWindowTest(AppWindow()) {}
};

// The caller owns each block LoadResString returns and must give it back with LocalFree.
TEST(Strings, LoadResStringGivesTheExactBytesOrAnEmptyText)
{
    char *name = LoadResString(IDS_APPNAME);
    ASSERT_NE(name, (char *)NULL);
    EXPECT_STREQ(name, "ranvista");
    // The block is sized to the text: 8 bytes of name plus the terminator make 9.
    EXPECT_EQ(LocalSize(name), strlen("ranvista") + 1);
    LocalFree(name);

    char *status = LoadResString(IDS_STATUS_RECEIVED);
    ASSERT_NE(status, (char *)NULL);
    EXPECT_STREQ(status, "情報を受信しました");
    LocalFree(status);

    // An empty text still comes back as a block to free, not as NULL.
    char *none = LoadResString(IDS_HINT_NONE);
    ASSERT_NE(none, (char *)NULL);
    EXPECT_STREQ(none, "");
    LocalFree(none);
}

TEST(Strings, CopyTextBoundedNeverSplitsADoubleByteCharacter)
{
    // The size counts the terminator: "abc" with size 3 has room for 2 bytes and gives "ab". With
    // "aあ" and size 3 the second byte of room could hold only half a character, so it stays
    // unused.
    struct { const char *source; size_t size; const char *expected; } cases[] = {
        { "abc", 10, "abc" },
        { "abc", 3, "ab" },
        { "あい", 5, "あい" },
        { "あい", 4, "あ" },       // 3 bytes of room: the second character does not fit whole
        { "aあ", 3, "a" },
        { "", 1, "" },
        { "\x81", 4, "\x81" },    // a lone lead byte at the end is kept as one byte
    };
    for (size_t i = 0; i < sizeof cases / sizeof cases[0]; ++i) {
        char out[16];
        // The filler makes a missing terminator visible as stray x characters after the text.
        memset(out, 'x', sizeof out);
        CopyTextBounded(out, cases[i].size, cases[i].source);
        EXPECT_STREQ(out, cases[i].expected) << "case " << i;
    }
}

TEST(MessageBoxes, ErrorBoxShowsTheTextAndTheDetailNumber)
{
    const std::string text6002 = LoadString932(IDS_ERR_BITMAP);
    // With an empty resource the expected texts would hold no message, and the comparisons below
    // would prove little.
    ASSERT_FALSE(text6002.empty());
    // Code 0 means no detail at all; other codes, negative ones included, add a blank line and the
    // signed number in parentheses.
    struct { long code; std::string expected; } cases[] = {
        { 0, text6002 },
        { 2, text6002 + "\n\n(2)" },
        { -1, text6002 + "\n\n(-1)" },
        { 10061, text6002 + "\n\n(10061)" },
    };
    for (size_t i = 0; i < sizeof cases / sizeof cases[0]; ++i) {
        // A new capture for each case lets the count below be exactly one.
        ModalCapture capture;
        ShowErrorBox(NULL, IDS_ERR_BITMAP, cases[i].code);
        ASSERT_EQ(capture.boxes.size(), 1u) << "case " << i;
        EXPECT_EQ(capture.boxes[0].text, cases[i].expected) << "case " << i;
        EXPECT_EQ(capture.boxes[0].caption, "ranvista") << "case " << i;
        EXPECT_EQ(capture.boxes[0].icon, (UINT)MB_ICONINFORMATION) << "case " << i;
        EXPECT_EQ(capture.boxes[0].buttons, (UINT)MB_OK) << "case " << i;
    }
}

TEST(MessageBoxes, AnOverLongErrorTextIsCutAndKeepsItsDetail)
{
    std::string message;
    while (message.size() < 1000)
        message += "長い";
    // Eight spare bytes lie behind the size passed on. They keep their 'x' unless the formatter
    // writes beyond its limit.
    char out[ERRORBOX_TEXT_MAX + 8];
    memset(out, 'x', sizeof out);
    FormatErrorText(out, ERRORBOX_TEXT_MAX, message.c_str(), 10054);
    const std::string text = out;
    EXPECT_LT(text.size(), (size_t)ERRORBOX_TEXT_MAX);
    EXPECT_EQ(out[ERRORBOX_TEXT_MAX], 'x') << "wrote past the buffer";
    // The detail is 9 bytes, two newlines plus "(10054)". This check also keeps the subtraction in
    // the next substr from wrapping below zero.
    ASSERT_GE(text.size(), 9u);
    EXPECT_EQ(text.substr(text.size() - 9), "\n\n(10054)");
    // What is left of the message is whole characters.
    const std::string kept = text.substr(0, text.size() - 9);
    // Each character of the message takes two bytes, so an odd length would mean half a character
    // was kept.
    EXPECT_EQ(kept.size() % 2, 0u);
    EXPECT_EQ(kept, message.substr(0, kept.size()));

    FormatErrorText(out, ERRORBOX_TEXT_MAX, message.c_str(), 0);
    EXPECT_EQ(std::string(out), message.substr(0, strlen(out)));
    // With no detail the message gets the whole buffer. The terminator takes one byte and an
    // unsplit character may cost one more, so a cut much shorter than that wastes room.
    EXPECT_GE(strlen(out), (size_t)ERRORBOX_TEXT_MAX - 4);
}

TEST(MessageBoxes, InfoBoxFormatsAndCutsAt255Bytes)
{
    ModalCapture capture;
    ShowInfoBox(NULL, "connectdde %s, %u", "C:\\browser.exe", 2u);
    std::string longPath(600, 'p');
    ShowInfoBox(NULL, "connectdde %s, %u", longPath.c_str(), 33u);
    ASSERT_EQ(capture.boxes.size(), 2u);
    EXPECT_EQ(capture.boxes[0].text, "connectdde C:\\browser.exe, 2");
    EXPECT_EQ(capture.boxes[0].caption, "ranvista");
    EXPECT_EQ(capture.boxes[0].icon, (UINT)MB_ICONINFORMATION);
    // "connectdde " is 11 bytes, so 244 of the 600 p's fit into 255 and the ", 33" is cut off.
    EXPECT_EQ(capture.boxes[1].text, ("connectdde " + longPath).substr(0, 255));
}

TEST(Timers, ARefusedTimerAsksToRetryUntilCancelled)
{
    // The platform refuses a timer for a window of another process.
    HWND foreign = GetDesktopWindow();
    // Everything below depends on this refusal; if the timer were accepted, no box would appear.
    ASSERT_EQ(SetTimer(foreign, TIMER_SCROLL, 50, NULL), 0u) << "the platform accepted the timer";

    ModalCapture capture;
    // Answers are used in order. Each failed try raises one box, so Retry, Retry, Cancel makes
    // three tries and three boxes, and Cancel ends the loop with a false result.
    capture.QueueAnswer(IDRETRY);
    capture.QueueAnswer(IDRETRY);
    capture.QueueAnswer(IDCANCEL);
    EXPECT_FALSE(StartTimerWithRetry(foreign, TIMER_SCROLL, 50, "ranvista"));
    ASSERT_EQ(capture.boxes.size(), 3u);
    for (const CapturedBox &box : capture.boxes) {
        EXPECT_EQ(box.text, "Too many clocks or timers");
        EXPECT_EQ(box.caption, "ranvista");
        EXPECT_EQ(box.icon, (UINT)MB_ICONWARNING);
        EXPECT_EQ(box.buttons, (UINT)MB_RETRYCANCEL);
    }
}

TEST(Timers, ARefusedReArmOfTheScrollTimerAsksToRetryAsAtStart)
{
    // A text to move on a window that shows, whose timer the platform refuses.
    HWND foreign = GetDesktopWindow();
    ASSERT_TRUE(IsWindowVisible(foreign));
    LoadText("ABC");
    ModalCapture capture;
    capture.QueueAnswer(IDRETRY);
    capture.QueueAnswer(IDCANCEL);
    UpdateScrollTimer(foreign);
    ReplaceTickerText(NULL, NULL, START_IN_DIRECTION);
    // The count covers both calls above: the first box is answered with Retry, the second with
    // Cancel, and no further box may follow.
    ASSERT_EQ(capture.boxes.size(), 2u) << "one box, retried once, then cancelled";
    for (const CapturedBox &box : capture.boxes) {
        EXPECT_EQ(box.text, "Too many clocks or timers");
        EXPECT_EQ(box.caption, "ranvista");
        EXPECT_EQ(box.icon, (UINT)MB_ICONWARNING);
        EXPECT_EQ(box.buttons, (UINT)MB_RETRYCANCEL);
    }
}

TEST(Timers, ABoxThatCannotBeShownEndsTheRetries)
{
    // Creating and then destroying a window gives a handle that is no longer valid, either for a
    // timer or as the owner of a box.
    HWND gone = CreateWindowExA(0, "STATIC", "", 0, 0, 0, 1, 1, NULL, NULL, app.instance, NULL);
    ASSERT_NE(gone, (HWND)NULL);
    DestroyWindow(gone);
    ModalCapture capture;
    // No answer is queued. A message box that fails returns 0, neither Retry nor Cancel, so a loop
    // that stopped only on Cancel would never end here.
    EXPECT_FALSE(StartTimerWithRetry(gone, TIMER_SCROLL, 50, "ranvista"));
    EXPECT_TRUE(capture.boxes.empty());
}

TEST_F(MainWindow, HasTheClassTheMenusAndThePopupOfTheProgram)
{
    char className[32] = "";
    GetClassNameA(app.mainWindow, className, sizeof className);
    EXPECT_STREQ(className, "ranvista");
    const UINT style = GetClassLongA(app.mainWindow, GCL_STYLE);
    EXPECT_EQ(style, (UINT)(CS_VREDRAW | CS_HREDRAW | CS_DBLCLKS));
    EXPECT_EQ(GetClassLongPtrA(app.mainWindow, GCLP_HBRBACKGROUND), (LONG_PTR)GetStockObject(BLACK_BRUSH));
    // WS_OVERLAPPEDWINDOW is several bits. Comparing the masked value with the whole set requires
    // all of them, while other bits such as WS_VISIBLE are ignored.
    EXPECT_EQ((GetWindowLongA(app.mainWindow, GWL_STYLE) & WS_OVERLAPPEDWINDOW), (LONG)WS_OVERLAPPEDWINDOW);

    HMENU bar = GetMenu(app.mainWindow);
    ASSERT_NE(bar, (HMENU)NULL);
    ASSERT_EQ(GetMenuItemCount(bar), 3);
    // An octal escape ends after three digits, so \036F is one control byte followed by the letter
    // F. A hex escape would swallow the F as a digit.
    EXPECT_EQ(MenuText(bar, 0), "ファイル(\036F\037ﾌ)");
    EXPECT_EQ(MenuText(bar, 1), "ネットワーク(\036N\037ﾈ)");
    EXPECT_EQ(MenuText(bar, 2), "オプション(\036O\037ｵ)");

    struct { int popup; UINT id; const char *text; UINT grayed; } items[] = {
        { 0, IDM_OPEN, "オープン(\036O\037ｵ)...", 0 },
        { 0, IDM_SAVE, "保管(\036S\037ﾎ)", MF_GRAYED },
        { 0, IDM_SAVE_AS, "新規保管(\036A\037ｶ)...", MF_GRAYED },
        { 0, IDM_EXIT, "終了(\036X\037ｼ)", 0 },
        { 0, IDM_ABOUT, "RANVISTAについて(\036A\037ﾂ)...", 0 },
        { 1, IDM_REGISTER, "登録(\036R\037ﾄ)...", 0 },
        { 1, IDM_DISCONNECT, "ディスコネクト(\036D\037ﾃ)", MF_GRAYED },
        { 2, IDM_PROXY, "proxyの設定(\036P\037ﾌ)...", 0 },
        { 2, IDM_BROWSER, "Webブラウザの登録(\036W\037ｳ)...", 0 },
        { 2, IDM_STATUSBAR, "ステータスバー(\036S\037ｽ)", 0 },
        { 2, IDM_HSCROLL, "横スクロール(\036H\037ﾖ)", 0 },
        { 2, IDM_TWOLINE, "2行モード(\036D\037ﾆ)", 0 },
        { 2, IDM_SOUND, "サウンド", 0 },
    };
    for (size_t i = 0; i < sizeof items / sizeof items[0]; ++i) {
        HMENU popup = GetSubMenu(bar, items[i].popup);
        char text[256] = "";
        GetMenuStringA(popup, items[i].id, text, sizeof text, MF_BYCOMMAND);
        EXPECT_STREQ(text, items[i].text) << "item " << items[i].id;
        // For an absent item GetMenuState returns all bits set, which would pass as grayed. The
        // text check above catches that case, since the text then stays empty.
        EXPECT_EQ(GetMenuState(popup, items[i].id, MF_BYCOMMAND) & MF_GRAYED, items[i].grayed) << "item " << items[i].id;
    }
    // Separators sit where the menu groups its items; About, Disconnect and Sound come last.
    HMENU file = GetSubMenu(bar, 0), network = GetSubMenu(bar, 1), options = GetSubMenu(bar, 2);
    // Five commands and two separators make 7; in the options menu, six commands and two
    // separators make 8.
    EXPECT_EQ(GetMenuItemCount(file), 7);
    EXPECT_EQ(GetMenuState(file, 3, MF_BYPOSITION) & MF_SEPARATOR, (UINT)MF_SEPARATOR);
    EXPECT_EQ(GetMenuState(file, 5, MF_BYPOSITION) & MF_SEPARATOR, (UINT)MF_SEPARATOR);
    EXPECT_EQ(GetMenuItemID(file, 6), (UINT)IDM_ABOUT);
    EXPECT_EQ(GetMenuItemCount(network), 2);
    EXPECT_EQ(GetMenuItemID(network, 1), (UINT)IDM_DISCONNECT);
    EXPECT_EQ(GetMenuItemCount(options), 8);
    EXPECT_EQ(GetMenuState(options, 2, MF_BYPOSITION) & MF_SEPARATOR, (UINT)MF_SEPARATOR);
    EXPECT_EQ(GetMenuState(options, 6, MF_BYPOSITION) & MF_SEPARATOR, (UINT)MF_SEPARATOR);
    EXPECT_EQ(GetMenuItemID(options, 7), (UINT)IDM_SOUND);

    // This popup is held apart from the menu bar, so its texts and gray states are checked on
    // their own.
    ASSERT_NE(app.networkPopup, (HMENU)NULL);
    ASSERT_EQ(GetMenuItemCount(app.networkPopup), 2);
    EXPECT_EQ(MenuText(app.networkPopup, 0), "登録(\036R\037ﾄ)...");
    EXPECT_EQ(MenuText(app.networkPopup, 1), "ディスコネクト(\036D\037ﾃ)");
    EXPECT_EQ(GetMenuState(app.networkPopup, IDM_REGISTER, MF_BYCOMMAND) & MF_GRAYED, 0u);
    EXPECT_EQ(GetMenuState(app.networkPopup, IDM_DISCONNECT, MF_BYCOMMAND) & MF_GRAYED, (UINT)MF_GRAYED);
}

TEST_F(MainWindow, MenuSelectShowsHintsExceptForTheSystemMenu)
{
    // The low word carries the item id and the high word the menu flags.
    SendMessageA(app.mainWindow, WM_MENUSELECT, MAKEWPARAM(IDM_OPEN, MF_STRING), 0);
    EXPECT_EQ(std::string(StatusMessageText()), LoadString932(IDS_HINT_OPEN));

    // The system menu's items and the closing of a menu (flags 0xFFFF) leave the pane alone.
    SendMessageA(app.mainWindow, WM_MENUSELECT, MAKEWPARAM(SC_CLOSE, MF_SYSMENU), 0);
    // The pane still holds the Open hint from the first message, which shows that this one did not
    // touch it.
    EXPECT_EQ(std::string(StatusMessageText()), LoadString932(IDS_HINT_OPEN));
    SendMessageA(app.mainWindow, WM_MENUSELECT, MAKEWPARAM(0, 0xFFFF), 0);
    EXPECT_EQ(std::string(StatusMessageText()), LoadString932(IDS_HINT_OPEN));

    // This comes last, while the pane still holds a hint, so the empty text proves that it was
    // cleared.
    SendMessageA(app.mainWindow, WM_MENUSELECT, MAKEWPARAM(IDM_SAVE, MF_STRING), 0);
    EXPECT_EQ(std::string(StatusMessageText()), "");
}

TEST_F(MainWindow, DestroyReleasesEverythingAndPostsQuitZero)
{
    // Checked beforehand, so that the NULL after the destruction shows a real release.
    EXPECT_NE(app.networkPopup, (HMENU)NULL);
    DestroyWindow(app.mainWindow);
    EXPECT_TRUE(app.destroying);
    EXPECT_EQ(app.networkPopup, (HMENU)NULL);
    MSG msg;
    bool quit = false;
    // PeekMessage hands out WM_QUIT only once no other posted messages wait, so the loop drains
    // the queue. Removing the quit also keeps it from ending a message loop in a later test.
    while (PeekMessageA(&msg, NULL, 0, 0, PM_REMOVE))
        if (msg.message == WM_QUIT) {
            quit = true;
            EXPECT_EQ(msg.wParam, 0u);
        }
    EXPECT_TRUE(quit);
}
