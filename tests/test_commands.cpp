// Commands, menus, caption-less and two-line modes and drag scrolling, on the real main window.
#include <gtest/gtest.h>
#include <windows.h>

#include <string.h>
#include <string>
#include <vector>

#include "app/commands.h"
#include "app/mainwnd.h"
#include "core/app.h"
#include "display/display.h"
#include "display/drag.h"
#include "display/page.h"
#include "display/palette.h"
#include "display/ticker.h"
#include "resource.h"
#include "settings/settings.h"
#include "statusbar/statusbar.h"
#include "support/main_window.h"
#include "support/modal_capture.h"
#include "support/test_helpers.h"

// Controls of the platform's open-file dialog: the file name edit and its combo box.
enum { FILE_NAME_EDIT = 0x480, FILE_NAME_COMBO = 0x47c };

// Packs client coordinates the way mouse messages carry them, x in the low 16 bits and y in the
// high 16. Going through short and WORD keeps a negative value as its 16-bit pattern: -1 becomes
// 0xFFFF and its sign bits cannot spill into the other half.
static LPARAM ClientPoint(int x, int y)
{
    return MAKELPARAM(static_cast<WORD>(static_cast<short>(x)), static_cast<WORD>(static_cast<short>(y)));
}

// Width and height of the whole window, with frame, caption and menu. The result is a plain
// difference, so it does not depend on where the window stands.
static SIZE OuterSize(HWND window)
{
    RECT r;
    GetWindowRect(window, &r);
    SIZE s = { r.right - r.left, r.bottom - r.top };
    return s;
}

// A client rectangle starts at (0, 0), so right and bottom already are the width and height. The
// status bar's rows are part of this height; a test that wants the text field subtracts
// StatusBarHeight().
static SIZE ClientSize(HWND window)
{
    RECT r;
    GetClientRect(window, &r);
    SIZE s = { r.right, r.bottom };
    return s;
}

// LoadCursorA returns a shared handle, the same one each time for the same resource, so the result
// can be compared with GetCursor() by value and must not be destroyed.
static HCURSOR LedCursor(int id)
{
    return LoadCursorA(app.instance, MAKEINTRESOURCEA(id));
}


// Writes `content` byte for byte to `name` in the temporary folder and returns the full path.
// CREATE_ALWAYS replaces a file left by an earlier run. The caller deletes the file when done.
static std::string TempFileAt(const char *callerFile, int callerLine,
                              const char *name, const std::string &content)
{
    const testing::ScopedTrace trace(callerFile, callerLine, "TempFile");
    char folder[MAX_PATH] = "";
    GetTempPathA(sizeof folder, folder);
    // GetTempPathA ends the folder with a backslash, so the name can be appended directly.
    std::string path = std::string(folder) + name;
    HANDLE file = CreateFileA(path.c_str(), GENERIC_WRITE, 0, NULL, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, NULL);
    EXPECT_NE(file, INVALID_HANDLE_VALUE) << path;
    DWORD written = 0;
    // With empty content nothing is written and the file stays zero bytes long, which the
    // failed-open test relies on.
    if (!content.empty())
        WriteFile(file, content.data(), static_cast<DWORD>(content.size()), &written, NULL);
    CloseHandle(file);
    return path;
}
// Failures name the calling line.
#define TempFile(...) TempFileAt(__FILE__, __LINE__, __VA_ARGS__)

// Messages the main window receives, recorded by a hook on this thread.
struct SentMessage { UINT message; WPARAM wParam; LPARAM lParam; };
// Shared between RecordSent and the test that installs it; it keeps growing while the hook is in
// place, so the test clears it before each move it wants to examine.
static std::vector<SentMessage> sentToMain;

// A WH_CALLWNDPROC hook is called before the window procedure gets a sent message, so messages
// that the window sends to itself while handling another one are recorded too. The structure
// behind lParam is read only once `code` is HC_ACTION.
static LRESULT CALLBACK RecordSent(int code, WPARAM wParam, LPARAM lParam)
{
    const CWPSTRUCT *sent = reinterpret_cast<const CWPSTRUCT *>(lParam);
    if (code == HC_ACTION && sent->hwnd == app.mainWindow)
        sentToMain.push_back({ sent->message, sent->wParam, sent->lParam });
    return CallNextHookEx(NULL, code, wParam, lParam);
}

// ShowPage of the fixture below: failures name the calling line; a fatal one stops the caller too.
#define ShowPage(...) ASSERT_NO_FATAL_FAILURE(ShowPageAt(__FILE__, __LINE__, __VA_ARGS__))

// The real main window with its status bar, as start-up makes them, at a
// known place, and the settings and display flags as they are at start.
static MainWindowOptions CommandsWindow()
{
    MainWindowOptions options;
    options.x = 40;
    options.y = 40;
    options.startFlags = true;
    return options;
}

// Fixture for the command, menu and drag tests. The window belongs to the test's own thread, so
// SendMessageA runs its procedure directly and every effect is in place when the call returns; no
// message loop is needed between a step and its checks.
class MainWindow : public MainWindowTest<> {
protected:
    MainWindow() : MainWindowTest(CommandsWindow()) {}

    // The high word 0 is what a menu choice carries. For a command that opens a modal dialog the
    // call returns after the dialog has closed, so the dialog's answer must be arranged
    // beforehand.
    void Command(UINT id) { SendMessageA(window, WM_COMMAND, MAKEWPARAM(id, 0), 0); }

    // The vertical page of `text` in the current window.
    void ShowPageAt(const char *callerFile, int callerLine, const char *text)
    {
        const testing::ScopedTrace trace(callerFile, callerLine, "ShowPage");
        // The order matters: text and vertical mode must be set before WM_SIZE, since handling
        // that message is what lays out the page. The size sent is the present one, so the window
        // itself does not change. A page height above 0 confirms the layout.
        LoadText(text);
        settings.horizontalScroll = 0;
        RECT client;
        GetClientRect(window, &client);
        SendMessageA(window, WM_SIZE, SIZE_RESTORED, MAKELPARAM(client.right, client.bottom));
        ASSERT_GT(pageScroll.height, 0);
    }

    // Delivers one scroll timer message by hand, so the number of ticks is exact and does not
    // depend on real time.
    void Tick() { SendMessageA(window, WM_TIMER, TIMER_SCROLL, 0); }
};

// The ticker state that the steps move, to compare a drag with the same steps taken directly.
struct TickerPosition {
    // Kept as an offset from the start of the text, not as a pointer, so two positions can be
    // compared without regard to where the text lies in memory.
    ptrdiff_t cursor;
    int stripWidth, scrollPos, direction;
    bool operator==(const TickerPosition &o) const
    {
        return cursor == o.cursor && stripWidth == o.stripWidth && scrollPos == o.scrollPos
               && direction == o.direction;
    }
};

