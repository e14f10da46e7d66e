// The vertical page of a long text, screen by screen against a reference drawn pixel by pixel in the test.
#include <gtest/gtest.h>
#include <windows.h>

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
#include "support/field_window.h"
#include "support/modal_capture.h"
#include "support/test_helpers.h"

namespace {

const COLORREF BLACK = RGB(0, 0, 0);

// A text of several hundred page lines: words of half-width letters, digits
// and katakana, full-width kana and kanji (one with the trail byte 0x5C),
// blanks, tabs, single and doubled line breaks, and long runs that fill lines.
std::string LongText()
{
    static const char *const fullWidth[] = {
        "\x82\xA0", "\x82\xA2", "\x8A\xBF", "\x8E\x9A", "\x95\x5C", "\x83\x5E", "\x81\x40", "\x81\x42",
    };
    static const char *const breaks[] = { "\r\n", "\r\n\r\n", "\n", "\r", "\r\n\t\r\n" };
    std::string text;
    unsigned seed = 12345;
    auto next = [&seed](unsigned n) {
        seed = seed * 1103515245u + 12345u;
        return (seed >> 16) % n;
    };
    for (int token = 0; token < 3000; ++token) {
        switch (next(9)) {
        case 0: case 1: case 2: {
            const int letters = 1 + next(9);
            for (int i = 0; i < letters; ++i)
                text += static_cast<char>(next(3) == 0 ? '0' + next(10) : (next(2) ? 'A' : 'a') + next(26));
            text += ' ';
            break;
        }
        case 3:
            for (int i = 1 + next(4); i > 0; --i)
                text += static_cast<char>(0xB1 + next(40));    // half-width katakana
            break;
        case 4: case 5:
            for (int i = 1 + next(6); i > 0; --i)
                text += fullWidth[next(8)];
            break;
        case 6:
            text += next(2) ? "\t" : "  ";
            break;
        default:
            if (next(3) == 0)
                text += breaks[next(5)];
            break;
        }
    }
    return text;
}

// The page as the display drew it before it held only a band: the whole text
// laid out once, each character rasterised in a glyph cell of the test's own
// and its inked pixels set one by one.
class ReferencePage {
public:
    ReferencePage(HWND window, const std::string &text, int clientWidth, int fieldHeight, COLORREF lit)
    {
        HDC windowDc = GetDC(window);
        TEXTMETRICA metrics = {};
        GetTextMetricsA(windowDc, &metrics);
        fontHeight = metrics.tmHeight;
        cellWidth = ((metrics.tmMaxCharWidth + 15) / 16) * 2 * 16;
        HDC cell = CreateCompatibleDC(NULL);
        HBITMAP cellBitmap = CreateBitmap(cellWidth, fontHeight, 1, 1, NULL);
        HGDIOBJ cellPrevious = SelectObject(cell, cellBitmap);
        SIZE extent = {};
        GetTextExtentPointA(cell, "\x81\x40", 2, &extent);
        const int fullWidth = extent.cx;

        struct Placed { size_t at; int length, x, y, width; };
        std::vector<Placed> placed;
        int lineEnds = 0;
        int lineStart = 1, x = 1, y = 1;
        size_t p = 0;
        while (p < text.size()) {
            const unsigned char b = static_cast<unsigned char>(text[p]);
            const bool lead = (b >= 0x81 && b <= 0x9F) || (b >= 0xE0 && b <= 0xFC);
            const bool single = (b >= 0x20 && b <= 0x7E) || (b >= 0xA1 && b <= 0xDF);
            if (!lead && !single) {
                const bool lineBreak = b == '\r' || b == '\n';
                while (p < text.size() && IsControl(static_cast<unsigned char>(text[p])))
                    ++p;
                if (lineBreak) {
                    ++lineEnds;
                    y += fontHeight;
                    x = lineStart = 0;
                }
                continue;
            }
            const int length = lead ? 2 : 1;
            int width = fullWidth;
            if (!lead) {
                GetTextExtentPointA(cell, &text[p], 1, &extent);
                width = extent.cx;
            }
            if (x + width > clientWidth && x > lineStart) {
                ++lineEnds;
                y += fontHeight;
                x = lineStart = 0;
                continue;
            }
            placed.push_back({ p, length, x, y, width });
            x += width;
            p += length;
        }
        lines = lineEnds + 1;
        height = fieldHeight + lineEnds * fontHeight;
        if (height < 1 + lines * fontHeight)
            height = 1 + lines * fontHeight;

        HDC page = CreateCompatibleDC(windowDc);
        HBITMAP pageBitmap = CreateCompatibleBitmap(windowDc, clientWidth, height);
        ReleaseDC(window, windowDc);
        HGDIOBJ pagePrevious = SelectObject(page, pageBitmap);
        RECT all = { 0, 0, clientWidth, height };
        FillRect(page, &all, static_cast<HBRUSH>(GetStockObject(BLACK_BRUSH)));
        const int rowBytes = cellWidth / 8;
        std::vector<BYTE> bits(rowBytes * fontHeight);
        RECT cellRect = { 0, 0, cellWidth, fontHeight };
        for (const Placed &c : placed) {
            ExtTextOutA(cell, 0, 0, ETO_OPAQUE, &cellRect, &text[c.at], c.length, NULL);
            GetBitmapBits(cellBitmap, static_cast<LONG>(bits.size()), bits.data());
            RECT box = { c.x, c.y, c.x + c.width, c.y + fontHeight };
            FillRect(page, &box, static_cast<HBRUSH>(GetStockObject(BLACK_BRUSH)));
            for (int i = 0; i < fontHeight; ++i)
                for (int j = 0; j < c.width && j < cellWidth; ++j)
                    if ((bits[i * rowBytes + j / 8] & (0x80 >> (j % 8))) == 0)
                        SetPixel(page, c.x + j, c.y + i, lit);
        }
        picture = ReadPicture(page, clientWidth, height);
        SelectObject(page, pagePrevious);
        DeleteObject(pageBitmap);
        DeleteDC(page);
        SelectObject(cell, cellPrevious);
        DeleteObject(cellBitmap);
        DeleteDC(cell);
    }

