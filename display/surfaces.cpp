// Off-screen surfaces of the LED display: font metrics, glyph cell, sizing, the scroll step and painting.
#include "display/display.h"

#include "core/app.h"
#include "core/messages.h"
#include "display/page.h"
#include "display/palette.h"
#include "display/ticker.h"
#include "resource.h"
#include "settings/settings.h"

// The detail number of the box when the field's bitmap cannot be had.
enum { FRONT_BITMAP_ERROR_CODE = 1 };

void CreateDisplaySurfaces(HDC windowDc)
{
    // Failures here are not reported: without a glyph cell or bit buffer the
    // strips come out black and the program goes on running.
    TEXTMETRICA metrics = {};
    GetTextMetricsA(windowDc, &metrics);
    display.fontHeight = metrics.tmHeight;
    display.cellUnit = ((metrics.tmMaxCharWidth + 15) / 16) * 2;

    // A fresh memory context holds a one-bit bitmap, so the glyph bitmap is monochrome.
    display.glyphCell.dc = CreateCompatibleDC(windowDc);
    display.glyphCell.bitmap = CreateCompatibleBitmap(display.glyphCell.dc,
                                                      16 * display.cellUnit, display.fontHeight);
    if (display.glyphCell.bitmap != NULL)
        display.glyphCell.previous = SelectObject(display.glyphCell.dc, display.glyphCell.bitmap);
    display.glyphCellLength = -1;

    static const char fullWidthSpace[] = "\x81\x40";
    GetTextExtentPointA(display.glyphCell.dc, fullWidthSpace, 2, &display.fullWidthExtent);

    display.frontSurface.dc = CreateCompatibleDC(windowDc);

    display.glyphBitsBlock = GlobalAlloc(GMEM_MOVEABLE | GMEM_ZEROINIT,
                                         2 * display.cellUnit * display.fontHeight);
    display.glyphBits = display.glyphBitsBlock != NULL
        ? static_cast<BYTE *>(GlobalLock(display.glyphBitsBlock)) : NULL;
}

// While ResizeKeepingField resizes the window: its WM_SIZE only lays the status bar out.
static bool keepingField;

void ResizeKeepingField(HWND window, const RECT &outer)
{
    keepingField = true;
    SetWindowPos(window, NULL, outer.left, outer.top, outer.right - outer.left, outer.bottom - outer.top,
                 SWP_NOMOVE);
    keepingField = false;
}

void ResizeDisplay(HWND window, int cx, int cy)
{
    if (keepingField) {
        SendMessageA(app.statusBar, SBM_LAYOUT, 0, 0);
        return;
    }
    if (cx == 0 || cy == 0)
        return;     // minimised

    if (settings.horizontalScroll == 1) {
        // The vertical page's surfaces are as high as the client area; the ticker's stop at the field.
        cy = FieldHeight(cy);
        if (cy < 0)
            return;
        display.dotSize = display.fontHeight > 0 ? cy / display.fontHeight : 0;
        if (display.dotSize == 0) {
            display.dotSize = 1;
            cy = display.fontHeight;
        }
    } else {
        display.dotSize = 1;
    }

    display.fieldWidth = cx;
    EndTickerGap();
    display.columnRemainder = cx % display.dotSize;

    // One surface as large as the field holds the picture; the page's rows and the
    // ticker's entering columns are drawn straight into it.
    ReleaseSurfaceBitmap(display.frontSurface);
    HDC windowDc = GetDC(window);
    HBITMAP front = windowDc != NULL ? CreateLedBitmap(windowDc, cx, cy) : NULL;
    if (windowDc != NULL)
        ReleaseDC(window, windowDc);
    if (front == NULL) {
        ShowErrorBox(window, IDS_ERR_BITMAP, FRONT_BITMAP_ERROR_CODE);
        return;
    }
    SelectSurfaceBitmap(display.frontSurface, front);

    ResetScrollView();
    PaintBlankField(window, FALSE);
    SendMessageA(app.statusBar, SBM_LAYOUT, 0, 0);
    if (settings.horizontalScroll == 0 && tickerText.base != NULL)
        RenderVerticalPage(window);
    else if (settings.horizontalScroll != 0)
        ReleaseVerticalPage();      // the ticker needs no page rows
}

void PaintDisplay(HWND window)
{
    PAINTSTRUCT paint;
    HDC dc = BeginPaint(window, &paint);
    if (dc == NULL)
        return;
    const RECT &r = paint.rcPaint;
    CopyToScreen(dc, r.left, r.top, r.right - r.left, r.bottom - r.top, display.frontSurface.dc, r.left, r.top);
    EndPaint(window, &paint);
}

void ReleaseDisplaySurfaces()
{
    // Each step passes over what was never created: a failed start-up ends here too.
    if (display.glyphBitsBlock != NULL) {
        if (display.glyphBits != NULL)
            GlobalUnlock(display.glyphBitsBlock);
        GlobalFree(display.glyphBitsBlock);
    }
    display.glyphBitsBlock = NULL;
    display.glyphBits = NULL;

    ReleaseSurface(display.glyphCell);
    display.glyphCellLength = -1;
    ReleaseSurface(display.frontSurface);
    ReleaseVerticalPage();
    ReleaseTickerLayout();
}

void ScrollStep(HWND window)
{
    ScrollSteps(window, 1);
}

void ScrollSteps(HWND window, int steps)
{
    UpdateWindow(window);
    ScrollTick(window, steps);
}

void ScrollTick(HWND window, int steps)
{
    if (tickerText.block == NULL || tickerText.base == NULL)
        return;
    if (settings.horizontalScroll != 0) {
        TickerTick(window, steps);
        return;
    }
    for (int i = 0; i < steps; ++i)
        ScrollPageStep(window);
}

void ResetScrollView()
{
    ResetTickerView();
    ResetPagePosition();
}

void WipeInNewText(HWND window)
{
    ResetScrollView();
    AdvancePalette();
    PaintBlankField(window, TRUE);
}

void ShowNewText(HWND window)
{
    WipeInNewText(window);
    if (settings.horizontalScroll == 0)
        RenderVerticalPage(window);
    InvalidateRect(window, NULL, TRUE);
}