static TickerPosition CurrentPosition()
{
    // scrollPos is taken from ticker.strip.shifted and stripWidth from the width of the strip's
    // source. Together with the text offset and direction they tell whether two runs took the same
    // steps.
    return { tickerText.cursor - tickerText.base, ticker.strip.source.width, ticker.strip.shifted, display.direction };
}

// Reads a row of pixels from the front surface in memory and not from the screen, so another
// window lying over this one cannot change the result.
static std::vector<COLORREF> FrontRow(int y, int width)
{
    std::vector<COLORREF> row;
    for (int x = 0; x < width; ++x)
        row.push_back(GetPixel(display.frontSurface.dc, x, y));
    return row;
}

// Drags the ticker, records its state and one row of pixels, then replays the same number of steps
// through ScrollStep from the same start and expects both to match.
TEST_F(MainWindow, HorizontalDragTakesTheStepsAtOnceAndKeepsItsSpeed)
{
    LoadText("MW");
    // Reset and blanking give the drag the same starting point that the replay below gets.
    ResetTickerView();
    PaintBlankField(window, FALSE);
    const int middle = display.fontHeight * display.dotSize / 2;
    const int width = ClientSize(window).cx;

    // The press takes the mouse capture, shows the grab cursor and suspends timer scrolling. The
    // move and release further down depend on this state.
    SendMessageA(window, WM_LBUTTONDOWN, MK_LBUTTON, ClientPoint(300, 40));
    EXPECT_EQ(GetCapture(), window);
    EXPECT_EQ(GetCursor(), LedCursor(IDC_LED_GRAB));
    EXPECT_EQ(display.scrollSuspended, 1);
    // While the button is held the timer leaves the display alone.
    const TickerPosition pressed = CurrentPosition();
    Tick();
    EXPECT_TRUE(CurrentPosition() == pressed);

    // 7 pixels to the left: count 3, speed 2, three steps drawn at once.
    SendMessageA(window, WM_MOUSEMOVE, MK_LBUTTON, ClientPoint(293, 40));
    EXPECT_EQ(display.stepsPerTick, 2);
    EXPECT_EQ(GetCursor(), LedCursor(IDC_LED_FORWARD));
    const TickerPosition dragged = CurrentPosition();
    const std::vector<COLORREF> draggedRow = FrontRow(middle, width);

    // Back to the empty start. Without the blanking, pixels drawn by the drag could remain in the
    // row and make the comparison meaningless. The button still counts as held here, but
    // ScrollStep is called directly and moves the ticker all the same.
    ResetTickerView();
    PaintBlankField(window, FALSE);
    for (int i = 0; i < 3; ++i)
        ScrollStep(window);
    EXPECT_TRUE(CurrentPosition() == dragged) << "scrollPos " << dragged.scrollPos << " after the drag, "
                                              << ticker.strip.shifted << " after three steps";
    EXPECT_EQ(FrontRow(middle, width), draggedRow);

    // The release undoes what the press set up, capture, cursor, suspension and the dragging flag,
    // but leaves the new speed in force for the timer.
    SendMessageA(window, WM_LBUTTONUP, 0, ClientPoint(293, 40));
    EXPECT_EQ(GetCapture(), (HWND)NULL);
    EXPECT_EQ(GetCursor(), LedCursor(IDC_LED_NORMAL));
    EXPECT_EQ(display.scrollSuspended, 0);
    EXPECT_EQ(drag.dragging, 0);
    EXPECT_EQ(display.stepsPerTick, 2) << "the speed stays after the release";
}

// Checks both sides of each speed boundary. Horizontally 39 pixels give count 19 and speed 2, 40
// give count 20 and speed 4; counts 40 and 60 start speeds 6 and 8. Vertically the pixels count
// directly, and 20, 40 and 60 start speeds 5, 10 and 20. A 4 pixel move stays within the threshold
// either way.
TEST_F(MainWindow, DragSpeedBands)
{
    // Moves forwards (left or up) by `moved` pixels in one go; count is halved horizontally.
    struct { int horizontal; int mieraji; int moved; int speed; int rows; } cases[] = {
        { 1, 0, 4, 1, 0 },      // within the threshold: nothing moves
        { 1, 0, -4, 1, 0 },
        { 1, 0, 7, 2, 0 },
        { 1, 0, 39, 2, 0 },     // count 19
        { 1, 0, 40, 4, 0 },     // count 20
        { 1, 0, 79, 4, 0 },
        { 1, 0, 80, 6, 0 },
        { 1, 0, 119, 6, 0 },
        { 1, 0, 120, 8, 0 },
        { 1, 0, 130, 8, 0 },    // count 65
        { 0, 0, 4, 2, 0 },
        { 0, 0, 6, 2, 6 },
        { 0, 0, 19, 2, 19 },
        { 0, 0, 20, 5, 20 },
        { 0, 0, 39, 5, 39 },
        { 0, 0, 40, 10, 40 },
        { 0, 0, 45, 10, 45 },
        { 0, 0, 59, 10, 59 },
        { 0, 0, 60, 20, 60 },
        { 0, 1, 45, 1, 46 },    // two-line mode: speed 1, and the drag ends on an even row
        { 0, 1, 44, 1, 44 },
    };
    ShowPage("one\r\ntwo\r\nthree\r\nfour\r\nfive\r\nsix\r\nseven\r\neight\r\nnine\r\nten");
    // The longest vertical move is 60 rows, so a page higher than 100 keeps every case clear of
    // the page's end.
    ASSERT_GT(pageScroll.height, 100);
    for (size_t i = 0; i < sizeof cases / sizeof cases[0]; ++i) {
        const auto &c = cases[i];
        // The settings are written directly, without a command or WM_SIZE, so the page laid out
        // above serves all cases and the window keeps its size.
        settings.horizontalScroll = c.horizontal;
        settings.mierajiMode = c.mieraji;
        display.direction = 1;
        // No case expects 7, so a speed that the drag failed to set shows up as a mismatch.
        display.stepsPerTick = 7;
        pageScroll.position = 0;
        ResetTickerView();
        const TickerPosition before = CurrentPosition();

        SendMessageA(window, WM_LBUTTONDOWN, MK_LBUTTON, ClientPoint(300, 100));
        // Subtracting makes a positive `moved` go left or up. The case with -4 ends at x = 304, a
        // move to the right that is too small to turn the text.
        if (c.horizontal)
            SendMessageA(window, WM_MOUSEMOVE, MK_LBUTTON, ClientPoint(300 - c.moved, 100));
        else
            SendMessageA(window, WM_MOUSEMOVE, MK_LBUTTON, ClientPoint(300, 100 - c.moved));
        EXPECT_EQ(display.stepsPerTick, c.speed) << "case " << i;
        // In a vertical case the exact row is compared. In a horizontal one speed 1 marks a move
        // within the threshold, where the ticker must stand still; at the other speeds it is
        // enough here that it moved at all.
        if (c.horizontal == 0)
            EXPECT_EQ(pageScroll.position, c.rows) << "case " << i;
        else if (c.speed == 1)
            EXPECT_TRUE(CurrentPosition() == before) << "case " << i << ": the display moved";
        else
            EXPECT_FALSE(CurrentPosition() == before) << "case " << i << ": the display did not move";
        EXPECT_EQ(display.direction, 1) << "case " << i;
        // The release comes at the press point, away from the last move, and must not be taken as
        // one more move that would set a new speed.
        SendMessageA(window, WM_LBUTTONUP, 0, ClientPoint(300, 100));
        EXPECT_EQ(display.stepsPerTick, c.speed) << "case " << i << ": the release changed the speed";
    }
}

