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
    char *strip;    // the character the strip holds; null for a blank of the gap or no strip
};

extern TickerText tickerText;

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

// The cursor returns to the resume point; strip width and scroll position become 0. The field is
// taken as blank, as its caller paints it.
void ResetTickerView();

// Frees the record of what the field shows (at the end; the next view makes it anew).
void ReleaseTickerLayout();

// Where a new text starts: as the direction has it (backwards in horizontal mode with its last
// character), or with its first character in either direction (a text file named to the program).
enum TextStart { START_IN_DIRECTION, START_AT_FIRST_CHARACTER };

// Makes `block` (locked at `address`) the displayed text, freeing the old one; the text starts
// where `start` says.
void ReplaceTickerText(HGLOBAL block, char *address, TextStart start);

#endif
