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
TickerState ticker;

enum {
    MAX_STEP_COLUMNS = 2,   // glyph columns one step shifts in at most
    TICK_SEGMENTS_MAX = 16  // runs of one strip's columns a tick places before it flushes them
};

// Two spaces clear the glyph cell for a blank strip of the gap.
static const char GAP_TEXT[] = "  ";

// Forwards past the last character comes `base` again, as the search for a printable character
// sees the text.
static char *NextCharacterWrapping(char *p)
{
    char *next = NextCharacter(p);
    return *next == 0 ? tickerText.base : next;
}

static char *StepInDirection(char *p)
{
    return display.direction < 0 ? PreviousCharacter(tickerText.base, p) : NextCharacter(p);
}

// Blank strips of a whole gap: as many as cover the field's width.
static int GapStripCount()
{
    const int strip = display.fullWidthExtent.cx * display.dotSize;
    if (strip <= 0)
        return 0;
    return (display.fieldWidth + strip - 1) / strip;
}

// A gap starts: its first blank strip in the current direction, and the character after it.
static void StartGap(char *following)
{
    ticker.gapRemaining = display.fieldWidth;
    ticker.gapFeed.index = display.direction < 0 ? GapStripCount() - 1 : 0;
    ticker.gapFeed.following = following;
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
            // Backwards the gap lies before the character fed last, which follows it in the text.
            bool found = true;
            StartGap(display.direction < 0 ? SeekPrintable(p, false, found) : p);
            return;
        }
        if (*p == 0) {
            tickerText.cursor = p;     // the end of the text starts the gap on the next call
            return;
        }
    }
    tickerText.cursor = p;
    StartGap(tickerText.base);
}

// What the strip now holds: the bytes that draw it (a character of the text,
// or the gap's blanks) and what it shows, none of its columns shifted in yet.
static void SetStrip(const char *bytes, int length, const StripSource &source)
{
    TickerStrip &strip = ticker.strip;
    strip.text[0] = bytes[0];
    strip.text[1] = length > 1 ? bytes[1] : '\0';
    strip.text[2] = '\0';
    strip.textLength = length;
    strip.source = source;
    strip.shifted = 0;
}

// A strip of the character at `p`, `width` columns. It keeps the gap place of the strip before:
// a text replaced under it leaves it a blank there.
static StripSource CharacterStrip(char *p, int width)
{
    StripSource source = ticker.strip.source;
    source.character = p;
    source.width = width;
    return source;
}

void FeedNextCharacter()
{
    if (tickerText.base == NULL)
        return;
    if (tickerText.cursor == NULL || *tickerText.cursor == 0) {
        StartGap(tickerText.base);
        tickerText.resume = tickerText.cursor = tickerText.base;
        if (display.direction < 0)
            tickerText.cursor = LastCharacter(tickerText.base);
    }

    if (ticker.gapRemaining > 0) {
        StripSource blank = {};
        blank.gap = ticker.gapFeed;
        blank.width = display.fullWidthExtent.cx;
        ticker.gapRemaining -= blank.width * display.dotSize;
        SetStrip(GAP_TEXT, 2, blank);
        ticker.gapFeed.index += display.direction < 0 ? -1 : 1;
        return;
    }
    char *p = tickerText.cursor;
    switch (ClassifyCharacter(static_cast<unsigned char>(*p))) {
    case CHAR_DOUBLE_BYTE:
        SetStrip(p, 2, CharacterStrip(p, display.fullWidthExtent.cx));
        break;
    case CHAR_PRINTABLE_SINGLE:
        SetStrip(p, 1, CharacterStrip(p, CharacterWidth(p)));
        break;
    default:
        SkipNonPrintableRun();
        return;
    }
    tickerText.cursor = StepInDirection(p);
}

static FieldStrip &LayoutStrip(int i)
{
    FieldLayout &layout = ticker.layout;
    return layout.strips[(layout.first + i) % layout.capacity];
}