// Distances are measured from a reference point that follows the mouse only when a move takes
// effect. From the press at 100, 96 is 4 away and ignored; 92 is 8 away from 100 and scrolls 8
// rows; 88 is 4 away from the new reference 92 and is ignored again. If the reference followed
// every move, a slow drag would never scroll.
TEST_F(MainWindow, SmallMovesAddUpUntilThePassTheThreshold)
{
    ShowPage("one\r\ntwo\r\nthree\r\nfour");
    SendMessageA(window, WM_LBUTTONDOWN, MK_LBUTTON, ClientPoint(200, 100));
    SendMessageA(window, WM_MOUSEMOVE, MK_LBUTTON, ClientPoint(200, 96));
    EXPECT_EQ(pageScroll.position, 0);
    SendMessageA(window, WM_MOUSEMOVE, MK_LBUTTON, ClientPoint(200, 92));
    EXPECT_EQ(pageScroll.position, 8) << "the reference stayed at the press";
    SendMessageA(window, WM_MOUSEMOVE, MK_LBUTTON, ClientPoint(200, 88));
    EXPECT_EQ(pageScroll.position, 8) << "the reference moved to the last move";
}

TEST_F(MainWindow, DraggingAgainstTheTextReversesIt)
{
    LoadText("ABCDEFGHIJ");
    // Runs the ticker forwards first, so that there is text on the strip when the drag turns it
    // round.
    for (int i = 0; i < 40; ++i)
        ScrollStep(window);
    ASSERT_EQ(display.direction, 1);
    SendMessageA(window, WM_LBUTTONDOWN, MK_LBUTTON, ClientPoint(200, 40));
    // 7 pixels to the right give count 3, so speed 2, but against the present direction.
    SendMessageA(window, WM_MOUSEMOVE, MK_LBUTTON, ClientPoint(207, 40));
    EXPECT_EQ(display.direction, -1);
    EXPECT_EQ(GetCursor(), LedCursor(IDC_LED_BACKWARD));
    EXPECT_EQ(display.stepsPerTick, 2);
    // Measured from the last effective point, 207, this is 17 pixels to the left, which turns the
    // text forwards again within the same drag.
    SendMessageA(window, WM_MOUSEMOVE, MK_LBUTTON, ClientPoint(190, 40));
    EXPECT_EQ(display.direction, 1);
    EXPECT_EQ(GetCursor(), LedCursor(IDC_LED_FORWARD));
    SendMessageA(window, WM_LBUTTONUP, 0, ClientPoint(190, 40));
}

// Needs no window, since the mirrored row follows from the three arguments alone: position q,
// field height h and page height n. The sum h + n - q + 1 is taken modulo n + 1. For q = 10 that
// is 32 + 208 - 10 + 1 = 231, and 231 - 209 = 22. In the last case 32 + 32 - 0 + 1 = 65, and 65
// modulo 33 is 32.
TEST(PageReversal, MirrorsThePositionForTheOtherDirection)
{
    struct { int q, h, n, expected; } cases[] = {
        // (32 + 208 - q + 1) taken in the cycle of the 209 positions 0 ... 208
        { 50, 32, 208, 191 },
        { 10, 32, 208, 22 },    // inside the first field: the row next to the one that left
        { 0, 32, 208, 32 },
        { 32, 32, 208, 0 },
        { 208, 32, 208, 33 },   // at the end of the page
        { 0, 32, 32, 32 },      // a page no higher than its field
    };
    for (size_t i = 0; i < sizeof cases / sizeof cases[0]; ++i)
        EXPECT_EQ(MirrorPagePosition(cases[i].q, cases[i].h, cases[i].n), cases[i].expected) << "case " << i;
}

TEST_F(MainWindow, DraggingThePageDownTurnsItAtTheMirroredRow)
{
    ShowPage("one\r\ntwo\r\nthree\r\nfour\r\nfive\r\nsix\r\nseven\r\neight");
    // The rows the page can use: the client height less the status bar at its bottom.
    const int field = ClientSize(window).cy - StatusBarHeight();
    pageScroll.position = 50;
    // Worked out before the drag, while the position is still 50. The page is turned first and
    // then moved by the 6 dragged rows. They are added, not subtracted, because the position grows
    // in either direction.
    const int expected = MirrorPagePosition(50, field, pageScroll.height) + 6;
    SendMessageA(window, WM_LBUTTONDOWN, MK_LBUTTON, ClientPoint(200, 60));
    SendMessageA(window, WM_MOUSEMOVE, MK_LBUTTON, ClientPoint(200, 66));
    EXPECT_EQ(display.direction, -1);
    EXPECT_EQ(pageScroll.position, expected);
    EXPECT_EQ(GetCursor(), LedCursor(IDC_LED_BACKWARD));
}

// Relies on the fixture starting with no text loaded, which the first assertion confirms. The
// press must leave capture, cursor and suspension untouched.
TEST_F(MainWindow, TheButtonDoesNothingWithoutAText)
{
    ASSERT_EQ(tickerText.base, (char *)NULL);
    const HCURSOR before = GetCursor();
    SendMessageA(window, WM_LBUTTONDOWN, MK_LBUTTON, ClientPoint(100, 40));
    EXPECT_EQ(GetCapture(), (HWND)NULL);
    EXPECT_EQ(drag.dragging, 0);
    EXPECT_EQ(display.scrollSuspended, 0);
    EXPECT_EQ(GetCursor(), before);
    // Had a drag begun, 50 pixels would give count 25 and speed 4. The speed staying at 1 shows
    // that a move without an accepted press is ignored.
    SendMessageA(window, WM_MOUSEMOVE, MK_LBUTTON, ClientPoint(50, 40));
    EXPECT_EQ(display.stepsPerTick, 1);
}

// The press is made without Ctrl and starts a drag; Ctrl goes down only before the release. The
// release must still give back the capture and lift the suspension, whatever keys are held.
TEST_F(MainWindow, ACtrlReleaseStillEndsADrag)
{
    LoadText("ABC");
    SendMessageA(window, WM_LBUTTONDOWN, MK_LBUTTON, ClientPoint(100, 40));
    ASSERT_EQ(display.scrollSuspended, 1);
    SendMessageA(window, WM_LBUTTONUP, MK_CONTROL, ClientPoint(100, 40));
    EXPECT_EQ(display.scrollSuspended, 0) << "the ticker would stand still";
    EXPECT_EQ(GetCapture(), (HWND)NULL);
    EXPECT_EQ(drag.dragging, 0);
}

