// Vertical page: the text laid out once as a table of lines; only the rows about to enter the field are drawn.
#include "display/page.h"

#include "core/messages.h"
#include "display/display.h"
#include "display/glyphs.h"
#include "display/palette.h"
#include "display/ticker.h"
#include "resource.h"

enum {
    PAGE_BITMAP_ERROR_CODE = 1,     // the box's code for the page's bitmap or its table
    FIRST_LINE_X = 1,               // the first line starts one pixel in ...
    FIRST_LINE_Y = 1,               // ... and one pixel down
    FIRST_LINE_TABLE_SIZE = 256,    // lines the table holds before it first grows
    SINGLE_BYTE_VALUES = 256
};

// Where a line of the page starts: its first byte and the x of its first character.
struct PageLine {
    DWORD offset;
    int x;
};

struct PageState {
    // The laid-out text; `text` is null while there is no page.
    char *text;
    HGLOBAL textBlock;
    int clientWidth;            // the lines break at this width
    COLORREF lit;               // a page keeps the colour it was laid out in
    int widths[SINGLE_BYTE_VALUES];   // a single byte's width, -1 until measured

    HGLOBAL linesBlock;         // movable, locked at `lines` while it exists
    PageLine *lines;
    int lineCount;
    int lineCapacity;

    // Page rows [bandTop, bandTop + bandRows) drawn at the band's top, -1: none yet.
    Surface band;
    int bandTop;
    int bandRows;
};

static PageState page;

PageScroll pageScroll;

void ResetPagePosition()
{
    pageScroll.position = 0;
}

void SetPagePosition(int position)
{
    pageScroll.position = position;
}

static bool IsLineBreak(char c)
{
    return c == '\r' || c == '\n';
}

// Passes a run of non-printable bytes; the terminating 0 byte ends it.
static char *SkipNonPrintable(char *p)
{
    while (*p != 0 && !IsPrintableCharacter(p))
        p = NextCharacter(p);
    return p;
}

// CharacterWidth, measured once per byte value: the font never changes.
static int PageCharacterWidth(const char *p)
{
    const unsigned char b = static_cast<unsigned char>(*p);
    if (ClassifyCharacter(b) == CHAR_DOUBLE_BYTE)
        return display.fullWidthExtent.cx;
    if (page.widths[b] < 0)
        page.widths[b] = CharacterWidth(p);
    return page.widths[b];
}

// The glyph cell's first `width` columns into `target` at (x, y): ink in the
// target's text colour, background in its background colour (a monochrome
// source takes both from the target). Columns beyond the cell or beyond the
// client width stay as they are.
static void CopyGlyph(HDC target, int width, int x, int y)
{
    const int cellWidth = 16 * display.cellUnit;
    if (width > cellWidth)
        width = cellWidth;
    if (x + width > page.clientWidth)
        width = page.clientWidth - x;
    if (width <= 0 || display.glyphCell.bitmap == NULL || display.glyphBits == NULL)
        return;     // no glyph to copy: the character's rectangle stays black
    BitBlt(target, x, y, width, display.fontHeight, display.glyphCell.dc, 0, 0, SRCCOPY);
}

// Walks one page line from `p`, whose first character stands at `lineStart`,
// and returns where the next line starts, or null when the text ends on this
// line. With a `target`, draws the line there with its top at row `y`.
// A character fits when it ends at or before the client width; one that is
// wider than a whole line gets a line of its own and is cut at the edge.
static char *WalkPageLine(char *p, int lineStart, HDC target, int y)
{
    int x = lineStart;
    while (*p != 0) {
        if (!IsPrintableCharacter(p)) {
            const bool lineBreak = IsLineBreak(*p);
            p = SkipNonPrintable(p);
            if (lineBreak)
                return p;   // a whole run of breaks is one line end: the page has no empty lines
            continue;
        }
        const int width = PageCharacterWidth(p);
        if (x + width > page.clientWidth && x > lineStart)
            return p;       // the same character starts the next line
        if (target != NULL) {
            DrawIntoGlyphCell(p, ClassifyCharacter(static_cast<unsigned char>(*p)) == CHAR_DOUBLE_BYTE ? 2 : 1);
            CopyGlyph(target, width, x, y);
        }
        x += width;
        p = NextCharacter(p);
    }
    return NULL;
}

static void FreeLineTable()
{
    if (page.linesBlock != NULL) {
        if (page.lines != NULL)
            GlobalUnlock(page.linesBlock);
        GlobalFree(page.linesBlock);
    }
    page.linesBlock = NULL;
    page.lines = NULL;
    page.lineCount = 0;
    page.lineCapacity = 0;
}