// The field is blank: as the gap next to the resume point, its last blank strip at the right
// edge. Forwards the line at the resume point follows the gap; backwards the gap follows it.
static void ResetFieldLayout()
{
    char *following = tickerText.resume;
    if (following != NULL && tickerText.base != NULL && display.direction < 0) {
        bool found = true;
        following = SeekPrintable(following, false, found);
    }
    FieldLayout &layout = ticker.layout;
    const int d = display.dotSize > 0 ? display.dotSize : 1;
    layout.columns = (display.fieldWidth - display.columnRemainder) / d;
    if (layout.columns < 0)
        layout.columns = 0;
    layout.first = layout.count = layout.shown = 0;
    if (layout.capacity < layout.columns + 2) {
        if (layout.block != NULL)
            LocalFree(layout.block);
        layout.capacity = layout.columns + 2;
        layout.block = LocalAlloc(LMEM_FIXED, layout.capacity * sizeof(FieldStrip));
        layout.strips = static_cast<FieldStrip *>(layout.block);
        if (layout.strips == NULL) {
            // Without the record a turn only changes the direction.
            layout.block = NULL;
            layout.capacity = 0;
            return;
        }
    }
    const int w = display.fullWidthExtent.cx;
    if (w <= 0)
        return;
    const int strips = (layout.columns + w - 1) / w;
    const int last = GapStripCount() - 1;
    for (int i = 0; i < strips && i < layout.capacity; ++i) {
        FieldStrip &strip = layout.strips[i];
        strip.source.character = NULL;
        strip.source.width = w;
        strip.source.gap.index = last - (strips - 1 - i);
        strip.source.gap.following = following;
        strip.shown = i == 0 ? layout.columns - (strips - 1) * w : w;
        layout.shown += strip.shown;
        ++layout.count;
    }
}

void ReleaseTickerLayout()
{
    if (ticker.layout.block != NULL)
        LocalFree(ticker.layout.block);
    ticker.layout = FieldLayout();
}

// No strip shifting in: the next step feeds one.
static void ClearStrip()
{
    ticker.strip.source.character = NULL;
    ticker.strip.source.width = 0;
    ticker.strip.shifted = 0;
}

void ResetTickerView()
{
    tickerText.cursor = tickerText.resume;
    ClearStrip();
    ResetFieldLayout();
}

void EndTickerGap()
{
    ticker.gapRemaining = 0;
}

void ReplaceTickerText(HGLOBAL block, char *address, TextStart start)
{
    if (tickerText.block != NULL) {
        GlobalUnlock(tickerText.block);
        GlobalFree(tickerText.block);
    }
    tickerText.block = block;
    tickerText.base = tickerText.resume = tickerText.cursor = address;
    // What remains of the strip shifting in is drawn from its own bytes.
    ticker.strip.source.character = NULL;
    if (address != NULL && start == START_IN_DIRECTION && settings.horizontalScroll == 1 && display.direction < 0)
        tickerText.resume = tickerText.cursor = LastCharacter(address);
    // Nothing may point into the old text: the gap on its way goes on before the new one.
    ticker.gapFeed.following = ticker.strip.source.gap.following = tickerText.resume;
    ResetFieldLayout();
}

// Turns the running text round: the strip at the edge where the text now enters, as the field
// shows it, comes back first with its hidden columns; beyond it the text goes on in the new
// direction, a blank of a gap with the rest of its gap and then the character on its far side.
static void Reverse(int direction)
{
    display.direction = direction;
    if (tickerText.base == NULL || tickerText.cursor == NULL || ticker.layout.count == 0)
        return;
    const FieldStrip edge = LayoutStrip(direction < 0 ? 0 : ticker.layout.count - 1);
    ticker.gapRemaining = 0;
    if (edge.source.character != NULL) {
        tickerText.cursor = edge.source.character;
        FeedNextCharacter();
    } else {
        const GapPlace &gap = edge.source.gap;
        char *following = gap.following != NULL ? gap.following : tickerText.base;
        bool found = true;
        char *next = direction > 0 ? following : SeekPrintable(following, true, found);
        tickerText.cursor = tickerText.resume = next;
        const int remaining = direction > 0 ? GapStripCount() - 1 - gap.index : gap.index;
        if (remaining > 0)
            ticker.gapRemaining = remaining * display.fullWidthExtent.cx * display.dotSize;
        ticker.gapFeed.index = gap.index + direction;
        ticker.gapFeed.following = following;
        SetStrip(GAP_TEXT, 2, edge.source);
    }
    ticker.strip.source.width = edge.source.width;
    ticker.strip.shifted = edge.shown < edge.source.width ? edge.shown : edge.source.width;
}

