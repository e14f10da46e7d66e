// The LED display's surfaces, sizing, dots and blank field, read back from its memory contexts.
#include <gtest/gtest.h>
#include <windows.h>

#include <algorithm>
#include <string>
#include <vector>

#include "core/app.h"
#include "display/display.h"
#include "display/page.h"
#include "display/palette.h"
#include "display/ticker.h"
#include "resource.h"
#include "settings/settings.h"
#include "statusbar/statusbar.h"
#include "support/field_window.h"
#include "support/modal_capture.h"
#include "support/test_helpers.h"

namespace {

const char LAYOUT_RECORDER_CLASS[] = "ranvista_test_layout";
const COLORREF BLACK = RGB(0, 0, 0);
const COLORREF WHITE = RGB(255, 255, 255);
const COLORREF MAGENTA = RGB(255, 0, 255);

// "あ": a character with ink and background in its cell.
const char GLYPH[] = "\x82\xA0";

int layoutMessages;

// Stands in for the status bar where only the layout requests matter.
LRESULT CALLBACK LayoutRecorderProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam)
{
    if (message == SBM_LAYOUT)
        ++layoutMessages;
    return DefWindowProcA(window, message, wParam, lParam);
}

void RegisterLayoutRecorder()
{
    WNDCLASSA wc = {};
    wc.lpfnWndProc = LayoutRecorderProc;
    wc.hInstance = app.instance;
    wc.lpszClassName = LAYOUT_RECORDER_CLASS;
    RegisterClassA(&wc);
}


void Fill(HDC dc, int left, int top, int right, int bottom, COLORREF color)
{
    HBRUSH brush = CreateSolidBrush(color);
    RECT r = { left, top, right, bottom };
    FillRect(dc, &r, brush);
    DeleteObject(brush);
}

HBITMAP CurrentBitmap(const Surface &surface)
{
    return static_cast<HBITMAP>(GetCurrentObject(surface.dc, OBJ_BITMAP));
}

SIZE BitmapSize(const Surface &surface)
{
    BITMAP bm = {};
    GetObjectA(CurrentBitmap(surface), sizeof bm, &bm);
    SIZE size = { bm.bmWidth, bm.bmHeight };
    return size;
}

// One LED of edge d as the platform's Ellipse draws it, black around it:
// body in `color`, highlight in the rectangle given relative to the LED.
Picture ReferenceLed(int d, COLORREF color, RECT highlight)
{
    HDC screen = GetDC(NULL);
    HDC dc = CreateCompatibleDC(screen);
    HBITMAP bitmap = CreateCompatibleBitmap(screen, d, d);
    ReleaseDC(NULL, screen);
    HGDIOBJ oldBitmap = SelectObject(dc, bitmap);
    Fill(dc, 0, 0, d, d, BLACK);
    if (d == 1) {
        Fill(dc, 0, 0, 1, 1, color);
    } else {
        HPEN pen = CreatePen(PS_SOLID, 1, color);
        HBRUSH brush = CreateSolidBrush(color);
        HGDIOBJ oldPen = SelectObject(dc, pen);
        HGDIOBJ oldBrush = SelectObject(dc, brush);
        Ellipse(dc, 0, 0, d, d);
        SelectObject(dc, GetStockObject(WHITE_PEN));
        SelectObject(dc, GetStockObject(WHITE_BRUSH));
        Ellipse(dc, highlight.left, highlight.top, highlight.right, highlight.bottom);
        SelectObject(dc, oldPen);
        SelectObject(dc, oldBrush);
        DeleteObject(pen);
        DeleteObject(brush);
    }
    Picture led = ReadPicture(dc, d, d);
    SelectObject(dc, oldBitmap);
    DeleteObject(bitmap);
    DeleteDC(dc);
    return led;
}

// The highlight of an LED of edge d, relative to its corner, for the sizes drawn here.
struct HighlightCase {
    int d;
    RECT highlight;
};
const HighlightCase HIGHLIGHTS[] = {
    { 1, { 0, 0, 0, 0 } },      // a single pixel, no highlight
    { 2, { 1, 0, 1, 0 } },
    { 4, { 2, 0, 3, 1 } },
    { 6, { 4, 1, 5, 2 } },
    { 7, { 4, 1, 5, 2 } },      // an odd size: the divisions truncate
    { 10, { 6, 1, 8, 3 } },
    { 12, { 8, 2, 10, 4 } },
    { 16, { 10, 2, 13, 5 } },
    { 20, { 13, 3, 16, 6 } },
};

