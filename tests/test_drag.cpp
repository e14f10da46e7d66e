// Dragging the running text on the real main window, read back from the screen, and turning the page round.
#include <gtest/gtest.h>
#include <windows.h>

#include <deque>
#include <string>
#include <vector>

#include "core/app.h"
#include "display/display.h"
#include "display/drag.h"
#include "display/page.h"
#include "display/palette.h"
#include "display/ticker.h"
#include "resource.h"
#include "settings/settings.h"
#include "statusbar/statusbar.h"
#include "support/field_window.h"
#include "support/main_window.h"
#include "support/test_helpers.h"

namespace {

LPARAM ClientPoint(int x, int y)
{
    return MAKELPARAM(static_cast<WORD>(static_cast<short>(x)), static_cast<WORD>(static_cast<short>(y)));
}

// One LED column: bit i set when row i is lit.
typedef unsigned long LedColumn;

// The printable characters of a text as the test rasterises them itself, in a context of its
// own with the default font, as LED columns; and after which of them a line ends (a run of
// control characters follows before the next one).
struct TextColumns {
    std::vector<std::vector<LedColumn>> characters;
    std::vector<bool> lineEndAfter;
};

TextColumns RenderCharacters(const std::string &text, int fontHeight, int fullWidth)
{
    TextColumns result;
    HDC dc = CreateCompatibleDC(NULL);
    HBITMAP cell = CreateBitmap(256, fontHeight, 1, 1, NULL);
    HGDIOBJ old = SelectObject(dc, cell);
    for (size_t i = 0; i < text.size();) {
        const BYTE b = static_cast<BYTE>(text[i]);
        if (b < 0x20 || b == 0x7F) {
            if (!result.lineEndAfter.empty())
                result.lineEndAfter.back() = true;
            ++i;
            continue;
        }
        const size_t length = IsDBCSLeadByteEx(932, b) ? 2 : 1;
        RECT all = { 0, 0, 256, fontHeight };
        ExtTextOutA(dc, 0, 0, ETO_OPAQUE, &all, text.data() + i, static_cast<UINT>(length), NULL);
        SIZE extent = {};
        GetTextExtentPointA(dc, text.data() + i, static_cast<int>(length), &extent);
        const int width = length == 2 ? fullWidth : extent.cx;
        std::vector<LedColumn> columns;
        for (int j = 0; j < width; ++j) {
            LedColumn column = 0;
            for (int r = 0; r < fontHeight; ++r)
                if (GetPixel(dc, j, r) == RGB(0, 0, 0))
                    column |= 1ul << r;
            columns.push_back(column);
        }
        result.characters.push_back(columns);
        result.lineEndAfter.push_back(false);
        i += length;
    }
    SelectObject(dc, old);
    DeleteObject(cell);
    DeleteDC(dc);
    return result;
}

// The band's LED columns as the window's own context reads them from the screen. An LED centre
// that is neither lit nor unlit in the current colours makes the read fail: `bad` counts them.
std::vector<LedColumn> ScreenColumns(HWND window, int columns, int dotSize, int fontHeight, int &bad)
{
    HDC dc = GetDC(window);
    const Picture screen = ReadPicture(dc, columns * dotSize, fontHeight * dotSize);
    ReleaseDC(window, dc);
    const COLORREF lit = LitColor(palette.paletteIndex);
    const COLORREF unlit = UnlitColor(palette.paletteIndex);
    std::vector<LedColumn> band(columns, 0);
    bad = 0;
    for (int c = 0; c < columns; ++c) {
        for (int r = 0; r < fontHeight; ++r) {
            const COLORREF got = screen.At(c * dotSize + dotSize / 2, r * dotSize + dotSize / 2);
            if (got == lit)
                band[c] |= 1ul << r;
            else if (got != unlit)
                ++bad;
        }
    }
    return band;
}

// What the ticker should show, as a tape of strips: the text's characters and the blanks of the
// gaps, in the order they run through the field. The band is a window of the tape. The tape grows
// at the edge where the text enters by the ticker's rules for that way: a field-wide gap lies
// between two lines either way; forwards a gap follows the last character too, while backwards the
// first is preceded by the last with no gap. A turn keeps what is on the field and the strip cut by
// the edge where the text now enters, so its hidden columns come back first; beyond that strip the
// text goes on by the rules of the new way. A step prepares a strip or shifts in up to two of its
// columns; one more step passes the control characters before a gap between two lines.
class TickerTape {
public:
    TickerTape(const TextColumns &text, int fullWidth, int gapStrips, int fieldColumns)
        : text(text), fullWidth(fullWidth), gapStrips(gapStrips), fieldColumns(fieldColumns)
    {
        // The blank field at the start counts as the gap after the text's end.
        for (int g = 0; g < gapStrips; ++g)
            cells.push_back(Blank(g, 0));
        firstColumn = fieldColumns - gapStrips * fullWidth;
    }

