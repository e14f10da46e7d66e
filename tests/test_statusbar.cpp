// The status bar in process: its layout, its picture, its pane texts and the menu hints.
#include <gtest/gtest.h>
#include <windows.h>

#include <limits.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <algorithm>
#include <string>
#include <vector>

#include "core/app.h"
#include "resource.h"
#include "statusbar/statusbar.h"
#include "support/test_helpers.h"


// Tests a two-pane status bar inside a real parent window. The StatusBar fixture builds a new
// window and bar for each test and publishes both handles in the global app object; the tests then
// drive the bar through messages or its functions and read the pane texts back. For painting, the
// bar draws into a BarPicture, whose pixels are compared with the model in BarPixel, while
// CheckPaneText judges the text areas that the model leaves open. RecordedStatusBar puts a
// recording procedure in front of the bar's own, so a test can also see which messages arrived.
// The record is static and has to be cleared before the action under test.
static TEXTMETRICA WindowTextMetrics(HWND window)
{
    TEXTMETRICA metrics = {};
    HDC dc = GetDC(window);
    // Without a context the metrics stay zero; the tests that use them assert a positive height or
    // width before they calculate.
    if (dc != NULL) {
        GetTextMetricsA(dc, &metrics);
        ReleaseDC(window, dc);
    }
    return metrics;
}

// True when `text` ends on a character boundary of code page 932.
static bool EndsOnCharacterBoundary(const std::string &text)
{
    size_t i = 0;
    while (i < text.size())
        i += IsDBCSLeadByteEx(932, static_cast<BYTE>(text[i])) ? 2 : 1;
    // A lone lead byte at the end makes the last stride overshoot: "a" plus one lead byte has size
    // 2, but i goes 0, 1, 3, so the result is false.
    return i == text.size();
}

static const char *testWindowClass = "StatusBarTestMain";

// A plain top-level window as the bar's parent, and the bar created under it.
class StatusBar : public testing::Test {
protected:
    // A failed ASSERT only leaves this function. The framework then skips the test body but still
    // runs TearDown, which must cope with handles that are still NULL.
    void SetUp() override
    {
        WNDCLASSA windowClass = {};
        windowClass.lpfnWndProc = DefWindowProcA;
        windowClass.hInstance = app.instance;
        windowClass.hCursor = LoadCursorA(NULL, IDC_ARROW);
        windowClass.lpszClassName = testWindowClass;
        // The class is not unregistered, so from the second test in the same process on,
        // registration fails with ERROR_CLASS_ALREADY_EXISTS. That one error is accepted.
        if (RegisterClassA(&windowClass) == 0) {
            ASSERT_EQ(GetLastError(), (DWORD)ERROR_CLASS_ALREADY_EXISTS);
        }
        mainWindow = CreateWindowExA(0, testWindowClass, "status bar test", WS_OVERLAPPEDWINDOW,
                                     40, 40, 700, 300, NULL, NULL, app.instance, NULL);
        ASSERT_NE(mainWindow, (HWND)NULL);
        // The window has to be visible: a hidden window collects no update region, and the repaint
        // test reads the bar's.
        ShowWindow(mainWindow, SW_SHOW);
        app.mainWindow = mainWindow;
        bar = CreateStatusBar(app.instance, mainWindow);
        ASSERT_NE(bar, (HWND)NULL);
        app.statusBar = bar;
        UpdateWindow(mainWindow);
    }
    void TearDown() override
    {
        // IsWindow is also false for NULL, which covers a SetUp that stopped early. Destroying the
        // parent takes a child bar with it, and this works as well when a test has already
        // destroyed the bar itself.
        if (IsWindow(mainWindow))
            DestroyWindow(mainWindow);
        app.mainWindow = NULL;
        app.statusBar = NULL;
    }

    // The bar's rectangle in the main window's client coordinates.
    RECT BarRectInParent() const
    {
        RECT rect;
        GetWindowRect(bar, &rect);
        // NULL stands for the screen, and the count of 2 converts the rectangle as its two corner
        // points.
        MapWindowPoints(NULL, mainWindow, reinterpret_cast<POINT *>(&rect), 2);
        return rect;
    }