RECT HighlightForAt(const char *callerFile, int callerLine, int d)
{
    const testing::ScopedTrace trace(callerFile, callerLine, "HighlightFor");
    for (const HighlightCase &c : HIGHLIGHTS)
        if (c.d == d)
            return c.highlight;
    ADD_FAILURE() << "no highlight for dot size " << d;
    return RECT();
}
// Failures name the calling line.
#define HighlightFor(...) HighlightForAt(__FILE__, __LINE__, __VA_ARGS__)

// Counts the pixels of the width x height cell at (left, top) of `picture` that
// differ from `led`, and describes the first of them.
int CountMismatches(const Picture &picture, int left, int top, const Picture &led,
                    int width, int height, std::string *first)
{
    int mismatches = 0;
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x)
            if (picture.At(left + x, top + y) != led.At(x, y)) {
                if (mismatches++ == 0 && first != NULL) {
                    char text[128];
                    snprintf(text, sizeof text, "(%d, %d): got 0x%06lX, expected 0x%06lX",
                             left + x, top + y, static_cast<unsigned long>(picture.At(left + x, top + y)),
                             static_cast<unsigned long>(led.At(x, y)));
                    *first = text;
                }
            }
    return mismatches;
}

// A surface of the window's own format for drawing tests, released with its scope.
struct ScratchSurface {
    HDC dc;
    HBITMAP bitmap;
    HGDIOBJ previous;
    ScratchSurface(HWND window, int width, int height)
    {
        HDC windowDc = GetDC(window);
        dc = CreateCompatibleDC(windowDc);
        bitmap = CreateCompatibleBitmap(windowDc, width, height);
        ReleaseDC(window, windowDc);
        previous = SelectObject(dc, bitmap);
    }
    ~ScratchSurface()
    {
        SelectObject(dc, previous);
        DeleteObject(bitmap);
        DeleteDC(dc);
    }
    ScratchSurface(const ScratchSurface &) = delete;
    ScratchSurface &operator=(const ScratchSurface &) = delete;
};

// Helpers of the fixture below: their failures name the calling line, and a
// fatal one stops the caller too.
#define UseLayoutRecorder() ASSERT_NO_FATAL_FAILURE(UseLayoutRecorderAt(__FILE__, __LINE__))
#define UseRealStatusBar() ASSERT_NO_FATAL_FAILURE(UseRealStatusBarAt(__FILE__, __LINE__))

// The field window's own procedure, while SizeToDisplay stands in for it.
static WNDPROC fieldProcedure;

// Hands the field window's WM_SIZE to the display, as the main window does.
static LRESULT CALLBACK SizeToDisplay(HWND window, UINT message, WPARAM wParam, LPARAM lParam)
{
    if (message == WM_SIZE) {
        ResizeDisplay(window, LOWORD(lParam), HIWORD(lParam));
        return 0;
    }
    return CallWindowProcA(fieldProcedure, window, message, wParam, lParam);
}

class Display : public FieldWindowTest {
protected:
    void SetUp() override
    {
        FieldWindowTest::SetUp();
        if (HasFatalFailure())
            return;
        palette.paletteIndex = 0;
        layoutMessages = 0;
        RegisterLayoutRecorder();
        HDC dc = GetDC(window);
        TEXTMETRICA metrics = {};
        GetTextMetricsA(dc, &metrics);
        ReleaseDC(window, dc);
        maxCharWidth = metrics.tmMaxCharWidth;

        HDC measure = CreateCompatibleDC(NULL);
        GetTextExtentPointA(measure, GLYPH, 2, &glyphExtent);
        DeleteDC(measure);
    }

    // A window that counts the layout requests in place of the status bar.
    void UseLayoutRecorderAt(const char *callerFile, int callerLine)
    {
        const testing::ScopedTrace trace(callerFile, callerLine, "UseLayoutRecorder");
        app.statusBar = CreateWindowExA(0, LAYOUT_RECORDER_CLASS, "", WS_CHILD, 0, 0, 0, 0,
                                        window, NULL, app.instance, NULL);
        ASSERT_NE(app.statusBar, (HWND)NULL);
    }

    void UseRealStatusBarAt(const char *callerFile, int callerLine)
    {
        const testing::ScopedTrace trace(callerFile, callerLine, "UseRealStatusBar");
        settings.hideStatusBar = 0;
        app.statusBar = CreateStatusBar(app.instance, window);
        ASSERT_NE(app.statusBar, (HWND)NULL);
        ASSERT_GT(StatusBarHeight(), 0);
    }