    // One step in `direction`: the columns it shifts in (0 for a step that prepares a strip).
    int Step(int direction)
    {
        long entering = direction > 0 ? left + fieldColumns : left - 1;
        long start;
        const Cell &cell = CellAt(entering, start);
        const int width = Width(cell);
        const int remaining = direction > 0 ? static_cast<int>(start + width - entering)
                                            : static_cast<int>(entering - start + 1);
        if (!prepared) {
            const bool firstOfLineGap = cell.character < 0 && cell.following != 0
                                        && cell.gapIndex == (direction > 0 ? 0 : gapStrips - 1);
            if (firstOfLineGap && !passedControls) {
                passedControls = true;
                return 0;
            }
            passedControls = false;
            prepared = true;
            return 0;
        }
        const int k = remaining < 2 ? remaining : 2;
        left += direction * k;
        if (k == remaining)
            prepared = false;
        return k;
    }

    // The ticker turns: the strip cut by the edge where the text now enters is already prepared;
    // what lay beyond it is made anew.
    void Turn(int direction)
    {
        long entering = direction > 0 ? left + fieldColumns : left - 1;
        long start;
        const Cell &cell = CellAt(entering, start);
        prepared = direction > 0 ? entering != start : entering != start + Width(cell) - 1;
        passedControls = false;
        if (direction > 0) {
            while (firstColumn + TapeWidth() > start + Width(cell))
                cells.pop_back();
        } else {
            while (firstColumn < start) {
                firstColumn += Width(cells.front());
                cells.pop_front();
            }
        }
    }

    // The columns of the window.
    std::vector<LedColumn> Band()
    {
        std::vector<LedColumn> band;
        for (long c = left; c < left + fieldColumns; ++c) {
            long start;
            const Cell &cell = CellAt(c, start);
            band.push_back(cell.character < 0 ? 0 : text.characters[cell.character][c - start]);
        }
        return band;
    }

private:
    struct Cell {
        int character;  // index, or -1 for a blank of a gap
        int gapIndex;   // a blank's place in its gap
        int following;  // a blank's gap comes before this character
    };

    static Cell Character(int i) { return Cell{ i, 0, 0 }; }
    static Cell Blank(int g, int following) { return Cell{ -1, g, following }; }

    int Count() const { return static_cast<int>(text.characters.size()); }

    int Width(const Cell &cell) const
    {
        return cell.character < 0 ? fullWidth : static_cast<int>(text.characters[cell.character].size());
    }

    Cell After(const Cell &cell) const
    {
        if (cell.character < 0)
            return cell.gapIndex + 1 < gapStrips ? Blank(cell.gapIndex + 1, cell.following) : Character(cell.following);
        const int next = (cell.character + 1) % Count();
        if (next == 0 || text.lineEndAfter[cell.character])
            return Blank(0, next);
        return Character(next);
    }

    Cell Before(const Cell &cell) const
    {
        if (cell.character < 0)
            return cell.gapIndex > 0 ? Blank(cell.gapIndex - 1, cell.following)
                                     : Character((cell.following + Count() - 1) % Count());
        if (cell.character == 0)
            return Character(Count() - 1);
        if (text.lineEndAfter[cell.character - 1])
            return Blank(gapStrips - 1, cell.character);
        return Character(cell.character - 1);
    }

    long TapeWidth() const
    {
        long width = 0;
        for (const Cell &cell : cells)
            width += Width(cell);
        return width;
    }

    // The cell that holds tape column `column`, and the column where it starts.
    const Cell &CellAt(long column, long &start)
    {
        while (column < firstColumn) {
            cells.push_front(Before(cells.front()));
            firstColumn -= Width(cells.front());
        }
        start = firstColumn;
        for (size_t i = 0;; ++i) {
            if (i == cells.size())
                cells.push_back(After(cells.back()));
            if (column < start + Width(cells[i]))
                return cells[i];
            start += Width(cells[i]);
        }
    }

