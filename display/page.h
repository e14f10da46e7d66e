// Vertical page: the whole text laid out once as a tall picture that scrolls row by row.
#ifndef RANVISTA_PAGE_H
#define RANVISTA_PAGE_H

#include <windows.h>

// Lays the displayed text out into a new page (the strip surface) and gives
// the front surface the field's size; sets `pageHeight` and `scrollPos`.
// Does not invalidate the window. Does nothing while there is no text.
void RenderVerticalPage(HWND window);

// Copies the inked pixels of the glyph cell's first `width` columns into
// `target` at (x, y), in the current scheme's lit colour on black.
void DrawGlyphPixels(HDC target, int width, int x, int y);

// The vertical branch of ScrollStep: the page moves one row.
void ScrollPageStep(HWND window);

#endif