    // Draws GLYPH into the glyph cell as the ticker does and says where it has ink.
    std::vector<bool> DrawGlyph()
    {
        RECT cell = { 0, 0, 128, 128 };
        ExtTextOutA(display.glyphCell.dc, 0, 0, ETO_OPAQUE, &cell, GLYPH, 2, NULL);
        std::vector<bool> ink;
        for (int i = 0; i < fontHeight; ++i)
            for (int j = 0; j < glyphExtent.cx; ++j)
                ink.push_back(GetPixel(display.glyphCell.dc, j, i) == BLACK);
        return ink;
    }

    int maxCharWidth = 0;
    SIZE glyphExtent = {};
};

TEST_F(Display, CreationMeasuresTheDefaultFontAndMakesAMonochromeGlyphCell)
{
    const int cellUnit = ((maxCharWidth + 15) / 16) * 2;
    EXPECT_EQ(display.fontHeight, fontHeight);
    EXPECT_EQ(display.cellUnit, cellUnit);
    EXPECT_EQ(display.cellUnit % 2, 0);
    EXPECT_GE(16 * display.cellUnit, maxCharWidth);

    HDC measure = CreateCompatibleDC(NULL);
    SIZE fullWidth = {};
    GetTextExtentPointA(measure, "\x81\x40", 2, &fullWidth);
    DeleteDC(measure);
    EXPECT_EQ(display.fullWidthExtent.cx, fullWidth.cx);
    EXPECT_EQ(display.fullWidthExtent.cy, fullWidth.cy);

    BITMAP cell = {};
    ASSERT_NE(GetObjectA(CurrentBitmap(display.glyphCell), sizeof cell, &cell), 0);
    EXPECT_EQ(cell.bmBitsPixel, 1);
    EXPECT_EQ(cell.bmWidth, 16 * cellUnit);
    EXPECT_EQ(cell.bmHeight, fontHeight);
    EXPECT_EQ(CurrentBitmap(display.glyphCell), display.glyphCell.bitmap);

    ASSERT_NE(display.glyphBits, (BYTE *)NULL);
    ASSERT_GE(GlobalSize(display.glyphBitsBlock), static_cast<SIZE_T>(2 * cellUnit * fontHeight));
    for (int i = 0; i < 2 * cellUnit * fontHeight; ++i)
        ASSERT_EQ(display.glyphBits[i], 0) << "byte " << i;

    // The field contexts have no bitmaps of their own before the first resize.
    EXPECT_EQ(display.frontSurface.bitmap, (HBITMAP)NULL);
    EXPECT_EQ(display.direction, 1);
    EXPECT_EQ(display.stepsPerTick, 1);

    printf("font metrics: fontHeight %d, cellUnit %d, fullWidthExtent %ld x %ld\n",
           display.fontHeight, display.cellUnit, display.fullWidthExtent.cx, display.fullWidthExtent.cy);
}

TEST_F(Display, ResizeSetsDotSizeAndRebuildsTheSurfacesAtTheFieldSize)
{
    UseLayoutRecorder();
    const int f = fontHeight;
    struct Case {
        int horizontal, cx, cy;
        int dotSize, surfaceHeight, columnRemainder;
    };
    const Case cases[] = {
        { 1, 640, 10 * f + 5, 10, 10 * f + 5, 0 },  // five pixels of a further row
        { 1, 1003, 10 * f, 10, 10 * f, 3 },
        { 1, 300, f - 1, 1, f, 0 },                  // lower than the font
        { 1, 301, f, 1, f, 0 },
        { 1, 302, 2 * f - 1, 1, 2 * f - 1, 0 },
        { 1, 1000, 3 * f + 2, 3, 3 * f + 2, 1 },
        { 0, 401, 10 * f + 5, 1, 10 * f + 5, 0 },    // vertical page: always dot size 1
        { 1, 77, 4 * f, 4, 4 * f, 1 },
    };
    HBITMAP previous[1] = {};
    for (size_t n = 0; n < sizeof cases / sizeof cases[0]; ++n) {
        const Case &c = cases[n];
        settings.horizontalScroll = c.horizontal;
        ticker.gapRemaining = 5;
        ticker.strip.source.width = 3;
        ticker.strip.shifted = 4;
        pageScroll.position = 4;
        const int layouts = layoutMessages;
        ResizeTo(c.cx, c.cy);

        EXPECT_EQ(display.dotSize, c.dotSize) << "case " << n;
        EXPECT_EQ(display.fieldWidth, c.cx) << "case " << n;
        EXPECT_EQ(display.columnRemainder, c.columnRemainder) << "case " << n;
        EXPECT_EQ(ticker.gapRemaining, 0) << "case " << n;
        EXPECT_EQ(ticker.strip.source.width, 0) << "case " << n;
        EXPECT_EQ(ticker.strip.shifted, 0) << "case " << n;
        EXPECT_EQ(pageScroll.position, 0) << "case " << n;
        EXPECT_EQ(layoutMessages, layouts + 1) << "case " << n;

        // One surface holds the field: the ticker's columns and the blank field are drawn into it.
        const Surface *surfaces[1] = { &display.frontSurface };
        for (int s = 0; s < 1; ++s) {
            const SIZE size = BitmapSize(*surfaces[s]);
            EXPECT_EQ(size.cx, c.cx) << "case " << n << " surface " << s;
            EXPECT_EQ(size.cy, c.surfaceHeight) << "case " << n << " surface " << s;
            EXPECT_EQ(CurrentBitmap(*surfaces[s]), surfaces[s]->bitmap) << "case " << n << " surface " << s;
            // The bitmaps of the last resize are gone.
            if (previous[s] != NULL) {
                EXPECT_EQ(GetObjectType(previous[s]), 0u) << "case " << n << " surface " << s;
            }
            previous[s] = surfaces[s]->bitmap;
        }

        // The front surface shows the blank field: unlit red dots, or black in vertical mode.
        const int d = c.dotSize;
        const COLORREF centre = GetPixel(display.frontSurface.dc, d / 2, d / 2);
        EXPECT_EQ(centre, c.horizontal ? UnlitColor(0) : BLACK) << "case " << n;
    }
}