    int fontHeight = 0;
    int cellWidth = 0;
    int lines = 0;
    int height = 0;
    Picture picture;

private:
    static bool IsControl(unsigned char b)
    {
        return !((b >= 0x20 && b <= 0x7E) || (b >= 0xA1 && b <= 0xDF) || (b >= 0x81 && b <= 0x9F)
                 || (b >= 0xE0 && b <= 0xFC));
    }
};

// The field as the test expects it: which page row each field row shows (-1: black).
struct FieldModel {
    std::vector<int> rows;
    int scrollPos = 0;
    int direction = 1;
    int pageHeight = 0;

    void Step()
    {
        if (direction > 0) {
            const int entering = scrollPos < pageHeight ? scrollPos : rows.back();
            rows.erase(rows.begin());
            rows.push_back(entering);
        } else {
            const int row = pageHeight - scrollPos;
            const int entering = row >= 0 && row < pageHeight ? row : rows.front();
            rows.pop_back();
            rows.insert(rows.begin(), entering);
        }
        if (++scrollPos > pageHeight)
            scrollPos = 0;
    }
};

class PageBand : public FieldWindowTest {
protected:
    void SetUp() override
    {
        FieldWindowTest::SetUp();
        settings.horizontalScroll = 0;
    }

    // Steps the real page and the model `steps` times.
    void Run(FieldModel &model, int steps)
    {
        for (int s = 0; s < steps; ++s) {
            ScrollStep(window);
            model.Step();
        }
    }
};

// Compares the front surface's field with the reference rows the model names;
// a failure names the caller's line.
void ExpectScreen(const char *file, int line, const FieldModel &model, const ReferencePage &reference,
                  int fieldWidth, const std::string &label)
{
    const Picture front = ReadPicture(display.frontSurface.dc, fieldWidth, static_cast<int>(model.rows.size()));
    int mismatches = 0;
    std::string first;
    for (int y = 0; y < front.height; ++y) {
        const int row = model.rows[y];
        for (int x = 0; x < front.width; ++x) {
            const COLORREF want = row < 0 ? BLACK : reference.picture.At(x, row);
            if (front.At(x, y) != want && mismatches++ == 0)
                first = "field (" + std::to_string(x) + ", " + std::to_string(y) + ") from page row "
                        + std::to_string(row);
        }
    }
    if (mismatches != 0)
        ADD_FAILURE_AT(file, line) << label << ": " << mismatches << " pixels differ, the first at " << first;
    if (pageScroll.position != model.scrollPos)
        ADD_FAILURE_AT(file, line) << label << ": scrollPos " << pageScroll.position << ", expected " << model.scrollPos;
}
#define EXPECT_SCREEN(model, reference, fieldWidth, label) \
    ExpectScreen(__FILE__, __LINE__, (model), (reference), (fieldWidth), (label))

TEST_F(PageBand, ALongTextShowsTheReferencePageScreenByScreenInBothDirections)
{
    const int cw = 320, H = 200;
    const std::string text = LongText();
    for (int direction = 1; direction >= -1; direction -= 2) {
        display.direction = direction;
        palette.paletteIndex = 2;
        Install(text);
        ResizeTo(cw, H);
        const ReferencePage reference(window, text, cw, H, LitColor(2));
        ASSERT_GE(reference.lines, 300) << "the text should make several hundred lines";
        ASSERT_EQ(pageScroll.height, reference.height) << "direction " << direction;
        // A new scheme without a new layout: the page keeps the colour it was laid out in,
        // also in the rows it draws later.
        palette.paletteIndex = 0;

        FieldModel model;
        model.rows.assign(H, -1);
        model.direction = direction;
        model.pageHeight = reference.height;
        model.scrollPos = direction > 0 ? 0 : (H / 2) * 2;
        EXPECT_EQ(pageScroll.position, model.scrollPos) << "direction " << direction;

        Run(model, H);
        EXPECT_SCREEN(model, reference, cw, "direction " + std::to_string(direction) + ", the first screen");
        // Deep inside, at a few places that fall differently across the lines.
        const int deep[] = { 150 * reference.fontHeight + 7, 3, H + 11, 77 * reference.fontHeight - 1 };
        for (size_t n = 0; n < sizeof deep / sizeof deep[0]; ++n) {
            Run(model, deep[n]);
            EXPECT_SCREEN(model, reference, cw, "direction " + std::to_string(direction) + ", deep screen " + std::to_string(n));
        }

        // A drag turns the page round: the rows beyond the other edge come next.
        model.scrollPos = pageScroll.position = MirrorPagePosition(pageScroll.position, H, pageScroll.height);
        model.direction = display.direction = -direction;
        Run(model, H + 5);
        EXPECT_SCREEN(model, reference, cw, "direction " + std::to_string(direction) + ", after the reversal");
    }
}

TEST_F(PageBand, ThePageCyclesThroughItsEndAndBeginsAgain)
{
    // Past the blank rows below the text the first lines come back.
    const int cw = 250, H = 3 * display.fontHeight + 5;
    std::string text;
    for (int line = 0; line < 40; ++line)
        text += std::string("\x82\xA0\x95\x5C") + std::to_string(line) + "\r\n";
    palette.paletteIndex = 1;
    Install(text);
    ResizeTo(cw, H);
    const ReferencePage reference(window, text, cw, H, LitColor(1));
    ASSERT_EQ(pageScroll.height, reference.height);
    FieldModel model;
    model.rows.assign(H, -1);
    model.pageHeight = reference.height;
    Run(model, reference.height - 3);
    EXPECT_SCREEN(model, reference, cw, "at the end of the page");
    Run(model, H + 2 * reference.fontHeight);
    EXPECT_SCREEN(model, reference, cw, "the beginning again");
}

TEST_F(PageBand, APageWhoseRowsCannotBeHeldIsReportedAndTheNextLayoutRecovers)
{
    Install(LongText());
    ResizeTo(320, 200);
    ScrollStep(window);
    // The largest client the platform allows: a band for its field is more than a 32-bit
    // process can hold. Only the layout runs, not the resize.
    SetWindowPos(window, NULL, 0, 0, 32767, 32767, SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
    RECT client;
    GetClientRect(window, &client);
    if (static_cast<long long>(client.right) * client.bottom < 100000000LL)
        GTEST_SKIP() << "the platform keeps the window at " << client.right << " x " << client.bottom;
    {
        ModalCapture capture;
        RenderVerticalPage(window);
        ASSERT_EQ(capture.boxes.size(), 1u);
        EXPECT_EQ(capture.boxes[0].text, ErrorText(IDS_ERR_BITMAP, 1));
        EXPECT_EQ(capture.boxes[0].caption, "ranvista");
        EXPECT_EQ(capture.boxes[0].owner, window);
    }
    // Steps without a page shift the field and bring nothing in.
    for (int s = 0; s < 50; ++s)
        ScrollStep(window);

    ModalCapture capture;
    ResizeTo(320, 200);
    EXPECT_EQ(capture.boxes.size(), 0u);
    const ReferencePage reference(window, LongText(), 320, 200, LitColor(palette.paletteIndex));
    EXPECT_EQ(pageScroll.height, reference.height);
    FieldModel model;
    model.rows.assign(200, -1);
    model.pageHeight = reference.height;
    Run(model, 260);
    EXPECT_SCREEN(model, reference, 320, "after the recovery");
}

}  // namespace
