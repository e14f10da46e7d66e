// The characters of code page 932 as the display sees them: classes, stepping, widths, the glyph cell.
#include "display/glyphs.h"

#include "core/text.h"
#include "display/display.h"

enum { TEXT_CODE_PAGE = 932 };  // every text of the program is Shift-JIS

CharacterClass ClassifyCharacter(unsigned char firstByte)
{
    if (IsLeadByte932(firstByte))
        return CHAR_DOUBLE_BYTE;
    if ((firstByte >= 0x20 && firstByte <= 0x7E) || (firstByte >= 0xA1 && firstByte <= 0xDF))
        return CHAR_PRINTABLE_SINGLE;
    return CHAR_NON_PRINTABLE;
}

bool IsPrintableCharacter(const char *p)
{
    return ClassifyCharacter(static_cast<unsigned char>(*p)) != CHAR_NON_PRINTABLE;
}

char *NextCharacter(char *p)
{
    return CharNextExA(TEXT_CODE_PAGE, p, 0);
}

char *LastCharacter(char *base)
{
    char *end = base + lstrlenA(base);
    if (end == base)
        return base;
    return CharPrevExA(TEXT_CODE_PAGE, base, end, 0);
}

char *PreviousCharacter(char *base, char *p)
{
    if (p <= base)
        return LastCharacter(base);
    return CharPrevExA(TEXT_CODE_PAGE, base, p, 0);
}

int CharacterWidth(const char *p)
{
    if (*p == 0)
        return 0;
    if (ClassifyCharacter(static_cast<unsigned char>(*p)) == CHAR_DOUBLE_BYTE)
        return display.fullWidthExtent.cx;
    SIZE extent = {};
    if (!GetTextExtentPointA(display.glyphCell.dc, p, 1, &extent))
        return 0;
    return extent.cx;
}

void DrawIntoGlyphCell(const char *text, int length)
{
    // A strip is shifted in over several ticks and each draws its character: the cell that
    // holds it already is left as it is.
    const bool remembered = length >= 0 && length <= 2;
    if (remembered && length == display.glyphCellLength && CompareBytes(text, display.glyphCellText, length) == 0)
        return;
    // The opaque background covers the whole cell, so what it held before is gone.
    RECT cell = { 0, 0, 16 * display.cellUnit, display.fontHeight };
    ExtTextOutA(display.glyphCell.dc, 0, 0, ETO_OPAQUE, &cell, text, length, NULL);
    display.glyphCellLength = remembered ? length : -1;
    if (remembered)
        CopyBytes(text, display.glyphCellText, length);
}