TEST_F(Display, MinimisingOrARelayoutOnlyResizeKeepsTheSurfaces)
{
    UseLayoutRecorder();
    ResizeTo(640, 10 * fontHeight + 5);
    const HBITMAP front = display.frontSurface.bitmap;
    ticker.strip.source.width = 3;
    ticker.strip.shifted = 4;
    const int layouts = layoutMessages;

    const int minimised[][2] = { { 0, 0 }, { 0, 200 }, { 640, 0 } };
    for (size_t n = 0; n < 3; ++n) {
        ResizeDisplay(window, minimised[n][0], minimised[n][1]);
        EXPECT_EQ(display.dotSize, 10) << "case " << n;
        EXPECT_EQ(display.frontSurface.bitmap, front) << "case " << n;
        EXPECT_EQ(ticker.strip.source.width, 3) << "case " << n;
        EXPECT_EQ(layoutMessages, layouts) << "case " << n;
    }

    // A resize that keeps the field (the status-bar toggle's) only lays the bar out, whatever the
    // new size; the window's own WM_SIZE reaches the display here as the main window's does.
    fieldProcedure = reinterpret_cast<WNDPROC>(
        SetWindowLongPtrA(window, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(SizeToDisplay)));
    RECT outer;
    GetWindowRect(window, &outer);
    outer.right = outer.left + 320;
    outer.bottom = outer.top + 3 * fontHeight;
    ResizeKeepingField(window, outer);
    SetWindowLongPtrA(window, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(fieldProcedure));
    EXPECT_EQ(layoutMessages, layouts + 1);
    EXPECT_EQ(display.dotSize, 10);
    EXPECT_EQ(display.fieldWidth, 640);
    EXPECT_EQ(display.frontSurface.bitmap, front);
    EXPECT_EQ(ticker.strip.shifted, 4);

    // The next resize is a real one again.
    ResizeTo(320, 3 * fontHeight);
    EXPECT_EQ(display.dotSize, 3);
}

TEST_F(Display, AShownStatusBarIsSubtractedFromTheFieldAndFromTheTickersSurfaces)
{
    UseRealStatusBar();
    const int bar = StatusBarHeight();
    const int f = fontHeight;
    struct Case {
        int horizontal, hideBar, cy;
        int dotSize, surfaceHeight;
    };
    const Case cases[] = {
        { 1, 0, 10 * f + 5 + bar, 10, 10 * f + 5 },
        { 1, 1, 10 * f + 5 + bar, 10 + (5 + bar) / f, 10 * f + 5 + bar },
        { 1, 0, bar, 1, f },                     // exactly as high as the bar
        { 1, 0, bar + f - 1, 1, f },
        { 0, 0, 10 * f + 5 + bar, 1, 10 * f + 5 + bar },    // the page runs under the bar
    };
    for (size_t n = 0; n < sizeof cases / sizeof cases[0]; ++n) {
        const Case &c = cases[n];
        settings.horizontalScroll = c.horizontal;
        settings.hideStatusBar = c.hideBar;
        ResizeTo(500, c.cy);
        EXPECT_EQ(FieldHeight(c.cy), !c.hideBar ? c.cy - bar : c.cy) << "case " << n;
        EXPECT_EQ(display.dotSize, c.dotSize) << "case " << n;
        EXPECT_EQ(BitmapSize(display.frontSurface).cx, 500) << "case " << n;
        EXPECT_EQ(BitmapSize(display.frontSurface).cy, c.surfaceHeight) << "case " << n;
        // The bar was laid out along the new bottom edge.
        RECT barRect;
        GetWindowRect(app.statusBar, &barRect);
        MapWindowPoints(NULL, window, reinterpret_cast<POINT *>(&barRect), 2);
        EXPECT_EQ(barRect.bottom, c.cy) << "case " << n;
    }
}

