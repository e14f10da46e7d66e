// The real main window's keys (pause, direction, speed, the pause under the pointer) and its screen's DPI.
#include <gtest/gtest.h>
#include <windows.h>

#include <string.h>
#include <string>
#include <utility>
#include <vector>

#include "app/commands.h"
#include "app/mainwnd.h"
#include "core/app.h"
#include "display/display.h"
#include "display/drag.h"
#include "display/page.h"
#include "display/ticker.h"
#include "resource.h"
#include "settings/settings.h"
#include "statusbar/statusbar.h"
#include "support/main_window.h"
#include "support/test_helpers.h"

// Full-width characters, each one unlike its neighbours, so that a picture
// shifted by a few columns never matches itself.
static const char TEXT[] = "あいうえおかきくけこさしすせそたちつてとなにぬねのはひふへほまみむめもやゆよらりるれろ";
static const char PAGE_TEXT[] = "あいうえおかきくけこ\r\nさしすせそたちつてと\r\nなにぬねのはひふへほ\r\nまみむめもやゆよらり\r\n";
static const int FIELD_WIDTH = 960;
static const int DOT = 2;
static const int NO_SHIFT_FOUND = 9999;


static void Key(HWND window, UINT key, bool repeated = false)
{
    SendMessageA(window, WM_KEYDOWN, key, repeated ? (1L << 30) | 1 : 1);
}

static void Tick(HWND window, int count = 1)
{
    for (int i = 0; i < count; ++i)
        SendMessageA(window, WM_TIMER, TIMER_SCROLL, 0);
}

static void Pump(DWORD ms)
{
    const DWORD start = GetTickCount();
    do {
        MSG msg;
        while (PeekMessageA(&msg, NULL, 0, 0, PM_REMOVE)) {
            TranslateMessage(&msg);
            DispatchMessageA(&msg);
        }
        Sleep(10);
    } while (GetTickCount() - start < ms);
}

static Picture Front(int width, int height)
{
    return ReadPicture(display.frontSurface.dc, width, height);
}

// The shift that turns `before` into `after` within ±`range` pixels, compared
// away from the edges where new columns or rows come in: positive when the
// picture moved left (horizontal) or up (vertical). NO_SHIFT_FOUND unless
// exactly one shift matches.
static int Shift(const Picture &before, const Picture &after, int range, bool vertical)
{
    int found = NO_SHIFT_FOUND;
    const int length = vertical ? before.height : before.width;
    for (int s = -range; s <= range; ++s) {
        bool same = true;
        for (int a = range; a < length - range && same; ++a) {
            const int across = vertical ? before.width : before.height;
            for (int b = 0; b < across && same; ++b) {
                same = vertical ? after.At(b, a) == before.At(b, a + s) : after.At(a, b) == before.At(a + s, b);
            }
        }
        if (same) {
            if (found != NO_SHIFT_FOUND)
                return NO_SHIFT_FOUND;
            found = s;
        }
    }
    return found;
}

// Helpers of the fixture below: their failures name the calling line, and a
// fatal one stops the caller too.
#define SizeClient(...) ASSERT_NO_FATAL_FAILURE(SizeClientAt(__FILE__, __LINE__, __VA_ARGS__))
#define StartTicker() ASSERT_NO_FATAL_FAILURE(StartTickerAt(__FILE__, __LINE__))
#define StartPage() ASSERT_NO_FATAL_FAILURE(StartPageAt(__FILE__, __LINE__))

// The real main window with its status bar (hidden, as start-up hides it when
// the settings say so, so that the field is the whole client area), the field
// sized for small dots, and a text running; the quit message of the
// destruction is taken from the queue.
static MainWindowOptions KeysWindow()
{
    MainWindowOptions options;
    options.x = 20;
    options.y = 20;
    options.takeQuit = true;
    options.startFlags = true;
    options.barHidden = true;
    return options;
}

class Keys : public MainWindowTest<> {
protected:
    Keys() : MainWindowTest(KeysWindow()) {}

