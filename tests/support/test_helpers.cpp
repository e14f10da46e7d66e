// Small helpers shared by the in-process tests: string-table texts, pictures read back from a
// context, and a displayed text.
#include "support/test_helpers.h"

#include <gtest/gtest.h>
#include <string.h>

#include "core/app.h"
#include "display/ticker.h"

// Fetches strings from the module in app.instance, copies a device context into plain pixel
// values, and hands a text to the ticker in a global memory block. ErrorText builds on the same
// string lookup, so app.instance must be set before either is called. A picture comes back with
// zero size and no pixels when its bitmap cannot be made.
std::string LoadString932(UINT id)
{
    char text[1024] = "";
    LoadStringA(app.instance, id, text, sizeof text);
    return text;
}

std::string ErrorText(UINT id, long code)
{
    std::string text = LoadString932(id);
    if (code != 0)
        text += "\n\n(" + std::to_string(code) + ")";
    return text;
}

Picture ReadPicture(HDC source, int width, int height)
{
    Picture picture;
    BITMAPINFO info = {};
    info.bmiHeader.biSize = sizeof info.bmiHeader;
    info.bmiHeader.biWidth = width;
    // A negative height puts the top row first, the order Picture::At indexes.
    info.bmiHeader.biHeight = -height;
    info.bmiHeader.biPlanes = 1;
    info.bmiHeader.biBitCount = 32;
    info.bmiHeader.biCompression = BI_RGB;
    void *bits = NULL;
    HBITMAP dib = CreateDIBSection(NULL, &info, DIB_RGB_COLORS, &bits, NULL, 0);
    if (dib == NULL)
        return picture;
    HDC dc = CreateCompatibleDC(NULL);
    HGDIOBJ old = SelectObject(dc, dib);
    BitBlt(dc, 0, 0, width, height, source, 0, 0, SRCCOPY);
    // GDI may batch the copy, so flush it before reading the bits directly.
    GdiFlush();
    picture.width = width;
    picture.height = height;
    const DWORD *p = static_cast<const DWORD *>(bits);
    // A DIB pixel is 0x00RRGGBB, a COLORREF 0x00BBGGRR: 0x00FF8000 becomes 0x000080FF.
    for (int i = 0; i < width * height; ++i)
        picture.pixels.push_back(RGB((p[i] >> 16) & 0xFF, (p[i] >> 8) & 0xFF, p[i] & 0xFF));
    SelectObject(dc, old);
    DeleteDC(dc);
    DeleteObject(dib);
    return picture;
}

void LoadTextAt(const char *callerFile, int callerLine, const char *text)
{
    const testing::ScopedTrace trace(callerFile, callerLine, "LoadText");
    // Counts the terminating zero, so an empty text still takes one byte.
    const size_t size = strlen(text) + 1;
    HGLOBAL block = GlobalAlloc(GMEM_MOVEABLE | GMEM_ZEROINIT, size);
    ASSERT_NE(block, (HGLOBAL)NULL);
    char *bytes = static_cast<char *>(GlobalLock(block));
    ASSERT_NE(bytes, (char *)NULL);
    memcpy(bytes, text, size);
    ReplaceTickerText(block, bytes);
}