TEST_F(Display, AClientShorterThanTheStatusBarIsIgnored)
{
    UseRealStatusBar();
    ResizeTo(500, 4 * fontHeight + StatusBarHeight());
    ASSERT_EQ(display.dotSize, 4);
    const HBITMAP front = display.frontSurface.bitmap;
    ticker.strip.source.width = 2;

    ResizeTo(300, StatusBarHeight() - 1);
    EXPECT_EQ(display.dotSize, 4);
    EXPECT_EQ(display.fieldWidth, 500);
    EXPECT_EQ(display.frontSurface.bitmap, front);
    EXPECT_EQ(BitmapSize(display.frontSurface).cx, 500);
    EXPECT_EQ(ticker.strip.source.width, 2);
}

// A new text can arrive before any resize was taken (the first one ignored):
// the blank field with its wipe still ends.
TEST_F(Display, BeforeTheFirstResizeTheDotSizeIsOneAndTheWipeEnds)
{
    EXPECT_EQ(display.dotSize, 1);
    PaintBlankField(window, TRUE);
    EXPECT_EQ(display.dotSize, 1);
}

TEST_F(Display, AFailedBitmapIsReportedAndTheNextResizeRecovers)
{
    ResizeTo(320, 3 * fontHeight);
    ticker.strip.source.width = 2;
    const HBITMAP old[1] = { display.frontSurface.bitmap };
    {
        ModalCapture capture;
        // Far beyond what a 32-bit process can hold, even at a byte a pixel.
        ResizeDisplay(window, 60000, 60000);
        ASSERT_EQ(capture.boxes.size(), 1u);
        EXPECT_EQ(capture.boxes[0].text, ErrorText(IDS_ERR_BITMAP, 1));    // code 1: the field's bitmap
        EXPECT_EQ(capture.boxes[0].caption, "ranvista");
        EXPECT_EQ(capture.boxes[0].icon, static_cast<UINT>(MB_ICONINFORMATION));
    }
    // The old bitmap is deleted and the context holds its original one-pixel
    // bitmap again; the view is not reset.
    const Surface *surfaces[1] = { &display.frontSurface };
    for (int s = 0; s < 1; ++s) {
        EXPECT_EQ(surfaces[s]->bitmap, (HBITMAP)NULL) << "surface " << s;
        EXPECT_EQ(GetObjectType(old[s]), 0u) << "surface " << s;
        EXPECT_EQ(BitmapSize(*surfaces[s]).cx, 1) << "surface " << s;
        EXPECT_EQ(BitmapSize(*surfaces[s]).cy, 1) << "surface " << s;
    }
    EXPECT_EQ(ticker.strip.source.width, 2);

    ResizeTo(320, 3 * fontHeight);
    EXPECT_EQ(BitmapSize(display.frontSurface).cx, 320);
    EXPECT_EQ(GetPixel(display.frontSurface.dc, 1, 1), UnlitColor(0));
}