    const TextColumns text;
    const int fullWidth;
    const int gapStrips;
    const int fieldColumns;
    std::deque<Cell> cells;
    long firstColumn = 0;           // tape column where cells.front() starts
    long left = 0;                  // tape column at the field's left edge
    bool prepared = false;          // the strip at the entry edge is prepared
    bool passedControls = false;    // a step passed the control characters before a gap
};

// Where two bands first differ, or -1.
int FirstDifference(const std::vector<LedColumn> &a, const std::vector<LedColumn> &b)
{
    for (size_t c = 0; c < a.size() && c < b.size(); ++c)
        if (a[c] != b[c])
            return static_cast<int>(c);
    return a.size() == b.size() ? -1 : static_cast<int>(a.size() < b.size() ? a.size() : b.size());
}

// The band as characters for a failure message: '#' a lit column, '.' an unlit one.
std::string Sketch(const std::vector<LedColumn> &band)
{
    std::string s;
    for (LedColumn c : band)
        s += c != 0 ? '#' : '.';
    return s;
}

const int DOT = 4;              // LED edge
const int FIELD_WIDTH = 640;    // the field's width in pixels

MainWindowOptions DragWindow()
{
    MainWindowOptions options;
    options.x = 20;
    options.y = 20;
    options.width = FIELD_WIDTH + 40;
    options.height = 300;
    options.startFlags = true;
    options.endDrag = true;
    return options;
}

class ScreenDrag : public MainWindowTest<> {
protected:
    ScreenDrag() : MainWindowTest(DragWindow()) {}

    // Gives the window a client area of FIELD_WIDTH and a field of four LED rows per text row.
    void SizeFieldAt(const char *callerFile, int callerLine)
    {
        const testing::ScopedTrace trace(callerFile, callerLine, "SizeField");
        const int fieldHeight = DOT * display.fontHeight + DOT / 2;
        for (int attempt = 0; attempt < 3; ++attempt) {
            RECT outer, client;
            GetWindowRect(window, &outer);
            GetClientRect(window, &client);
            const int wantHeight = fieldHeight + StatusBarHeight();
            if (client.right == FIELD_WIDTH && client.bottom == wantHeight)
                break;
            SetWindowPos(window, NULL, 0, 0, outer.right - outer.left + FIELD_WIDTH - client.right,
                         outer.bottom - outer.top + wantHeight - client.bottom, SWP_NOMOVE | SWP_NOZORDER);
        }
        RECT client;
        GetClientRect(window, &client);
        ASSERT_EQ(client.right, FIELD_WIDTH);
        ASSERT_EQ(display.dotSize, DOT);
        ASSERT_EQ(display.columnRemainder, 0);
        ASSERT_EQ(display.fieldWidth, FIELD_WIDTH);
        RedrawWindow(window, NULL, NULL, RDW_INVALIDATE | RDW_UPDATENOW);
    }

