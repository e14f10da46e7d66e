// Horizontal LED ticker: feeds characters into the band and shifts it.
#include "display/ticker.h"

#include "core/app.h"
#include "core/text.h"
#include "display/display.h"
#include "display/glyphs.h"
#include "display/palette.h"
#include "settings/settings.h"

TickerText tickerText;

enum {
    MAX_STEP_COLUMNS = 2    // glyph columns one step shifts in at most
};

// Two spaces clear the glyph cell for a blank strip of the gap.
static const char GAP_TEXT[] = "  ";

// Forwards past the last character comes `base` again, as a reversal sees the text.
static char *NextCharacterWrapping(char *p)
{
    char *next = NextCharacter(p);
    return *next == 0 ? tickerText.base : next;
}

static char *StepInDirection(char *p)
{
    return display.direction < 0 ? PreviousCharacter(tickerText.base, p) : NextCharacter(p);
}

// Steps from `p` at least once, backwards or forwards (wrapping), until a
// printable character. A text without one ends the search after one pass;
// `found` tells which way it ended.
static char *SeekPrintable(char *p, bool backwards, bool &found)
{
    const int onePass = lstrlenA(tickerText.base) + 1;
    for (int steps = 0; steps < onePass; ++steps) {
        p = backwards ? PreviousCharacter(tickerText.base, p) : NextCharacterWrapping(p);
        if (IsPrintableCharacter(p)) {
            found = true;
            return p;
        }
    }
    found = false;
    return p;
}

// Passes a run of control characters in the current direction. Reaching a
// printable character starts the gap before it; a text without any printable
// character gives a gap after one pass, so it shows blank strips.
static void SkipNonPrintableRun()
{
    if (*tickerText.cursor == 0)
        return;
    const int onePass = lstrlenA(tickerText.base) + 1;
    char *p = tickerText.cursor;
    for (int steps = 0; steps < onePass; ++steps) {
        p = StepInDirection(p);
        if (IsPrintableCharacter(p)) {
            tickerText.cursor = tickerText.resume = p;
            display.gapRemaining = display.fieldWidth;
            return;
        }
        if (*p == 0) {
            tickerText.cursor = p;     // the end of the text starts the gap on the next call
            return;
        }
    }
    tickerText.cursor = p;
    display.gapRemaining = display.fieldWidth;
}

void FeedNextCharacter()
{
    if (tickerText.base == NULL)
        return;
    if (tickerText.cursor == NULL || *tickerText.cursor == 0) {
        display.gapRemaining = display.fieldWidth;
        tickerText.resume = tickerText.cursor = tickerText.base;
        if (display.direction < 0)
            tickerText.cursor = LastCharacter(tickerText.base);
    }

    int width;
    if (display.gapRemaining > 0) {
        DrawIntoGlyphCell(GAP_TEXT, 2);
        width = display.fullWidthExtent.cx;
        display.gapRemaining -= width * display.dotSize;
    } else {
        char *p = tickerText.cursor;
        switch (ClassifyCharacter(static_cast<unsigned char>(*p))) {
        case CHAR_DOUBLE_BYTE:
            DrawIntoGlyphCell(p, 2);
            width = display.fullWidthExtent.cx;
            break;
        case CHAR_PRINTABLE_SINGLE:
            DrawIntoGlyphCell(p, 1);
            width = CharacterWidth(p);
            break;
        default:
            SkipNonPrintableRun();
            return;
        }
        tickerText.cursor = StepInDirection(p);
    }

    // The character becomes LEDs once here; the steps only copy columns of it.
    display.stripWidth = width;
    display.scrollPos = 0;
    RenderDotStrip(display.stripSurface.dc, display.dotSize, width);
}

void ResetTickerView()
{
    tickerText.cursor = tickerText.resume;
    display.stripWidth = 0;
    display.scrollPos = 0;
}

void ReplaceTickerText(HGLOBAL block, char *address)
{
    if (tickerText.block != NULL) {
        GlobalUnlock(tickerText.block);
        GlobalFree(tickerText.block);
    }
    tickerText.block = block;
    tickerText.base = tickerText.resume = tickerText.cursor = address;
    if (address != NULL && settings.horizontalScroll == 1 && display.direction < 0)
        tickerText.resume = tickerText.cursor = LastCharacter(address);
}

// The width of the field that a reversal walks through: the client width less
// the columns at the right edge that never show the text.
static int ReversalFieldWidth(HWND window)
{
    RECT client;
    if (!GetClientRect(window, &client))
        client.right = display.fieldWidth;
    return client.right - display.columnRemainder;
}