// Ctrl with the button has a meaning of its own, so it must not start a text drag. While the
// window has its caption it must not shift the window either.
TEST_F(MainWindow, CtrlPressInNormalModeNeitherDragsNorMoves)
{
    LoadText("ABC");
    // Calling the lambda on the spot lets the rectangle be filled in by GetWindowRect and still be
    // const.
    const RECT before = [&] { RECT r; GetWindowRect(window, &r); return r; }();
    SendMessageA(window, WM_LBUTTONDOWN, MK_LBUTTON | MK_CONTROL, ClientPoint(100, 40));
    EXPECT_EQ(drag.dragging, 0);
    EXPECT_EQ(GetCapture(), (HWND)NULL);
    RECT after;
    GetWindowRect(window, &after);
    EXPECT_TRUE(EqualRect(&before, &after));
}

// Counts how many ticks the page holds at each position it passes, until it reaches `last`.
static std::vector<std::pair<int, int>> HoldsUntil(HWND window, int last)
{
    // Each pair is a position and the number of ticks that left it unchanged. The tick that moves
    // the page on is not counted, so a row held for 100 ticks is left on the 101st and recorded as
    // 100.
    std::vector<std::pair<int, int>> holds;
    // The limit ends the loop if the page never gets as far as `last`, so the test fails on its
    // checks and does not hang.
    for (int guard = 0; guard < 2000; ++guard) {
        const int position = pageScroll.position;
        if (holds.empty() || holds.back().first != position)
            holds.push_back({ position, 0 });
        SendMessageA(window, WM_TIMER, TIMER_SCROLL, 0);
        if (pageScroll.position == position)
            ++holds.back().second;
        // Stops once the page has left a position at or beyond `last`, not on reaching it, so the
        // count of the final entry is complete.
        if (position >= last && pageScroll.position != position)
            break;
    }
    return holds;
}

// Records how long the page rests on each row at speeds 2 and 1. Pause points lie every two text
// lines, at row 0 and row 2 * fontHeight here.
TEST_F(MainWindow, TwoLinePagePausesEveryTwoLines)
{
    Command(IDM_TWOLINE);
    ASSERT_EQ(settings.mierajiMode, 1);
    ShowPage("one\r\ntwo\r\nthree\r\nfour\r\nfive\r\nsix");
    const int twoLines = 2 * display.fontHeight;
    // The page must go on beyond the second pause point, since the runs below have to leave that
    // point and the odd row after it.
    ASSERT_GT(pageScroll.height, twoLines + 2);

    // Speed 2 from an even row: each pause point holds once, for 100 ticks.
    display.stepsPerTick = 2;
    pageScroll.position = 0;
    // Clears ticks counted earlier, so the first pause is measured at its full length of 100.
    drag.pauseTicks = 0;
    std::vector<std::pair<int, int>> holds = HoldsUntil(window, twoLines);
    ASSERT_GE(holds.size(), 2u);
    EXPECT_EQ(holds.front(), std::make_pair(0, 100));
    EXPECT_EQ(holds.back(), std::make_pair(twoLines, 100));
    // The first and last entries are the pause points; the rows between them must pass without a
    // hold. Writing i + 1 < size avoids subtracting from an unsigned size.
    for (size_t i = 1; i + 1 < holds.size(); ++i)
        EXPECT_EQ(holds[i].second, 0) << "row " << holds[i].first;

    // Speed 1: the odd row after a pause point rounds down to it and holds again.
    display.stepsPerTick = 1;
    pageScroll.position = 0;
    drag.pauseTicks = 0;
    // One row further than before, to take in the odd row after the second pause point. The list
    // then starts with rows 0, 1 and 2 and ends with twoLines and twoLines + 1, hence the index
    // size - 2.
    holds = HoldsUntil(window, twoLines + 1);
    ASSERT_GE(holds.size(), 4u);
    EXPECT_EQ(holds[0], std::make_pair(0, 100));
    EXPECT_EQ(holds[1], std::make_pair(1, 100));
    EXPECT_EQ(holds[2], std::make_pair(2, 0));
    EXPECT_EQ(holds[holds.size() - 2], std::make_pair(twoLines, 100));
    EXPECT_EQ(holds.back(), std::make_pair(twoLines + 1, 100));

    // Outside two-line mode nothing pauses.
    settings.mierajiMode = 0;
    // Row 0 is a pause point in two-line mode. With the mode off, a single tick at speed 1 already
    // moves the page to row 1.
    pageScroll.position = 0;
    Tick();
    EXPECT_EQ(pageScroll.position, 1);
}

// Switches two-line mode on and off, with the status bar shown and then hidden, and adds up the
// expected outer size from client size, bar and system metrics.
TEST_F(MainWindow, TwoLineModeGivesAWindowTwoTextLinesHigh)
{
    for (int hidden = 0; hidden <= 1; ++hidden) {
        // The command toggles, so it is sent only if the flag differs from what this round needs.
        if (settings.hideStatusBar != hidden)
            Command(IDM_STATUSBAR);
        ASSERT_EQ(settings.hideStatusBar, hidden);
        const int bar = hidden ? 0 : StatusBarHeight();
        const int width = 128 * display.cellUnit;
        const int lines = 2 * display.fontHeight;

        Command(IDM_TWOLINE);
        EXPECT_EQ(settings.mierajiMode, 1) << "hidden " << hidden;
        EXPECT_EQ(settings.horizontalScroll, 0) << "hidden " << hidden;
        // Without the sizing frame the window has the thinner dialog frame, so the size below is
        // added up with the DLGFRAME metrics. After switching off, the FRAME metrics apply.
        EXPECT_EQ(GetWindowLongA(window, GWL_STYLE) & WS_THICKFRAME, 0) << "hidden " << hidden;
        SIZE outer = OuterSize(window);
        EXPECT_EQ(outer.cx, width + 2 * GetSystemMetrics(SM_CXDLGFRAME)) << "hidden " << hidden;
        EXPECT_EQ(outer.cy, lines + bar + 2 * GetSystemMetrics(SM_CYDLGFRAME) + GetSystemMetrics(SM_CYMENU)
                                + GetSystemMetrics(SM_CYCAPTION)) << "hidden " << hidden;
        EXPECT_EQ(ClientSize(window).cx, width) << "hidden " << hidden;

        // Off again: the sizing frame comes back, the page stays vertical.
        Command(IDM_TWOLINE);
        EXPECT_EQ(settings.mierajiMode, 0) << "hidden " << hidden;
        EXPECT_EQ(settings.horizontalScroll, 0) << "hidden " << hidden;
        EXPECT_NE(GetWindowLongA(window, GWL_STYLE) & WS_THICKFRAME, 0) << "hidden " << hidden;
        // The client area is still expected to be 128 cell units wide and two lines high, plus the
        // bar; only the frame around it differs from the two-line window.
        outer = OuterSize(window);
        EXPECT_EQ(outer.cx, width + 2 * GetSystemMetrics(SM_CXFRAME)) << "hidden " << hidden;
        EXPECT_EQ(outer.cy, lines + bar + 2 * GetSystemMetrics(SM_CYFRAME) + GetSystemMetrics(SM_CYMENU)
                                + GetSystemMetrics(SM_CYCAPTION)) << "hidden " << hidden;
    }
}