    void Tick() { SendMessageA(window, WM_TIMER, TIMER_SCROLL, 0); }
};
#define SizeField() ASSERT_NO_FATAL_FAILURE(SizeFieldAt(__FILE__, __LINE__))

TEST_F(ScreenDrag, EveryMoveShowsOnTheScreenTheColumnsThatLeftAndShiftsThePictureByItsSteps)
{
    // A mixed text of half- and full-width characters, and one of full-width characters only;
    // the ticker first runs at 8 steps a tick, then a drag against it turns it round, and after
    // some ticks the button is pressed again for moves of every size both ways.
    struct Case {
        const char *name;
        std::string text;
        int start;                  // the direction the text starts in
        int firstTicks, turnedTicks;
    };
    const std::string mixed = "ABC\x91\x53\x8a\x70" "123\x83\x65\x83\x58\x83\x67";
    const Case cases[] = {
        { "ABC全角123テスト", mixed, 1, 40, 12 },
        { "全角だけ", "\x91\x53\x8a\x70\x82\xbe\x82\xaf\x82\xcc\x83\x65\x83\x4c\x83\x58\x83\x67", 1, 30, 9 },
        { "ABC全角123テスト, backwards from the start", mixed, -1, 25, 30 },
        // Turned while the blank field at the start still shows: forwards the text's first
        // character follows that blank, as it follows the gap after the text's end.
        { "ABC全角123テスト, turned at the start", mixed, -1, 2, 3 },
        // Lines: a gap between them either way, a blank line adding none.
        { "lines", "AB\x91\x53\r\n12\x83\x65\x83\x58\r\n\r\nxyz\x8a\x70", 1, 40, 20 },
        { "lines, backwards from the start", "AB\x91\x53\r\n12\x83\x65\x83\x58\r\n\r\nxyz\x8a\x70", -1, 30, 25 },
    };
    const int moves[] = { -7, 9, -14, 26, -130, 130, 130, -26, 14, -9, 7, -7, -9, -14, -26, -130, 7, 9, 14, 26 };
    const int columns = FIELD_WIDTH / DOT;
    ShowWindow(window, SW_SHOWNOACTIVATE);

    for (size_t n = 0; n < sizeof cases / sizeof cases[0]; ++n) {
        const Case &c = cases[n];
        display.direction = c.start;
        display.stepsPerTick = 8;
        LoadText(c.text.c_str());
        SizeField();
        // The view starts afresh on a blank field, as after a resize.
        RECT client;
        GetClientRect(window, &client);
        SendMessageA(window, WM_SIZE, SIZE_RESTORED, MAKELPARAM(client.right, client.bottom));
        RedrawWindow(window, NULL, NULL, RDW_INVALIDATE | RDW_UPDATENOW);
        const int fontHeight = display.fontHeight;
        const int fullWidth = display.fullWidthExtent.cx;
        const int gapStrips = (FIELD_WIDTH + fullWidth * DOT - 1) / (fullWidth * DOT);
        TickerTape tape(RenderCharacters(c.text, fontHeight, fullWidth), fullWidth, gapStrips, columns);
        int direction = c.start;

        // Checks the screen against the tape; `what` names the moment in a failure.
        auto check = [&](const std::string &what, const std::vector<LedColumn> *before, int shift) {
            int bad = 0;
            const std::vector<LedColumn> screen = ScreenColumns(window, columns, DOT, fontHeight, bad);
            EXPECT_EQ(bad, 0) << c.name << ", " << what << ": LEDs neither lit nor unlit on the screen";
            const std::vector<LedColumn> want = tape.Band();
            const int at = FirstDifference(screen, want);
            EXPECT_EQ(at, -1) << c.name << ", " << what << ": the screen is no window of the text's columns\n"
                              << "screen " << Sketch(screen) << "\ntext   " << Sketch(want);
            if (before != NULL && shift >= 0) {
                // What stayed on the field moved by `shift` columns, as one picture.
                int moved = 0;
                for (int col = 0; col + shift < columns; ++col) {
                    const LedColumn was = direction > 0 ? (*before)[col + shift] : (*before)[col];
                    const LedColumn now = direction > 0 ? screen[col] : screen[col + shift];
                    if (was != now)
                        ++moved;
                }
                EXPECT_EQ(moved, 0) << c.name << ", " << what << ": the picture is no shift by " << shift
                                    << " columns of the one before";
            }
            return screen;
        };

        for (int t = 0; t < c.firstTicks; ++t) {
            Tick();
            for (int s = 0; s < 8; ++s)
                tape.Step(direction);
        }
        check("after the first ticks", NULL, -1);

        // The first drag, against the text, turns it round.
        int x = 300;
        const int y = DOT * fontHeight / 2;
        SendMessageA(window, WM_LBUTTONDOWN, MK_LBUTTON, ClientPoint(x, y));
        x += 130 * c.start;
        SendMessageA(window, WM_MOUSEMOVE, MK_LBUTTON, ClientPoint(x, y));
        direction = -c.start;
        tape.Turn(direction);
        for (int s = 0; s < 65; ++s)
            tape.Step(direction);
        SendMessageA(window, WM_LBUTTONUP, 0, ClientPoint(x, y));
        ASSERT_EQ(display.direction, direction) << c.name;
        check("after the first drag", NULL, -1);
        for (int t = 0; t < c.turnedTicks; ++t) {
            Tick();
            for (int s = 0; s < 8; ++s)
                tape.Step(direction);
        }
        std::vector<LedColumn> before = check("after the ticks the other way", NULL, -1);

        x = 300;
        SendMessageA(window, WM_LBUTTONDOWN, MK_LBUTTON, ClientPoint(x, y));
        for (size_t m = 0; m < sizeof moves / sizeof moves[0]; ++m) {
            const int dx = moves[m];
            x += dx;
            SendMessageA(window, WM_MOUSEMOVE, MK_LBUTTON, ClientPoint(x, y));
            const int newDirection = dx < 0 ? 1 : -1;
            if (newDirection != direction) {
                direction = newDirection;
                tape.Turn(direction);
            }
            const int count = dx < 0 ? -dx / 2 : dx / 2;
            int shift = 0;
            for (int s = 0; s < count; ++s)
                shift += tape.Step(direction);
            before = check("move " + std::to_string(m) + " (" + std::to_string(dx) + " px)", &before, shift);
            if (HasFailure())
                break;
        }
        SendMessageA(window, WM_LBUTTONUP, 0, ClientPoint(x, y));
        if (HasFailure())
            return;
        // The timer goes on from where the drag left the text.
        for (int t = 0; t < 6; ++t) {
            Tick();
            for (int s = 0; s < display.stepsPerTick; ++s)
                tape.Step(direction);
            check("tick " + std::to_string(t) + " after the release", NULL, -1);
        }
        if (HasFailure())
            return;
    }
}

// One pixel row of a context, left to right.
std::vector<COLORREF> PictureRow(HDC source, int y, int width)
{
    const Picture picture = ReadPicture(source, width, y + 1);
    return std::vector<COLORREF>(picture.pixels.end() - width, picture.pixels.end());
}

class PageTurn : public FieldWindowTest {};

TEST_F(PageTurn, ATurnAtEveryPositionGoesOnWithTheRowsThatLeftAtThatEdge)
{
    // Short and longer texts, fields of even and odd heights: the page runs a whole cycle, then
    // at each position of a second cycle it turns, takes a few steps the other way, and is put
    // back as it was. The rows that enter after the turn must be those that left the field at
    // that edge, the last to leave first.
    struct Case {
        std::string text;
        int fieldHeight;
    };
    const int fh = fontHeight;
    const Case cases[] = {
        { "AB", 2 * fh + 3 },                               // one line: the page is the field
        { "A\r\nB", fh + 5 },
        { "one\r\ntwo\r\nthree\r\n", 3 * fh },
        { "\x91\x53\x8a\x70 AB\r\n\x83\x65\x83\x58\r\nxyz", 2 * fh + 1 },
    };
    const int cw = 90;
    const int turnSteps = 4;
    settings.horizontalScroll = 0;
    for (size_t n = 0; n < sizeof cases / sizeof cases[0]; ++n) {
        const Case &c = cases[n];
        const int H = c.fieldHeight;
        for (int from = 1; from >= -1; from -= 2) {
            display.direction = from;
            Install(c.text);
            ResizeTo(cw, H);
            const int N = pageScroll.height;
            ASSERT_GE(N, H) << "case " << n;
            HDC front = display.frontSurface.dc;
            // The rows that left the field, in the order they left: at the top going up, at the
            // bottom going down.
            std::vector<std::vector<COLORREF>> left;
            auto stepOn = [&] {
                left.push_back(PictureRow(front, from > 0 ? 0 : H - 1, cw));
                ScrollStep(window);
            };
            for (int s = 0; s <= N; ++s)
                stepOn();

            HDC saved = CreateCompatibleDC(front);
            HBITMAP savedBitmap = CreateCompatibleBitmap(front, cw, H);
            HGDIOBJ savedOld = SelectObject(saved, savedBitmap);
            for (int s = 0; s <= N; ++s) {
                const int q = pageScroll.position;
                BitBlt(saved, 0, 0, cw, H, front, 0, 0, SRCCOPY);
                TurnTravelDirection(window, -from);
                ASSERT_EQ(display.direction, -from);
                for (int t = 0; t < turnSteps; ++t) {
                    ScrollStep(window);
                    // Going down the row enters at the top, going up at the bottom.
                    const std::vector<COLORREF> entered = PictureRow(front, from > 0 ? 0 : H - 1, cw);
                    EXPECT_TRUE(entered == left[left.size() - 1 - t])
                        << "case " << n << ", turned from " << from << " at scrollPos " << q << " of " << N
                        << " (field " << H << "), row " << t << " after the turn";
                }
                BitBlt(front, 0, 0, cw, H, saved, 0, 0, SRCCOPY);
                display.direction = from;
                pageScroll.position = q;
                if (HasFailure())
                    break;
                stepOn();
            }
            SelectObject(saved, savedOld);
            DeleteObject(savedBitmap);
            DeleteDC(saved);
            if (HasFailure())
                return;
        }
    }
}

} // namespace