    HWND mainWindow = NULL;
    HWND bar = NULL;
};

// ---------------------------------------------------------------------------
// Layout

TEST_F(StatusBar, LaysItselfOutAlongTheBottomAndFollowsAResize)
{
    const TEXTMETRICA metrics = WindowTextMetrics(bar);
    ASSERT_GT(metrics.tmHeight, 0);
    // One and a half text heights plus 1.5, rounded down: a height of 16 gives 51 / 2 = 25, and 13
    // gives 42 / 2 = 21.
    const int expectedHeight = (3 * metrics.tmHeight + 3) / 2;

    // Creation alone has laid it out.
    RECT client;
    // A client rectangle starts at 0, 0, so its right and bottom are the width and height that the
    // bar is measured against.
    ASSERT_TRUE(GetClientRect(mainWindow, &client));
    RECT rect = BarRectInParent();
    EXPECT_EQ(rect.left, 0);
    EXPECT_EQ(rect.right, client.right);
    EXPECT_EQ(rect.bottom, client.bottom);
    EXPECT_EQ(rect.bottom - rect.top, expectedHeight) << "tmHeight " << metrics.tmHeight;
    EXPECT_EQ(StatusBarHeight(), expectedHeight);

    // SWP_NOMOVE makes the two zeros meaningless; only the size changes.
    ASSERT_TRUE(SetWindowPos(mainWindow, NULL, 0, 0, 523, 411, SWP_NOMOVE | SWP_NOZORDER));
    // The parent runs on DefWindowProcA, which does not move its children, so the test has to ask
    // the bar for its new layout itself.
    SendMessageA(bar, SBM_LAYOUT, 0, 0);
    RECT resized;
    ASSERT_TRUE(GetClientRect(mainWindow, &resized));
    // Both dimensions must really have changed, or a bar that ignored the message would pass the
    // checks below.
    ASSERT_NE(resized.right, client.right);
    ASSERT_NE(resized.bottom, client.bottom);
    rect = BarRectInParent();
    EXPECT_EQ(rect.left, 0);
    EXPECT_EQ(rect.right, resized.right);
    EXPECT_EQ(rect.top, resized.bottom - expectedHeight);
    EXPECT_EQ(rect.bottom, resized.bottom);
    EXPECT_EQ(StatusBarHeight(), expectedHeight);
}

// ---------------------------------------------------------------------------
// Painting

// A w x h picture in a memory DC, filled with a colour that no system colour
// has, so that every pixel the bar touches shows.
class BarPicture : public PictureSurface {
public:
    BarPicture(int width, int height) : PictureSurface(width, height), w(width), h(height)
    {
        Fill(sentinel);
    }

    static constexpr COLORREF sentinel = RGB(0x12, 0x34, 0x56);
    const int w, h;
};

// What a pixel of the bar's picture must be.
enum PixelKind { UNTOUCHED, FRAME_LINE, EDGE_LINE, SHADOW, HIGHLIGHT, TEXT_AREA };

// Classifies a pixel of a pane spanning [left, right): its sunken frame four
// pixels in from each side and the text's clip area one pixel inside the frame.
static PixelKind PanePixel(int x, int y, int left, int right, int h)
{
    // In a bar 600 wide the panes are [0, 400) and [400, 600), so their frames span columns 4 to
    // 395 and 404 to 595. With h = 25 the frame rows are 4 to 21.
    const int frameLeft = left + 4, frameRight = right - 5;  // inclusive columns
    const int frameTop = 4, frameBottom = h - 4;              // inclusive rows
    if (x < frameLeft || x > frameRight || y < frameTop || y > frameBottom)
        return UNTOUCHED;
    if (x == frameRight || y == frameBottom)
        return HIGHLIGHT;           // drawn after the shadow: it owns the corners
    if (x == frameLeft || y == frameTop)
        return SHADOW;
    return TEXT_AREA;
}

