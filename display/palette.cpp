// LED colour schemes, the drawing of LED dots, and the blank field with its wipe.
#include "display/palette.h"

#include <string.h>

#include "display/display.h"
#include "settings/settings.h"

LedPalette palette;

static const COLORREF litColors[LED_SCHEMES] = { 0x0000FF, 0x00FF00, 0x00FFFF };
static const COLORREF unlitColors[LED_SCHEMES] = { 0x000040, 0x004000, 0x004040 };

COLORREF LitColor(int index)
{
    return litColors[index];
}

COLORREF UnlitColor(int index)
{
    return unlitColors[index];
}

void LedColorTable(COLORREF colors[LED_TABLE_COLORS])
{
    colors[0] = 0x000000;
    colors[1] = 0xFFFFFF;
    for (int i = 0; i < LED_SCHEMES; ++i) {
        colors[2 + i] = litColors[i];
        colors[2 + LED_SCHEMES + i] = unlitColors[i];
    }
}

// The field's bitmap: one byte a pixel, indexing the LED colours. Every picture the display
// draws holds only those colours, so it shows exactly as in a bitmap of the screen's own
// format, at a quarter of the memory.
HBITMAP CreateLedBitmap(HDC windowDc, int width, int height)
{
    struct {
        BITMAPINFOHEADER header;
        RGBQUAD colors[LED_TABLE_COLORS];
    } info = {};
    info.header.biSize = sizeof info.header;
    info.header.biWidth = width;
    info.header.biHeight = -height;     // top-down
    info.header.biPlanes = 1;
    info.header.biBitCount = 8;
    info.header.biCompression = BI_RGB;
    info.header.biClrUsed = LED_TABLE_COLORS;
    COLORREF colors[LED_TABLE_COLORS];
    LedColorTable(colors);
    for (int i = 0; i < LED_TABLE_COLORS; ++i) {
        info.colors[i].rgbRed = GetRValue(colors[i]);
        info.colors[i].rgbGreen = GetGValue(colors[i]);
        info.colors[i].rgbBlue = GetBValue(colors[i]);
    }
    void *bits = NULL;
    return CreateDIBSection(windowDc, reinterpret_cast<BITMAPINFO *>(&info), DIB_RGB_COLORS, &bits, NULL, 0);
}

void CreateLedPalette()
{
    // Results are not tested: a missing pen or brush only draws in the context's default.
    palette.whitePen = GetStockObject(WHITE_PEN);
    palette.whiteBrush = GetStockObject(WHITE_BRUSH);
    palette.blackPen = GetStockObject(BLACK_PEN);
    palette.blackBrush = GetStockObject(BLACK_BRUSH);
    for (int i = 0; i < LED_SCHEMES; ++i) {
        palette.litPen[i] = CreatePen(PS_SOLID, 1, litColors[i]);
        palette.litBrush[i] = CreateSolidBrush(litColors[i]);
        palette.unlitPen[i] = CreatePen(PS_SOLID, 1, unlitColors[i]);
        palette.unlitBrush[i] = CreateSolidBrush(unlitColors[i]);
    }
}

static void ReleaseLedStamps();

void DestroyLedPalette()
{
    ReleaseLedStamps();
    for (int i = 0; i < LED_SCHEMES; ++i) {
        DeleteObject(palette.litPen[i]);
        DeleteObject(palette.litBrush[i]);
        DeleteObject(palette.unlitPen[i]);
        DeleteObject(palette.unlitBrush[i]);
        palette.litPen[i] = NULL;
        palette.litBrush[i] = NULL;
        palette.unlitPen[i] = NULL;
        palette.unlitBrush[i] = NULL;
    }
    // Stock objects: the platform ignores their deletion.
    DeleteObject(palette.whitePen);
    DeleteObject(palette.whiteBrush);
    DeleteObject(palette.blackPen);
    DeleteObject(palette.blackBrush);
}

void AdvancePalette()
{
    palette.paletteIndex = palette.paletteIndex >= 2 ? 0 : palette.paletteIndex + 1;
}

