// Drag scrolling with the mouse and the two-line mode.
#include "display/drag.h"

#include <windowsx.h>

#include "core/app.h"
#include "display/display.h"
#include "display/page.h"
#include "display/ticker.h"
#include "resource.h"
#include "settings/settings.h"

DragState drag;

enum {
    DRAG_THRESHOLD = 5,         // pixels the mouse may move before the display follows
    PAUSE_TICKS = 100           // scroll ticks of a pause in two-line mode: 5 seconds
};

static void ShowLedCursor(int id)
{
    // A cursor that cannot be loaded leaves the one shown: a null one would hide the pointer.
    HCURSOR cursor = LoadCursorA(app.instance, MAKEINTRESOURCEA(id));
    if (cursor != NULL)
        SetCursor(cursor);
}

static POINT ScreenPoint(HWND window, LPARAM lParam)
{
    // Signed: with the mouse captured the position may lie left of or above the client area.
    POINT p = { GET_X_LPARAM(lParam), GET_Y_LPARAM(lParam) };
    ClientToScreen(window, &p);
    return p;
}

// Shows the front surface at once instead of waiting for the next paint. Only
// the field is copied: the window does not clip its children, and the status
// bar would not be repainted. Without a client rectangle the steps' own moves
// of the screen's picture stand.
static void CopyFrontToWindow(HWND window, HDC dc)
{
    RECT client;
    if (!GetClientRect(window, &client))
        return;
    CopyToScreen(dc, 0, 0, client.right, FieldHeight(client.bottom), display.frontSurface.dc, 0, 0);
}

void PressDragButton(HWND window, LPARAM lParam)
{
    if (tickerText.base == NULL)
        return;
    ShowLedCursor(IDC_LED_GRAB);
    SetCapture(window);
    drag.dragging = 1;
    drag.dragReference = ScreenPoint(window, lParam);
    // The scroll timer leaves the display alone while the mouse moves it.
    display.scrollSuspended = 1;
}

void ReleaseDragButton(HWND window)
{
    if (tickerText.base == NULL)
        return;
    ReleaseCapture();
    ShowLedCursor(IDC_LED_NORMAL);
    drag.dragging = 0;
    display.scrollSuspended = 0;
}

int HorizontalDragSpeed(int count)
{
    if (count < 20)
        return 2;
    if (count < 40)
        return 4;
    if (count < 60)
        return 6;
    return 8;
}

int VerticalDragSpeed(int count)
{
    if (count < 20)
        return 2;
    if (count < 40)
        return 5;
    if (count < 60)
        return 10;
    return 20;
}

int MirrorPagePosition(int position, int fieldHeight, int pageHeight)
{
    // Going up at position q the last row to leave at the top was q - h - 1, going down the last
    // to leave at the bottom n - q + h + 1; the positions run through a cycle of n + 1, so in
    // either case the turned page goes on at h + n - q + 1 taken in that cycle.
    const int cycle = pageHeight + 1;
    if (cycle <= 0)
        return position;
    int mirrored = (fieldHeight + pageHeight - position + 1) % cycle;
    if (mirrored < 0)
        mirrored += cycle;
    return mirrored;
}

void TurnTravelDirection(HWND window, int wanted)
{
    if (display.direction == wanted)
        return;
    if (settings.horizontalScroll != 0) {
        if (display.direction == 1)
            ReverseToBackward(window);
        else
            ReverseToForward(window);
    } else {
        // A window without a client rectangle has no field to turn the page in.
        RECT client;
        if (GetClientRect(window, &client))
            SetPagePosition(MirrorPagePosition(pageScroll.position, FieldHeight(client.bottom), pageScroll.height));
    }
    display.direction = wanted;
}

// The way the mouse moved past the threshold: +1 forwards (left or up), -1
// backwards, 0 within the threshold.
static int DragDirection(int moved)
{
    if (moved > DRAG_THRESHOLD)
        return 1;
    if (moved < -DRAG_THRESHOLD)
        return -1;
    return 0;
}

static void DragHorizontally(HWND window, POINT p)
{
    const int dx = drag.dragReference.x - p.x;
    const int newDirection = DragDirection(dx);
    if (newDirection == 0) {
        // The reference stays, so small moves add up until they pass the threshold.
        display.stepsPerTick = 1;
        return;
    }
    ShowLedCursor(newDirection > 0 ? IDC_LED_FORWARD : IDC_LED_BACKWARD);
    const int count = newDirection > 0 ? dx / 2 : -(dx / 2);
    TurnTravelDirection(window, newDirection);
    display.stepsPerTick = HorizontalDragSpeed(count);

    HDC dc = GetDC(window);
    for (int i = 0; i < count; ++i) {
        ScrollStep(window);
        if (dc != NULL)
            CopyFrontToWindow(window, dc);
    }
    if (dc != NULL)
        ReleaseDC(window, dc);
    drag.dragReference = p;
}

