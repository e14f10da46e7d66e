// In-process timings of the LED display's drawing: one character prepared at two dot sizes, the
// band shift, the blank field with its wipe and the vertical page of a 10 KB text. Each figure is
// the median over repeats (QueryPerformanceCounter), printed with its budget and the ratio.
//   bench_display [--smoke]
#include <windows.h>

#include <algorithm>
#include <stdio.h>
#include <string.h>
#include <string>
#include <vector>

#include "core/app.h"
#include "display/display.h"
#include "display/glyphs.h"
#include "display/page.h"
#include "display/palette.h"
#include "display/ticker.h"
#include "settings/settings.h"
#include "support/modal_capture.h"
#include "support/picture.h"

namespace {

const char FIELD_CLASS[] = "ranvista_bench_field";
HWND window;
LARGE_INTEGER frequency;
bool smoke;

LRESULT CALLBACK FieldWndProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam)
{
    if (message == WM_PAINT) {
        PaintDisplay(hwnd);
        return 0;
    }
    return DefWindowProcA(hwnd, message, wParam, lParam);
}

double Now()
{
    LARGE_INTEGER t;
    QueryPerformanceCounter(&t);
    return 1000.0 * static_cast<double>(t.QuadPart) / static_cast<double>(frequency.QuadPart);
}

// Lets the window's pending paints and X requests through, outside the timed sections.
void Pump()
{
    MSG msg;
    while (PeekMessageA(&msg, NULL, 0, 0, PM_REMOVE)) {
        TranslateMessage(&msg);
        DispatchMessageA(&msg);
    }
    GdiFlush();
}

struct Figure {
    double median, low, high;
};

template <typename Setup, typename Body>
Figure Measure(int repeats, Setup setup, Body body)
{
    std::vector<double> times;
    for (int i = 0; i < repeats; ++i) {
        setup();
        const double start = Now();
        body();
        GdiFlush();
        times.push_back(Now() - start);
    }
    std::sort(times.begin(), times.end());
    Figure f = { times[times.size() / 2], times.front(), times.back() };
    return f;
}

void Report(const char *name, const Figure &f, double budget)
{
    if (budget > 0)
        printf("%-44s median %9.4f ms  (min %9.4f, max %9.4f)  budget %7.3f ms  ratio %6.3f\n",
               name, f.median, f.low, f.high, budget, f.median / budget);
    else
        printf("%-44s median %9.4f ms  (min %9.4f, max %9.4f)\n", name, f.median, f.low, f.high);
    fflush(stdout);
}