// Draws one LED of edge d with its top left corner at (x, y): at d = 1 a single
// pixel of the brush, otherwise the body disc and its white highlight. The
// context's pen and brush are left as the caller's to restore.
static void DrawLed(HDC dc, int x, int y, int d, HPEN pen, HBRUSH brush)
{
    if (d == 1) {
        RECT pixel = { x, y, x + 1, y + 1 };
        FillRect(dc, &pixel, brush);
        return;
    }
    SelectObject(dc, pen);
    SelectObject(dc, brush);
    Ellipse(dc, x, y, x + d, y + d);
    SelectObject(dc, palette.whitePen);
    SelectObject(dc, palette.whiteBrush);
    Ellipse(dc, x + (2 * d) / 3, y + d / 6, x + (5 * d) / 6, y + d / 3);
}

// The bytes of a bitmap that CreateLedBitmap made: its top row, the bytes from a row to the
// one below it, and its size. (The platform does not say which way a DIB's rows run; an LED
// bitmap's run top-down.)
struct LedBytes {
    BYTE *top;
    int stride;
    int width;
    int height;
};

// Rows of ready-drawn LEDs that a strip is copied together from: row 0 holds `columns` unlit
// LEDs, row 1 as many lit ones, drawn on black exactly as DrawLed draws them into a strip.
// Copying runs of them gives the same pixels as drawing LED by LED, at a fraction of the cost.
struct LedStamps {
    HDC dc;
    HBITMAP bitmap;
    HGDIOBJ previous;
    int dotSize;
    int scheme;
    int columns;
    int bitsPerPixel;
    LedBytes bytes;     // for the field's surface, made by CreateLedBitmap: copied byte for byte;
                        // null `top` for stamps of another target
};

static LedStamps stamps;

static void ReleaseLedStamps()
{
    if (stamps.bitmap != NULL) {
        SelectObject(stamps.dc, stamps.previous);
        DeleteObject(stamps.bitmap);
    }
    if (stamps.dc != NULL)
        DeleteDC(stamps.dc);
    stamps = LedStamps();
}

static int BitsPerPixel(HDC dc)
{
    BITMAP bm = {};
    HGDIOBJ bitmap = GetCurrentObject(dc, OBJ_BITMAP);
    if (bitmap == NULL || GetObjectA(bitmap, sizeof bm, &bm) == 0)
        return 0;
    return bm.bmBitsPixel;
}

// True when the bitmap of `dc` has a colour table holding every LED colour exactly: drawing
// in those colours then gives exactly those entries, never a dither.
static bool HoldsLedColorTable(HDC dc)
{
    RGBQUAD table[LED_TABLE_COLORS];
    if (GetDIBColorTable(dc, 0, LED_TABLE_COLORS, table) != LED_TABLE_COLORS)
        return false;
    COLORREF wanted[LED_TABLE_COLORS];
    LedColorTable(wanted);
    for (int i = 0; i < LED_TABLE_COLORS; ++i) {
        if (RGB(table[i].rgbRed, table[i].rgbGreen, table[i].rgbBlue) != wanted[i])
            return false;
    }
    return true;
}

static bool GetLedBytes(HDC dc, LedBytes &bytes)
{
    DIBSECTION dib = {};
    HGDIOBJ bitmap = GetCurrentObject(dc, OBJ_BITMAP);
    if (bitmap == NULL || GetObjectA(bitmap, sizeof dib, &dib) != sizeof dib || dib.dsBm.bmBits == NULL
        || dib.dsBm.bmBitsPixel != 8)
        return false;
    bytes.top = static_cast<BYTE *>(dib.dsBm.bmBits);
    bytes.stride = dib.dsBm.bmWidthBytes;
    bytes.width = dib.dsBm.bmWidth;
    bytes.height = dib.dsBm.bmHeight;
    return true;
}

