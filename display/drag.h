// Drag scrolling with the mouse and the two-line mode.
#ifndef RANVISTA_DRAG_H
#define RANVISTA_DRAG_H

#include <windows.h>

// Eight glyph cells of 16 * cellUnit pixels: the width of a two-line window's field.
enum { TWO_LINE_CELL_COLUMNS = 128 };

struct DragState {
    int dragging;           // 1 between a button press and its release while a text is loaded
    POINT dragReference;    // screen position where the display last moved, or the press
    int pauseTicks;         // ticks already waited at a pause point of two-line mode
};

extern DragState drag;

// The left button without Ctrl, at a client position in `lParam`.
void PressDragButton(HWND window, LPARAM lParam);
void ReleaseDragButton(HWND window);

// A mouse move while dragging, at a client position in `lParam`.
void DragMove(HWND window, LPARAM lParam);

// The speed a drag of `count` (pixels moved; halved in horizontal mode) gives.
int HorizontalDragSpeed(int count);
int VerticalDragSpeed(int count);

// The page position after turning the page round: `position` on a field of
// `fieldHeight` rows and a page of `pageHeight` rows. The position runs through the
// pageHeight + 1 values 0 ... pageHeight; the turned page goes on with the row
// next to the one that last left the field at the edge where it now enters.
int MirrorPagePosition(int position, int fieldHeight, int pageHeight);

// The text's direction of travel, +1 (the ticker's text left, the page up) or
// -1, turned round as a drag turns it: the ticker goes on with what is beyond
// the other edge of the field, the page with the row beyond its other edge.
void TurnTravelDirection(HWND window, int wanted);

// The pause rule of two-line mode, for a scroll tick that would run steps:
// true when the tick ends without steps.
bool HoldAtPausePoint();

// The wait at a pause point of two-line mode starts afresh.
void RestartPauseWait();

// Gives a two-line window its size, its position kept: the field of eight
// glyph cells and two text lines, `frameWidth` and `frameHeight` of frame,
// menu bar and caption around it, and the caller's bar below the field (as
// PlaceFieldAboveBar gave it); the display takes the size at once.
void SizeTwoLineWindow(HWND window, int frameWidth, int frameHeight);

// The two display-mode commands.
void ToggleScrollDirection(HWND window);
void ToggleTwoLineMode(HWND window);

#endif