static PixelKind BarPixel(int x, int y, int w, int h)
{
    // The two lines at the top run across the full width and know no panes. Rows 2 and 3 then fall
    // outside the frames and count as untouched.
    if (y == 0)
        return FRAME_LINE;
    if (y == 1)
        return EDGE_LINE;
    // The left pane gets two thirds, rounded down: a width of 301 splits at 200, and 457 at 304.
    const int split = 2 * w / 3;
    return x < split ? PanePixel(x, y, 0, split, h) : PanePixel(x, y, split, w, h);
}

static const char *KindName(PixelKind kind)
{
    // Indexed by PixelKind, so the order must follow the enum.
    static const char *names[] = { "untouched", "frame line", "edge line", "shadow", "highlight", "text area" };
    return names[kind];
}

// Checks one pane's text area: nothing at all when the text is empty; otherwise
// the text's cell begins at the left margin of one average character, is centred
// in the bar's height, glyphs show, and a text wider than the pane reaches the clip edge.
static void CheckPaneText(const BarPicture &picture, int left, int right, const char *text,
                          const TEXTMETRICA &metrics, int caseIndex)
{
    // Right and bottom are exclusive here, unlike the inclusive frame bounds in PanePixel. The
    // area is the same one that PanePixel calls TEXT_AREA: for a pane [0, 400) and h = 25, columns
    // 5 to 394 and rows 5 to 20.
    const int clipLeft = left + 5, clipRight = right - 5, clipTop = 5, clipBottom = picture.h - 4;
    const int averageCharWidth = static_cast<int>(metrics.tmAveCharWidth);
    const int textHeight = static_cast<int>(metrics.tmHeight);
    SIZE extent = {};
    // The width is measured with the font now in the picture's context, while the metrics come
    // from the bar's window. The sums below hold only if both have the same font.
    GetTextExtentPoint32A(picture.dc, text, lstrlenA(text), &extent);
    const bool overflows = left + averageCharWidth + extent.cx > clipRight;
    const COLORREF face = GetSysColor(COLOR_BTNFACE);
    // The start values lie outside the picture, so the first touched pixel replaces them, and a
    // rightmost still at -1 means that nothing was drawn.
    int leftmost = INT_MAX, rightmost = -1, topmost = INT_MAX, bottommost = -1, glyphPixels = 0;
    for (int y = clipTop; y < clipBottom; ++y) {
        for (int x = clipLeft; x < clipRight; ++x) {
            const COLORREF c = picture.At(x, y);
            if (c == BarPicture::sentinel)
                continue;
            // Background pixels of the text count too, so these bounds describe the whole
            // character cell and not just the ink. Only pixels that differ from the face colour
            // count as glyphs.
            leftmost = std::min(leftmost, x);
            rightmost = std::max(rightmost, x);
            topmost = std::min(topmost, y);
            bottommost = std::max(bottommost, y);
            if (c != face)
                ++glyphPixels;
        }
    }
    // This has to come before the position checks, since leftmost and topmost are still INT_MAX
    // for an untouched area.
    if (text[0] == '\0') {
        EXPECT_EQ(rightmost, -1) << "case " << caseIndex << ": an empty pane draws only its frame";
        return;
    }
    // The clip edge wins when the margin is narrower than the frame: an average width of 7 starts
    // the left pane's text at column 7, a width of 4 would start it at 5.
    EXPECT_EQ(leftmost, std::max(left + averageCharWidth, clipLeft)) << "case " << caseIndex;
    // An odd spare row goes above the text. Height 29 with a text of 16 leaves 13 rows, and (13 +
    // 1) / 2 = 7 puts seven above and six below.
    const int cellTop = (picture.h - textHeight + 1) / 2;
    EXPECT_EQ(topmost, std::max(cellTop, clipTop)) << "case " << caseIndex;
    // With a height of 25 and a text of 16, the cell starts at row 5 and both limits are 21, so
    // the last row is 20.
    EXPECT_EQ(bottommost, std::min(cellTop + textHeight, clipBottom) - 1) << "case " << caseIndex;
    EXPECT_GT(glyphPixels, 0) << "case " << caseIndex;
    if (overflows) {
        EXPECT_EQ(rightmost, clipRight - 1) << "case " << caseIndex << ": the text runs to the clip edge";
    }
}