    void SetUp() override
    {
        ASSERT_NO_FATAL_FAILURE(MainWindowTest::SetUp());
        ASSERT_FALSE(IsWindowVisible(app.statusBar));
        ASSERT_GT(display.fontHeight, 0);
    }

    void TearDown() override
    {
        MainWindowTest::TearDown();
        WritePrivateProfileStringA(NULL, NULL, NULL, "ranvista.ini");
    }

    // Makes the client area width x height and lets the display follow.
    void SizeClientAt(const char *callerFile, int callerLine, int width, int height)
    {
        const testing::ScopedTrace trace(callerFile, callerLine, "SizeClient");
        for (int i = 0; i < 3; ++i) {
            RECT outer, client;
            GetWindowRect(window, &outer);
            GetClientRect(window, &client);
            SetWindowPos(window, NULL, 0, 0, (outer.right - outer.left) + width - client.right,
                         (outer.bottom - outer.top) + height - client.bottom, SWP_NOMOVE | SWP_NOZORDER);
        }
        RECT client;
        GetClientRect(window, &client);
        ASSERT_EQ(client.right, width);
        ASSERT_EQ(client.bottom, height);
    }

    // The ticker at dot size DOT, its band filled with the text.
    void StartTickerAt(const char *callerFile, int callerLine)
    {
        const testing::ScopedTrace trace(callerFile, callerLine, "StartTicker");
        SizeClient(FIELD_WIDTH, DOT * display.fontHeight);
        ASSERT_EQ(display.dotSize, DOT);
        LoadText(TEXT);
        display.stepsPerTick = 8;
        Tick(window, 2 * FIELD_WIDTH / (DOT * 16));
        display.stepsPerTick = 1;
    }

    // The vertical page, dot size 1, four text lines high, its field full of text.
    void StartPageAt(const char *callerFile, int callerLine)
    {
        const testing::ScopedTrace trace(callerFile, callerLine, "StartPage");
        settings.horizontalScroll = 0;
        LoadText(PAGE_TEXT);
        SizeClient(FIELD_WIDTH / 2, 4 * display.fontHeight);
        ASSERT_GT(pageScroll.height, 0);
        display.stepsPerTick = 1;
        Tick(window, 3 * display.fontHeight);
    }

    Picture Band() { return Front(FIELD_WIDTH, DOT * display.fontHeight); }
    Picture Page() { return Front(FIELD_WIDTH / 2, 4 * display.fontHeight); }

    // How far one tick moves the picture.
    int TickerShift()
    {
        const Picture before = Band();
        Tick(window);
        return Shift(before, Band(), 2 * 8 * DOT + DOT, false);
    }
    int PageShift()
    {
        const Picture before = Page();
        Tick(window);
        return Shift(before, Page(), 24, true);
    }
};

TEST_F(Keys, SpaceStopsTheTickerAndShowsItAndSpaceAgainGoesOnWithTheFormerText)
{
    StartTicker();
    ShowStatusMessage(IDS_STATUS_RECEIVED);
    const std::string received = LoadString932(IDS_STATUS_RECEIVED);
    ASSERT_EQ(StatusMessageText(), received);
    ASSERT_GT(TickerShift(), 0) << "the ticker runs with a text in its band";

    Key(window, VK_SPACE);
    EXPECT_EQ(display.paused, 1);
    EXPECT_EQ(std::string(StatusMessageText()), "一時停止中");
    const Picture paused = Band();
    Tick(window, 20);
    EXPECT_EQ(Band().pixels, paused.pixels) << "a paused ticker moved";
    // A held key does not toggle again.
    Key(window, VK_SPACE, true);
    EXPECT_EQ(display.paused, 1);

    Key(window, VK_SPACE);
    EXPECT_EQ(display.paused, 0);
    EXPECT_EQ(StatusMessageText(), received);
    EXPECT_GT(TickerShift(), 0) << "the ticker did not go on";

    // A text that arrives during a pause is what the pane keeps afterwards.
    Key(window, VK_SPACE);
    ShowStatusMessage(IDS_STATUS_UPDATED);
    Key(window, VK_SPACE);
    EXPECT_EQ(StatusMessageText(), LoadString932(IDS_STATUS_UPDATED));
}