// Changing the scroll direction clears two-line mode but, unlike a second IDM_TWOLINE, does not
// bring back the sizing frame or change the outer size.
TEST_F(MainWindow, ScrollDirectionCommandLeavesTwoLineModeAndKeepsTheFrame)
{
    Command(IDM_TWOLINE);
    const SIZE twoLine = OuterSize(window);
    Command(IDM_HSCROLL);
    EXPECT_EQ(settings.horizontalScroll, 1);
    EXPECT_EQ(settings.mierajiMode, 0);
    EXPECT_EQ(GetWindowLongA(window, GWL_STYLE) & WS_THICKFRAME, 0);
    EXPECT_EQ(OuterSize(window).cx, twoLine.cx);
    EXPECT_EQ(OuterSize(window).cy, twoLine.cy);
    // The window's size does not change here, so the field has to be made anew by the command
    // itself; its width must match the client area.
    EXPECT_EQ(display.fieldWidth, ClientSize(window).cx) << "the field was not rebuilt";
    Command(IDM_HSCROLL);
    EXPECT_EQ(settings.horizontalScroll, 0);
}

TEST_F(MainWindow, CaptionlessModeTwiceRestoresCaptionAndMenu)
{
    const LPARAM at = ClientPoint(50, 30);
    const SIZE outer = OuterSize(window);
    const SIZE client = ClientSize(window);
    // Ctrl with a double-click toggles the caption. The size and client height saved above are
    // what both halves of the test are compared with.
    SendMessageA(window, WM_LBUTTONDBLCLK, MK_LBUTTON | MK_CONTROL, at);
    EXPECT_EQ(app.captionlessMode, 1);
    EXPECT_EQ(GetMenu(window), (HMENU)NULL);
    LONG style = GetWindowLongA(window, GWL_STYLE);
    // WS_CAPTION consists of WS_BORDER and WS_DLGFRAME. Only the second bit goes, which leaves a
    // thin border.
    EXPECT_EQ(style & WS_DLGFRAME, 0);
    EXPECT_NE(style & WS_BORDER, 0);
    EXPECT_NE(style & WS_THICKFRAME, 0) << "the sizing frame stays";
    // Outside two-line mode the outer size stays and the client area grows.
    EXPECT_EQ(OuterSize(window).cx, outer.cx);
    EXPECT_EQ(OuterSize(window).cy, outer.cy);
    EXPECT_GT(ClientSize(window).cy, client.cy);

    SendMessageA(window, WM_LBUTTONDBLCLK, MK_LBUTTON | MK_CONTROL, at);
    EXPECT_EQ(app.captionlessMode, 0);
    // Taking a menu off a window does not destroy it, so the very same handle must be back in
    // place.
    EXPECT_EQ(GetMenu(window), app.mainMenu);
    // Compared with the full mask, because a mere test for non-zero would pass with WS_BORDER
    // alone.
    EXPECT_EQ(GetWindowLongA(window, GWL_STYLE) & WS_CAPTION, WS_CAPTION);
    EXPECT_EQ(ClientSize(window).cy, client.cy);

    // Without Ctrl a double-click leaves the frame alone.
    SendMessageA(window, WM_LBUTTONDBLCLK, MK_LBUTTON, at);
    EXPECT_EQ(app.captionlessMode, 0);
    EXPECT_EQ(GetWindowLongA(window, GWL_STYLE) & WS_CAPTION, WS_CAPTION);
}

// Caption-less two-line mode shrinks the height so that the two lines and the bar fill the client
// area, while the outer width is the same with and without caption.
TEST_F(MainWindow, CaptionlessTwoLineWindowKeepsTwoTextLines)
{
    for (int hidden = 0; hidden <= 1; ++hidden) {
        if (settings.hideStatusBar != hidden)
            Command(IDM_STATUSBAR);
        // Two-line mode stays on from the first round to the second, so the toggle is sent only
        // when it is needed.
        if (settings.mierajiMode != 1)
            Command(IDM_TWOLINE);
        const int bar = hidden ? 0 : StatusBarHeight();
        const int width = 128 * display.cellUnit + 2 * GetSystemMetrics(SM_CXDLGFRAME);
        const int lines = 2 * display.fontHeight;

        // Only the Ctrl bit is passed this time; the mode change does not need MK_LBUTTON in
        // wParam.
        SendMessageA(window, WM_LBUTTONDBLCLK, MK_CONTROL, ClientPoint(10, 10));
        ASSERT_EQ(app.captionlessMode, 1) << "hidden " << hidden;
        SIZE outer = OuterSize(window);
        EXPECT_EQ(outer.cx, width) << "hidden " << hidden;
        EXPECT_EQ(outer.cy, lines + 2 * GetSystemMetrics(SM_CYBORDER) + bar) << "hidden " << hidden;
        // A thin border all round: the client area is exactly two lines and the bar.
        EXPECT_EQ(ClientSize(window).cy, lines + bar) << "hidden " << hidden;

        SendMessageA(window, WM_LBUTTONDBLCLK, MK_CONTROL, ClientPoint(10, 10));
        ASSERT_EQ(app.captionlessMode, 0) << "hidden " << hidden;
        outer = OuterSize(window);
        EXPECT_EQ(outer.cx, width) << "hidden " << hidden;
        EXPECT_EQ(outer.cy, lines + bar + 2 * GetSystemMetrics(SM_CYDLGFRAME) + GetSystemMetrics(SM_CYMENU)
                                + GetSystemMetrics(SM_CYCAPTION)) << "hidden " << hidden;
        EXPECT_EQ(GetMenu(window), app.mainMenu) << "hidden " << hidden;
    }
}

