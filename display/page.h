// Vertical page: the text laid out once as lines, scrolling row by row through a band of the rows about to show.
#ifndef RANVISTA_PAGE_H
#define RANVISTA_PAGE_H

#include <windows.h>

// Lays the displayed text out into a new page for the client's width, blackens
// the front surface's field and draws the first rows to enter; sets
// `pageHeight` and `scrollPos`. Does not invalidate the window. Does nothing
// while there is no text.
void RenderVerticalPage(HWND window);

// Draws page rows [firstRow, firstRow + rowCount) of the last layout into the
// top rows of `target`, as wide as the client was then: the text's inked
// pixels in the lit colour it was laid out in, everything else black.
void DrawPageRows(HDC target, int firstRow, int rowCount);

// The vertical branch of ScrollStep: the page moves one row.
void ScrollPageStep(HWND window);

// Releases the page's band and its table of lines.
void ReleaseVerticalPage();

#endif