void ReverseToBackward(HWND window)
{
    (void)window;
    Reverse(-1);
}

void ReverseToForward(HWND window)
{
    (void)window;
    Reverse(1);
}

// A run of one strip's columns that a tick shifts in: the strip as the run began (its columns
// `strip.shifted` to `strip.shifted + columns - 1` enter, in that order).
struct TickSegment {
    TickerStrip strip;
    int columns;
};

// The field's record follows a run that entered: its strip at the entry edge grows, or a new one
// comes in there, and what the field no longer shows goes at the other edge.
static void RecordRun(const TickSegment &run, bool forwards)
{
    FieldLayout &layout = ticker.layout;
    if (layout.strips == NULL)
        return;
    const int edge = forwards ? layout.count - 1 : 0;
    if (run.strip.shifted > 0 && layout.count > 0) {
        FieldStrip &strip = LayoutStrip(edge);
        strip.shown += run.columns;
    } else {
        if (layout.count == layout.capacity) {
            // Full (a field narrower than a strip): the strip at the far edge makes room.
            layout.shown -= LayoutStrip(forwards ? 0 : layout.count - 1).shown;
            if (forwards)
                layout.first = (layout.first + 1) % layout.capacity;
            --layout.count;
        }
        if (!forwards)
            layout.first = (layout.first + layout.capacity - 1) % layout.capacity;
        ++layout.count;
        FieldStrip &strip = LayoutStrip(forwards ? layout.count - 1 : 0);
        strip.source = run.strip.source;
        strip.shown = run.columns;
    }
    layout.shown += run.columns;
    while (layout.shown > layout.columns && layout.count > 0) {
        const int farEdge = forwards ? 0 : layout.count - 1;
        FieldStrip &strip = LayoutStrip(farEdge);
        const int over = layout.shown - layout.columns;
        if (strip.shown > over && layout.count > 1) {
            strip.shown -= over;
            layout.shown -= over;
            break;
        }
        if (layout.count == 1) {
            strip.shown = layout.columns;
            layout.shown = layout.columns;
            break;
        }
        layout.shown -= strip.shown;
        if (forwards)
            layout.first = (layout.first + 1) % layout.capacity;
        --layout.count;
    }
}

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
            DrawIntoGlyphCell(run.strip.text, run.strip.textLength);
            RenderDotColumns(front, x, d, run.strip.shifted, run.columns);
            entered += run.columns;
        }
    } else {
        // Moving right stops short of the columns at the right edge, which keep their blank dots.
        BitBlt(front, s, 0, edge - s, h, front, 0, 0, SRCCOPY);
        for (int i = 0; i < count; ++i) {
            const TickSegment &run = segments[i];
            // Backwards a strip enters from its right end: its columns lie mirrored in the glyph.
            const int x = (total - entered - run.columns) * d;
            int first = run.strip.source.width - run.strip.shifted - run.columns;
            int columns = run.columns;
            // Nothing goes past the field's edge into the blank columns at the right.
            if (x + columns * d > edge) {
                const int over = (x + columns * d - edge + d - 1) / d;
                columns -= over;
                first += over;
            }
            if (columns > 0) {
                DrawIntoGlyphCell(run.strip.text, run.strip.textLength);
                RenderDotColumns(front, x, d, first, columns);
            }
            entered += run.columns;
        }
    }
    ticker.layout.columns = edge / d;
    for (int i = 0; i < count; ++i)
        RecordRun(segments[i], display.direction >= 0);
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
    TickerStrip &strip = ticker.strip;
    for (int i = 0; i < steps; ++i) {
        if (strip.shifted >= strip.source.width) {
            FeedNextCharacter();    // a step that prepares a strip moves nothing
            sameStrip = false;
            continue;
        }
        int k = strip.source.width - strip.shifted;
        if (k > MAX_STEP_COLUMNS)
            k = MAX_STEP_COLUMNS;
        if (!sameStrip) {
            if (count == TICK_SEGMENTS_MAX) {
                PlaceSegments(window, segments, count);
                count = 0;
            }
            TickSegment &run = segments[count++];
            run.strip = strip;
            run.columns = 0;
            sameStrip = true;
        }
        segments[count - 1].columns += k;
        strip.shifted += k;
    }
    PlaceSegments(window, segments, count);
}
