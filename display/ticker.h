// Horizontal LED ticker: the displayed text, its characters, and the band they are shifted through.
#ifndef RANVISTA_TICKER_H
#define RANVISTA_TICKER_H

#include <windows.h>

// The displayed text: Shift-JIS bytes and at least one 0 byte in a movable
// block that stays locked while it is displayed. All fields are null while
// there is no text. `resume` and `cursor` always point at the first byte of a
// character or at the terminating 0 byte.
struct TickerText {
    HGLOBAL block;
    char *base;     // the locked address of `block`
    char *resume;   // start of the current item: the display restarts here
    char *cursor;   // the next character to feed
};

extern TickerText tickerText;

// Where a blank strip of a gap belongs: its place in the gap, counted in the text's order (0 is
// the blank next to the end of the line before), and the printable character that follows the
// gap in the text (where the text goes on forwards after it).
struct GapPlace {
    int index;
    char *following;
};

// What a strip shows: a character of the text (`character`), or a blank of a gap at `gap`
// (`character` null); and its width in glyph columns.
struct StripSource {
    char *character;
    GapPlace gap;
    int width;
};

// The strip shifting into the band.
struct TickerStrip {
    StripSource source;
    char text[3];       // the bytes that draw it: a character, or the gap's two blanks
    int textLength;
    int shifted;        // glyph columns of it shifted in so far; all of them: the next step feeds
};

// A strip on the field and how many of its columns the field shows.
struct FieldStrip {
    StripSource source;
    int shown;
};

// What the field shows, strip by strip from its left edge, as the steps placed the columns: a
// turn takes the strip at the edge where the text now enters from here, so that its hidden
// columns, and what lay beyond them, come back whatever way the field was filled.
struct FieldLayout {
    HLOCAL block;
    FieldStrip *strips;     // a ring of `capacity` records
    int capacity;
    int first;              // ring index of the leftmost strip
    int count;
    int shown;              // columns the strips have on the field
    int columns;            // LED columns of the field
};

// The ticker's band: the strip shifting in, the gap being fed, and what the field shows. Only
// the ticker's functions move it.
struct TickerState {
    TickerStrip strip;
    int gapRemaining;       // pixels of blank gap still to feed
    GapPlace gapFeed;       // the place of the next blank strip the gap feeds; steps by the direction
    FieldLayout layout;
};

extern TickerState ticker;

// `steps` steps of the ticker as one: the band moves once by all the columns
// that enter, and the characters fed meanwhile are drawn where they land. The
// picture and the state afterwards are those of `steps` single steps.
void TickerTick(HWND window, int steps);

// Prepares the next strip: a character, a blank of the gap, or nothing when
// it only passes a run of control characters. The strip's LEDs are drawn when
// its columns enter the band.
void FeedNextCharacter();

// Turn the running text round in `window`: the strip cut by the other edge of
// the field, as the field shows it, comes back first with its hidden columns,
// then the text beyond it in the new direction. What the field shows is the
// ticker's own record of the strips its steps placed.
void ReverseToBackward(HWND window);
void ReverseToForward(HWND window);

// The cursor returns to the resume point and no strip is shifting in. The field is taken as
// blank, as its caller paints it.
void ResetTickerView();

// The field took a new width: no gap is left to feed (the next one is as wide as the field).
void EndTickerGap();

// Frees the record of what the field shows (at the end; the next view makes it anew).
void ReleaseTickerLayout();

// Where a new text starts: as the direction has it (backwards in horizontal mode with its last
// character), or with its first character in either direction (a text file named to the program).
enum TextStart { START_IN_DIRECTION, START_AT_FIRST_CHARACTER };

// Makes `block` (locked at `address`) the displayed text, freeing the old one; the text starts
// where `start` says.
void ReplaceTickerText(HGLOBAL block, char *address, TextStart start);

#endif