TEST_F(Keys, SpacePausesTheVerticalPageToo)
{
    StartPage();
    Key(window, VK_SPACE);
    const Picture paused = Page();
    Tick(window, 10);
    EXPECT_EQ(Page().pixels, paused.pixels);
    Key(window, VK_SPACE);
    EXPECT_EQ(PageShift(), 1);
}

TEST_F(Keys, LeftAndRightSetTheTickersDirectionAsADragDoes)
{
    StartTicker();
    display.stepsPerTick = 2;
    const int forward = TickerShift();
    ASSERT_NE(forward, NO_SHIFT_FOUND);
    EXPECT_GT(forward, 0) << "forwards the text moves left";

    // Left is the direction in force: nothing changes, not even the next character.
    const TickerText text = tickerText;
    const int scrollPos = ticker.strip.shifted;
    Key(window, VK_LEFT);
    EXPECT_EQ(display.direction, 1);
    EXPECT_EQ(tickerText.cursor, text.cursor);
    EXPECT_EQ(ticker.strip.shifted, scrollPos);

    Key(window, VK_RIGHT);
    EXPECT_EQ(display.direction, -1);
    EXPECT_EQ(display.stepsPerTick, 2) << "the speed stays";
    Tick(window);   // the character cut by the left edge comes in first
    const int backward = TickerShift();
    ASSERT_NE(backward, NO_SHIFT_FOUND);
    EXPECT_LT(backward, 0) << "backwards the text moves right";

    // Turned round exactly as a drag turns it: the same state as the ticker's own reversal.
    Tick(window, 3);
    const TickerText before = tickerText;
    const DisplayState state = display;
    const TickerState band = ticker;
    Key(window, VK_LEFT);
    const TickerText keyed = tickerText;
    const DisplayState keyedState = display;
    const TickerState keyedBand = ticker;
    tickerText = before;
    display = state;
    ticker = band;
    ReverseToForward(window);
    EXPECT_EQ(keyed.cursor, tickerText.cursor);
    EXPECT_EQ(keyed.resume, tickerText.resume);
    EXPECT_EQ(keyedState.direction, 1);
    EXPECT_EQ(keyedBand.strip.shifted, ticker.strip.shifted);
    EXPECT_EQ(keyedBand.strip.source.width, ticker.strip.source.width);
    EXPECT_EQ(keyedBand.gapRemaining, ticker.gapRemaining);
    EXPECT_GT(TickerShift(), 0);
}

TEST_F(Keys, LeftAndRightTurnThePageAsAVerticalDragDoes)
{
    StartPage();
    ASSERT_EQ(PageShift(), 1) << "forwards the page moves up";
    const int pos = pageScroll.position;
    Key(window, VK_LEFT);
    EXPECT_EQ(pageScroll.position, pos) << "the direction in force changes nothing";

    Key(window, VK_RIGHT);
    EXPECT_EQ(display.direction, -1);
    EXPECT_EQ(pageScroll.position, MirrorPagePosition(pos, 4 * display.fontHeight, pageScroll.height));
    const int mirrored = pageScroll.position;
    Key(window, VK_RIGHT);
    EXPECT_EQ(pageScroll.position, mirrored);
    Tick(window);
    EXPECT_EQ(PageShift(), -1) << "backwards the page moves down";

    Key(window, VK_LEFT);
    EXPECT_EQ(display.direction, 1);
    EXPECT_EQ(PageShift(), 1);
}

