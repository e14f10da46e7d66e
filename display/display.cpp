// The LED display's shared state, the field's height, and the handling of a surface's bitmap.
#include "display/display.h"

static DisplayState InitialDisplayState()
{
    DisplayState state = {};
    state.direction = 1;
    state.stepsPerTick = 1;
    // An LED is never smaller than one pixel, also before the first resize
    // (one that is ignored leaves it here, and the blank field steps by it).
    state.dotSize = 1;
    state.glyphCellLength = -1;
    return state;
}

DisplayState display = InitialDisplayState();

void ReleaseSurfaceBitmap(Surface &surface)
{
    if (surface.bitmap == NULL)
        return;
    SelectObject(surface.dc, surface.previous);
    DeleteObject(surface.bitmap);
    surface.bitmap = NULL;
    surface.previous = NULL;
}

void SelectSurfaceBitmap(Surface &surface, HBITMAP bitmap)
{
    surface.bitmap = bitmap;
    surface.previous = SelectObject(surface.dc, bitmap);
}

void ReleaseSurface(Surface &surface)
{
    ReleaseSurfaceBitmap(surface);
    if (surface.dc != NULL)
        DeleteDC(surface.dc);
    surface.dc = NULL;
}

void SetStepsPerTick(int steps)
{
    display.stepsPerTick = steps > 0 ? steps : 1;
}

void SetScrollPaused(bool paused)
{
    display.paused = paused ? 1 : 0;
}

int SuspendScroll()
{
    const int previous = display.scrollSuspended;
    display.scrollSuspended = 1;
    return previous;
}

void EndScrollSuspension(int previous)
{
    display.scrollSuspended = previous;
}

void PlaceFieldAboveBar(int barHeight)
{
    display.barHeight = barHeight > 0 ? barHeight : 0;
}

int FieldHeight(int clientHeight)
{
    // The field lies above the caller's bar in either mode.
    return clientHeight - display.barHeight;
}

void CopyToScreen(HDC target, int x, int y, int width, int height, HDC source, int sourceX, int sourceY)
{
    for (int done = 0; done < height; done += SCREEN_COPY_ROWS) {
        const int rows = height - done < SCREEN_COPY_ROWS ? height - done : SCREEN_COPY_ROWS;
        BitBlt(target, x, y + done, width, rows, source, sourceX, sourceY + done, SRCCOPY);
    }
}

void MoveScreenPicture(HWND window, const RECT &area, int dx, int dy)
{
    HDC dc = GetDC(window);
    HRGN uncovered = dc != NULL ? CreateRectRgn(0, 0, 0, 0) : NULL;
    if (uncovered == NULL || !ScrollDC(dc, dx, dy, &area, &area, uncovered, NULL)) {
        // Without the move the system's scroll does it, and the paint that follows.
        ScrollWindowEx(window, dx, dy, &area, &area, NULL, NULL, SW_INVALIDATE);
    } else {
        RECT box;
        // ERROR (0) and NULLREGION leave nothing to paint.
        if (GetRgnBox(uncovered, &box) > NULLREGION) {
            SelectClipRgn(dc, uncovered);
            CopyToScreen(dc, box.left, box.top, box.right - box.left, box.bottom - box.top,
                         display.frontSurface.dc, box.left, box.top);
            SelectClipRgn(dc, NULL);
        }
    }
    if (uncovered != NULL)
        DeleteObject(uncovered);
    if (dc != NULL)
        ReleaseDC(window, dc);
}
