// The horizontal ticker and the vertical page, read back pixel by pixel from the real surfaces.
#include <gtest/gtest.h>
#include <windows.h>

#include <algorithm>
#include <deque>
#include <string>
#include <vector>

#include "core/app.h"
#include "display/display.h"
#include "display/glyphs.h"
#include "display/page.h"
#include "display/palette.h"
#include "display/ticker.h"
#include "settings/settings.h"
#include "support/field_window.h"
#include "support/test_helpers.h"

namespace {

const COLORREF BLACK = RGB(0, 0, 0);

// One glyph column: which of its fontHeight pixels have ink.
typedef std::vector<bool> Column;

// A character as the test itself rasterises it, in a context of its own.
struct Glyph {
    int width = 0;
    std::vector<Column> columns;
};

// "あ" ... : distinct double-byte characters, two bytes each.
const char KANA[] = "\x82\xA0\x82\xA2\x82\xA4\x82\xA6\x82\xA8\x82\xA9\x82\xAB\x82\xAD\x82\xAF\x82\xB1"
                    "\x82\xB3\x82\xB5\x82\xB7\x82\xB9\x82\xBB\x82\xBD\x82\xBF\x82\xC2\x82\xC4\x82\xC6";
const int KANA_COUNT = 20;

class TickerTest : public FieldWindowTest {
protected:
    void SetUp() override
    {
        FieldWindowTest::SetUp();
        if (HasFatalFailure())
            return;
        palette.paletteIndex = 1;
        measure = CreateCompatibleDC(NULL);
        SIZE extent = {};
        GetTextExtentPointA(measure, "\x81\x40", 2, &extent);
        fullWidth = extent.cx;
        ASSERT_GT(fullWidth, 0);
        cellBitmap = CreateBitmap(256, fontHeight, 1, 1, NULL);
        cellPrevious = SelectObject(measure, cellBitmap);
    }

    void TearDown() override
    {
        if (measure != NULL) {
            SelectObject(measure, cellPrevious);
            DeleteObject(cellBitmap);
            DeleteDC(measure);
        }
        FieldWindowTest::TearDown();
    }

    // The test's own rendering of one character (one or two bytes).
    Glyph Render(const std::string &character)
    {
        Glyph glyph;
        RECT all = { 0, 0, 256, fontHeight };
        ExtTextOutA(measure, 0, 0, ETO_OPAQUE, &all, character.data(), (UINT)character.size(), NULL);
        if (character.size() == 2) {
            glyph.width = fullWidth;
        } else {
            SIZE extent = {};
            GetTextExtentPointA(measure, character.data(), 1, &extent);
            glyph.width = extent.cx;
        }
        for (int j = 0; j < glyph.width; ++j) {
            Column column;
            for (int i = 0; i < fontHeight; ++i)
                column.push_back(GetPixel(measure, j, i) == BLACK);
            glyph.columns.push_back(column);
        }
        return glyph;
    }

    Glyph Blank()
    {
        Glyph glyph;
        glyph.width = fullWidth;
        glyph.columns.assign(fullWidth, Column(fontHeight, false));
        return glyph;
    }

    Glyph Kana(int index) { return Render(std::string(KANA + 2 * index, 2)); }

    HDC measure = NULL;
    HBITMAP cellBitmap = NULL;
    HGDIOBJ cellPrevious = NULL;
    int fullWidth = 0;
};

// What the band should show: LED columns from the left edge, and the strips
// still to come. A null entry is a step that passes control characters and
// prepares nothing.
struct BandModel {
    std::deque<Column> band;
    Glyph strip;
    int shifted = 0;
    std::deque<const Glyph *> coming;
    int direction = 1;