TEST_F(Keys, UpAndDownStepThroughADragsSpeedsAndKeepTheDirection)
{
    struct Case {
        int horizontal, twoLine, start;
        UINT key;
        int expected[5];
    } cases[] = {
        { 1, 0, 1, VK_UP, { 2, 4, 6, 8, 8 } },
        { 1, 0, 8, VK_DOWN, { 6, 4, 2, 1, 1 } },
        { 1, 0, 5, VK_UP, { 6, 8, 8, 8, 8 } },
        { 1, 0, 20, VK_DOWN, { 8, 6, 4, 2, 1 } },
        { 0, 0, 1, VK_UP, { 2, 5, 10, 20, 20 } },
        { 0, 0, 20, VK_DOWN, { 10, 5, 2, 2, 2 } },
        { 0, 0, 8, VK_DOWN, { 5, 2, 2, 2, 2 } },
        { 0, 0, 1, VK_DOWN, { 1, 1, 1, 1, 1 } },
        { 0, 1, 2, VK_UP, { 1, 1, 1, 1, 1 } },     // two-line mode runs one row per tick, as its drag does
    };
    for (size_t i = 0; i < sizeof cases / sizeof cases[0]; ++i) {
        settings.horizontalScroll = cases[i].horizontal;
        settings.mierajiMode = cases[i].twoLine;
        display.stepsPerTick = cases[i].start;
        display.direction = i % 2 == 0 ? 1 : -1;
        for (int k = 0; k < 5; ++k) {
            Key(window, cases[i].key, k > 0);
            EXPECT_EQ(display.stepsPerTick, cases[i].expected[k]) << "case " << i << ", press " << k;
        }
        EXPECT_EQ(display.direction, i % 2 == 0 ? 1 : -1) << "case " << i;
    }
}

// A turn of the wheel by `delta` (a notch is WHEEL_DELTA, away from the user positive) with the
// pointer at the client point (x, y): the message carries screen coordinates.
static void Wheel(HWND window, int delta, int x, int y)
{
    POINT p = { x, y };
    ClientToScreen(window, &p);
    SendMessageA(window, WM_MOUSEWHEEL, MAKEWPARAM(0, static_cast<WORD>(static_cast<short>(delta))),
                 MAKELPARAM(static_cast<WORD>(static_cast<short>(p.x)), static_cast<WORD>(static_cast<short>(p.y))));
}

TEST_F(Keys, EachNotchOfTheWheelOverTheFieldStepsTheSpeedAsUpAndDownDo)
{
    struct Case {
        int horizontal, twoLine, start, delta;
        int expected[5];
    } cases[] = {
        { 1, 0, 1, WHEEL_DELTA, { 2, 4, 6, 8, 8 } },
        { 1, 0, 8, -WHEEL_DELTA, { 6, 4, 2, 1, 1 } },
        { 1, 0, 5, WHEEL_DELTA, { 6, 8, 8, 8, 8 } },
        { 0, 0, 1, WHEEL_DELTA, { 2, 5, 10, 20, 20 } },
        { 0, 0, 20, -WHEEL_DELTA, { 10, 5, 2, 2, 2 } },
        { 0, 0, 1, -WHEEL_DELTA, { 1, 1, 1, 1, 1 } },
        { 0, 1, 2, WHEEL_DELTA, { 1, 1, 1, 1, 1 } },      // two-line mode runs one row per tick
        { 0, 1, 1, -WHEEL_DELTA, { 1, 1, 1, 1, 1 } },
        { 1, 0, 1, 2 * WHEEL_DELTA, { 4, 8, 8, 8, 8 } },  // two notches in one message: two steps
        { 0, 0, 20, -2 * WHEEL_DELTA, { 5, 2, 2, 2, 2 } },
    };
    RECT client;
    GetClientRect(window, &client);
    for (size_t i = 0; i < sizeof cases / sizeof cases[0]; ++i) {
        settings.horizontalScroll = cases[i].horizontal;
        settings.mierajiMode = cases[i].twoLine;
        display.stepsPerTick = cases[i].start;
        display.direction = i % 2 == 0 ? 1 : -1;
        for (int k = 0; k < 5; ++k) {
            Wheel(window, cases[i].delta, client.right / 2, client.bottom / 2);
            EXPECT_EQ(display.stepsPerTick, cases[i].expected[k]) << "case " << i << ", notch " << k;
        }
        EXPECT_EQ(display.direction, i % 2 == 0 ? 1 : -1) << "case " << i;
    }
}