// Sizes the window to a client area of cx x cy and lets the display follow.
void SizeField(int cx, int cy)
{
    RECT r = { 0, 0, cx, cy };
    AdjustWindowRectEx(&r, GetWindowLongA(window, GWL_STYLE), FALSE, GetWindowLongA(window, GWL_EXSTYLE));
    SetWindowPos(window, NULL, 0, 0, r.right - r.left, r.bottom - r.top, SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
    RECT client;
    GetClientRect(window, &client);
    if (client.right != cx || client.bottom != cy)
        printf("note: client %ldx%ld instead of %dx%d\n", client.right, client.bottom, cx, cy);
    ResizeDisplay(window, client.right, client.bottom);
    Pump();
}

void Install(const std::string &text)
{
    HGLOBAL block = GlobalAlloc(GMEM_MOVEABLE | GMEM_ZEROINIT, text.size() + 1);
    char *address = static_cast<char *>(GlobalLock(block));
    memcpy(address, text.data(), text.size());
    ReplaceTickerText(block, address, START_IN_DIRECTION);
}

// "あ": a full-width character with ink and background in its cell.
const char GLYPH[] = "\x82\xA0";

// A Shift-JIS news text of `bytes` bytes: lines of kana, kanji and ASCII ended by CR LF.
std::string NewsText(size_t bytes)
{
    // "ニュース速報：" "東京の天気は晴れ、気温は" " 12 " "度です。"
    const std::string line = "\x83\x6A\x83\x85\x81\x5B\x83\x58\x91\xAC\x95\xF1\x81\x46"
                             "\x93\x8C\x8B\x9E\x82\xCC\x93\x56\x8B\x43\x82\xCD\x90\xB0\x82\xEA\x81\x41"
                             "\x8B\x43\x89\xB7\x82\xCD 12 \x93\x78\x82\xC5\x82\xB7\x81\x42 ranvista news\r\n";
    std::string text;
    while (text.size() + line.size() <= bytes)
        text += line;
    while (text.size() < bytes)
        text += ' ';
    return text;
}

// The strip drawn LED by LED with two ellipses each, as the dots are defined, to check the
// program's strip against.
void ReferenceDotStrip(HDC target, int d, int width)
{
    RECT strip = { 0, 0, d * width, d * display.fontHeight };
    FillRect(target, &strip, static_cast<HBRUSH>(palette.blackBrush));
    GetBitmapBits(display.glyphCell.bitmap, 2 * display.cellUnit * display.fontHeight, display.glyphBits);
    const int scheme = palette.paletteIndex;
    HGDIOBJ oldPen = SelectObject(target, palette.unlitPen[scheme]);
    HGDIOBJ oldBrush = SelectObject(target, palette.unlitBrush[scheme]);
    for (int i = 0; i < display.fontHeight; ++i) {
        const BYTE *row = display.glyphBits + i * 2 * display.cellUnit;
        for (int j = 0; j < width; ++j) {
            const bool lit = (row[j / 8] & (0x80 >> (j % 8))) == 0;
            const int x = j * d, y = i * d;
            if (d == 1) {
                RECT pixel = { x, y, x + 1, y + 1 };
                FillRect(target, &pixel, lit ? palette.litBrush[scheme] : palette.unlitBrush[scheme]);
                continue;
            }
            SelectObject(target, lit ? palette.litPen[scheme] : palette.unlitPen[scheme]);
            SelectObject(target, lit ? palette.litBrush[scheme] : palette.unlitBrush[scheme]);
            Ellipse(target, x, y, x + d, y + d);
            SelectObject(target, palette.whitePen);
            SelectObject(target, palette.whiteBrush);
            Ellipse(target, x + (2 * d) / 3, y + d / 6, x + (5 * d) / 6, y + d / 3);
        }
    }
    SelectObject(target, oldPen);
    SelectObject(target, oldBrush);
}

// Whether RenderDotStrip gives exactly the pixels of the LED-by-LED drawing, at every dot size
// from 1 to `maxDot`, for "あ" and "W", in all three schemes.
void CheckDotStrip(int maxDot)
{
    SizeField(640, 200);    // the field's surface gets the LED colour table the program draws with
    int differing = 0, cases = 0;
    const char *texts[] = { GLYPH, "W" };
    for (int scheme = 0; scheme < 3; ++scheme) {
        palette.paletteIndex = scheme;
        for (int t = 0; t < 2; ++t) {
            for (int d = 1; d <= maxDot; d += (d < 12 ? 1 : 7)) {
                const int width = t == 0 ? display.fullWidthExtent.cx : CharacterWidth(texts[t]);
                DrawIntoGlyphCell(texts[t], t == 0 ? 2 : 1);
                const int w = width * d, h = display.fontHeight * d;
                HDC dc = CreateCompatibleDC(display.frontSurface.dc);
                HBITMAP bitmap = CreateCompatibleBitmap(display.frontSurface.dc, w, h);
                HGDIOBJ old = SelectObject(dc, bitmap);
                RenderDotStrip(dc, d, width);
                const std::vector<COLORREF> program = ReadPicture(dc, w, h).pixels;
                ReferenceDotStrip(dc, d, width);
                const std::vector<COLORREF> reference = ReadPicture(dc, w, h).pixels;
                ++cases;
                if (program != reference) {
                    ++differing;
                    size_t first = 0, count = 0;
                    for (size_t k = 0; k < program.size() && k < reference.size(); ++k)
                        if (program[k] != reference[k]) {
                            if (count++ == 0)
                                first = k;
                        }
                    const COLORREF got = first < program.size() ? program[first] : 0;
                    const COLORREF want = first < reference.size() ? reference[first] : 0;
                    printf("  differs: scheme %d, %s, dot %d: %u pixels, first at %u,%u: %02x%02x%02x against %02x%02x%02x\n",
                           scheme, t == 0 ? "full-width" : "W", d, (unsigned)count, (unsigned)(first % w), (unsigned)(first / w),
                           GetRValue(got), GetGValue(got), GetBValue(got), GetRValue(want), GetGValue(want), GetBValue(want));
                }
                SelectObject(dc, old);
                DeleteObject(bitmap);
                DeleteDC(dc);
            }
        }
    }
    palette.paletteIndex = 1;
    printf("RenderDotStrip against LED-by-LED drawing: %d of %d cases differ\n", differing, cases);
}

void BenchRenderDotStrip(int dotSize, double budget)
{
    SizeField(640, display.fontHeight * dotSize);
    if (display.dotSize != dotSize)
        printf("note: dot size %d instead of %d\n", display.dotSize, dotSize);
    DrawIntoGlyphCell(GLYPH, 2);
    const int width = display.fullWidthExtent.cx;
    char name[96];
    snprintf(name, sizeof name, "RenderDotStrip dot %d (%dx%d LEDs)", dotSize, width, display.fontHeight);
    const Figure f = Measure(smoke ? 5 : 41, [] {}, [&] { RenderDotStrip(display.frontSurface.dc, display.dotSize, width); });
    Report(name, f, budget);
    printf("  LEDs %d, %.2f us each\n", width * display.fontHeight, 1000.0 * f.median / (width * display.fontHeight));
}

void BenchBandShift(int cx, int cy)
{
    SizeField(cx, cy);
    Install(NewsText(4096));
    ticker.gapRemaining = 0;
    FeedNextCharacter();
    char name[96];
    snprintf(name, sizeof name, "band shift %dx%d (dot %d)", cx, cy, display.dotSize);
    // Each step shifts two columns of the prepared strip: no new character is drawn. A step
    // paints the columns that entered itself, as the scroll timer's tick does.
    const Figure f = Measure(smoke ? 9 : 201, [] { ticker.strip.shifted = 0; }, [] { ScrollTick(window, 1); });
    Report(name, f, 0);
    Pump();
}

// Where a tick's time goes: `steps` scroll steps, each painting what entered as the scroll timer's
// tick does, repeated over `ticks` ticks of a running text; the feeding steps prepare a new character.
void ProfileTicks(int cx, int cy, int steps, int ticks)
{
    SizeField(cx, cy);
    Install(NewsText(4096));
    ticker.gapRemaining = 0;
    ResetTickerView();
    double feed = 0, shift = 0;
    int feeds = 0, shifts = 0;
    std::vector<double> perTick;
    for (int t = 0; t < ticks; ++t) {
        const double tickStart = Now();
        for (int i = 0; i < steps; ++i) {
            const bool feeding = ticker.strip.shifted >= ticker.strip.source.width;
            const double start = Now();
            ScrollTick(window, 1);
            GdiFlush();
            const double ms = Now() - start;
            if (feeding) {
                feed += ms;
                ++feeds;
            } else {
                shift += ms;
                ++shifts;
            }
        }
        perTick.push_back(Now() - tickStart);
    }
    std::sort(perTick.begin(), perTick.end());
    printf("tick profile %dx%d (dot %d), %d step(s) a tick, %d ticks: median %.3f ms a tick = %.2f%% of a core at 20 ticks/s\n",
           cx, cy, display.dotSize, steps, ticks, perTick[perTick.size() / 2], perTick[perTick.size() / 2] * 20 / 10.0);
    printf("  per tick: feeding steps %.3f ms (%d, %.3f ms each), shifting steps %.3f ms (%d)\n",
           feed / ticks, feeds, feeds ? feed / feeds : 0.0, shift / ticks, shifts);
    fflush(stdout);
}

void BenchBlankField(int cx, int cy)
{
    SizeField(cx, cy);
    char name[96];
    snprintf(name, sizeof name, "PaintBlankField %dx%d", cx, cy);
    Report(name, Measure(smoke ? 3 : 21, Pump, [] { PaintBlankField(window, FALSE); }), 0);
    snprintf(name, sizeof name, "PaintBlankField %dx%d with the wipe", cx, cy);
    Report(name, Measure(smoke ? 3 : 11, Pump, [] { PaintBlankField(window, TRUE); }), 0);
}

void BenchVerticalPage()
{
    settings.horizontalScroll = 0;
    SizeField(640, 400);
    Install(NewsText(10 * 1024));
    Report("RenderVerticalPage 10 KB, 640x400", Measure(smoke ? 3 : 11, Pump, [] { RenderVerticalPage(window); }), 0);
    settings.horizontalScroll = 1;
}

// The page of a 1 MB text. Its bitmap may be refused, and the program then says so in a box:
// the box is answered here and the figure is reported as failed, with the box's text.
void BenchVerticalPageMegabyte()
{
    settings.horizontalScroll = 0;
    SizeField(640, 400);
    Install(NewsText(1024 * 1024));
    ModalCapture capture;
    const Figure f = Measure(smoke ? 1 : 3, Pump, [] { RenderVerticalPage(window); });
    if (capture.boxes.empty()) {
        Report("RenderVerticalPage 1 MB, 640x400", f, 0);
    } else {
        std::string text = capture.boxes.front().text;
        std::replace(text.begin(), text.end(), '\r', ' ');
        std::replace(text.begin(), text.end(), '\n', ' ');
        printf("RenderVerticalPage 1 MB, 640x400 failed: %u box(es), \"%s\" after %.1f ms (median)\n",
               static_cast<unsigned>(capture.boxes.size()), text.c_str(), f.median);
        fflush(stdout);
    }
    // The page's bitmap is the largest surface of the program: let it go before anything else.
    ReleaseDisplaySurfaces();
    HDC dc = GetDC(window);
    CreateDisplaySurfaces(dc);
    ReleaseDC(window, dc);
    settings.horizontalScroll = 1;
}

}  // namespace

