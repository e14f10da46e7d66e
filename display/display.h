// The LED display's shared state and its surfaces: sizes, glyph cell, paint.
#ifndef RANVISTA_DISPLAY_H
#define RANVISTA_DISPLAY_H

#include <windows.h>

// A memory drawing context with the bitmap it holds and the one it held before.
struct Surface {
    HDC dc;
    HBITMAP bitmap;     // null until a bitmap is selected
    HGDIOBJ previous;   // what the context held before `bitmap`
};

struct DisplayState {
    // Font metrics and the glyph cell
    int fontHeight;         // LED rows
    int cellUnit;           // even; the glyph cell is 16 * cellUnit pixels wide
    SIZE fullWidthExtent;   // of the full-width space: the width of double-byte characters and blanks
    Surface glyphCell;      // monochrome 16 * cellUnit x fontHeight
    char glyphCellText[2];  // the bytes DrawIntoGlyphCell last drew into the cell,
    int glyphCellLength;    // and how many: -1 while the cell holds nothing known
    HGLOBAL glyphBitsBlock;
    BYTE *glyphBits;        // 2 * cellUnit * fontHeight bytes, locked for the window's life

    // The field
    Surface frontSurface;   // the field's picture, which the screen is painted from; as large as the field

    int barHeight;          // rows below the field, the caller's (its status bar while shown)
    int dotSize;            // edge of one LED, at least 1
    int fieldWidth;         // client width at the last resize
    int columnRemainder;    // fieldWidth % dotSize

    // Scrolling (the ticker's band and the page's position are their own records)
    int direction;          // +1 or -1
    int stepsPerTick;
    int scrollSuspended;    // 1 while a press holds the text or a text request runs
    int paused;             // 1 while the user has paused the scroll from the keyboard or by hovering
};

extern DisplayState display;

// Sets up metrics, glyph cell, the field's contexts and the glyph bits,
// from the main window's device context. Results are not tested.
void CreateDisplaySurfaces(HDC windowDc);

// WM_SIZE of the main window (client width and height); the field lies above the bar that
// PlaceFieldAboveBar last gave.
void ResizeDisplay(HWND window, int cx, int cy);

// Gives the window the outer rectangle `outer` (its position kept) when the
// client area changes by the status bar's height only: the field keeps its
// surfaces and picture, and only the bar is laid out anew.
void ResizeKeepingField(HWND window, const RECT &outer);

// WM_PAINT of the main window: copies the invalid part of the front surface.
void PaintDisplay(HWND window);

// Releases the glyph bits, the glyph cell and the field's surfaces.
void ReleaseDisplaySurfaces();

// The field ends `barHeight` rows above the bottom of the client area, where the caller keeps its
// bar (0: the field reaches the bottom). Changes nothing drawn: a caller whose change moves the
// field's bottom edge resizes the display.
void PlaceFieldAboveBar(int barHeight);

// Height of the LED field for a client height: less the caller's bar.
int FieldHeight(int clientHeight);

// One step of the scroller, horizontal or vertical by the current mode:
// shifts in up to two LED columns, or one page row.
void ScrollStep(HWND window);
// A tick of `steps` steps; the ticker moves its band once for all of them. A step moves the
// screen's picture itself, so a part of the window still waiting for its paint is painted first.
void ScrollSteps(HWND window, int steps);
// The scroll timer's tick: as ScrollSteps, for a WM_TIMER, which the system hands out only
// when no part of the thread's windows waits for its paint.
void ScrollTick(HWND window, int steps);

// The view starts afresh: the ticker at the resume point with no strip shifting in, the page at
// its start. Nothing is drawn.
void ResetScrollView();

// The scroll timer's steps: how many a tick runs (at least 1).
void SetStepsPerTick(int steps);

// The user's pause of the scroll (the keyboard's or the hovering pointer's): while it holds, the
// scroll timer leaves the display alone.
void SetScrollPaused(bool paused);

// The display keeps still while the caller works (a text request): the scroll timer leaves it
// alone until EndScrollSuspension is given what SuspendScroll returned, so that a hold of the
// mouse's that began before stays until its release.
int SuspendScroll();
void EndScrollSuspension(int previous);

// The start of a new text: the view returns to the resume point and the field
// is wiped blank in the next colour.
void WipeInNewText(HWND window);
// The same for a text already in place, then its vertical page laid out when
// the page is shown, and the window repainted.
void ShowNewText(HWND window);

enum { SCREEN_COPY_ROWS = 64 };    // rows CopyToScreen copies at a time

// Copies a rectangle of a field surface to the screen's `target` in bands of
// rows: the copy turns the field's colour indexes into the screen's format,
// and a band at a time keeps what that conversion holds at once small.
void CopyToScreen(HDC target, int x, int y, int width, int height, HDC source, int sourceX, int sourceY);

// Moves the window's picture of `area` by (dx, dy), as the front surface moved, and at once
// paints from the front surface what the move uncovered or could not bring from a hidden part.
// No part of `area` may be waiting for its paint: the move would carry it along unpainted.
void MoveScreenPicture(HWND window, const RECT &area, int dx, int dy);

// A surface's own bitmap: selected (remembering what the context held), or put
// back and deleted (a surface without a bitmap is left as it is); the whole
// surface released, its context too.
void SelectSurfaceBitmap(Surface &surface, HBITMAP bitmap);
void ReleaseSurfaceBitmap(Surface &surface);
void ReleaseSurface(Surface &surface);

#endif