    void Step()
    {
        if (shifted >= strip.width) {
            ASSERT_FALSE(coming.empty()) << "the model ran out of strips";
            const Glyph *next = coming.front();
            coming.pop_front();
            if (next != NULL) {
                strip = *next;
                shifted = 0;
            }
            return;
        }
        int k = strip.width - shifted;
        if (k > 2)
            k = 2;
        for (int t = 0; t < k; ++t) {
            if (direction > 0) {
                band.push_back(strip.columns[shifted + t]);
                band.pop_front();
            } else {
                band.push_front(strip.columns[strip.width - 1 - shifted - t]);
                band.pop_back();
            }
        }
        shifted += k;
    }
};

// Compares every LED centre of the band with the model; returns the mismatches.
int CompareBand(const BandModel &model, int dotSize, int fontHeight, std::string &where)
{
    const int columns = static_cast<int>(model.band.size());
    Picture front = ReadPicture(display.frontSurface.dc, columns * dotSize, fontHeight * dotSize);
    const COLORREF lit = LitColor(palette.paletteIndex);
    const COLORREF unlit = UnlitColor(palette.paletteIndex);
    int mismatches = 0;
    for (int c = 0; c < columns; ++c) {
        for (int i = 0; i < fontHeight; ++i) {
            const COLORREF want = model.band[c][i] ? lit : unlit;
            const COLORREF got = front.At(c * dotSize + dotSize / 2, i * dotSize + dotSize / 2);
            if (got != want) {
                if (mismatches == 0)
                    where = "column " + std::to_string(c) + " row " + std::to_string(i);
                ++mismatches;
            }
        }
    }
    return mismatches;
}

// Runs `steps` scroll steps and checks the band after each against the model.
#define RUN_AND_COMPARE(model, steps, dotSize, label)                                           \
    for (int step_ = 0; step_ < (steps); ++step_) {                                             \
        ScrollStep(window);                                                                     \
        ASSERT_NO_FATAL_FAILURE((model).Step());                                                \
        std::string where_;                                                                     \
        ASSERT_EQ(CompareBand((model), (dotSize), fontHeight, where_), 0)                       \
            << label << ", step " << step_ << ": first difference at " << where_;              \
    }

BandModel FreshModel(int columns, int fontHeight, int direction)
{
    BandModel model;
    model.band.assign(columns, Column(fontHeight, false));
    model.direction = direction;
    return model;
}

int CeilDiv(int a, int b)
{
    return (a + b - 1) / b;
}

const int DOT = 4;          // LED edge of the horizontal tests
const int COLUMNS = 40;     // LED columns of their field

TEST_F(TickerTest, TextsRunThroughTheBandWithAFieldWideGapAfterEachLineAndAtTheEnd)
{
    // Forwards and backwards, with line breaks, as lit LEDs on the front surface.
    ResizeTo(COLUMNS * DOT, fontHeight * DOT);
    ASSERT_EQ(display.dotSize, DOT);
    ASSERT_EQ(display.columnRemainder, 0);
    const Glyph P = Render("P"), Q = Render("Q"), R = Render("R"), S = Render("S"), blank = Blank();
    const int gap = CeilDiv(COLUMNS * DOT, fullWidth * DOT);

    struct Case {
        const char *text;
        int direction;
        std::vector<const Glyph *> strips;  // two rounds of the text; null: a step that prepares nothing
    };
    std::vector<const Glyph *> gapStrips(gap, &blank);
    auto join = [](std::initializer_list<std::vector<const Glyph *>> parts) {
        std::vector<const Glyph *> all;
        for (const auto &part : parts)
            all.insert(all.end(), part.begin(), part.end());
        return all;
    };
    const Case cases[] = {
        { "PQ", 1, join({ { &P, &Q }, gapStrips, { &P, &Q }, gapStrips }) },
        // The whole run CR LF CR LF is one gap; the blank line adds nothing.
        { "PQ\r\n\r\nRS", 1, join({ { &P, &Q, NULL }, gapStrips, { &R, &S }, gapStrips, { &P, &Q, NULL }, gapStrips }) },
        // Backwards: after R the gap, then Q, P, and straight on to S, R.
        { "PQ\r\n\r\nRS", -1, join({ { &S, &R, NULL }, gapStrips, { &Q, &P, &S, &R, NULL }, gapStrips, { &Q } }) },
    };
    for (size_t n = 0; n < sizeof cases / sizeof cases[0]; ++n) {
        const Case &c = cases[n];
        display.direction = c.direction;
        Install(c.text);
        ResizeTo(COLUMNS * DOT, fontHeight * DOT);
        BandModel model = FreshModel(COLUMNS, fontHeight, c.direction);
        model.coming.assign(c.strips.begin(), c.strips.end());
        int steps = 0;
        for (const Glyph *g : c.strips)
            steps += g == NULL ? 1 : 1 + CeilDiv(g->width, 2);
        RUN_AND_COMPARE(model, steps, DOT, "case " << n);
    }
}

TEST_F(TickerTest, TheGapIsTheFieldWidthInBlankStripsOfTheFullWidthCharacter)
{
    // A 640-pixel field at dot size 10 and a 16-column full-width space take 4 strips.
    ResizeTo(640, fontHeight * 10);
    ASSERT_EQ(display.dotSize, 10);
    Install("P");
    const int widthP = Render("P").width;
    ASSERT_NE(widthP, fullWidth);
    // Every step that ends with nothing shifted of its strip has prepared one.
    std::vector<int> prepared;
    for (int step = 0; step < 200 && prepared.size() < 8; ++step) {
        ScrollStep(window);
        if (ticker.strip.shifted == 0)
            prepared.push_back(ticker.strip.source.width);
    }
    std::vector<int> expected(1, widthP);
    expected.insert(expected.end(), CeilDiv(640, fullWidth * 10), fullWidth);
    expected.push_back(widthP);
    prepared.resize(expected.size());
    EXPECT_EQ(prepared, expected) << "full-width space " << fullWidth;
}

TEST_F(TickerTest, AResizeRestartsTheLineThatIsRunning)
{
    ResizeTo(COLUMNS * DOT, fontHeight * DOT);
    char *text = Install("PQ\r\nRS");
    // Run until R is being shifted in: its line is the current item.
    for (int step = 0; step < 500 && tickerText.cursor != text + 5; ++step)
        ScrollStep(window);
    ASSERT_EQ(tickerText.cursor, text + 5);
    ScrollStep(window);
    ASSERT_EQ(tickerText.resume, text + 4);

    ResizeTo(COLUMNS * DOT, fontHeight * DOT + 1);
    EXPECT_EQ(tickerText.cursor, text + 4);
    const Glyph R = Render("R"), S = Render("S"), blank = Blank();
    BandModel model = FreshModel(COLUMNS, fontHeight, 1);
    model.coming = { &R, &S };
    for (int g = 0; g < CeilDiv(COLUMNS * DOT, fullWidth * DOT); ++g)
        model.coming.push_back(&blank);
    RUN_AND_COMPARE(model, 2 + CeilDiv(R.width, 2) + CeilDiv(S.width, 2) + 5, DOT, "after the resize");
}

TEST_F(TickerTest, ATextWithoutPrintableCharactersFeedsBlankStripsInBothDirections)
{
    // An empty text, and texts of line breaks only, which the server path can install.
    const char *const texts[] = { "", "\n", "\r\n\r\n", "\t\x7F" };
    for (size_t n = 0; n < sizeof texts / sizeof texts[0]; ++n) {
        for (int direction = 1; direction >= -1; direction -= 2) {
            display.direction = direction;
            Install(texts[n]);
            ResizeTo(COLUMNS * DOT, fontHeight * DOT);
            BandModel model = FreshModel(COLUMNS, fontHeight, direction);
            int blankStrips = 0;
            for (int step = 0; step < 120; ++step) {
                ScrollStep(window);
                if (ticker.strip.shifted == 0 && ticker.strip.source.width == fullWidth)
                    ++blankStrips;
                std::string where;
                ASSERT_EQ(CompareBand(model, DOT, fontHeight, where), 0)
                    << "text " << n << " direction " << direction << " step " << step << " at " << where;
            }
            EXPECT_GE(blankStrips, 2) << "text " << n << " direction " << direction;
            // Both reversals end too, and blank strips go on.
            if (direction > 0)
                ReverseToBackward(window);
            else
                ReverseToForward(window);
            EXPECT_EQ(display.direction, -direction) << "text " << n;
            for (int step = 0; step < 40; ++step)
                ScrollStep(window);
            std::string where;
            EXPECT_EQ(CompareBand(model, DOT, fontHeight, where), 0) << "text " << n << " after the reversal";
        }
    }
}

TEST_F(TickerTest, AReversalContinuesWithTheCharacterCutByTheOtherEdge)
{
    // A field of 160 pixels at dot size 1: the strip 6 columns in.
    const int width = 10 * fullWidth;
    ResizeTo(width, fontHeight);
    ASSERT_EQ(display.dotSize, 1);
    char *text = Install(std::string(KANA, 2 * KANA_COUNT));
    std::vector<Glyph> kana;
    for (int i = 0; i < KANA_COUNT; ++i)
        kana.push_back(Kana(i));
    BandModel model = FreshModel(width, fontHeight, 1);
    for (int i = 0; i < KANA_COUNT; ++i)
        model.coming.push_back(&kana[i]);
    // Kana 12 is being shifted in with 6 columns shown; kana 2 is cut by the left edge.
    const int toStrip12 = 12 * (1 + CeilDiv(fullWidth, 2)) + 1 + 3;
    RUN_AND_COMPARE(model, toStrip12, 1, "forwards");
    ASSERT_EQ(tickerText.cursor, text + 2 * 13);
    ASSERT_EQ(ticker.strip.shifted, 6);

    ReverseToBackward(window);
    EXPECT_EQ(display.direction, -1);
    EXPECT_EQ(ticker.strip.source.width, fullWidth);
    EXPECT_EQ(ticker.strip.shifted, fullWidth - 6);
    // The hidden columns of kana 2 come in from the left, then kana 1, 0 and the last one.
    model.direction = -1;
    model.strip = kana[2];
    model.shifted = ticker.strip.shifted;
    model.coming = { &kana[1], &kana[0], &kana[KANA_COUNT - 1], &kana[KANA_COUNT - 2] };
    RUN_AND_COMPARE(model, 30, 1, "backwards");

    // Turning again right after a strip was prepared, with the field full: the
    // character ending on the right edge is not shown twice.
    for (int step = 0; step < 200 && !(ticker.strip.shifted == 0 && ticker.strip.source.width > 0); ++step) {
        ScrollStep(window);
        ASSERT_NO_FATAL_FAILURE(model.Step());
    }
    ASSERT_EQ(ticker.strip.shifted, 0);
    const int stripIndex = static_cast<int>((tickerText.cursor - text) / 2 + 1) % KANA_COUNT;
    ReverseToForward(window);
    EXPECT_EQ(display.direction, 1);
    model.direction = 1;
    model.strip = kana[(stripIndex + 10) % KANA_COUNT];
    model.shifted = model.strip.width;
    model.coming.clear();
    for (int i = 11; i < 14; ++i)
        model.coming.push_back(&kana[(stripIndex + i) % KANA_COUNT]);
    RUN_AND_COMPARE(model, 20, 1, "forwards again");
}

TEST_F(TickerTest, ANewTextBackwardsStartsWithItsLastCharacter)
{
    display.direction = -1;
    char *text = Install(std::string(KANA, 6) + "A");
    EXPECT_EQ(tickerText.resume, text + 6);
    EXPECT_EQ(tickerText.cursor, text + 6);
    char *empty = Install("");
    EXPECT_EQ(tickerText.cursor, empty);
}

TEST(CharacterClasses, Code932BytesAndStepping)
{
    struct Case { unsigned char byte; CharacterClass expected; };
    const Case cases[] = {
        { 0x00, CHAR_NON_PRINTABLE }, { 0x09, CHAR_NON_PRINTABLE }, { 0x1F, CHAR_NON_PRINTABLE },
        { 0x20, CHAR_PRINTABLE_SINGLE }, { 0x7E, CHAR_PRINTABLE_SINGLE }, { 0x7F, CHAR_NON_PRINTABLE },
        { 0x80, CHAR_NON_PRINTABLE }, { 0x81, CHAR_DOUBLE_BYTE }, { 0x9F, CHAR_DOUBLE_BYTE },
        { 0xA0, CHAR_NON_PRINTABLE }, { 0xA1, CHAR_PRINTABLE_SINGLE }, { 0xDF, CHAR_PRINTABLE_SINGLE },
        { 0xE0, CHAR_DOUBLE_BYTE }, { 0xFC, CHAR_DOUBLE_BYTE }, { 0xFD, CHAR_NON_PRINTABLE },
        { 0xFF, CHAR_NON_PRINTABLE },
    };
    for (size_t n = 0; n < sizeof cases / sizeof cases[0]; ++n)
        EXPECT_EQ(ClassifyCharacter(cases[n].byte), cases[n].expected) << "case " << n;

    // "A", "表" (trail byte 0x5C), "ｱ", then the end: whole characters either way.
    char text[] = "A\x95\x5C\xB1";
    EXPECT_EQ(NextCharacter(text), text + 1);
    EXPECT_EQ(NextCharacter(text + 1), text + 3);
    EXPECT_EQ(NextCharacter(text + 4), text + 4);
    EXPECT_EQ(PreviousCharacter(text, text + 3), text + 1);
    EXPECT_EQ(PreviousCharacter(text, text), text + 3);     // before the first comes the last
    EXPECT_EQ(LastCharacter(text), text + 3);
    char empty[] = "";
    EXPECT_EQ(LastCharacter(empty), empty);
}

// The vertical page: the same window and text, laid out as one tall picture.
class PageTest : public TickerTest {
protected:
    void SetUp() override
    {
        TickerTest::SetUp();
        settings.horizontalScroll = 0;
    }