void ReverseToBackward(HWND window)
{
    if (tickerText.base == NULL || tickerText.cursor == NULL) {
        display.direction = -1;
        return;
    }
    const int d = display.dotSize;
    const int fieldW = ReversalFieldWidth(window);
    int a = fieldW;
    char *p = tickerText.cursor;
    bool found = true;

    if (display.gapRemaining > 0) {
        a += display.gapRemaining - display.fieldWidth;
        p = SeekPrintable(p, true, found);
    } else {
        // The cursor is one character past the strip on screen: adding its
        // width and taking it off again in the first subtraction leaves the
        // strip's left edge. That first step is made even when the cursor
        // stands on a line break or on the end of the text.
        a -= display.scrollPos * d;
        p = PreviousCharacter(tickerText.base, p);
    }
    while (found && IsPrintableCharacter(p) && a > 0) {
        a -= CharacterWidth(p) * d;
        p = PreviousCharacter(tickerText.base, p);
    }

    if (a <= 0) {
        tickerText.cursor = p;
        display.direction = -1;
        display.gapRemaining = 0;
        FeedNextCharacter();
        if (IsPrintableCharacter(p)) {
            display.stripWidth = CharacterWidth(p);
            display.scrollPos = a / d + CharacterWidth(p);
        }
        return;
    }
    // A line break with field width left over: the gap before the line comes first.
    if (!IsPrintableCharacter(p))
        p = SeekPrintable(p, true, found);
    tickerText.cursor = tickerText.resume = p;
    display.gapRemaining = fieldW - a - display.columnRemainder;
    display.scrollPos = 0;
    display.direction = -1;
    FeedNextCharacter();
}

void ReverseToForward(HWND window)
{
    if (tickerText.base == NULL || tickerText.cursor == NULL) {
        display.direction = 1;
        return;
    }
    const int d = display.dotSize;
    const int fieldW = ReversalFieldWidth(window);
    int a = fieldW;
    char *p = tickerText.cursor;
    bool found = true;

    if (display.gapRemaining > 0) {
        a += display.gapRemaining - display.fieldWidth;
        p = SeekPrintable(p, false, found);
    } else {
        // As backwards, the cursor's own width cancels in the first subtraction.
        a += (CharacterWidth(p) - display.scrollPos) * d;
    }
    do {
        a -= CharacterWidth(p) * d;
        p = NextCharacterWrapping(p);
    } while (found && IsPrintableCharacter(p) && a > 0);

    if (a <= 0) {
        // The character at p is cut by the right edge (or ends exactly on it):
        // its hidden columns come next.
        const int width = CharacterWidth(p);
        a += width * d;
        tickerText.cursor = p;
        display.direction = 1;
        display.gapRemaining = 0;
        FeedNextCharacter();
        if (IsPrintableCharacter(p)) {
            display.stripWidth = width;
            display.scrollPos = a / d;
        } else {
            // A line break at the edge: no strip was prepared, the gap follows.
            display.stripWidth = 0;
            display.scrollPos = 0;
        }
        return;
    }
    if (!IsPrintableCharacter(p))
        p = SeekPrintable(p, false, found);
    tickerText.cursor = tickerText.resume = p;
    display.gapRemaining = fieldW - a - display.columnRemainder;
    display.scrollPos = 0;
    display.direction = 1;
    FeedNextCharacter();
}

void TickerStep(HWND window)
{
    if (display.scrollPos >= display.stripWidth) {
        FeedNextCharacter();    // a step that prepares a strip moves nothing
        return;
    }
    RECT client;
    if (!GetClientRect(window, &client))
        return;
    const int cw = client.right;
    const int d = display.dotSize;
    const int h = display.fontHeight * d;
    int k = display.stripWidth - display.scrollPos;
    if (k > MAX_STEP_COLUMNS)
        k = MAX_STEP_COLUMNS;
    const int s = k * d;
    HDC front = display.frontSurface.dc;
    HDC strip = display.stripSurface.dc;
    if (display.direction >= 0) {
        BitBlt(front, 0, 0, cw - s, h, front, s, 0, SRCCOPY);
        BitBlt(front, cw - display.columnRemainder - s, 0, s, h, strip, display.scrollPos * d, 0, SRCCOPY);
    } else {
        // Moving right stops short of the columns at the right edge, which keep their blank dots.
        BitBlt(front, s, 0, cw - display.columnRemainder - s, h, front, 0, 0, SRCCOPY);
        BitBlt(front, 0, 0, s, h, strip, (display.stripWidth - k - display.scrollPos) * d, 0, SRCCOPY);
    }
    RECT band = { 0, 0, cw, h };
    InvalidateRect(window, &band, FALSE);
    display.scrollPos += k;
}
