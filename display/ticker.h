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

// Character classes of code page 932, by the byte where a character starts.
enum CharacterClass {
    CHAR_DOUBLE_BYTE,       // lead bytes 0x81-0x9F and 0xE0-0xFC: two bytes
    CHAR_PRINTABLE_SINGLE,  // 0x20-0x7E and the half-width katakana 0xA1-0xDF
    CHAR_NON_PRINTABLE      // every other byte, the terminating 0 among them
};

CharacterClass ClassifyCharacter(unsigned char firstByte);
bool IsPrintableCharacter(const char *p);

// Double-byte-aware stepping within a text starting at `base`. Forwards, the
// last character is followed by the terminating 0 byte; backwards, `base` is
// preceded by the last character (for an empty text that is `base`).
char *NextCharacter(char *p);
char *PreviousCharacter(char *base, char *p);
char *LastCharacter(char *base);

// Width in glyph columns of the character at `p`: the full-width space's for
// a double-byte character, the text extent in the glyph cell for any single
// byte (0 for the terminating 0 byte).
int CharacterWidth(const char *p);

// Rasterises `length` bytes at `text` at the glyph cell's top left corner,
// clearing the rest of the cell.
void DrawIntoGlyphCell(const char *text, int length);

// One step of the scroller, horizontal or vertical by the current mode:
// shifts in up to two LED columns, or one page row.
void ScrollStep(HWND window);

// Prepares the next strip: a character, a blank of the gap, or nothing when
// it only passes a run of control characters.
void FeedNextCharacter();

// Turn the running text round: the characters just beyond the other edge of
// the field come in next.
void ReverseToBackward();
void ReverseToForward();

// The cursor returns to the resume point; strip width and scroll position become 0.
void ResetTickerView();

// Makes `block` (locked at `address`) the displayed text, freeing the old one.
// Backwards in horizontal mode the new text starts with its last character.
void ReplaceTickerText(HGLOBAL block, char *address);

#endif