// Both ways a strip is drawn are checked: into a surface of the screen's format (the stamps are
// copied with BitBlt), and into the field's own surface (their bytes are copied as they are). The
// background around the strip is a colour the target holds: the field's surface holds only the
// LED colours.
TEST_F(Display, DotStripsDrawEachGlyphPixelAsALitOrUnlitLed)
{
    const int n = glyphExtent.cx;
    const int f = fontHeight;
    for (size_t c = 0; c < sizeof HIGHLIGHTS / sizeof HIGHLIGHTS[0]; ++c) {
        const int d = HIGHLIGHTS[c].d;
        const RECT hl = HIGHLIGHTS[c].highlight;
        palette.paletteIndex = static_cast<int>(c % LED_SCHEMES);
        const int scheme = palette.paletteIndex;
        // Room right of and below the strip, less than a further dot size.
        const int right = 7;
        const int below = std::min(7, f - 1);
        const int w = d * n + right;
        const int h = d * f + below;
        ResizeTo(w, h);
        ASSERT_EQ(display.dotSize, d) << "case " << c;
        ASSERT_GE(BitmapSize(display.frontSurface).cx, w) << "case " << c;
        ASSERT_GE(BitmapSize(display.frontSurface).cy, h) << "case " << c;
        ScratchSurface scratch(window, w, h);

        const Picture lit = ReferenceLed(d, LitColor(scheme), hl);
        const Picture unlit = ReferenceLed(d, UnlitColor(scheme), hl);
        // What the platform's Ellipse makes of the highlight: white only inside its
        // rectangle; a rectangle with no inside (dot size 2) shows none.
        int whites = 0;
        for (int y = 0; y < d; ++y)
            for (int x = 0; x < d; ++x)
                if (lit.At(x, y) == WHITE) {
                    ++whites;
                    EXPECT_TRUE(x >= hl.left && x < hl.right && y >= hl.top && y < hl.bottom)
                        << "case " << c << " white at " << x << "," << y;
                }
        if (d == 2) {
            EXPECT_EQ(whites, 0) << "case " << c;
        }
        if (hl.right - hl.left >= 2) {
            EXPECT_GT(whites, 0) << "case " << c;
        }
        EXPECT_EQ(lit.At(d / 2, d - 1 - d / 4), LitColor(scheme)) << "case " << c;

        for (int field = 0; field < 2; ++field) {
            const HDC target = field ? display.frontSurface.dc : scratch.dc;
            const COLORREF background = field ? WHITE : MAGENTA;
            const std::string where = std::string(field ? "the field's surface" : "a screen surface")
                                      + ", case " + std::to_string(c) + " (d " + std::to_string(d) + ")";
            Fill(target, 0, 0, w, h, background);
            const std::vector<bool> ink = DrawGlyph();
            int inkCount = 0;
            for (bool b : ink)
                inkCount += b;
            ASSERT_GT(inkCount, 0) << where;
            ASSERT_LT(inkCount, static_cast<int>(ink.size())) << where;

            const HGDIOBJ pen = GetCurrentObject(target, OBJ_PEN);
            const HGDIOBJ brush = GetCurrentObject(target, OBJ_BRUSH);
            RenderDotStrip(target, d, n);
            EXPECT_EQ(GetCurrentObject(target, OBJ_PEN), pen) << where;
            EXPECT_EQ(GetCurrentObject(target, OBJ_BRUSH), brush) << where;
            const Picture strip = ReadPicture(target, w, h);

            for (int i = 0; i < f; ++i)
                for (int j = 0; j < n; ++j) {
                    std::string first;
                    const bool isLit = ink[i * n + j];
                    const int bad = CountMismatches(strip, j * d, i * d, isLit ? lit : unlit, d, d, &first);
                    ASSERT_EQ(bad, 0) << where << ": LED row " << i << " column " << j
                                      << (isLit ? " lit" : " unlit") << ": " << first;
                }
            // Nothing right of the strip or below it is touched.
            for (int y = 0; y < d * f; ++y)
                ASSERT_EQ(strip.At(d * n, y), background) << where << ", row " << y;
            for (int x = 0; x < d * n; ++x)
                ASSERT_EQ(strip.At(x, h - 1), background) << where << ", column " << x;
        }
    }
}

TEST_F(Display, WithoutTheGlyphBufferAStripIsBlack)
{
    ResizeTo(320, 2 * fontHeight);
    ScratchSurface target(window, 320, 2 * fontHeight);
    Fill(target.dc, 0, 0, 320, 2 * fontHeight, MAGENTA);
    DrawGlyph();
    BYTE *bits = display.glyphBits;
    display.glyphBits = NULL;
    RenderDotStrip(target.dc, 2, glyphExtent.cx);
    display.glyphBits = bits;
    const Picture strip = ReadPicture(target.dc, 320, 2 * fontHeight);
    for (int y = 0; y < 2 * fontHeight; ++y)
        for (int x = 0; x < 320; ++x)
            ASSERT_EQ(strip.At(x, y), x < 2 * glyphExtent.cx ? BLACK : MAGENTA) << x << "," << y;
}

TEST_F(Display, TheSchemeCyclesGreenYellowRedGreen)
{
    const int f = fontHeight;
    ResizeTo(64, f + 1);
    const int expectedIndex[] = { 1, 2, 0, 1 };
    const COLORREF expectedUnlit[] = { 0x004000, 0x004040, 0x000040, 0x004000 };
    const COLORREF expectedLit[] = { 0x00FF00, 0x00FFFF, 0x0000FF, 0x00FF00 };
    for (int n = 0; n < 4; ++n) {
        AdvancePalette();
        EXPECT_EQ(palette.paletteIndex, expectedIndex[n]) << "text " << n;
        PaintBlankField(window, FALSE);
        EXPECT_EQ(GetPixel(display.frontSurface.dc, 0, 0), expectedUnlit[n]) << "text " << n;
        // A glyph cell that is all ink comes out all lit.
        PatBlt(display.glyphCell.dc, 0, 0, 16 * display.cellUnit, f, BLACKNESS);
        RenderDotColumns(display.frontSurface.dc, 0, 1, 0, 4);
        EXPECT_EQ(GetPixel(display.frontSurface.dc, 3, f - 1), expectedLit[n]) << "text " << n;
    }
}