struct PaintCase {
    int w, h;
    const char *message;    // for SBM_SETTEXT
    bool stampTime;
};

TEST_F(StatusBar, PaintsLinesFramesAndClippedTextsAtTheirPlaces)
{
    const COLORREF frame = GetSysColor(COLOR_WINDOWFRAME);
    const COLORREF shadow = GetSysColor(COLOR_BTNSHADOW);
    const COLORREF highlight = GetSysColor(COLOR_BTNHIGHLIGHT);
    // If these colours were equal, a frame drawn with its light and dark sides swapped would go
    // unnoticed.
    ASSERT_NE(shadow, highlight);
    ASSERT_NE(frame, highlight);
    for (COLORREF c : { frame, shadow, highlight, GetSysColor(COLOR_BTNFACE) })
        ASSERT_NE(c, BarPicture::sentinel) << "the sentinel must differ from the system colours";
    // Indexed by PixelKind. The last entry is a filler, because the loop below skips TEXT_AREA.
    const COLORREF expected[] = { BarPicture::sentinel, frame, highlight, shadow, highlight, 0 };

    const TEXTMETRICA metrics = WindowTextMetrics(bar);
    ASSERT_GT(metrics.tmAveCharWidth, 0);
    const int barHeight = StatusBarHeight();
    const int tallOdd = metrics.tmHeight + 13;     // leaves an odd number of rows around the text
    // 120 bytes stay below the pane's limit of 255, so the stored text is still the whole message
    // that CheckPaneText measures.
    const std::string wide(120, 'W');
    const PaintCase cases[] = {
        { 600, 25, "", false },
        { 600, 25, "情報を受信しました", true },
        { 301, barHeight, "ranvista", true },
        { 600, barHeight, wide.c_str(), false },     // wider than the pane
        { 301, 25, wide.c_str(), true },
        { 457, tallOdd, "ranvista", true },
    };
    for (int i = 0; i < static_cast<int>(sizeof cases / sizeof cases[0]); ++i) {
        const PaintCase &c = cases[i];
        SendMessageA(bar, SBM_SETTEXT, 0, reinterpret_cast<LPARAM>(c.message));
        if (c.stampTime)
            StampReceiveTime(0);
        else
            ClearReceiveTime();
        BarPicture picture(c.w, c.h);
        ASSERT_TRUE(picture.Ready()) << "case " << i;
        // The colour and the pen both differ from a new context's defaults, so a painter that put
        // back defaults instead of the previous values would be caught.
        SetBkColor(picture.dc, RGB(1, 2, 3));
        HGDIOBJ pen = GetStockObject(WHITE_PEN);
        SelectObject(picture.dc, pen);
        PaintStatusBar(picture.dc, c.w, c.h);
        EXPECT_EQ(GetBkColor(picture.dc), RGB(1, 2, 3)) << "case " << i << ": background colour restored";
        EXPECT_EQ(GetCurrentObject(picture.dc, OBJ_PEN), pen) << "case " << i << ": pen restored";

        int wrong = 0;
        for (int y = 0; y < c.h; ++y) {
            for (int x = 0; x < c.w; ++x) {
                const PixelKind kind = BarPixel(x, y, c.w, c.h);
                if (kind == TEXT_AREA)
                    continue;
                const COLORREF got = picture.At(x, y);
                // The counter rises for each mismatch, but only the first five are reported one by
                // one, which keeps a shifted frame from flooding the log.
                if (got != expected[kind] && ++wrong <= 5)
                    ADD_FAILURE() << "case " << i << " (" << x << ", " << y << "): " << KindName(kind)
                                  << " expected 0x" << std::hex << expected[kind] << ", got 0x" << got;
            }
        }
        EXPECT_EQ(wrong, 0) << "case " << i;

        const int split = 2 * c.w / 3;
        CheckPaneText(picture, 0, split, c.message, metrics, i);
        // The time was stamped before painting and has not changed since, so this is the text that
        // was painted. It is empty for the cases that cleared it.
        CheckPaneText(picture, split, c.w, ReceiveTimeText(), metrics, i);
    }
}

