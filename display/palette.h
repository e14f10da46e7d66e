// LED colour schemes, the drawing of LED dots, and the blank field with its wipe.
#ifndef RANVISTA_PALETTE_H
#define RANVISTA_PALETTE_H

#include <windows.h>

enum {
    LED_SCHEMES = 3,
    LED_TABLE_COLORS = 2 + 2 * LED_SCHEMES     // black, white, and each scheme's lit and unlit colour
};

struct LedPalette {
    int paletteIndex;               // 0 red, 1 green, 2 yellow
    HPEN litPen[LED_SCHEMES];
    HBRUSH litBrush[LED_SCHEMES];
    HPEN unlitPen[LED_SCHEMES];
    HBRUSH unlitBrush[LED_SCHEMES];
    HGDIOBJ whitePen, whiteBrush, blackPen, blackBrush;
};

extern LedPalette palette;

// The lit and unlit colours of scheme `index`.
COLORREF LitColor(int index);
COLORREF UnlitColor(int index);

// Every colour an LED picture holds, in the order of the field's colour table: black, white,
// the lit colours of the schemes, then their unlit colours.
void LedColorTable(COLORREF colors[LED_TABLE_COLORS]);

// A bitmap for LED pictures, `width` x `height`, in the field's format (a byte
// a pixel indexing the LED colour table); null on failure.
HBITMAP CreateLedBitmap(HDC windowDc, int width, int height);

void CreateLedPalette();
void DestroyLedPalette();

// Steps the scheme red, green, yellow, red... before every new text.
void AdvancePalette();

// Draws the character in the glyph cell as LEDs of edge `dotSize`, `width`
// glyph columns wide, at the top left corner of `target`.
void RenderDotStrip(HDC target, int dotSize, int width);

// Draws glyph columns `firstColumn` to `firstColumn + columns - 1` of the
// character in the glyph cell as LEDs of edge `dotSize`, the first at (x, 0)
// of `target`, on black.
void RenderDotColumns(HDC target, int x, int dotSize, int firstColumn, int columns);

// Paints the field of unlit LEDs into the front surface; with `wipe` the
// picture first moves up row by row on the screen, and the screen ends showing
// the blank field.
void PaintBlankField(HWND window, BOOL wipe);

#endif
