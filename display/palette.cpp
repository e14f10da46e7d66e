// LED colour schemes, the drawing of LED dots, and the blank field with its wipe.
#include "display/palette.h"

#include "display/display.h"
#include "settings/settings.h"
#include "statusbar/statusbar.h"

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

void DestroyLedPalette()
{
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
    HGDIOBJ oldPen = SelectObject(target, palette.unlitPen[scheme]);
    HGDIOBJ oldBrush = SelectObject(target, palette.unlitBrush[scheme]);
    const int rowBytes = 2 * display.cellUnit;
    for (int i = 0; i < display.fontHeight; ++i) {
        const BYTE *row = display.glyphBits + i * rowBytes;
        for (int j = 0; j < width; ++j) {
            // A 0 bit is ink: the glyph is black text on a white background.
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
        if (settings.hideStatusBar == 0)
            client.bottom -= StatusBarHeight();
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
