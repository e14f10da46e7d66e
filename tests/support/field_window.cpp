// The field window of the display, ticker and page tests.
#include "support/field_window.h"

#include <string.h>

#include "core/app.h"
#include "display/display.h"
#include "display/palette.h"
#include "display/ticker.h"
#include "settings/settings.h"
#include "statusbar/statusbar.h"

// Builds the window the tests draw on and takes it down again. SetUp first writes known values
// into the shared settings and display globals, then makes the window, its surfaces and the
// palette; a test sizes the field, installs text and lets WM_PAINT draw it; TearDown undoes this
// in the same globals.
static const char FIELD_CLASS[] = "ranvista_test_field";

static LRESULT CALLBACK FieldWndProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam)
{
    if (message == WM_PAINT) {
        PaintDisplay(window);
        return 0;
    }
    return DefWindowProcA(window, message, wParam, lParam);
}

void FieldWindowTest::SetUp()
{
    settings.horizontalScroll = 1;
    // The bar's height outlives its window within one process: tests without a bar keep it
    // hidden so that nothing is subtracted from the field.
    settings.hideStatusBar = 1;
    display.direction = 1;
    EndTickerGap();
    tickerText = TickerText();
    WNDCLASSA wc = {};
    wc.lpfnWndProc = FieldWndProc;
    wc.hInstance = app.instance;
    wc.hbrBackground = static_cast<HBRUSH>(GetStockObject(BLACK_BRUSH));
    wc.lpszClassName = FIELD_CLASS;
    RegisterClassA(&wc);    // a class registered by an earlier test stays
    window = CreateWindowExA(0, FIELD_CLASS, "ranvista", WS_POPUP, 0, 0, 320, 200, NULL, NULL, app.instance, NULL);
    ASSERT_NE(window, (HWND)NULL);
    app.mainWindow = window;

    HDC dc = GetDC(window);
    TEXTMETRICA metrics = {};
    const BOOL measured = GetTextMetricsA(dc, &metrics);
    CreateDisplaySurfaces(dc);
    ReleaseDC(window, dc);
    CreateLedPalette();
    ASSERT_TRUE(measured);
    fontHeight = metrics.tmHeight;
}

void FieldWindowTest::TearDown()
{
    ReplaceTickerText(NULL, NULL, START_IN_DIRECTION);
    ReleaseDisplaySurfaces();
    DestroyLedPalette();
    if (app.statusBar != NULL)
        DestroyWindow(app.statusBar);
    app.statusBar = NULL;
    if (window != NULL)
        DestroyWindow(window);
    app.mainWindow = NULL;
    settings.horizontalScroll = 1;
}

void FieldWindowTest::ResizeToAt(const char *callerFile, int callerLine, int cx, int cy)
{
    const testing::ScopedTrace trace(callerFile, callerLine, "ResizeTo");
    SetWindowPos(window, NULL, 0, 0, cx, cy, SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
    RECT client;
    GetClientRect(window, &client);
    ASSERT_EQ(client.right, cx);
    ASSERT_EQ(client.bottom, cy);
    // The field lies above the status bar while the settings show it, as the main window places it.
    PlaceFieldAboveBar(settings.hideStatusBar == 0 ? StatusBarHeight() : 0);
    ResizeDisplay(window, cx, cy);
}

char *FieldWindowTest::Install(const std::string &text)
{
    HGLOBAL block = GlobalAlloc(GMEM_MOVEABLE | GMEM_ZEROINIT, text.size() + 1);
    char *address = static_cast<char *>(GlobalLock(block));
    memcpy(address, text.data(), text.size());
    ReplaceTickerText(block, address, START_IN_DIRECTION);
    return address;
}