TEST_F(StatusBar, BackgroundIsErasedInTheButtonFaceColour)
{
    const int w = 450, h = StatusBarHeight();
    // Gives the bar the same size as the picture before it is asked to erase into it.
    ASSERT_TRUE(MoveWindow(bar, 0, 0, w, h, FALSE));
    ClearReceiveTime();     // empty panes: nothing but frames on the background
    BarPicture picture(w, h);
    ASSERT_TRUE(picture.Ready());
    // The bar's own erase, as the platform asks for it before a paint.
    SendMessageA(bar, WM_ERASEBKGND, reinterpret_cast<WPARAM>(picture.dc), 0);
    PaintStatusBar(picture.dc, w, h);
    const COLORREF face = GetSysColor(COLOR_BTNFACE);
    // The picture starts out in the sentinel colour, so a spot that the erase missed is counted as
    // wrong.
    int wrong = 0;
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
            if (BarPixel(x, y, w, h) == UNTOUCHED || BarPixel(x, y, w, h) == TEXT_AREA)
                wrong += picture.At(x, y) != face;
    EXPECT_EQ(wrong, 0);

    HDC dc = GetDC(bar);
    ASSERT_NE(dc, (HDC)NULL);
    // The reply to this message is a brush handle, and the bar also sets the background colour in
    // the context passed to it. That colour has to be read before the context is released.
    HBRUSH brush = reinterpret_cast<HBRUSH>(SendMessageA(bar, WM_CTLCOLORDLG, reinterpret_cast<WPARAM>(dc),
                                                         reinterpret_cast<LPARAM>(bar)));
    EXPECT_EQ(GetBkColor(dc), face);
    ReleaseDC(bar, dc);
    ASSERT_EQ(GetObjectType(brush), (DWORD)OBJ_BRUSH);
    // The brush is known to be valid at this point, so the type 0 that GetObjectType returns
    // afterwards shows that destroying the bar deleted it.
    DestroyWindow(bar);
    EXPECT_EQ(GetObjectType(brush), 0u) << "the brush is deleted with the bar";
}

// ---------------------------------------------------------------------------
// Pane texts

// Records the bar's messages on their way to its own procedure.
static WNDPROC originalBarProc;
// Static because the window procedure is a plain callback with no access to the fixture. Entries
// from an earlier test remain until someone clears them.
static std::vector<MSG> barMessages;

static LRESULT CALLBACK RecordingBarProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam)
{
    MSG record = {};
    record.hwnd = window;
    record.message = message;
    record.wParam = wParam;
    record.lParam = lParam;
    // Recorded before it is passed on, so messages that the bar sends itself while handling this
    // one come later in the list. A pointer in lParam may be stale by the time the record is read.
    barMessages.push_back(record);
    return CallWindowProcA(originalBarProc, window, message, wParam, lParam);
}

class RecordedStatusBar : public StatusBar {
protected:
    void SetUp() override
    {
        StatusBar::SetUp();
        // An ASSERT that fails in the base SetUp returns only from there; without this check a
        // NULL bar would be subclassed.
        if (HasFatalFailure())
            return;
        barMessages.clear();
        // The old procedure is not put back, so the messages of the bar's destruction pass through
        // RecordingBarProc too, and originalBarProc must stay valid until then.
        originalBarProc = reinterpret_cast<WNDPROC>(
            SetWindowLongPtrA(bar, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(RecordingBarProc)));
        ASSERT_NE(originalBarProc, (WNDPROC)NULL);
    }
    bool Received(UINT message) const
    {
        for (const MSG &m : barMessages)
            if (m.message == message)
                return true;
        return false;
    }
};