// Stamps for LEDs of edge `d` in `scheme`, in the pixel format of `target`, at least `columns` wide.
// Only for targets of more than 256 colours or with the LED colour table: in other palettes brushes
// are dithered by position, and a copied LED would not match one drawn in its place.
static bool PrepareLedStamps(HDC target, int d, int scheme, int columns)
{
    const int bits = BitsPerPixel(target);
    if (bits <= 8 && !HoldsLedColorTable(target))
        return false;
    if (stamps.bitmap != NULL && stamps.dotSize == d && stamps.scheme == scheme
        && stamps.columns >= columns && stamps.bitsPerPixel == bits)
        return true;
    ReleaseLedStamps();
    stamps.dc = CreateCompatibleDC(target);
    if (stamps.dc == NULL)
        return false;
    // The field's own surface gets stamps of its own kind, whose bytes it can take as they are.
    const bool forField = target == display.frontSurface.dc;
    stamps.bitmap = forField ? CreateLedBitmap(target, columns * d, 2 * d)
                             : CreateCompatibleBitmap(target, columns * d, 2 * d);
    if (stamps.bitmap == NULL) {
        ReleaseLedStamps();
        return false;
    }
    stamps.previous = SelectObject(stamps.dc, stamps.bitmap);
    stamps.dotSize = d;
    stamps.scheme = scheme;
    stamps.columns = columns;
    stamps.bitsPerPixel = bits;
    RECT all = { 0, 0, columns * d, 2 * d };
    FillRect(stamps.dc, &all, static_cast<HBRUSH>(palette.blackBrush));
    HGDIOBJ oldPen = SelectObject(stamps.dc, palette.unlitPen[scheme]);
    HGDIOBJ oldBrush = SelectObject(stamps.dc, palette.unlitBrush[scheme]);
    for (int j = 0; j < columns; ++j) {
        DrawLed(stamps.dc, j * d, 0, d, palette.unlitPen[scheme], palette.unlitBrush[scheme]);
        DrawLed(stamps.dc, j * d, d, d, palette.litPen[scheme], palette.litBrush[scheme]);
    }
    SelectObject(stamps.dc, oldPen);
    SelectObject(stamps.dc, oldBrush);
    if (!forField || !GetLedBytes(stamps.dc, stamps.bytes))
        stamps.bytes = LedBytes();
    return true;
}

// Whether the LED of glyph column `j` of a row of the glyph bits is lit: a 0 bit is ink, the glyph
// being black text on a white background.
static bool IsInk(const BYTE *row, int j)
{
    return (row[j / 8] & (0x80 >> (j % 8))) == 0;
}

// The end of the run of columns from `j` (before `end`) whose LEDs are all lit or all unlit.
static int RunEnd(const BYTE *row, int j, int end)
{
    const bool lit = IsInk(row, j);
    int k = j + 1;
    while (k < end && IsInk(row, k) == lit)
        ++k;
    return k;
}

// Copies the LEDs of glyph columns `first` to `end - 1` from the stamps into the field's surface
// byte for byte, the first at (x, 0): the pixels the stamps' BitBlts give, without a call of the
// platform for every run. False, with nothing drawn, where the field cannot take them so.
static bool CopyStampBytes(HDC target, int x, int d, int first, int end)
{
    const LedBytes &source = stamps.bytes;
    LedBytes field;
    if (source.top == NULL || target != display.frontSurface.dc || !GetLedBytes(target, field))
        return false;
    if (x < 0 || x + (end - first) * d > field.width || display.fontHeight * d > field.height)
        return false;
    // Drawing through the platform may still be on its way into the bitmaps.
    GdiFlush();
    const int rowBytes = 2 * display.cellUnit;
    for (int i = 0; i < display.fontHeight; ++i) {
        const BYTE *row = display.glyphBits + i * rowBytes;
        BYTE *into = field.top + i * d * field.stride + x;
        for (int j = first, runEnd; j < end; j = runEnd) {
            runEnd = RunEnd(row, j, end);
            const BYTE *from = source.top + (IsInk(row, j) ? d : 0) * source.stride;
            const int bytes = (runEnd - j) * d;
            for (int y = 0; y < d; ++y)
                memcpy(into + y * field.stride + (j - first) * d, from + y * source.stride, bytes);
        }
    }
    return true;
}