// Room for one more line in the table; false when no memory can be had (the
// table then keeps what it held).
static bool GrowLineTable()
{
    if (page.lineCount < page.lineCapacity)
        return true;
    if (page.linesBlock == NULL) {
        page.linesBlock = GlobalAlloc(GMEM_MOVEABLE, FIRST_LINE_TABLE_SIZE * sizeof(PageLine));
        if (page.linesBlock == NULL)
            return false;
        page.lines = static_cast<PageLine *>(GlobalLock(page.linesBlock));
        if (page.lines == NULL) {
            FreeLineTable();
            return false;
        }
        page.lineCapacity = FIRST_LINE_TABLE_SIZE;
        return true;
    }
    if (page.lineCapacity > 0x7FFFFFFF / 2 / static_cast<int>(sizeof(PageLine)))
        return false;
    const int capacity = 2 * page.lineCapacity;
    GlobalUnlock(page.linesBlock);
    page.lines = NULL;
    HGLOBAL grown = GlobalReAlloc(page.linesBlock, capacity * sizeof(PageLine), GMEM_MOVEABLE);
    if (grown != NULL) {
        page.linesBlock = grown;
        page.lineCapacity = capacity;
    }
    page.lines = static_cast<PageLine *>(GlobalLock(page.linesBlock));
    if (page.lines == NULL) {
        FreeLineTable();
        return false;
    }
    return grown != NULL;
}

// One pass over the text: where every line starts. False when the table
// cannot hold them all.
static bool LayOutPage(char *text)
{
    FreeLineTable();    // a long text's table does not outlive it
    for (int b = 0; b < SINGLE_BYTE_VALUES; ++b)
        page.widths[b] = -1;
    char *p = text;
    int x = FIRST_LINE_X;
    while (p != NULL) {
        if (!GrowLineTable())
            return false;
        page.lines[page.lineCount].offset = static_cast<DWORD>(p - text);
        page.lines[page.lineCount].x = x;
        ++page.lineCount;
        p = WalkPageLine(p, x, NULL, 0);
        x = 0;      // every further line starts at the left edge
    }
    return true;
}

void DrawPageRows(HDC target, int firstRow, int rowCount)
{
    RECT all = { 0, 0, page.clientWidth, rowCount };
    FillRect(target, &all, static_cast<HBRUSH>(palette.blackBrush));
    const int f = display.fontHeight;
    if (page.text == NULL || f <= 0)
        return;
    const COLORREF oldText = SetTextColor(target, page.lit);
    const COLORREF oldBackground = SetBkColor(target, RGB(0, 0, 0));
    int k = firstRow > FIRST_LINE_Y ? (firstRow - FIRST_LINE_Y) / f : 0;
    for (; k < page.lineCount && FIRST_LINE_Y + k * f < firstRow + rowCount; ++k) {
        const PageLine &line = page.lines[k];
        WalkPageLine(page.text + line.offset, line.x, target, FIRST_LINE_Y + k * f - firstRow);
    }
    SetTextColor(target, oldText);
    SetBkColor(target, oldBackground);
}

// Makes the band hold page row `row` (0 <= row < the page's height), drawing the rows
// that come after it in `direction`; gives the row's place in the band.
static bool HoldPageRow(int row, int direction, int &bandRow)
{
    if (page.text == NULL || page.band.bitmap == NULL)
        return false;
    if (page.bandTop < 0 || row < page.bandTop || row >= page.bandTop + page.bandRows) {
        int top = direction >= 0 ? row : row - page.bandRows + 1;
        if (top > pageScroll.height - page.bandRows)
            top = pageScroll.height - page.bandRows;
        if (top < 0)
            top = 0;
        DrawPageRows(page.band.dc, top, page.bandRows);
        page.bandTop = top;
    }
    bandRow = row - page.bandTop;
    return true;
}

// The client width and the field height.
static bool TakeFieldSize(HWND window, int &width, int &height)
{
    RECT client;
    if (!GetClientRect(window, &client))
        return false;
    width = client.right;
    height = FieldHeight(client.bottom);
    if (height < 0)
        height = 0;
    return true;
}