// Checks that a caption-less window passes a plain mouse move on as WM_NCMOUSEMOVE over the
// caption. That message is sent while WM_MOUSEMOVE is being handled, so a hook is used to see it.
TEST_F(MainWindow, CaptionlessMovesReachTheWindowAsCaptionMoves)
{
    HHOOK hook = SetWindowsHookExA(WH_CALLWNDPROC, RecordSent, NULL, GetCurrentThreadId());
    ASSERT_NE(hook, (HHOOK)NULL);
    const LPARAM at = ClientPoint(30, 20);

    sentToMain.clear();
    SendMessageA(window, WM_MOUSEMOVE, 0, at);
    int forwarded = 0;
    for (const SentMessage &m : sentToMain)
        forwarded += m.message == WM_NCMOUSEMOVE;
    EXPECT_EQ(forwarded, 0) << "a captioned window forwards nothing";

    SendMessageA(window, WM_LBUTTONDBLCLK, MK_CONTROL, at);
    ASSERT_EQ(app.captionlessMode, 1);
    for (int mieraji = 0; mieraji <= 1; ++mieraji) {
        // Set directly and not by command, so that only the flag varies while window size and
        // caption state stay as they are.
        settings.mierajiMode = mieraji;
        sentToMain.clear();
        SendMessageA(window, WM_MOUSEMOVE, 0, at);
        std::vector<SentMessage> moves;
        for (const SentMessage &m : sentToMain)
            if (m.message == WM_NCMOUSEMOVE)
                moves.push_back(m);
        ASSERT_EQ(moves.size(), 1u) << "two-line " << mieraji;
        EXPECT_EQ(moves[0].wParam, (WPARAM)HTCAPTION) << "two-line " << mieraji;
        // The forwarded message carries the lParam of the original move unchanged, still in client
        // coordinates.
        EXPECT_EQ(moves[0].lParam, at) << "two-line " << mieraji;
    }
    UnhookWindowsHookEx(hook);
}

// The missing caption must not take the plain left button away from text dragging. The move from
// 300 to 250 is 50 pixels, so count 25 and speed 4.
TEST_F(MainWindow, CaptionlessDragStillScrollsWithoutCtrl)
{
    LoadText("ABCDEF");
    SendMessageA(window, WM_LBUTTONDBLCLK, MK_CONTROL, ClientPoint(10, 10));
    ASSERT_EQ(app.captionlessMode, 1);
    SendMessageA(window, WM_LBUTTONDOWN, MK_LBUTTON, ClientPoint(300, 40));
    EXPECT_EQ(drag.dragging, 1);
    SendMessageA(window, WM_MOUSEMOVE, MK_LBUTTON, ClientPoint(250, 40));
    EXPECT_EQ(display.stepsPerTick, 4);
    SendMessageA(window, WM_LBUTTONUP, 0, ClientPoint(250, 40));
    EXPECT_EQ(drag.dragging, 0);
}

// The popup shown by the right button, and where its window stands while its loop runs.
static HMENU shownPopup;
// Set by RecordPopup when the menu's window is created and read by RecordPopupPlace, which does
// nothing while this is NULL.
static HWND popupWindow;
static RECT popupRect;
static HHOOK popupHook;

// Sees messages as they are taken from the queue. When the posted WM_CANCELMODE is fetched, the
// menu's loop is running and the popup stands at its final place; the rectangle is read now
// because the message is about to close it.
static LRESULT CALLBACK RecordPopupPlace(int code, WPARAM wParam, LPARAM lParam)
{
    const MSG *msg = reinterpret_cast<const MSG *>(lParam);
    if (code == HC_ACTION && msg->message == WM_CANCELMODE && popupWindow != NULL)
        GetWindowRect(popupWindow, &popupRect);
    return CallNextHookEx(NULL, code, wParam, lParam);
}

// Watches window creation on this thread for "#32768", the system's window class for menus. The
// cancel is posted and not sent: a sent one would be handled at once, before the menu's loop has
// begun, and the menu would then stay open and block the test.
static LRESULT CALLBACK RecordPopup(int code, WPARAM wParam, LPARAM lParam)
{
    if (code == HCBT_CREATEWND) {
        char className[16] = "";
        GetClassNameA(reinterpret_cast<HWND>(wParam), className, sizeof className);
        if (lstrcmpA(className, "#32768") == 0) {
            popupWindow = reinterpret_cast<HWND>(wParam);
            // Closes the menu once its loop runs.
            PostMessageA(app.mainWindow, WM_CANCELMODE, 0, 0);
        }
    }
    return CallNextHookEx(popupHook, code, wParam, lParam);
}

// WM_INITMENUPOPUP brings the handle of the menu about to open in wParam, which identifies the
// popup without looking at its contents.
static LRESULT CALLBACK RecordInitPopup(int code, WPARAM wParam, LPARAM lParam)
{
    const CWPSTRUCT *sent = reinterpret_cast<const CWPSTRUCT *>(lParam);
    if (code == HC_ACTION && sent->hwnd == app.mainWindow && sent->message == WM_INITMENUPOPUP)
        shownPopup = reinterpret_cast<HMENU>(sent->wParam);
    return CallNextHookEx(NULL, code, wParam, lParam);
}

// The three hooks work in turn during one right click: one notes the menu handle, one finds the
// popup's window and posts the cancel, one records its place. SendMessageA returns after the menu
// has closed, so the results can be checked directly.
TEST_F(MainWindow, RightButtonOpensTheNetworkPopupOnlyWithoutCaption)
{
    popupHook = SetWindowsHookExA(WH_CBT, RecordPopup, NULL, GetCurrentThreadId());
    HHOOK sentHook = SetWindowsHookExA(WH_CALLWNDPROC, RecordInitPopup, NULL, GetCurrentThreadId());
    HHOOK placeHook = SetWindowsHookExA(WH_GETMESSAGE, RecordPopupPlace, NULL, GetCurrentThreadId());
    ASSERT_NE(popupHook, (HHOOK)NULL);
    ASSERT_NE(app.networkPopup, (HMENU)NULL);

    // Cleared first, so that a NULL after the click means no popup was opened.
    shownPopup = NULL;
    SendMessageA(window, WM_RBUTTONDOWN, MK_RBUTTON, ClientPoint(40, 25));
    EXPECT_EQ(shownPopup, (HMENU)NULL) << "a captioned window opened the popup";

    SendMessageA(window, WM_LBUTTONDBLCLK, MK_CONTROL, ClientPoint(10, 10));
    ASSERT_EQ(app.captionlessMode, 1);
    POINT expected = { 40, 25 };
    // Converted after the caption has gone, because the client origin moves on the screen when
    // caption and menu disappear.
    ClientToScreen(window, &expected);
    SendMessageA(window, WM_RBUTTONDOWN, MK_RBUTTON, ClientPoint(40, 25));
    EXPECT_EQ(shownPopup, app.networkPopup);
    EXPECT_EQ(popupRect.left, expected.x);
    EXPECT_EQ(popupRect.top, expected.y);

    UnhookWindowsHookEx(placeHook);
    UnhookWindowsHookEx(sentHook);
    UnhookWindowsHookEx(popupHook);
}