int main(int argc, char **argv)
{
    smoke = argc > 1 && strcmp(argv[1], "--smoke") == 0;
    app.instance = GetModuleHandleA(NULL);
    QueryPerformanceFrequency(&frequency);
    settings.horizontalScroll = 1;
    settings.hideStatusBar = 1;
    palette.paletteIndex = 1;
    display.direction = 1;

    WNDCLASSA wc = {};
    wc.lpfnWndProc = FieldWndProc;
    wc.hInstance = app.instance;
    wc.hbrBackground = static_cast<HBRUSH>(GetStockObject(BLACK_BRUSH));
    wc.lpszClassName = FIELD_CLASS;
    RegisterClassA(&wc);
    window = CreateWindowExA(0, FIELD_CLASS, "ranvista bench", WS_POPUP | WS_VISIBLE, 0, 0, 640, 200,
                             NULL, NULL, app.instance, NULL);
    if (window == NULL) {
        printf("no window\n");
        return 1;
    }
    app.mainWindow = window;
    HDC dc = GetDC(window);
    CreateDisplaySurfaces(dc);
    ReleaseDC(window, dc);
    CreateLedPalette();
    Pump();
    printf("font height %d, cell unit %d, full-width extent %ld\n",
           display.fontHeight, display.cellUnit, display.fullWidthExtent.cx);

    CheckDotStrip(smoke ? 12 : 68);
    BenchRenderDotStrip(10, 1.5);
    BenchRenderDotStrip(60, 4.0);
    BenchBandShift(640, 200);
    BenchBandShift(1920, 1080);
    ProfileTicks(640, 200, 1, smoke ? 20 : 400);
    ProfileTicks(640, 200, 8, smoke ? 20 : 400);
    ProfileTicks(1920, 1080, 1, smoke ? 20 : 400);
    ProfileTicks(1920, 1080, 8, smoke ? 20 : 400);
    BenchBlankField(640, 200);
    BenchBlankField(1920, 1080);
    BenchVerticalPage();
    BenchVerticalPageMegabyte();

    ReplaceTickerText(NULL, NULL, START_IN_DIRECTION);
    ReleaseDisplaySurfaces();
    DestroyLedPalette();
    DestroyWindow(window);
    return 0;
}