// The band as a bitmap `width` x `rows`; an old one of another size is replaced.
static bool PrepareBand(HWND window, int width, int rows)
{
    page.bandTop = -1;
    if (page.band.bitmap != NULL) {
        BITMAP bm = {};
        if (GetObjectA(page.band.bitmap, sizeof bm, &bm) != 0 && bm.bmWidth == width && bm.bmHeight == rows)
            return true;
        ReleaseSurfaceBitmap(page.band);
    }
    HDC windowDc = GetDC(window);
    if (windowDc == NULL)
        return false;
    if (page.band.dc == NULL)
        page.band.dc = CreateCompatibleDC(windowDc);
    // In the field's own format: the rows copy across unchanged, at a byte a pixel.
    HBITMAP bitmap = page.band.dc != NULL ? CreateLedBitmap(windowDc, width, rows) : NULL;
    ReleaseDC(window, windowDc);
    if (bitmap == NULL)
        return false;
    SelectSurfaceBitmap(page.band, bitmap);
    return true;
}

void RenderVerticalPage(HWND window)
{
    if (tickerText.base == NULL)
        return;
    int cw = 0;
    int fieldHeight = 0;
    if (!TakeFieldSize(window, cw, fieldHeight))
        return;

    page.text = NULL;
    page.textBlock = tickerText.block;
    page.clientWidth = cw;
    page.lit = LitColor(palette.paletteIndex);
    RECT field = { 0, 0, cw, fieldHeight };
    FillRect(display.frontSurface.dc, &field, static_cast<HBRUSH>(palette.blackBrush));
    if (!LayOutPage(tickerText.base)) {
        ShowErrorBox(window, IDS_ERR_BITMAP, PAGE_BITMAP_ERROR_CODE);
        return;
    }
    const int lineEnds = page.lineCount - 1;
    // The last line must lie wholly in the page even in a field lower than a line.
    int pageHeight = fieldHeight + lineEnds * display.fontHeight;
    const int textBottom = FIRST_LINE_Y + (lineEnds + 1) * display.fontHeight;
    if (pageHeight < textBottom)
        pageHeight = textBottom;
    pageScroll.height = pageHeight;

    // Rows for a whole field and one more line, so that each line is drawn about once.
    int bandRows = fieldHeight + display.fontHeight;
    if (bandRows > pageHeight)
        bandRows = pageHeight;
    if (bandRows < 1)
        bandRows = 1;
    if (!PrepareBand(window, cw > 0 ? cw : 1, bandRows)) {
        ShowErrorBox(window, IDS_ERR_BITMAP, PAGE_BITMAP_ERROR_CODE);
        return;
    }
    page.bandRows = bandRows;
    page.text = tickerText.base;

    // Backwards the blank rows below the text are already passed: its last rows come in first.
    pageScroll.position = display.direction >= 0 ? 0 : (fieldHeight / 2) * 2;
    const int firstRow = display.direction >= 0 ? 0 : pageHeight - pageScroll.position;
    int bandRow = 0;
    if (firstRow >= 0 && firstRow < pageHeight)
        HoldPageRow(firstRow, display.direction, bandRow);
}

// True when the page's lines still belong to the displayed text.
static bool PageIsCurrent()
{
    return page.text != NULL && page.text == tickerText.base && page.textBlock == tickerText.block;
}

void ScrollPageStep(HWND window)
{
    int cw = 0;
    int fieldHeight = 0;
    if (!TakeFieldSize(window, cw, fieldHeight))
        return;
    HDC front = display.frontSurface.dc;
    int bandRow = 0;
    if (display.direction >= 0) {
        BitBlt(front, 0, 0, cw, fieldHeight - 1, front, 0, 1, SRCCOPY);
        // Row `position` of the page becomes the field's last row; row
        // `height` lies outside the page and leaves the row as it was.
        const int row = pageScroll.position;
        if (row < pageScroll.height && PageIsCurrent() && HoldPageRow(row, 1, bandRow))
            BitBlt(front, 0, fieldHeight - 1, cw, 1, page.band.dc, 0, bandRow, SRCCOPY);
    } else {
        BitBlt(front, 0, 1, cw, fieldHeight - 1, front, 0, 0, SRCCOPY);
        const int row = pageScroll.height - pageScroll.position;
        if (row >= 0 && row < pageScroll.height && PageIsCurrent() && HoldPageRow(row, -1, bandRow))
            BitBlt(front, 0, 0, cw, 1, page.band.dc, 0, bandRow, SRCCOPY);
    }
    if (++pageScroll.position > pageScroll.height)
        pageScroll.position = 0;
    // The screen moves its own picture of the field by the row as the front surface moved; the
    // row the move uncovers, the one that entered, is painted at once.
    RECT field = { 0, 0, cw, fieldHeight };
    MoveScreenPicture(window, field, 0, display.direction >= 0 ? -1 : 1);
}

void ReleaseVerticalPage()
{
    ReleaseSurface(page.band);
    FreeLineTable();
    page.text = NULL;
    page.textBlock = NULL;
    page.bandTop = -1;
}