// Hiding the bar takes its height off the window, so the text field keeps its size and need not be
// made again. The unchanged bitmap handle is the evidence for that.
TEST_F(MainWindow, StatusBarToggleChangesTheOuterHeightAndKeepsTheField)
{
    const int bar = StatusBarHeight();
    ASSERT_GT(bar, 0);
    const SIZE outer = OuterSize(window);
    const int dotSize = display.dotSize;
    const int fieldWidth = display.fieldWidth;
    const HBITMAP front = display.frontSurface.bitmap;

    Command(IDM_STATUSBAR);
    EXPECT_EQ(settings.hideStatusBar, 1);
    EXPECT_FALSE(IsWindowVisible(app.statusBar));
    EXPECT_EQ(OuterSize(window).cy, outer.cy - bar);
    EXPECT_EQ(OuterSize(window).cx, outer.cx);
    EXPECT_EQ(display.frontSurface.bitmap, front) << "the field was rebuilt";
    EXPECT_EQ(display.dotSize, dotSize);
    EXPECT_EQ(display.fieldWidth, fieldWidth);

    Command(IDM_STATUSBAR);
    EXPECT_EQ(settings.hideStatusBar, 0);
    EXPECT_TRUE(IsWindowVisible(app.statusBar));
    EXPECT_EQ(OuterSize(window).cy, outer.cy);
    RECT barRect;
    GetWindowRect(app.statusBar, &barRect);
    // Treats the rectangle as two points and converts both from screen to client coordinates, so
    // its bottom can be compared with the client height.
    MapWindowPoints(NULL, window, reinterpret_cast<POINT *>(&barRect), 2);
    EXPECT_EQ(barRect.bottom, ClientSize(window).cy) << "the bar was not laid out at the new bottom";
    EXPECT_EQ(display.frontSurface.bitmap, front);
    EXPECT_EQ(display.dotSize, dotSize);
}

TEST_F(MainWindow, AlwaysOnTopTwiceReturnsToNormalOrder)
{
    // With FALSE this returns the window's own copy of the system menu, the one the program has
    // extended by a separator and the topmost item at the end.
    HMENU systemMenu = GetSystemMenu(window, FALSE);
    const int count = GetMenuItemCount(systemMenu);
    ASSERT_GE(count, 2);
    EXPECT_EQ(GetMenuItemID(systemMenu, count - 1), (UINT)IDM_TOPMOST);
    EXPECT_NE(GetMenuState(systemMenu, count - 2, MF_BYPOSITION) & MF_SEPARATOR, 0u);
    char text[128] = "";
    GetMenuStringA(systemMenu, IDM_TOPMOST, text, sizeof text, MF_BYCOMMAND);
    EXPECT_STREQ(text, "常に手前に表示(\036T\037ﾂ)");
    EXPECT_EQ(GetMenuState(systemMenu, IDM_TOPMOST, MF_BYCOMMAND) & MF_CHECKED, 0u);

    // Items of the system menu arrive as WM_SYSCOMMAND, not WM_COMMAND. The style bit and the
    // check mark must change together, both on the way in and on the way back.
    SendMessageA(window, WM_SYSCOMMAND, IDM_TOPMOST, 0);
    EXPECT_NE(GetWindowLongA(window, GWL_EXSTYLE) & WS_EX_TOPMOST, 0);
    EXPECT_EQ(GetMenuState(systemMenu, IDM_TOPMOST, MF_BYCOMMAND) & MF_CHECKED, (UINT)MF_CHECKED);

    SendMessageA(window, WM_SYSCOMMAND, IDM_TOPMOST, 0);
    EXPECT_EQ(GetWindowLongA(window, GWL_EXSTYLE) & WS_EX_TOPMOST, 0);
    EXPECT_EQ(GetMenuState(systemMenu, IDM_TOPMOST, MF_BYCOMMAND) & MF_CHECKED, 0u);
    EXPECT_TRUE(IsWindow(window));
}

TEST_F(MainWindow, CheckMarksFollowTheFlagsWhenTheMenuOpens)
{
    struct { int hide, horizontal, mieraji, sound; } cases[] = {
        { 0, 1, 0, 1 },     // the flags at start
        { 1, 0, 1, 0 },
        { 0, 0, 0, 0 },
        { 1, 1, 1, 1 },
        { 1, 2, 3, 5 },     // any value other than 0 is on
    };
    HMENU menu = GetMenu(window);
    for (size_t i = 0; i < sizeof cases / sizeof cases[0]; ++i) {
        // Writing the flags leaves the menu as it was; the marks are brought up to date when
        // WM_INITMENU arrives, so that message has to follow the assignments.
        settings.hideStatusBar = cases[i].hide;
        settings.horizontalScroll = cases[i].horizontal;
        settings.mierajiMode = cases[i].mieraji;
        settings.soundOn = cases[i].sound;
        SendMessageA(window, WM_INITMENU, reinterpret_cast<WPARAM>(menu), 0);
        // The status bar item is inverted: its flag says hidden, its mark says shown. The other
        // three are checked for any value but 0.
        const bool expected[] = { cases[i].hide == 0, cases[i].horizontal != 0, cases[i].mieraji != 0,
                                  cases[i].sound != 0 };
        const UINT ids[] = { IDM_STATUSBAR, IDM_HSCROLL, IDM_TWOLINE, IDM_SOUND };
        for (int k = 0; k < 4; ++k)
            EXPECT_EQ((GetMenuState(menu, ids[k], MF_BYCOMMAND) & MF_CHECKED) != 0, expected[k])
                << "case " << i << ", item " << ids[k];
    }
    // The system menu has none of these items and stays as it was.
    HMENU systemMenu = GetSystemMenu(window, FALSE);
    const int count = GetMenuItemCount(systemMenu);
    SendMessageA(window, WM_INITMENU, reinterpret_cast<WPARAM>(systemMenu), 0);
    EXPECT_EQ(GetMenuItemCount(systemMenu), count);
    // GetMenuState returns -1 for an id the menu does not contain, so this shows that no item was
    // added to the system menu.
    EXPECT_EQ(GetMenuState(systemMenu, IDM_STATUSBAR, MF_BYCOMMAND), (UINT)-1);
}

TEST_F(MainWindow, SoundSaveAndUnknownCommands)
{
    Command(IDM_SOUND);
    EXPECT_EQ(settings.soundOn, 0);
    Command(IDM_SOUND);
    EXPECT_EQ(settings.soundOn, 1);
    // The command turns 1 into 0 and any other value into 1. So 7, though it shows as on in the
    // menu, becomes 1 and not 0.
    settings.soundOn = 7;
    Command(IDM_SOUND);
    EXPECT_EQ(settings.soundOn, 1) << "only 1 turns the sound off";

    // Snapshots taken once, before the loop: none of the listed commands may change a setting or
    // the window height, so they stay valid for all of them.
    const AppSettings before = settings;
    const SIZE outer = OuterSize(window);
    const UINT nothing[] = { IDM_SAVE, IDM_SAVE_AS, IDM_CHANNEL_FIRST, 1119, 2000 };
    // In place before the first command, so that a message box opened by any of them is recorded
    // and the final check can require that there was none.
    ModalCapture capture;
    for (UINT id : nothing) {
        Command(id);
        EXPECT_EQ(memcmp(&before, &settings, sizeof settings), 0) << "command " << id;
        EXPECT_EQ(OuterSize(window).cy, outer.cy) << "command " << id;
    }
    // The high word of wParam is not part of the id.
    SendMessageA(window, WM_COMMAND, MAKEWPARAM(IDM_SOUND, 1), 0);
    EXPECT_EQ(settings.soundOn, 0);
    EXPECT_TRUE(capture.boxes.empty());
}