TEST_F(Display, TheWipeLeavesTheFrontSurfaceShowingUnlitLedsOfTheNewScheme)
{
    const int f = fontHeight;
    struct Case {
        int d, cx, cyExtra;     // field height d * f + cyExtra (the last row cut)
    };
    const Case cases[] = {
        { 10, 10 * 13 + 3, 5 },
        { 1, 50, 3 },
        { 2, 41, 1 },
        { 4, 4 * 9 + 1, 2 },
        { 7, 7 * 5 + 6, 6 },
        { 20, 20 * 3, 0 },
    };
    for (size_t n = 0; n < sizeof cases / sizeof cases[0]; ++n) {
        const Case &c = cases[n];
        const int h = c.d * f + c.cyExtra;
        ResizeTo(c.cx, h);
        ASSERT_EQ(display.dotSize, c.d) << "case " << n;
        AdvancePalette();
        const int scheme = palette.paletteIndex;
        // An old picture that the wipe must replace everywhere.
        Fill(display.frontSurface.dc, 0, 0, c.cx, h, MAGENTA);

        const HGDIOBJ pen = GetCurrentObject(display.frontSurface.dc, OBJ_PEN);
        const HGDIOBJ brush = GetCurrentObject(display.frontSurface.dc, OBJ_BRUSH);
        PaintBlankField(window, TRUE);
        EXPECT_EQ(GetCurrentObject(display.frontSurface.dc, OBJ_PEN), pen) << "case " << n;
        EXPECT_EQ(GetCurrentObject(display.frontSurface.dc, OBJ_BRUSH), brush) << "case " << n;

        ASSERT_EQ(BitmapSize(display.frontSurface).cy, h) << "case " << n;
        const Picture blank = ReadPicture(display.frontSurface.dc, c.cx, h);

        // The grid of unlit LEDs on black, cut by the right and bottom edges.
        const Picture led = ReferenceLed(c.d, UnlitColor(scheme), HighlightFor(c.d));
        for (int y = 0; y < h; y += c.d)
            for (int x = 0; x < c.cx; x += c.d) {
                std::string first;
                const int bad = CountMismatches(blank, x, y, led, std::min(c.d, c.cx - x),
                                                std::min(c.d, h - y), &first);
                ASSERT_EQ(bad, 0) << "case " << n << " LED at " << x << "," << y << ": " << first;
            }
        EXPECT_EQ(blank.At(c.d / 2, c.d / 2), UnlitColor(scheme)) << "case " << n;
        if (c.d >= 4) {
            EXPECT_EQ(blank.At(0, 0), BLACK) << "case " << n;
        }
        if (c.d == 1) {
            for (COLORREF p : blank.pixels)
                ASSERT_EQ(p, UnlitColor(scheme)) << "case " << n;
        }
    }
}

TEST_F(Display, TheWipeEndsWithTheWholeBlankFieldOnScreen)
{
    const int f = fontHeight;
    const int d = 10;
    const int cx = 200;
    const int h = d * f + 5;
    ShowWindow(window, SW_SHOWNOACTIVATE);
    ResizeTo(cx, h);
    UpdateWindow(window);
    // The old picture: every LED row in another colour of the field.
    COLORREF colors[LED_TABLE_COLORS];
    LedColorTable(colors);
    for (int row = 0; row * d < h; ++row)
        Fill(display.frontSurface.dc, 0, row * d, cx, row * d + d, colors[row % LED_TABLE_COLORS]);
    AdvancePalette();

    PaintBlankField(window, TRUE);

    // Nothing of the old picture stays on the screen, not even its last row.
    HDC dc = GetDC(window);
    const Picture screen = ReadPicture(dc, cx, h);
    ReleaseDC(window, dc);
    const Picture blank = ReadPicture(display.frontSurface.dc, cx, h);
    EXPECT_EQ(blank.At(d / 2, d / 2), UnlitColor(palette.paletteIndex));
    for (int row = 0; row < h; ++row)
        for (int x = 0; x < cx; ++x)
            ASSERT_EQ(screen.At(x, row), blank.At(x, row)) << "row " << row << " column " << x;
}