    void TearDown() override
    {
        TickerTest::TearDown();
        settings.horizontalScroll = 1;
    }

    // The page's top `height` rows, `width` wide, as the page draws them for its band.
    Picture ReadPage(int width, int height)
    {
        HDC windowDc = GetDC(window);
        HDC dc = CreateCompatibleDC(windowDc);
        HBITMAP bitmap = CreateCompatibleBitmap(windowDc, width, height);
        ReleaseDC(window, windowDc);
        HGDIOBJ previous = SelectObject(dc, bitmap);
        DrawPageRows(dc, 0, height);
        Picture picture = ReadPicture(dc, width, height);
        SelectObject(dc, previous);
        DeleteObject(bitmap);
        DeleteDC(dc);
        return picture;
    }
};

// A character the test expects at (x, y) of the page.
struct Placed {
    std::string character;
    int x;
    int y;
};

TEST_F(PageTest, LinesBreakAtLineBreaksAndAtTheClientWidthAndThePageHoldsThemAll)
{
    const int wA = Render("A").width, wB = Render("B").width, wC = Render("C").width;
    const int fh = fontHeight;
    const std::string a("\x82\xA0"), i("\x82\xA2");
    struct Case {
        std::string text;
        int clientWidth;
        int fieldHeight;
        int lineEnds;
        std::vector<Placed> placed;
    };
    const Case cases[] = {
        // Three lines ending in CR LF; the first line starts one pixel in.
        { "AB\r\nC\r\nA\r\n", 100, 160, 3,
          { { "A", 1, 1 }, { "B", 1 + wA, 1 }, { "C", 0, 1 + fh }, { "A", 0, 1 + 2 * fh } } },
        // A blank line is one line end; a tab is dropped.
        { "A\r\n\r\nB", 100, 160, 1, { { "A", 1, 1 }, { "B", 0, 1 + fh } } },
        { "A\tB", 100, 160, 0, { { "A", 1, 1 }, { "B", 1 + wA, 1 } } },
        // Full lines: a character that ends on the client width still fits.
        { "AAAAAAA", 1 + 3 * wA, 100, 2,
          { { "A", 1, 1 }, { "A", 1 + wA, 1 }, { "A", 1 + 2 * wA, 1 },
            { "A", 0, 1 + fh }, { "A", wA, 1 + fh }, { "A", 2 * wA, 1 + fh }, { "A", 0, 1 + 2 * fh } } },
        { "AAAAAAA", 3 * wA, 100, 2,
          { { "A", 1, 1 }, { "A", 1 + wA, 1 },
            { "A", 0, 1 + fh }, { "A", wA, 1 + fh }, { "A", 2 * wA, 1 + fh },
            { "A", 0, 1 + 2 * fh }, { "A", wA, 1 + 2 * fh } } },
        // Characters wider than the client: one line each, cut at the edge.
        { a + i, fullWidth - 4, 100, 1, { { a, 1, 1 }, { i, 0, 1 + fh } } },
        // A field lower than two lines still holds the last line.
        { "A\r\nB", 100, fh, 1, { { "A", 1, 1 }, { "B", 0, 1 + fh } } },
    };
    (void)wB; (void)wC;
    for (size_t n = 0; n < sizeof cases / sizeof cases[0]; ++n) {
        const Case &c = cases[n];
        Install(c.text);
        ResizeTo(c.clientWidth, c.fieldHeight);
        ASSERT_EQ(display.dotSize, 1) << "case " << n;
        int pageHeight = c.fieldHeight + c.lineEnds * fh;
        if (pageHeight < 1 + (c.lineEnds + 1) * fh)
            pageHeight = 1 + (c.lineEnds + 1) * fh;
        ASSERT_EQ(pageScroll.height, pageHeight) << "case " << n;
        EXPECT_EQ(pageScroll.position, 0) << "case " << n;

        // Black everywhere but the inked pixels, which are pure lit colour: no LEDs.
        std::vector<COLORREF> expected(c.clientWidth * pageHeight, BLACK);
        for (const Placed &p : c.placed) {
            const Glyph g = Render(p.character);
            for (int j = 0; j < g.width && p.x + j < c.clientWidth; ++j)
                for (int r = 0; r < fh; ++r)
                    if (g.columns[j][r])
                        expected[(p.y + r) * c.clientWidth + p.x + j] = LitColor(1);
        }
        Picture page = ReadPage(c.clientWidth, pageHeight);
        ASSERT_EQ(page.pixels.size(), expected.size()) << "case " << n;
        int mismatches = 0;
        size_t first = 0;
        for (size_t k = 0; k < expected.size(); ++k)
            if (page.pixels[k] != expected[k] && mismatches++ == 0)
                first = k;
        EXPECT_EQ(mismatches, 0) << "case " << n << ": first at x " << first % c.clientWidth
                                 << " y " << first / c.clientWidth;
    }
}


std::vector<COLORREF> Row(const Picture &picture, int y)
{
    return std::vector<COLORREF>(picture.pixels.begin() + y * picture.width,
                                 picture.pixels.begin() + (y + 1) * picture.width);
}

TEST_F(PageTest, ThePageRisesOneRowPerStepAndComesBackAfterItsHeightPlusOne)
{
    const int cw = 80, H = 160;
    Install("AB\r\nC\r\nA\r\n");
    ResizeTo(cw, H);
    ASSERT_EQ(pageScroll.height, H + 3 * fontHeight);
    const int pageHeight = pageScroll.height;
    Picture page = ReadPage(cw, pageHeight);
    std::vector<std::vector<COLORREF>> field(H, std::vector<COLORREF>(cw, BLACK));
    for (int step = 0; step <= pageHeight + 4; ++step) {
        const int entering = pageScroll.position;
        ScrollStep(window);
        field.erase(field.begin());
        // Row pageHeight lies outside the page: the last row stays as it was.
        field.push_back(entering < pageHeight ? Row(page, entering) : field.back());
        Picture front = ReadPicture(display.frontSurface.dc, cw, H);
        for (int y = 0; y < H; ++y)
            ASSERT_EQ(Row(front, y), field[y]) << "step " << step << " row " << y;
        if (step == pageHeight) {
            EXPECT_EQ(pageScroll.position, 0) << "the text comes back after pageHeight + 1 steps";
        }
    }
}

TEST_F(PageTest, BackwardsThePageStartsBelowTheTextAndDescends)
{
    const int cw = 80, H = 161;
    display.direction = -1;
    Install("AB\r\nC");
    ResizeTo(cw, H);
    EXPECT_EQ(pageScroll.position, 160);
    const int pageHeight = pageScroll.height;
    ASSERT_EQ(pageHeight, H + fontHeight);
    Picture page = ReadPage(cw, pageHeight);
    std::vector<std::vector<COLORREF>> field(H, std::vector<COLORREF>(cw, BLACK));
    for (int step = 0; step < 2 * fontHeight + 4; ++step) {
        const int entering = pageHeight - pageScroll.position;
        ScrollStep(window);
        field.pop_back();
        field.insert(field.begin(), entering >= 0 && entering < pageHeight ? Row(page, entering) : field.front());
        Picture front = ReadPicture(display.frontSurface.dc, cw, H);
        for (int y = 0; y < H; ++y)
            ASSERT_EQ(Row(front, y), field[y]) << "step " << step << " row " << y;
    }
}


// ---- reversals continue with the columns that left, and a tick is its steps in one ----

// The LED columns of the band as lit bits, read from the front surface's LED centres.
std::vector<unsigned long> BandColumns(int columns, int dotSize, int fontHeight)
{
    const Picture front = ReadPicture(display.frontSurface.dc, columns * dotSize, fontHeight * dotSize);
    const COLORREF lit = LitColor(palette.paletteIndex);
    std::vector<unsigned long> band(columns, 0);
    for (int c = 0; c < columns; ++c)
        for (int i = 0; i < fontHeight; ++i)
            if (front.At(c * dotSize + dotSize / 2, i * dotSize + dotSize / 2) == lit)
                band[c] |= 1ul << i;
    return band;
}

// Columns the next step shifts in: none for a step that prepares a strip.
int ColumnsOfNextStep()
{
    if (ticker.strip.shifted >= ticker.strip.source.width)
        return 0;
    return std::min(2, ticker.strip.source.width - ticker.strip.shifted);
}

TEST_F(TickerTest, EveryReversalContinuesWithTheColumnsThatLeftTheFieldAtThatEdge)
{
    // Texts of half-width, full-width and mixed characters, with line breaks, three rounds of
    // each line so that no run crosses the end of the text. After every number of steps in a
    // range that covers each column of several strips (and, with the breaks, the gap), the
    // ticker turns; the columns that then enter must be, one by one, those that left the field
    // at that edge, the last to leave first.
    const int columns = 24;
    ResizeTo(columns * DOT, fontHeight * DOT);
    ASSERT_EQ(display.columnRemainder, 0);
    const std::string mixed = "ABC\x91\x53\x8a\x70" "123\x83\x65\x83\x58\x83\x67";   // ABC全角123テスト
    struct Case {
        std::string text;
        int firstSteps, lastSteps;
    };
    const Case cases[] = {
        { "iWiWmlm1lIIM.,;Wiiwmm iWiWmlm1lIIM.,;Wiiwmm iWiWmlm1lIIM.,;Wiiwmm", 30, 70 },
        { std::string(KANA, 2 * KANA_COUNT), 30, 70 },
        { mixed + mixed + mixed, 30, 80 },
        { "ABC\x91\x53\r\n12\x83\x65\x83\x58\r\n\r\nxyz" + mixed + mixed, 10, 90 },
    };
    for (size_t n = 0; n < sizeof cases / sizeof cases[0]; ++n) {
        const Case &c = cases[n];
        for (int from = 1; from >= -1; from -= 2) {
            for (int steps = c.firstSteps; steps <= c.lastSteps; ++steps) {
                display.direction = from;
                ticker.gapRemaining = 0;
                display.stepsPerTick = 1;
                Install(c.text);
                ResizeTo(columns * DOT, fontHeight * DOT);
                // The columns that left the field, in the order they left; the blank field's
                // own columns leave first and are not part of the text's sequence.
                std::vector<unsigned long> left;
                int blankColumns = columns;
                for (int s = 0; s < steps; ++s) {
                    const int k = ColumnsOfNextStep();
                    const std::vector<unsigned long> before = BandColumns(columns, DOT, fontHeight);
                    ScrollStep(window);
                    for (int t = 0; t < k; ++t)
                        left.push_back(from > 0 ? before[t] : before[columns - 1 - t]);
                }
                const int replayable = static_cast<int>(left.size()) - blankColumns;
                if (replayable <= 0)
                    continue;
                left.erase(left.begin(), left.begin() + blankColumns);

                if (from > 0)
                    ReverseToBackward(window);
                else
                    ReverseToForward(window);
                ASSERT_EQ(display.direction, -from);
                int checked = 0;
                for (int s = 0; s < 80 && !left.empty(); ++s) {
                    const int k = ColumnsOfNextStep();
                    ScrollStep(window);
                    const std::vector<unsigned long> after = BandColumns(columns, DOT, fontHeight);
                    for (int t = 0; t < k && !left.empty(); ++t) {
                        // The column next to what was on the field entered first.
                        const unsigned long entered = from > 0 ? after[k - 1 - t] : after[columns - k + t];
                        ASSERT_EQ(entered, left.back())
                            << "case " << n << ", turned from " << from << " after " << steps << " steps, column "
                            << checked << " after the turn";
                        left.pop_back();
                        ++checked;
                    }
                }
                EXPECT_GT(checked, 0) << "case " << n << " from " << from << " after " << steps;
            }
        }
    }
}

TEST_F(TickerTest, ATickOfSeveralStepsLeavesThePictureAndStateOfAsManySingleSteps)
{
    // Both directions, texts with narrow and wide characters and a gap, 1 to 8 steps a tick.
    const std::string text = "ABC\x91\x53\x8a\x70" "123\x83\x65\r\n\x83\x58\x83\x67 il.";
    const int width = 23 * DOT + 3;     // a field whose right edge has columns of its own
    for (int direction = 1; direction >= -1; direction -= 2) {
        for (int stepsPerTick = 2; stepsPerTick <= 8; ++stepsPerTick) {
            Picture single[2], batched[2];
            int state[2][4];
            for (int way = 0; way < 2; ++way) {
                display.direction = direction;
                ticker.gapRemaining = 0;
                Install(text);
                ResizeTo(width, fontHeight * DOT);
                for (int tick = 0; tick < 70; ++tick) {
                    if (way == 0) {
                        for (int s = 0; s < stepsPerTick; ++s)
                            ScrollStep(window);
                    } else {
                        ScrollSteps(window, stepsPerTick);
                    }
                }
                (way == 0 ? single : batched)[0] = ReadPicture(display.frontSurface.dc, width, fontHeight * DOT);
                state[way][0] = ticker.strip.shifted;
                state[way][1] = ticker.strip.source.width;
                state[way][2] = ticker.gapRemaining;
                state[way][3] = static_cast<int>(tickerText.cursor - tickerText.base);
            }
            EXPECT_TRUE(single[0].pixels == batched[0].pixels)
                << "direction " << direction << ", " << stepsPerTick << " steps a tick";
            for (int i = 0; i < 4; ++i)
                EXPECT_EQ(state[0][i], state[1][i]) << "direction " << direction << ", state " << i;
        }
    }
}

// The screen's picture of the field, read through the window's own context.
static Picture ReadScreen(HWND window, int width, int height)
{
    HDC dc = GetDC(window);
    Picture screen = ReadPicture(dc, width, height);
    ReleaseDC(window, dc);
    return screen;
}

TEST_F(TickerTest, EveryTickShowsItsPictureOnTheScreenAtOnceAndLeavesNothingToPaint)
{
    const std::string text = "ABC\x91\x53\x8a\x70" "123\r\n\x83\x58 il.";
    const int width = 23 * DOT + 3;
    const int height = fontHeight * DOT;
    ShowWindow(window, SW_SHOWNOACTIVATE);
    for (int direction = 1; direction >= -1; direction -= 2) {
        for (int steps = 1; steps <= 3; steps += 2) {
            display.direction = direction;
            Install(text);
            ResizeTo(width, height);
            RedrawWindow(window, NULL, NULL, RDW_INVALIDATE | RDW_UPDATENOW);
            for (int tick = 0; tick < 40; ++tick) {
                ScrollTick(window, steps);
                ASSERT_FALSE(GetUpdateRect(window, NULL, FALSE))
                    << "direction " << direction << ", " << steps << " steps, tick " << tick;
                const Picture screen = ReadScreen(window, width, height);
                const Picture front = ReadPicture(display.frontSurface.dc, width, height);
                ASSERT_TRUE(screen.pixels == front.pixels)
                    << "direction " << direction << ", " << steps << " steps, tick " << tick;
            }
        }
    }
}

TEST_F(TickerTest, AStepWhileAPartOfTheBandWaitsForItsPaintCarriesNoStalePictureAlong)
{
    // A drag's step comes as input, which the system hands out before a waiting paint.
    const int width = 23 * DOT;
    const int height = fontHeight * DOT;
    ShowWindow(window, SW_SHOWNOACTIVATE);
    Install("ABC\x91\x53\x8a\x70" "123");
    ResizeTo(width, height);
    UpdateWindow(window);
    for (int direction = 1; direction >= -1; direction -= 2) {
        display.direction = direction;
        // A part of the band that another window uncovered: stale on the screen, waiting for its paint.
        RECT stale = { 8 * DOT, 0, 12 * DOT, height };
        HDC dc = GetDC(window);
        HBRUSH brush = CreateSolidBrush(RGB(255, 0, 255));
        FillRect(dc, &stale, brush);
        DeleteObject(brush);
        ReleaseDC(window, dc);
        InvalidateRect(window, &stale, FALSE);

        for (int step = 0; step < 6; ++step)
            ScrollStep(window);
        UpdateWindow(window);
        const Picture screen = ReadScreen(window, width, height);
        const Picture front = ReadPicture(display.frontSurface.dc, width, height);
        for (int y = 0; y < height; ++y)
            for (int x = 0; x < width; ++x)
                ASSERT_EQ(screen.At(x, y), front.At(x, y)) << "direction " << direction << " at " << x << "," << y;
    }
}

TEST_F(PageTest, EveryStepOfThePageShowsItsPictureOnTheScreenAtOnce)
{
    const int cw = 80, H = 120;
    ShowWindow(window, SW_SHOWNOACTIVATE);
    for (int direction = 1; direction >= -1; direction -= 2) {
        display.direction = direction;
        Install("AB\r\nC\r\n\x91\x53\x8a\x70\r\n");
        ResizeTo(cw, H);
        RedrawWindow(window, NULL, NULL, RDW_INVALIDATE | RDW_UPDATENOW);
        for (int tick = 0; tick < 30; ++tick) {
            ScrollTick(window, 1);
            ASSERT_FALSE(GetUpdateRect(window, NULL, FALSE)) << "direction " << direction << ", tick " << tick;
            const Picture screen = ReadScreen(window, cw, H);
            const Picture front = ReadPicture(display.frontSurface.dc, cw, H);
            ASSERT_TRUE(screen.pixels == front.pixels) << "direction " << direction << ", tick " << tick;
        }
    }
}


} // namespace