TEST_F(MainWindow, ExitCommandClosesTheWindow)
{
    Command(IDM_EXIT);
    EXPECT_FALSE(IsWindow(window));
    MSG msg;
    // Closing the window must also end the program's message loop. PM_REMOVE takes the WM_QUIT off
    // the queue, where it would otherwise end a loop run by a later test on this thread.
    EXPECT_TRUE(PeekMessageA(&msg, NULL, WM_QUIT, WM_QUIT, PM_REMOVE));
}

// Answers the open-file dialog with `name`, or cancels it when `name` is empty.
static void AnswerFileDialog(ModalCapture &capture, const std::string &name, int &dialogs)
{
    // Both variables are captured by reference, so they must outlive `capture`, and a name changed
    // later is picked up by the next dialog. The counter lets the caller verify that a dialog
    // really appeared.
    capture.onDialog = [&name, &dialogs](HWND dialog) {
        ++dialogs;
        if (name.empty()) {
            // Posted, so the button takes effect in the dialog's own loop after this callback has
            // returned, not in the middle of it.
            PostMessageA(dialog, WM_COMMAND, IDCANCEL, 0);
            return;
        }
        // Depending on its style the dialog holds the file name in an edit or in a combo box. Both
        // are filled in; setting the text of a control that is not there simply fails.
        SetDlgItemTextA(dialog, FILE_NAME_EDIT, name.c_str());
        SetDlgItemTextA(dialog, FILE_NAME_COMBO, name.c_str());
        PostMessageA(dialog, WM_COMMAND, IDOK, 0);
    };
}

TEST_F(MainWindow, OpenCommandCancelledOrFailedKeepsTheText)
{
    LoadText("OLD");
    const char *oldBase = tickerText.base;
    const int scheme = palette.paletteIndex;
    // Empties the update region, so that a region found after the command must come from the
    // command itself.
    ValidateRect(window, NULL);

    int dialogs = 0;
    std::string name;
    {
        ModalCapture capture;
        AnswerFileDialog(capture, name, dialogs);
        // Returns once the dialog has been answered. The empty name makes the callback cancel it.
        Command(IDM_OPEN);
        EXPECT_EQ(dialogs, 1);
        EXPECT_TRUE(capture.boxes.empty());
    }
    // Comparing the pointer as well as the characters shows that the old text was kept in place,
    // not freed and loaded again.
    EXPECT_EQ(tickerText.base, oldBase);
    EXPECT_STREQ(tickerText.base, "OLD");
    EXPECT_EQ(palette.paletteIndex, scheme);
    RECT update;
    EXPECT_TRUE(GetUpdateRect(window, &update, FALSE)) << "a cancel repaints";

    // An empty file cannot be read: its box shows and the old text keeps running.
    name = TempFile("ranvista_empty.txt", "");
    {
        ModalCapture capture;
        AnswerFileDialog(capture, name, dialogs);
        Command(IDM_OPEN);
        // The counter was not reset, so 2 means one more dialog for this second command.
        EXPECT_EQ(dialogs, 2);
        ASSERT_EQ(capture.boxes.size(), 1u);
        char expected[256] = "";
        // The expected message comes from the program's own string table, so the test does not
        // depend on the wording.
        LoadStringA(app.instance, IDS_ERR_FILEREAD, expected, sizeof expected);
        EXPECT_EQ(capture.boxes[0].text, expected);
    }
    EXPECT_EQ(tickerText.base, oldBase);
    EXPECT_STREQ(tickerText.base, "OLD");
    EXPECT_EQ(palette.paletteIndex, scheme);
    // Steps the ticker to show that it can still take characters from the old text after the
    // failed open.
    ScrollStep(window);
    ScrollStep(window);
    EXPECT_GT(ticker.strip.source.width, 0) << "the old text stopped running";
    DeleteFileA(name.c_str());
}

TEST_F(MainWindow, OpenCommandShowsTheFileInTheNextColour)
{
    // The text is 8 bytes long: two characters of two bytes each, a space and three letters. The
    // last letter is at offset 7, the start expected for backward scrolling. The space also ends
    // the escape \x7b, which would otherwise take in the hexadecimal digits a, b and c.
    const std::string name = TempFile("ranvista_open.txt", "\x93\xfa\x96\x7b abc");   // 日本 abc
    struct { int horizontal; int direction; ptrdiff_t start; } cases[] = {
        { 1, 1, 0 },
        { 1, -1, 7 },       // backwards the ticker starts at the last character
        { 0, 1, 0 },        // the page is laid out at once
    };
    for (size_t i = 0; i < sizeof cases / sizeof cases[0]; ++i) {
        settings.horizontalScroll = cases[i].horizontal;
        display.direction = cases[i].direction;
        RECT client;
        GetClientRect(window, &client);
        // Lets the window set itself up for the scroll direction just chosen before the file is
        // opened.
        SendMessageA(window, WM_SIZE, SIZE_RESTORED, MAKELPARAM(client.right, client.bottom));
        // Cleared after WM_SIZE, so a height above 0 at the end can only come from the open
        // command.
        pageScroll.height = 0;
        // Read anew in each round, because every successful open moves on by one colour scheme;
        // the remainder below covers the step from the last scheme to the first.
        const int scheme = palette.paletteIndex;
        int dialogs = 0;
        {
            ModalCapture capture;
            AnswerFileDialog(capture, name, dialogs);
            Command(IDM_OPEN);
            EXPECT_TRUE(capture.boxes.empty()) << "case " << i;
        }
        EXPECT_EQ(dialogs, 1) << "case " << i;
        ASSERT_NE(tickerText.base, (char *)NULL) << "case " << i;
        EXPECT_STREQ(tickerText.base, "\x93\xfa\x96\x7b abc") << "case " << i;
        EXPECT_EQ(tickerText.cursor - tickerText.base, cases[i].start) << "case " << i;
        // A new text starts with both pointers at the same place and an empty strip, so nothing of
        // the previous text is scrolled on.
        EXPECT_EQ(tickerText.resume, tickerText.cursor) << "case " << i;
        EXPECT_EQ(palette.paletteIndex, (scheme + 1) % LED_SCHEMES) << "case " << i;
        EXPECT_EQ(ticker.strip.source.width, 0) << "case " << i;
        if (cases[i].horizontal == 0) {
            EXPECT_GT(pageScroll.height, 0) << "case " << i;
        }
    }
    DeleteFileA(name.c_str());
}
