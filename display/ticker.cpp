// Horizontal LED ticker: feeds characters into the band and shifts it.
#include "display/ticker.h"

#include <string.h>

#include "core/app.h"
#include "core/text.h"
#include "display/display.h"
#include "display/glyphs.h"
#include "display/palette.h"
#include "settings/settings.h"

TickerText tickerText;

enum {
    MAX_STEP_COLUMNS = 2,   // glyph columns one step shifts in at most
    TICK_SEGMENTS_MAX = 16  // runs of one strip's columns a tick places before it flushes them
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
            display.gapFed = 0;
            return;
        }
        if (*p == 0) {
            tickerText.cursor = p;     // the end of the text starts the gap on the next call
            return;
        }
    }
    tickerText.cursor = p;
    display.gapRemaining = display.fieldWidth;
    display.gapFed = 0;
}

// What the strip now holds: the bytes that draw it (a character of the text,
// or the gap's blanks), `width` glyph columns, none of them shifted in yet.
static void SetStrip(const char *bytes, int length, char *character, int width)
{
    display.stripText[0] = bytes[0];
    display.stripText[1] = length > 1 ? bytes[1] : '\0';
    display.stripText[2] = '\0';
    display.stripTextLength = length;
    tickerText.strip = character;
    display.stripWidth = width;
    display.scrollPos = 0;
}

void FeedNextCharacter()
{
    if (tickerText.base == NULL)
        return;
    if (tickerText.cursor == NULL || *tickerText.cursor == 0) {
        display.gapRemaining = display.fieldWidth;
        display.gapFed = 0;
        tickerText.resume = tickerText.cursor = tickerText.base;
        if (display.direction < 0)
            tickerText.cursor = LastCharacter(tickerText.base);
    }

    if (display.gapRemaining > 0) {
        const int width = display.fullWidthExtent.cx;
        display.gapRemaining -= width * display.dotSize;
        display.gapFed += width * display.dotSize;
        SetStrip(GAP_TEXT, 2, NULL, width);
        return;
    }
    char *p = tickerText.cursor;
    switch (ClassifyCharacter(static_cast<unsigned char>(*p))) {
    case CHAR_DOUBLE_BYTE:
        SetStrip(p, 2, p, display.fullWidthExtent.cx);
        break;
    case CHAR_PRINTABLE_SINGLE:
        SetStrip(p, 1, p, CharacterWidth(p));
        break;
    default:
        SkipNonPrintableRun();
        return;
    }
    tickerText.cursor = StepInDirection(p);
}