void RenderDotColumns(HDC target, int x, int dotSize, int firstColumn, int columns)
{
    const int d = dotSize;
    RECT strip = { x, 0, x + d * columns, d * display.fontHeight };
    FillRect(target, &strip, static_cast<HBRUSH>(palette.blackBrush));

    // Without a glyph bitmap or bit buffer the columns stay black.
    const LONG bytes = 2 * display.cellUnit * display.fontHeight;
    if (display.glyphBits == NULL || columns <= 0)
        return;
    if (GetBitmapBits(display.glyphCell.bitmap, bytes, display.glyphBits) == 0)
        return;

    const int scheme = palette.paletteIndex;
    const int rowBytes = 2 * display.cellUnit;
    const int end = firstColumn + columns;
    if (PrepareLedStamps(target, d, scheme, columns)) {
        if (CopyStampBytes(target, x, d, firstColumn, end))
            return;
        for (int i = 0; i < display.fontHeight; ++i) {
            const BYTE *row = display.glyphBits + i * rowBytes;
            // Each run of LEDs that are all lit or all unlit is one copy.
            for (int j = firstColumn, runEnd; j < end; j = runEnd) {
                runEnd = RunEnd(row, j, end);
                BitBlt(target, x + (j - firstColumn) * d, i * d, (runEnd - j) * d, d, stamps.dc, 0,
                       IsInk(row, j) ? d : 0, SRCCOPY);
            }
        }
        return;
    }

    // Without stamps (few colours, or out of memory) the LEDs are drawn one by one.
    HGDIOBJ oldPen = SelectObject(target, palette.unlitPen[scheme]);
    HGDIOBJ oldBrush = SelectObject(target, palette.unlitBrush[scheme]);
    for (int i = 0; i < display.fontHeight; ++i) {
        const BYTE *row = display.glyphBits + i * rowBytes;
        for (int j = firstColumn; j < end; ++j) {
            const bool lit = IsInk(row, j);
            DrawLed(target, x + (j - firstColumn) * d, i * d, d,
                    lit ? palette.litPen[scheme] : palette.unlitPen[scheme],
                    lit ? palette.litBrush[scheme] : palette.unlitBrush[scheme]);
        }
    }
    SelectObject(target, oldPen);
    SelectObject(target, oldBrush);
}

void RenderDotStrip(HDC target, int dotSize, int width)
{
    RenderDotColumns(target, 0, dotSize, 0, width);
}

// Draws a row of unlit LEDs of edge d with its top edge at y into `target`, `w` pixels wide: one
// LED, then doubling copies along the row.
static void DrawBlankRow(HDC target, int y, int w, int d, int scheme)
{
    RECT row = { 0, y, w, y + d };
    FillRect(target, &row, static_cast<HBRUSH>(palette.blackBrush));
    HGDIOBJ oldPen = SelectObject(target, palette.unlitPen[scheme]);
    HGDIOBJ oldBrush = SelectObject(target, palette.unlitBrush[scheme]);
    DrawLed(target, 0, y, d, palette.unlitPen[scheme], palette.unlitBrush[scheme]);
    SelectObject(target, oldPen);
    SelectObject(target, oldBrush);
    for (int x = d; x < w; x *= 2)
        BitBlt(target, x, y, x, d, target, 0, y, SRCCOPY);
}

void PaintBlankField(HWND window, BOOL wipe)
{
    RECT client;
    if (!GetClientRect(window, &client))
        return;
    HDC front = display.frontSurface.dc;

    if (settings.horizontalScroll == 0) {
        // The vertical page draws its own dots; the field above a shown bar only needs to be black.
        client.bottom = FieldHeight(client.bottom);
        FillRect(front, &client, static_cast<HBRUSH>(palette.blackBrush));
        return;
    }

    const int d = display.dotSize;
    const int scheme = palette.paletteIndex;
    const int w = client.right + d * display.cellUnit;
    const int h = FieldHeight(client.bottom);

    // With the wipe the picture moves up one LED row per step while the blank field rises from
    // the bottom edge; nothing is drawn below the field. The rising rows are whole LED rows: the
    // screen starts from the picture as it stands, moves its own pixels up, and gets a row of
    // unlit LEDs from the bottom of the front surface at each step.
    HDC windowDc = wipe ? GetDC(window) : NULL;
    if (windowDc != NULL) {
        CopyToScreen(windowDc, 0, 0, w, h, front, 0, 0);
        if (d < h)
            DrawBlankRow(front, h - d, w, d, scheme);
        for (int y = d; y < h; y += d) {
            BitBlt(windowDc, 0, 0, w, h - d, windowDc, 0, d, SRCCOPY);
            CopyToScreen(windowDc, 0, h - d, w, d, front, 0, h - d);
        }
    }

    // The blank field: rows of unlit LEDs from the top; the last may be cut by the field's
    // bottom edge. One row, then doubling copies downwards.
    DrawBlankRow(front, 0, w, d, scheme);
    for (int y = d; y < h; y *= 2)
        BitBlt(front, 0, y, w, y, front, 0, 0, SRCCOPY);

    // The wipe ends with the whole field blank on the screen too.
    if (windowDc != NULL) {
        CopyToScreen(windowDc, 0, 0, w, h, front, 0, 0);
        ReleaseDC(window, windowDc);
    }
}