static void DragVertically(HWND window, POINT p)
{
    const int dy = drag.dragReference.y - p.y;
    const int newDirection = DragDirection(dy);
    if (newDirection == 0) {
        display.stepsPerTick = 2;
        return;
    }
    ShowLedCursor(newDirection > 0 ? IDC_LED_FORWARD : IDC_LED_BACKWARD);
    const int count = newDirection > 0 ? dy : -dy;

    TurnTravelDirection(window, newDirection);
    display.stepsPerTick = settings.mierajiMode == 1 ? 1 : VerticalDragSpeed(count);

    for (int i = 0; i < count; ++i)
        ScrollStep(window);
    if (settings.mierajiMode == 1) {
        // A pause point is an even position: the drag ends on one.
        drag.pauseTicks = 0;
        if (pageScroll.position % 2 != 0)
            ScrollStep(window);
    }

    HDC dc = GetDC(window);
    if (dc != NULL) {
        CopyFrontToWindow(window, dc);
        ReleaseDC(window, dc);
    }
    drag.dragReference = p;
}

void DragMove(HWND window, LPARAM lParam)
{
    const POINT p = ScreenPoint(window, lParam);
    if (settings.horizontalScroll != 0)
        DragHorizontally(window, p);
    else
        DragVertically(window, p);
}

// v rounded toward zero to an even number.
static int EvenTowardZero(int v)
{
    return (v / 2) * 2;
}

bool HoldAtPausePoint()
{
    const int twoLines = 2 * display.fontHeight;
    if (twoLines <= 0)
        return false;
    const int position = display.direction == 1
        ? EvenTowardZero(pageScroll.position)
        : EvenTowardZero(pageScroll.height - pageScroll.position + 2);
    if (position % twoLines != 0)
        return false;
    if (drag.pauseTicks < PAUSE_TICKS) {
        ++drag.pauseTicks;
        return true;
    }
    drag.pauseTicks = 0;
    return false;
}

void RestartPauseWait()
{
    drag.pauseTicks = 0;
}

void SizeTwoLineWindow(HWND window, int frameWidth, int frameHeight)
{
    const int width = TWO_LINE_CELL_COLUMNS * display.cellUnit + frameWidth;
    const int height = 2 * display.fontHeight + frameHeight + display.barHeight;
    // The display follows at once with the outer size (the surfaces come out a little larger
    // than the client area, which does no harm).
    SetWindowPos(window, NULL, 0, 0, width, height, SWP_NOMOVE);
    SendMessageA(window, WM_SIZE, SIZE_RESTORED, MAKELPARAM(width, height));
}

void ToggleTwoLineMode(HWND window)
{
    // Two-line mode always shows the page; switching it off leaves the page vertical.
    settings.horizontalScroll = 0;
    LONG style = GetWindowLongA(window, GWL_STYLE);
    int frameWidth, frameHeight = GetSystemMetrics(SM_CYMENU) + GetSystemMetrics(SM_CYCAPTION);
    if (settings.mierajiMode == 1) {
        settings.mierajiMode = 0;
        frameWidth = 2 * GetSystemMetrics(SM_CXFRAME);
        frameHeight += 2 * GetSystemMetrics(SM_CYFRAME);
        style |= WS_THICKFRAME;
    } else {
        settings.mierajiMode = 1;
        drag.pauseTicks = 0;
        frameWidth = 2 * GetSystemMetrics(SM_CXDLGFRAME);
        frameHeight += 2 * GetSystemMetrics(SM_CYDLGFRAME);
        style &= ~WS_THICKFRAME;
    }
    SizeTwoLineWindow(window, frameWidth, frameHeight);
    SetWindowLongA(window, GWL_STYLE, style);
    SetWindowPos(window, NULL, 0, 0, 0, 0, SWP_NOSIZE | SWP_NOMOVE | SWP_FRAMECHANGED);
    InvalidateRect(window, NULL, TRUE);
}

void ToggleScrollDirection(HWND window)
{
    settings.horizontalScroll = settings.horizontalScroll != 1 ? 1 : 0;
    // The window keeps its frame and size: a two-line window stays without sizing frame.
    settings.mierajiMode = 0;
    RECT client;
    if (GetClientRect(window, &client))
        SendMessageA(window, WM_SIZE, SIZE_RESTORED, MAKELPARAM(client.right, client.bottom));
    InvalidateRect(window, NULL, TRUE);
}