TEST_F(StatusBar, ShowStringMessagesLoadTheStringTableText)
{
    // All thirteen message numbers act alike; each carries another text here.
    const struct { UINT message; UINT id; } cases[] = {
        { 1025, IDS_HINT_OPEN }, { 1026, IDS_HINT_EXIT }, { 1027, IDS_HINT_ABOUT },
        { 1028, IDS_HINT_REGISTER }, { 1029, IDS_HINT_DISCONNECT }, { 1030, IDS_HINT_CHANNEL },
        { 1031, IDS_HINT_PROXY }, { 1032, IDS_HINT_BROWSER }, { 1033, IDS_HINT_STATUSBAR },
        { 1034, IDS_HINT_HSCROLL }, { 1035, IDS_HINT_TWOLINE }, { 1036, IDS_HINT_SOUND },
        { 1123, IDS_STATUS_CHOOSECHANNEL },
    };
    for (size_t i = 0; i < sizeof cases / sizeof cases[0]; ++i) {
        // A known text goes in first, so that a message the bar ignores cannot pass on what the
        // previous case left behind.
        SendMessageA(bar, SBM_SETTEXT, 0, reinterpret_cast<LPARAM>("before"));
        SendMessageA(bar, cases[i].message, cases[i].id, 0);
        const std::string expected = LoadString932(cases[i].id);
        // A string missing from the table would otherwise compare empty with empty and pass.
        ASSERT_FALSE(expected.empty()) << "case " << i;
        EXPECT_EQ(StatusMessageText(), expected) << "case " << i << " message " << cases[i].message;

        SendMessageA(bar, cases[i].message, IDS_HINT_NONE, 0);
        EXPECT_STREQ(StatusMessageText(), "") << "case " << i << ": an id without text empties the pane";
    }

    // The numbers next to the range are not the bar's.
    const UINT neighbours[] = { 1024, 1037, 1124 };
    for (size_t i = 0; i < sizeof neighbours / sizeof neighbours[0]; ++i) {
        // The marker text must survive the message. 1024 and 1037 enclose the run 1025 to 1036,
        // and 1124 follows the separate 1123.
        SendMessageA(bar, SBM_SETTEXT, 0, reinterpret_cast<LPARAM>("unchanged"));
        SendMessageA(bar, neighbours[i], IDS_HINT_OPEN, 0);
        EXPECT_STREQ(StatusMessageText(), "unchanged") << "neighbour " << neighbours[i];
    }
}

TEST_F(StatusBar, SetTextCopiesAndCutsALongTextBeforeACharacter)
{
    char source[64];
    snprintf(source, sizeof source, "%s", "ネットワーク");
    SendMessageA(bar, SBM_SETTEXT, 0, reinterpret_cast<LPARAM>(source));
    // Changing the caller's buffer after the message exposes a pane that kept only the pointer.
    source[0] = 'X';
    EXPECT_STREQ(StatusMessageText(), "ネットワーク") << "the pane keeps its own copy";

    std::string doubleBytes;
    for (int i = 0; i < 200; ++i)
        doubleBytes += "あ";
    // Two bytes per character holds only if the literal is compiled in code page 932, which the
    // byte counts below depend on.
    ASSERT_EQ(doubleBytes.size(), 400u);
    // The prefixes move the character boundaries against the 255-byte limit.
    const std::string cases[] = { doubleBytes, "a" + doubleBytes, "ab" + doubleBytes, std::string(300, 'z') };
    // The expected lengths are 254 for 127 whole characters, 255 for one byte plus 127 characters,
    // 254 for two bytes plus 126 characters, and 255 for the single-byte text.
    for (size_t i = 0; i < sizeof cases / sizeof cases[0]; ++i) {
        SendMessageA(bar, SBM_SETTEXT, 0, reinterpret_cast<LPARAM>(cases[i].c_str()));
        const std::string pane = StatusMessageText();
        EXPECT_LE(pane.size(), 255u) << "case " << i;
        EXPECT_GE(pane.size(), 254u) << "case " << i << ": no more than the character that does not fit is lost";
        EXPECT_EQ(cases[i].compare(0, pane.size(), pane), 0) << "case " << i << ": a prefix of the text";
        EXPECT_TRUE(EndsOnCharacterBoundary(pane)) << "case " << i << ": length " << pane.size();
    }
}

