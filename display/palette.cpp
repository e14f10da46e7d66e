// LED colour schemes, the drawing of LED dots, and the blank field with its wipe.
#include "display/palette.h"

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

// Stamps for LEDs of edge `d` in `scheme`, in the pixel format of `target`, at least `columns` wide.
// Only for targets of more than 256 colours: in fewer, brushes are dithered by position, and a
// copied LED would not match one drawn in its place.
static bool PrepareLedStamps(HDC target, int d, int scheme, int columns)
{
    const int bits = BitsPerPixel(target);
    if (bits <= 8)
        return false;
    if (stamps.bitmap != NULL && stamps.dotSize == d && stamps.scheme == scheme
        && stamps.columns >= columns && stamps.bitsPerPixel == bits)
        return true;
    ReleaseLedStamps();
    stamps.dc = CreateCompatibleDC(target);
    if (stamps.dc == NULL)
        return false;
    stamps.bitmap = CreateCompatibleBitmap(target, columns * d, 2 * d);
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
    return true;
}

void RenderDotStrip(HDC target, int dotSize, int width)
{
    const int d = dotSize;
    RECT strip = { 0, 0, d * width, d * display.fontHeight };
    FillRect(target, &strip, static_cast<HBRUSH>(palette.blackBrush));

    // Without a glyph bitmap or bit buffer the strip stays black.
    const LONG bytes = 2 * display.cellUnit * display.fontHeight;
    if (display.glyphBits == NULL)
        return;
    if (GetBitmapBits(display.glyphCell.bitmap, bytes, display.glyphBits) == 0)
        return;

    const int scheme = palette.paletteIndex;
    const int rowBytes = 2 * display.cellUnit;
    if (width > 0 && PrepareLedStamps(target, d, scheme, width)) {
        for (int i = 0; i < display.fontHeight; ++i) {
            const BYTE *row = display.glyphBits + i * rowBytes;
            // Each run of LEDs that are all lit or all unlit is one copy.
            int j = 0;
            while (j < width) {
                // A 0 bit is ink: the glyph is black text on a white background.
                const bool lit = (row[j / 8] & (0x80 >> (j % 8))) == 0;
                int end = j + 1;
                while (end < width && ((row[end / 8] & (0x80 >> (end % 8))) == 0) == lit)
                    ++end;
                BitBlt(target, j * d, i * d, (end - j) * d, d, stamps.dc, 0, lit ? d : 0, SRCCOPY);
                j = end;
            }
        }
        return;
    }

    // Without stamps (few colours, or out of memory) the LEDs are drawn one by one.
    HGDIOBJ oldPen = SelectObject(target, palette.unlitPen[scheme]);
    HGDIOBJ oldBrush = SelectObject(target, palette.unlitBrush[scheme]);
    for (int i = 0; i < display.fontHeight; ++i) {
        const BYTE *row = display.glyphBits + i * rowBytes;
        for (int j = 0; j < width; ++j) {
            const bool lit = (row[j / 8] & (0x80 >> (j % 8))) == 0;
            DrawLed(target, j * d, i * d, d,
                    lit ? palette.litPen[scheme] : palette.unlitPen[scheme],
                    lit ? palette.litBrush[scheme] : palette.unlitBrush[scheme]);
        }
    }
    SelectObject(target, oldPen);
    SelectObject(target, oldBrush);
}

void PaintBlankField(HWND window, BOOL wipe)
{
    RECT client;
    if (!GetClientRect(window, &client))
        return;

    if (settings.horizontalScroll == 0) {
        // The vertical page draws its own dots; the field above a shown bar only needs to be black.
        client.bottom = FieldHeight(client.bottom);
        FillRect(display.frontSurface.dc, &client, static_cast<HBRUSH>(palette.blackBrush));
        return;
    }

    const int d = display.dotSize;
    const int scheme = palette.paletteIndex;
    const int w = client.right + d * display.cellUnit;
    const int h = FieldHeight(client.bottom);
    HDC blank = display.blankSurface.dc;

    RECT field = { 0, 0, w, h };
    FillRect(blank, &field, static_cast<HBRUSH>(palette.blackBrush));

    // One column of unlit LEDs; the last may be cut by the field's bottom edge.
    HGDIOBJ oldPen = SelectObject(blank, palette.unlitPen[scheme]);
    HGDIOBJ oldBrush = SelectObject(blank, palette.unlitBrush[scheme]);
    for (int y = 0; y < h; y += d)
        DrawLed(blank, 0, y, d, palette.unlitPen[scheme], palette.unlitBrush[scheme]);
    SelectObject(blank, oldPen);
    SelectObject(blank, oldBrush);

    // The rest of the field by doubling copies rather than LED by LED.
    for (int x = d; x < w + d * display.cellUnit; x *= 2)
        BitBlt(blank, x, 0, x, h, blank, 0, 0, SRCCOPY);

    if (wipe) {
        // The picture moves up one LED row per step while the blank field rises
        // from the bottom edge; nothing is drawn below the field.
        HDC windowDc = GetDC(window);
        if (windowDc != NULL) {
            for (int y = d; y < h; y += d) {
                BitBlt(windowDc, 0, 0, w, h - y, display.frontSurface.dc, 0, y, SRCCOPY);
                BitBlt(windowDc, 0, h - y, w, y, blank, 0, 0, SRCCOPY);
            }
            ReleaseDC(window, windowDc);
        }
    }

    BitBlt(display.frontSurface.dc, 0, 0, w, h, blank, 0, 0, SRCCOPY);
}