// A high-resolution wheel sends a notch in parts: they add up, in both directions, and what is
// left over from a larger turn counts towards the next step.
TEST_F(Keys, PartsOfANotchAddUpToOneStep)
{
    struct Case {
        int horizontal, start;
        std::vector<std::pair<int, int>> turns;     // delta, the speed after it
    } cases[] = {
        { 1, 1, { { 30, 1 }, { 30, 1 }, { 30, 1 }, { 30, 2 }, { 40, 2 }, { 40, 2 }, { 40, 4 },
                  { 200, 6 }, { 40, 8 } } },
        { 0, 5, { { 90, 5 }, { -60, 5 }, { -60, 5 }, { -60, 5 }, { -30, 2 } } },
        // A notch at the end of the speeds is spent all the same: half a notch back does not step.
        { 0, 20, { { WHEEL_DELTA, 20 }, { 60, 20 }, { -120, 20 }, { -60, 10 } } },
        { 1, 2, { { -1, 2 }, { -118, 2 }, { -1, 1 } } },
    };
    RECT client;
    GetClientRect(window, &client);
    for (size_t i = 0; i < sizeof cases / sizeof cases[0]; ++i) {
        settings.horizontalScroll = cases[i].horizontal;
        display.stepsPerTick = cases[i].start;
        for (size_t k = 0; k < cases[i].turns.size(); ++k) {
            Wheel(window, cases[i].turns[k].first, client.right / 3, client.bottom / 3);
            EXPECT_EQ(display.stepsPerTick, cases[i].turns[k].second) << "case " << i << ", turn " << k;
        }
    }
}

// The focus window gets the wheel wherever the pointer is: only over the field, the client area
// above the status bar, does it change the speed, and a part of a notch turned elsewhere is not kept.
TEST_F(Keys, TheWheelOffTheFieldChangesNothing)
{
    SendMessageA(window, WM_COMMAND, IDM_STATUSBAR, 0);
    ASSERT_TRUE(IsWindowVisible(app.statusBar));
    RECT client;
    GetClientRect(window, &client);
    const int field = FieldHeight(client.bottom);
    ASSERT_GT(StatusBarHeight(), 0);
    ASSERT_EQ(field, client.bottom - StatusBarHeight());
    RECT outer;
    GetWindowRect(window, &outer);
    POINT origin = { 0, 0 };
    ClientToScreen(window, &origin);

    const POINT off[] = {
        { client.right / 2, field },            // the status bar's top row
        { client.right / 2, client.bottom - 1 },
        { -1, field / 2 },                      // the frame
        { client.right, field / 2 },
        { client.right / 2, -1 },               // the menu bar
        { outer.right + 100 - origin.x, outer.bottom + 100 - origin.y },
    };
    settings.horizontalScroll = 1;
    display.stepsPerTick = 4;
    for (size_t i = 0; i < sizeof off / sizeof off[0]; ++i) {
        Wheel(window, WHEEL_DELTA, off[i].x, off[i].y);
        Wheel(window, -2 * WHEEL_DELTA, off[i].x, off[i].y);
        Wheel(window, WHEEL_DELTA / 2, off[i].x, off[i].y);
        EXPECT_EQ(display.stepsPerTick, 4) << "point " << i;
    }
    Wheel(window, WHEEL_DELTA / 2, client.right / 2, field / 2);
    EXPECT_EQ(display.stepsPerTick, 4) << "half a notch turned off the field was kept";
    Wheel(window, -WHEEL_DELTA / 2, client.right / 2, field / 2);

    // The field's corners are on it.
    Wheel(window, WHEEL_DELTA, 0, 0);
    EXPECT_EQ(display.stepsPerTick, 6);
    Wheel(window, WHEEL_DELTA, client.right - 1, field - 1);
    EXPECT_EQ(display.stepsPerTick, 8);

    // Left of the primary screen the pointer's coordinates are negative.
    SetWindowPos(window, NULL, -outer.right - 200, outer.top, 0, 0, SWP_NOSIZE | SWP_NOZORDER);
    POINT left = { 10, 5 };
    ClientToScreen(window, &left);
    ASSERT_LT(left.x, 0);
    Wheel(window, -WHEEL_DELTA, 10, 5);
    EXPECT_EQ(display.stepsPerTick, 6);
}

