// Vertical page: the text laid out once as lines, scrolling row by row through a band of the rows about to show.
#ifndef RANVISTA_PAGE_H
#define RANVISTA_PAGE_H

#include <windows.h>

// Where the page stands.
struct PageScroll {
    int height;     // field height + line ends x fontHeight
    // 0 to `height`: forwards page row `position` enters at the bottom next, backwards page row
    // `height - position` at the top
    int position;
};

extern PageScroll pageScroll;

// Lays the displayed text out into a new page for the client's width, blackens
// the front surface's field and draws the first rows to enter; sets the page's
// height and position. Does not invalidate the window. Does nothing while
// there is no text.
void RenderVerticalPage(HWND window);

// The page's position returns to 0.
void ResetPagePosition();

// The page's position becomes `position` (a turn of the page or a drag's move onto a pause point).
void SetPagePosition(int position);

// Draws page rows [firstRow, firstRow + rowCount) of the last layout into the
// top rows of `target`, as wide as the client was then: the text's inked
// pixels in the lit colour it was laid out in, everything else black.
void DrawPageRows(HDC target, int firstRow, int rowCount);

// The vertical branch of ScrollStep: the page moves one row.
void ScrollPageStep(HWND window);

// Releases the page's band and its table of lines.
void ReleaseVerticalPage();

#endif
