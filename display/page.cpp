// Vertical page: lays the text out as one tall picture and scrolls it row by row.
#include "display/page.h"

#include "core/app.h"
#include "core/messages.h"
#include "display/display.h"
#include "display/glyphs.h"
#include "display/palette.h"
#include "display/ticker.h"
#include "resource.h"
#include "settings/settings.h"

// Code of the bitmap message for either of the page's bitmaps.
enum { PAGE_BITMAP_ERROR_CODE = 1 };

static bool IsLineBreak(char c)
{
    return c == '\r' || c == '\n';
}

// Passes a run of non-printable bytes; the terminating 0 byte ends it.
static char *SkipNonPrintable(char *p)
{
    while (*p != 0 && !IsPrintableCharacter(p))
        p = NextCharacter(p);
    return p;
}

// Lays the text out line by line into `page` (when not null) for a client
// `clientWidth` wide and returns the number of line ends. Counting and drawing
// share this one pass, so the page is as high as the lines drawn into it.
// A character fits when it ends at or before the client width; one that is
// wider than a whole line gets a line of its own and is cut at the edge.
static int LayOutPage(char *text, int clientWidth, HDC page)
{
    int lineEnds = 0;
    int lineStart = 1;      // the first line starts one pixel in
    int x = lineStart;
    int y = 1;
    char *p = text;
    while (*p != 0) {
        if (!IsPrintableCharacter(p)) {
            const bool lineBreak = IsLineBreak(*p);
            p = SkipNonPrintable(p);
            if (lineBreak) {
                // A whole run of breaks is one line end: the page has no empty lines.
                ++lineEnds;
                y += display.fontHeight;
                x = lineStart = 0;
            }
            continue;
        }
        const int width = CharacterWidth(p);
        if (x + width > clientWidth && x > lineStart) {
            ++lineEnds;
            y += display.fontHeight;
            x = lineStart = 0;
            continue;   // the same character starts the next line
        }
        if (page != NULL) {
            DrawIntoGlyphCell(p, ClassifyCharacter(static_cast<unsigned char>(*p)) == CHAR_DOUBLE_BYTE ? 2 : 1);
            DrawGlyphPixels(page, width, x, y);
        }
        x += width;
        p = NextCharacter(p);
    }
    return lineEnds;
}

// The client width and the field height.
static bool TakeFieldSize(HWND window, int &width, int &height)
{
    RECT client;
    if (!GetClientRect(window, &client))
        return false;
    width = client.right;
    height = FieldHeight(client.bottom);
    if (height < 0)
        height = 0;
    return true;
}

// A new bitmap of the window's kind, filled black and selected into `surface`.
static bool CreateBlackBitmap(HDC windowDc, Surface &surface, int width, int height)
{
    HBITMAP bitmap = CreateCompatibleBitmap(windowDc, width, height);
    if (bitmap == NULL)
        return false;
    SelectSurfaceBitmap(surface, bitmap);
    RECT all = { 0, 0, width, height };
    FillRect(surface.dc, &all, static_cast<HBRUSH>(palette.blackBrush));
    return true;
}

void RenderVerticalPage(HWND window)
{
    if (tickerText.base == NULL)
        return;
    int cw = 0;
    int fieldHeight = 0;
    if (!TakeFieldSize(window, cw, fieldHeight))
        return;
    const int lineEnds = LayOutPage(tickerText.base, cw, NULL);

    ReleaseSurfaceBitmap(display.stripSurface);
    ReleaseSurfaceBitmap(display.frontSurface);

    HDC windowDc = GetDC(window);
    if (windowDc == NULL)
        return;
    if (!CreateBlackBitmap(windowDc, display.frontSurface, cw, fieldHeight)) {
        ReleaseDC(window, windowDc);
        ShowErrorBox(window, IDS_ERR_BITMAP, PAGE_BITMAP_ERROR_CODE);
        return;
    }
    // The last line must lie wholly in the page even in a field lower than a line.
    int pageHeight = fieldHeight + lineEnds * display.fontHeight;
    const int textBottom = 1 + (lineEnds + 1) * display.fontHeight;
    if (pageHeight < textBottom)
        pageHeight = textBottom;
    display.pageHeight = pageHeight;
    if (!CreateBlackBitmap(windowDc, display.stripSurface, cw, pageHeight)) {
        ReleaseDC(window, windowDc);
        ShowErrorBox(window, IDS_ERR_BITMAP, PAGE_BITMAP_ERROR_CODE);
        return;
    }
    ReleaseDC(window, windowDc);

    LayOutPage(tickerText.base, cw, display.stripSurface.dc);

    // Backwards the blank rows below the text are already passed: its last rows come in first.
    display.scrollPos = display.direction >= 0 ? 0 : (fieldHeight / 2) * 2;
}

void DrawGlyphPixels(HDC target, int width, int x, int y)
{
    RECT cell = { x, y, x + width, y + display.fontHeight };
    FillRect(target, &cell, static_cast<HBRUSH>(palette.blackBrush));
    const LONG bytes = 2 * display.cellUnit * display.fontHeight;
    if (display.glyphBits == NULL
        || GetBitmapBits(display.glyphCell.bitmap, bytes, display.glyphBits) == 0)
        return;
    const COLORREF lit = LitColor(palette.paletteIndex);
    const int rowBytes = 2 * display.cellUnit;
    if (width > 8 * rowBytes)
        width = 8 * rowBytes;   // no column beyond the glyph cell
    for (int i = 0; i < display.fontHeight; ++i) {
        const BYTE *row = display.glyphBits + i * rowBytes;
        for (int j = 0; j < width; ++j) {
            // A 0 bit is ink: the glyph is black text on a white background.
            if ((row[j / 8] & (0x80 >> (j % 8))) == 0)
                SetPixel(target, x + j, y + i, lit);
        }
    }
}

void ScrollPageStep(HWND window)
{
    int cw = 0;
    int fieldHeight = 0;
    if (!TakeFieldSize(window, cw, fieldHeight))
        return;
    HDC front = display.frontSurface.dc;
    HDC page = display.stripSurface.dc;
    if (display.direction >= 0) {
        BitBlt(front, 0, 0, cw, fieldHeight - 1, front, 0, 1, SRCCOPY);
        // Row `scrollPos` of the page becomes the field's last row; row
        // `pageHeight` lies outside the page and leaves the row as it was.
        if (display.scrollPos < display.pageHeight)
            BitBlt(front, 0, fieldHeight - 1, cw, 1, page, 0, display.scrollPos, SRCCOPY);
    } else {
        BitBlt(front, 0, 1, cw, fieldHeight - 1, front, 0, 0, SRCCOPY);
        const int row = display.pageHeight - display.scrollPos;
        if (row >= 0 && row < display.pageHeight)
            BitBlt(front, 0, 0, cw, 1, page, 0, row, SRCCOPY);
    }
    if (++display.scrollPos > display.pageHeight)
        display.scrollPos = 0;
    RECT field = { 0, 0, cw, fieldHeight };
    InvalidateRect(window, &field, FALSE);
}