void ResetTickerView()
{
    tickerText.cursor = tickerText.resume;
    tickerText.strip = NULL;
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
    tickerText.strip = NULL;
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

// Pixels of a whole gap between two lines: the blank strips that cover the field's width.
static int WholeGapWidth()
{
    const int strip = display.fullWidthExtent.cx * display.dotSize;
    if (strip <= 0)
        return 0;
    return (display.fieldWidth + strip - 1) / strip * strip;
}

// The strip holds a blank of the gap: a strip, and no character of the text.
static bool StripIsGap()
{
    return tickerText.strip == NULL && display.stripWidth > 0;
}

// Pixels of the gap being fed that are on the field: the blank strips fed so
// far, less what the current blank strip has still to shift in.
static int GapOnField()
{
    int pixels = display.gapFed;
    if (StripIsGap())
        pixels -= (display.stripWidth - display.scrollPos) * display.dotSize;
    return pixels > 0 ? pixels : 0;
}

// The ticker turns to `direction` with `hidden` pixels of gap beyond the edge
// where the text now enters, then the character at `next`. The part of a blank
// strip the gap ends in comes first, so that exactly those columns enter.
static void EnterGapThen(char *next, int hidden, int onField, int direction)
{
    const int d = display.dotSize;
    const int w = display.fullWidthExtent.cx;
    tickerText.cursor = tickerText.resume = next;
    tickerText.strip = NULL;
    display.direction = direction;
    const int columns = hidden > 0 ? hidden / d : 0;
    const int part = w > 0 ? columns % w : 0;
    display.gapRemaining = (w > 0 ? columns / w : 0) * w * d;
    display.gapFed = onField + part * d;
    if (part > 0) {
        SetStrip(GAP_TEXT, 2, NULL, w);
        display.scrollPos = w - part;
    } else {
        display.stripWidth = 0;
        display.scrollPos = 0;
    }
}

// Turns the running text round. What is on the field is walked from the edge
// where the text entered to the edge where it will now enter, character by
// character with each one's own width: the character cut there comes back with
// its hidden columns, then the ones that left the field before it, in order.
static void Reverse(HWND window, int direction)
{
    if (tickerText.base == NULL || tickerText.cursor == NULL) {
        display.direction = direction;
        return;
    }
    const bool backwards = direction < 0;
    const int d = display.dotSize;
    const int fieldW = ReversalFieldWidth(window);
    char *base = tickerText.base;
    char *p;
    int a;      // field pixels not yet accounted for, from the old entry edge

    if (display.gapRemaining > 0 || StripIsGap()) {
        // A gap is on its way in: before it lies the end of the last line shown.
        const int onField = GapOnField();
        bool found = true;
        p = SeekPrintable(tickerText.cursor, backwards, found);
        a = fieldW - onField;
        if (!found || a <= 0) {
            EnterGapThen(p, -a, fieldW, direction);
            return;
        }
        a -= CharacterWidth(p) * d;
    } else if (tickerText.strip != NULL) {
        // The character in the strip shows the columns shifted in so far.
        p = tickerText.strip;
        a = fieldW - display.scrollPos * d;
    } else {
        // Nothing of the next character is in yet.
        p = tickerText.cursor;
        a = fieldW;
    }
    while (a > 0) {
        // Forwards a line, and the text itself, follow a gap; backwards the text wraps without one.
        const bool gapBefore = backwards && p == base;
        char *q = backwards ? PreviousCharacter(base, p) : NextCharacterWrapping(p);
        if (gapBefore || !IsPrintableCharacter(q)) {
            // The field shows `a` pixels of the gap beyond this line; the rest of it comes in first.
            bool found = true;
            char *next = SeekPrintable(p, backwards, found);
            EnterGapThen(next, WholeGapWidth() - a, a, direction);
            return;
        }
        p = q;
        a -= CharacterWidth(p) * d;
    }

    // The character at p is cut by the edge where the text now enters (a is 0
    // or negative): its width + a / d columns show, and its hidden ones come next.
    const int width = CharacterWidth(p);
    tickerText.cursor = p;
    display.direction = direction;
    display.gapRemaining = 0;
    FeedNextCharacter();
    display.stripWidth = width;
    display.scrollPos = width + a / d;
}

void ReverseToBackward(HWND window)
{
    Reverse(window, -1);
}

void ReverseToForward(HWND window)
{
    Reverse(window, 1);
}

// A run of one strip's columns that a tick shifts in: the strip's bytes, and
// its glyph columns `first` to `first + columns - 1` in the order they enter.
struct TickSegment {
    char text[sizeof DisplayState::stripText];
    int length;
    int stripWidth;
    int first;
    int columns;
};

// Places the tick's runs: the band moves once by all of their columns, and each
// run is drawn as LEDs where its columns end up.
static void PlaceSegments(HWND window, const TickSegment *segments, int count)
{
    RECT client;
    if (count == 0 || !GetClientRect(window, &client))
        return;
    const int cw = client.right;
    const int d = display.dotSize;
    const int h = display.fontHeight * d;
    const int edge = cw - display.columnRemainder;
    int total = 0;
    for (int i = 0; i < count; ++i)
        total += segments[i].columns;
    const int s = total * d;
    HDC front = display.frontSurface.dc;

    int entered = 0;    // columns of the tick placed before this run
    if (display.direction >= 0) {
        BitBlt(front, 0, 0, cw - s, h, front, s, 0, SRCCOPY);
        for (int i = 0; i < count; ++i) {
            const TickSegment &run = segments[i];
            const int x = edge - (total - entered) * d;
            DrawIntoGlyphCell(run.text, run.length);
            RenderDotColumns(front, x, d, run.first, run.columns);
            entered += run.columns;
        }
    } else {
        // Moving right stops short of the columns at the right edge, which keep their blank dots.
        BitBlt(front, s, 0, edge - s, h, front, 0, 0, SRCCOPY);
        for (int i = 0; i < count; ++i) {
            const TickSegment &run = segments[i];
            // Backwards a strip enters from its right end: its columns lie mirrored in the glyph.
            const int x = (total - entered - run.columns) * d;
            int first = run.stripWidth - run.first - run.columns;
            int columns = run.columns;
            // Nothing goes past the field's edge into the blank columns at the right.
            if (x + columns * d > edge) {
                const int over = (x + columns * d - edge + d - 1) / d;
                columns -= over;
                first += over;
            }
            if (columns > 0) {
                DrawIntoGlyphCell(run.text, run.length);
                RenderDotColumns(front, x, d, first, columns);
            }
            entered += run.columns;
        }
    }
    // The screen moves its own picture of the band as the front surface moved, short of the
    // columns at the right edge (a step moves at least one LED, wider than they are, so they
    // keep their dots); what the move uncovers, the columns that entered, is painted at once.
    RECT band = { 0, 0, edge, h };
    MoveScreenPicture(window, band, display.direction >= 0 ? -s : s, 0);
}

void TickerTick(HWND window, int steps)
{
    TickSegment segments[TICK_SEGMENTS_MAX];
    int count = 0;
    bool sameStrip = false;     // the last run is of the strip now shifting in
    for (int i = 0; i < steps; ++i) {
        if (display.scrollPos >= display.stripWidth) {
            FeedNextCharacter();    // a step that prepares a strip moves nothing
            sameStrip = false;
            continue;
        }
        int k = display.stripWidth - display.scrollPos;
        if (k > MAX_STEP_COLUMNS)
            k = MAX_STEP_COLUMNS;
        if (!sameStrip) {
            if (count == TICK_SEGMENTS_MAX) {
                PlaceSegments(window, segments, count);
                count = 0;
            }
            TickSegment &run = segments[count++];
            memcpy(run.text, display.stripText, sizeof run.text);
            run.length = display.stripTextLength;
            run.stripWidth = display.stripWidth;
            run.first = display.scrollPos;
            run.columns = 0;
            sameStrip = true;
        }
        segments[count - 1].columns += k;
        display.scrollPos += k;
    }
    PlaceSegments(window, segments, count);
}