// The expected texts are written out here instead of being loaded, so the contents of the string
// table are checked along with the call.
TEST_F(StatusBar, ShowStatusMessageShowsTheStatusText)
{
    ShowStatusMessage(IDS_STATUS_RECEIVED);
    EXPECT_STREQ(StatusMessageText(), "情報を受信しました");
    ShowStatusMessage(IDS_STATUS_UNREGISTERED);
    EXPECT_STREQ(StatusMessageText(), "サーバーへの登録を解除しました");
    ShowStatusMessage(IDS_HINT_NONE);
    EXPECT_STREQ(StatusMessageText(), "");
}

TEST_F(RecordedStatusBar, TextChangesRepaintWithEraseButTheTimeStampDoesNot)
{
    // Lambdas without captures convert to plain function pointers, which is why the bar is passed
    // in as an argument.
    const struct { const char *name; void (*change)(HWND bar); bool repaints; } cases[] = {
        { "SBM_SETTEXT", [](HWND b) { SendMessageA(b, SBM_SETTEXT, 0, reinterpret_cast<LPARAM>("x")); }, true },
        { "SBM_SHOWSTRING", [](HWND b) { SendMessageA(b, SBM_SHOWSTRING_FIRST, IDS_HINT_OPEN, 0); }, true },
        { "ShowStatusMessage", [](HWND) { ShowStatusMessage(IDS_STATUS_UPDATED); }, true },
        { "StampReceiveTime", [](HWND) { StampReceiveTime(3); }, false },
        { "ClearReceiveTime", [](HWND) { ClearReceiveTime(); }, false },
    };
    for (size_t i = 0; i < sizeof cases / sizeof cases[0]; ++i) {
        // Anything still waiting to be painted is finished and validated first, so an update
        // region found afterwards can only come from the change itself.
        UpdateWindow(bar);
        ASSERT_TRUE(ValidateRect(bar, NULL));
        barMessages.clear();
        cases[i].change(bar);
        RECT update = {};
        // FALSE keeps this query from sending WM_ERASEBKGND itself, which would falsify the record
        // checked below.
        const bool pending = GetUpdateRect(bar, &update, FALSE) != 0;
        EXPECT_EQ(pending, cases[i].repaints) << "case " << i << " " << cases[i].name;
        if (!cases[i].repaints)
            continue;
        RECT client;
        GetClientRect(bar, &client);
        EXPECT_TRUE(EqualRect(&update, &client)) << "case " << i << ": the whole bar";
        // UpdateWindow sends WM_PAINT straight to the window procedure, with no message loop
        // needed. The erase message arrives only if the region was invalidated with its erase flag
        // set.
        UpdateWindow(bar);
        EXPECT_TRUE(Received(WM_ERASEBKGND)) << "case " << i << " " << cases[i].name;
        EXPECT_TRUE(Received(WM_PAINT)) << "case " << i << " " << cases[i].name;
    }
}

// ---------------------------------------------------------------------------
// Receive time

static int SecondOfDay(const SYSTEMTIME &t)
{
    // Seconds since midnight: 01:02:03 gives 3600 + 120 + 3 = 3723.
    return t.wHour * 3600 + t.wMinute * 60 + t.wSecond;
}