TEST_F(Keys, TheSpeedAKeyGivesIsThePicturesPixelsPerTick)
{
    StartPage();
    for (int speed : { 2, 5, 10, 20 }) {
        Key(window, VK_UP);
        ASSERT_EQ(display.stepsPerTick, speed);
        EXPECT_EQ(PageShift(), speed) << "speed " << speed;
    }
    Key(window, VK_RIGHT);
    Tick(window);
    EXPECT_EQ(PageShift(), -20) << "backwards at the same speed";

    // The ticker moves at most two LED columns a step; a step that prepares a character moves none.
    settings.horizontalScroll = 1;
    display.direction = 1;
    StartTicker();
    for (int speed : { 2, 4, 6, 8 }) {
        Key(window, VK_UP);
        ASSERT_EQ(display.stepsPerTick, speed);
        const int shift = TickerShift();
        EXPECT_LE(shift, 2 * DOT * speed) << "speed " << speed;
        EXPECT_GE(shift, 2 * DOT * (speed - 1)) << "speed " << speed;
    }
}

TEST_F(Keys, HSwitchesThePauseUnderThePointerOnAndOff)
{
    StartTicker();
    RECT client;
    GetClientRect(window, &client);
    POINT middle = { client.right / 2, client.bottom / 2 };
    ClientToScreen(window, &middle);
    const LPARAM at = MAKELPARAM(client.right / 2, client.bottom / 2);

    // Off: the pointer on the field changes nothing.
    ASSERT_TRUE(SetCursorPos(middle.x, middle.y));
    SendMessageA(window, WM_MOUSEMOVE, 0, at);
    EXPECT_EQ(display.paused, 0);

    Key(window, 'H');
    EXPECT_EQ(settings.pauseOnHover, 1);
    EXPECT_EQ(settings.pauseOnHoverChanged, 1);
    Key(window, 'H', true);
    EXPECT_EQ(settings.pauseOnHover, 1) << "a held key toggles once";

    SendMessageA(window, WM_MOUSEMOVE, 0, at);
    EXPECT_EQ(display.paused, 1);
    EXPECT_EQ(std::string(StatusMessageText()), "一時停止中");
    Pump(300);
    EXPECT_EQ(display.paused, 1) << "the pointer is still there";
    const Picture resting = Band();
    Tick(window, 10);
    EXPECT_EQ(Band().pixels, resting.pixels);

    // A drag still moves the text.
    SendMessageA(window, WM_LBUTTONDOWN, MK_LBUTTON, at);
    SendMessageA(window, WM_MOUSEMOVE, MK_LBUTTON, MAKELPARAM(client.right / 2 - 40, client.bottom / 2));
    SendMessageA(window, WM_LBUTTONUP, 0, MAKELPARAM(client.right / 2 - 40, client.bottom / 2));
    EXPECT_NE(Band().pixels, resting.pixels) << "the drag did not move the text";

    // Leaving the window resumes.
    RECT outer;
    GetWindowRect(window, &outer);
    ASSERT_TRUE(SetCursorPos(outer.right + 50, outer.bottom + 50));
    const DWORD start = GetTickCount();
    while (display.paused == 1 && GetTickCount() - start < 5000)
        Pump(50);
    EXPECT_EQ(display.paused, 0);
    const Picture left = Band();
    Tick(window, 2);
    EXPECT_NE(Band().pixels, left.pixels);

    // Off again: a pointer on the field leaves the ticker running.
    Key(window, 'H');
    EXPECT_EQ(settings.pauseOnHover, 0);
    ASSERT_TRUE(SetCursorPos(middle.x, middle.y));
    SendMessageA(window, WM_MOUSEMOVE, 0, at);
    EXPECT_EQ(display.paused, 0);
}