TEST_F(Display, TheWipeDrawsNothingOverTheStatusBar)
{
    UseRealStatusBar();
    const int bar = StatusBarHeight();
    const int d = 4;
    const int cx = 200;
    const int field = d * fontHeight + 1;
    ShowWindow(window, SW_SHOWNOACTIVATE);
    ResizeTo(cx, field + bar);
    ASSERT_EQ(display.dotSize, d);
    UpdateWindow(window);
    UpdateWindow(app.statusBar);
    HDC dc = GetDC(window);
    const Picture before = ReadPicture(dc, cx, field + bar);
    ReleaseDC(window, dc);

    AdvancePalette();
    PaintBlankField(window, TRUE);

    dc = GetDC(window);
    const Picture after = ReadPicture(dc, cx, field + bar);
    ReleaseDC(window, dc);
    for (int row = field; row < field + bar; ++row)
        for (int x = 0; x < cx; ++x)
            ASSERT_EQ(after.At(x, row), before.At(x, row)) << "row " << row << " column " << x;
}

TEST_F(Display, InVerticalModeTheBlankFieldIsOnlyBlackened)
{
    UseRealStatusBar();
    const int bar = StatusBarHeight();
    settings.horizontalScroll = 0;
    const int cx = 150;
    const int cy = 5 * fontHeight + bar;
    ResizeTo(cx, cy);
    ASSERT_EQ(display.dotSize, 1);
    ASSERT_EQ(BitmapSize(display.frontSurface).cy, cy);

    const bool hidden[] = { false, true };
    for (int n = 0; n < 2; ++n) {
        PlaceFieldAboveBar(hidden[n] ? 0 : bar);
        Fill(display.frontSurface.dc, 0, 0, cx, cy, WHITE);
        AdvancePalette();
        PaintBlankField(window, TRUE);
        const int field = hidden[n] ? cy : cy - bar;
        const Picture front = ReadPicture(display.frontSurface.dc, cx, cy);
        for (int y = 0; y < cy; ++y)
            for (int x = 0; x < cx; ++x)
                ASSERT_EQ(front.At(x, y), y < field ? BLACK : WHITE) << "case " << n << " at " << x << "," << y;
    }
}

TEST_F(Display, PaintCopiesTheInvalidPartOfTheFrontSurface)
{
    ShowWindow(window, SW_SHOWNOACTIVATE);
    ResizeTo(120, 3 * fontHeight);
    UpdateWindow(window);
    // A picture in which the colours of the field change from pixel to pixel.
    COLORREF colors[LED_TABLE_COLORS];
    LedColorTable(colors);
    auto colorAt = [&colors](int x, int y) { return colors[(x * 3 + y * 5) % LED_TABLE_COLORS]; };
    for (int y = 0; y < 3 * fontHeight; ++y)
        for (int x = 0; x < 120; ++x)
            SetPixel(display.frontSurface.dc, x, y, colorAt(x, y));
    HDC dc = GetDC(window);
    Fill(dc, 0, 0, 120, 3 * fontHeight, MAGENTA);
    ReleaseDC(window, dc);

    RECT invalid = { 30, 5, 70, 20 };
    InvalidateRect(window, &invalid, FALSE);
    UpdateWindow(window);

    dc = GetDC(window);
    const Picture screen = ReadPicture(dc, 120, 3 * fontHeight);
    ReleaseDC(window, dc);
    for (int y = 0; y < 3 * fontHeight; ++y)
        for (int x = 0; x < 120; ++x) {
            const bool inside = x >= 30 && x < 70 && y >= 5 && y < 20;
            ASSERT_EQ(screen.At(x, y), inside ? colorAt(x, y) : MAGENTA) << x << "," << y;
        }
}

TEST_F(Display, ReleaseDeletesEverySurface)
{
    ResizeTo(200, 2 * fontHeight);
    const HBITMAP bitmaps[] = { display.glyphCell.bitmap, display.frontSurface.bitmap };
    const HDC dcs[] = { display.glyphCell.dc, display.frontSurface.dc };
    ReleaseDisplaySurfaces();
    for (int s = 0; s < 2; ++s) {
        EXPECT_EQ(GetObjectType(bitmaps[s]), 0u) << "surface " << s;
        EXPECT_EQ(GetObjectType(dcs[s]), 0u) << "surface " << s;
    }
    EXPECT_EQ(display.glyphBits, (BYTE *)NULL);
    // A second release (a window destroyed half-built) passes over what is gone.
    ReleaseDisplaySurfaces();
}

}  // namespace