TEST_F(StatusBar, StampReceiveTimeWritesTheLocalTimeAndTheChannelNumber)
{
    // The shown number is the index plus one. 65535 is the largest WORD, and 65536 shows that the
    // sum must not wrap to 0.
    const struct { WORD index; const char *suffix; } cases[] = {
        { 0, " channel 1 received." },
        { 41, " channel 42 received." },
        { 65535, " channel 65536 received." },
    };
    for (size_t i = 0; i < sizeof cases / sizeof cases[0]; ++i) {
        SYSTEMTIME before, after;
        // The two readings enclose the stamp, so the test needs no fixed clock and tolerates a
        // second that ticks over in between.
        GetLocalTime(&before);
        StampReceiveTime(cases[i].index);
        GetLocalTime(&after);
        const std::string pane = ReceiveTimeText();
        // Eight characters of time come before the suffix. This is an ASSERT because the loop
        // below indexes those eight positions.
        ASSERT_EQ(pane.size(), 8 + strlen(cases[i].suffix)) << "case " << i << ": " << pane;
        EXPECT_EQ(pane.substr(8), cases[i].suffix) << "case " << i;
        for (int pos = 0; pos < 8; ++pos) {
            if (pos == 2 || pos == 5)
                EXPECT_EQ(pane[pos], ':') << "case " << i << ": " << pane;
            else
                EXPECT_TRUE(pane[pos] >= '0' && pane[pos] <= '9') << "case " << i << ": " << pane;
        }
        // atoi stops at the colon or the space, so the offsets 0, 3 and 6 read hours, minutes and
        // seconds separately.
        const int stamped = atoi(pane.c_str()) * 3600 + atoi(pane.c_str() + 3) * 60 + atoi(pane.c_str() + 6);
        // If midnight falls in between, from may be 86399 and to 0; a stamp is then accepted at
        // 86399 or at 0, and noon is rejected.
        const int from = SecondOfDay(before), to = SecondOfDay(after);
        // The clock may pass midnight between the two readings.
        const bool inside = from <= to ? (stamped >= from && stamped <= to) : (stamped >= from || stamped <= to);
        EXPECT_TRUE(inside) << "case " << i << ": " << pane << " not between " << from << " and " << to;
    }
    ClearReceiveTime();
    EXPECT_STREQ(ReceiveTimeText(), "");
}

// ---------------------------------------------------------------------------
// Menu hints

TEST_F(RecordedStatusBar, MenuHintsSendTheItemsMessageAndText)
{
    // Message and text do not pair one to one: 1028 carries 10004 for item 1004 but 10006 for item
    // 1010. Both columns therefore have to be checked.
    const struct { UINT item; UINT message; UINT hint; } cases[] = {
        { 1001, 1025, 10001 },      // Open
        { 1004, 1028, 10004 },      // Exit
        { 1005, 1029, 10005 },      // About
        { 1010, 1028, 10006 },      // Register
        { 1011, 1029, 10007 },      // Disconnect
        { 1120, 1031, 10009 },      // the options
        { 1121, 1032, 10010 },
        { 1122, 1033, 10011 },
        { 1123, 1034, 10012 },
        { 1124, 1035, 10013 },
        { 1125, 1036, 10014 },
        { 1012, 1030, 10008 },      // channels: from 1012 up, around the options
        { 1050, 1030, 10008 },
        { 1119, 1030, 10008 },
        { 1126, 1030, 10008 },
        { 0xFFFF, 1030, 10008 },
        { 0x10000 + 1001, 1025, 10001 },   // only the low word is an item id
        { 0, 1123, 10000 },         // popup titles, separators, the grayed items, the gaps
        { 1002, 1123, 10000 },
        { 1003, 1123, 10000 },
        { 1006, 1123, 10000 },
        { 1009, 1123, 10000 },
    };
    for (size_t i = 0; i < sizeof cases / sizeof cases[0]; ++i) {
        SendMessageA(bar, SBM_SETTEXT, 0, reinterpret_cast<LPARAM>("before"));
        // Cleared after the marker text is set, so that SBM_SETTEXT is not counted.
        barMessages.clear();
        ShowMenuHint(cases[i].item);
        // Exactly one message may reach the bar; the assertion also guards the accesses to the
        // first entry below.
        ASSERT_EQ(barMessages.size(), 1u) << "case " << i << " item " << cases[i].item;
        EXPECT_EQ(barMessages[0].message, cases[i].message) << "case " << i << " item " << cases[i].item;
        EXPECT_EQ(barMessages[0].wParam, cases[i].hint) << "case " << i << " item " << cases[i].item;
        EXPECT_EQ(barMessages[0].lParam, 0) << "case " << i;
        // The recorder passes the message on, so the pane must by now show the text of the hint.
        EXPECT_EQ(StatusMessageText(), LoadString932(cases[i].hint)) << "case " << i << " item " << cases[i].item;
    }
}
