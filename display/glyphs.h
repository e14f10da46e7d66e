// The characters of code page 932 as the display sees them: classes, stepping, widths, the glyph cell.
#ifndef RANVISTA_GLYPHS_H
#define RANVISTA_GLYPHS_H

#include <windows.h>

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
// clearing the rest of the cell; a cell that holds those bytes already is left as it is.
void DrawIntoGlyphCell(const char *text, int length);

#endif
