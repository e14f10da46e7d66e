// LED colour schemes, the drawing of LED dots, and the blank field with its wipe.
#ifndef RANVISTA_PALETTE_H
#define RANVISTA_PALETTE_H

#include <windows.h>

enum { LED_SCHEMES = 3 };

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

void CreateLedPalette();
void DestroyLedPalette();

// Steps the scheme red, green, yellow, red... before every new text.
void AdvancePalette();

// Draws the character in the glyph cell as LEDs of edge `dotSize`, `width`
// glyph columns wide, at the top left corner of `target`.
void RenderDotStrip(HDC target, int dotSize, int width);

// Paints the field of unlit LEDs into the blank surface and copies it to the
// front surface; with `wipe` the picture on screen first moves up row by row.
void PaintBlankField(HWND window, BOOL wipe);

#endif