TEST_F(Keys, SpaceUnderThePointerResumesUntilThePointerComesBack)
{
    StartTicker();
    Key(window, 'H');
    RECT client;
    GetClientRect(window, &client);
    POINT middle = { client.right / 2, client.bottom / 2 };
    ClientToScreen(window, &middle);
    const LPARAM at = MAKELPARAM(client.right / 2, client.bottom / 2);
    ASSERT_TRUE(SetCursorPos(middle.x, middle.y));
    SendMessageA(window, WM_MOUSEMOVE, 0, at);
    ASSERT_EQ(display.paused, 1);

    Key(window, VK_SPACE);
    EXPECT_EQ(display.paused, 0);
    SendMessageA(window, WM_MOUSEMOVE, 0, at);
    EXPECT_EQ(display.paused, 0) << "resumed by the user while the pointer rests";

    // Out and in again: the pause under the pointer holds once more.
    SendMessageA(window, WM_MOUSELEAVE, 0, 0);
    SendMessageA(window, WM_MOUSEMOVE, 0, at);
    EXPECT_EQ(display.paused, 1);
    // Space pauses on its own: leaving does not resume it.
    Key(window, VK_SPACE);
    Key(window, VK_SPACE);
    EXPECT_EQ(display.paused, 1);
    SendMessageA(window, WM_MOUSELEAVE, 0, 0);
    EXPECT_EQ(display.paused, 1);
    Key(window, VK_SPACE);
    EXPECT_EQ(display.paused, 0);
}

TEST_F(Keys, ThePauseUnderThePointerIsSavedAtExitOnlyAfterHWasPressed)
{
    char folder[MAX_PATH] = "";
    GetWindowsDirectoryA(folder, sizeof folder);
    const std::string ini = std::string(folder) + "\\ranvista.ini";
    WritePrivateProfileStringA(NULL, NULL, NULL, "ranvista.ini");
    DeleteFileA(ini.c_str());

    DestroyWindow(window);
    WritePrivateProfileStringA(NULL, NULL, NULL, "ranvista.ini");
    EXPECT_EQ(GetPrivateProfileIntA("ranvista", "PauseOnHover", -1, "ranvista.ini"), (UINT)-1);
    EXPECT_EQ(GetPrivateProfileIntA("ranvista", "Sound", -1, "ranvista.ini"), 1u) << "the window group was saved";

    // The next run: H pressed once, and the choice is in the file at exit.
    TearDown();
    SetUp();
    EXPECT_EQ(settings.pauseOnHover, 0);
    Key(window, 'H');
    DestroyWindow(window);
    WritePrivateProfileStringA(NULL, NULL, NULL, "ranvista.ini");
    EXPECT_EQ(GetPrivateProfileIntA("ranvista", "PauseOnHover", -1, "ranvista.ini"), 1u);

    // And the run after that starts with it.
    TearDown();
    SetUp();
    EXPECT_EQ(settings.pauseOnHover, 1);
    DestroyWindow(window);
    WritePrivateProfileStringA(NULL, NULL, NULL, "ranvista.ini");
    DeleteFileA(ini.c_str());
}

#ifndef WM_DPICHANGED
#define WM_DPICHANGED 0x02E0
#endif

static SIZE BitmapSize(HDC dc)
{
    BITMAP info = {};
    GetObjectA(GetCurrentObject(dc, OBJ_BITMAP), sizeof info, &info);
    SIZE size = { info.bmWidth, info.bmHeight };
    return size;
}

// The window moved to a screen of another DPI: the system's suggested
// rectangle is taken and the field is built anew for it.
TEST_F(Keys, ADpiChangeTakesTheSuggestedRectangleAndRebuildsTheField)
{
    StartTicker();
    const int fontHeight = display.fontHeight;
    RECT outer;
    GetWindowRect(window, &outer);
    RECT suggested = { outer.left + 10, outer.top + 20, outer.right + 10, outer.bottom + 20 + 2 * fontHeight };
    SendMessageA(window, WM_DPICHANGED, MAKEWPARAM(192, 192), reinterpret_cast<LPARAM>(&suggested));

    RECT now;
    GetWindowRect(window, &now);
    EXPECT_TRUE(EqualRect(&now, &suggested));
    RECT client;
    GetClientRect(window, &client);
    ASSERT_EQ(client.bottom, 4 * fontHeight);
    EXPECT_EQ(display.fontHeight, fontHeight) << "the same font on the same screen";
    EXPECT_EQ(display.dotSize, 4) << "the dots follow the field's height";
    EXPECT_EQ(BitmapSize(display.frontSurface.dc).cx, client.right);
    EXPECT_EQ(BitmapSize(display.frontSurface.dc).cy, client.bottom);
    EXPECT_EQ(BitmapSize(display.glyphCell.dc).cx, 16 * display.cellUnit);
    EXPECT_EQ(BitmapSize(display.glyphCell.dc).cy, fontHeight);

    // A suggested rectangle of the same size brings no WM_SIZE: the field is built anew all the same.
    Tick(window, 40);
    GetWindowRect(window, &suggested);
    SendMessageA(window, WM_DPICHANGED, MAKEWPARAM(96, 96), reinterpret_cast<LPARAM>(&suggested));
    EXPECT_EQ(display.dotSize, 4);
    EXPECT_EQ(ticker.strip.shifted, 0) << "the running line starts again, as after a resize";
    EXPECT_EQ(ticker.strip.source.width, 0);
    const Picture before = Front(client.right, client.bottom);
    Tick(window, 20);
    EXPECT_NE(Front(client.right, client.bottom).pixels, before.pixels) << "the ticker runs on";
    // The bar measured its font again: its height is still the one its font gives.
    HDC barDc = GetDC(app.statusBar);
    TEXTMETRICA metrics = {};
    GetTextMetricsA(barDc, &metrics);
    ReleaseDC(app.statusBar, barDc);
    EXPECT_EQ(StatusBarHeight(), (3 * metrics.tmHeight + 3) / 2);
}

// The program's manifest: aware of each monitor's DPI, and no execution level,
// so that a standard user's settings file is still virtualised into the user's store.
TEST(ScreenDpi, TheManifestDeclaresPerMonitorAwarenessAndNoExecutionLevel)
{
    HRSRC found = FindResourceA(app.instance, MAKEINTRESOURCEA(1), MAKEINTRESOURCEA(24));
    ASSERT_NE(found, (HRSRC)NULL);
    const char *bytes = static_cast<const char *>(LockResource(LoadResource(app.instance, found)));
    ASSERT_NE(bytes, (const char *)NULL);
    const std::string manifest(bytes, SizeofResource(app.instance, found));
    EXPECT_NE(manifest.find("<dpiAware xmlns=\"http://schemas.microsoft.com/SMI/2005/WindowsSettings\">true/pm</dpiAware>"),
              std::string::npos);
    EXPECT_NE(manifest.find("<dpiAwareness xmlns=\"http://schemas.microsoft.com/SMI/2016/WindowsSettings\">PerMonitorV2, PerMonitor</dpiAwareness>"),
              std::string::npos);
    EXPECT_EQ(manifest.find("<requestedExecutionLevel"), std::string::npos);
    EXPECT_EQ(manifest.find("<trustInfo"), std::string::npos);
    EXPECT_EQ(manifest.find("Microsoft.Windows.Common-Controls"), std::string::npos);

    // Where user32 knows the awareness of a thread, this one is aware of each monitor's DPI.
    typedef HANDLE (WINAPI *ThreadContextFunction)(void);
    typedef int (WINAPI *AwarenessFunction)(HANDLE);
    HMODULE user32 = GetModuleHandleA("user32.dll");
    ThreadContextFunction threadContext = reinterpret_cast<ThreadContextFunction>(
        reinterpret_cast<void *>(GetProcAddress(user32, "GetThreadDpiAwarenessContext")));
    AwarenessFunction awareness = reinterpret_cast<AwarenessFunction>(
        reinterpret_cast<void *>(GetProcAddress(user32, "GetAwarenessFromDpiAwarenessContext")));
    if (threadContext != NULL && awareness != NULL) {
        EXPECT_EQ(awareness(threadContext()), 2);
    }
}
