// Pictures read back as colours through a 32-bit top-down surface.
#include "support/picture.h"

PictureSurface::PictureSurface(int width, int height) : width(width), height(height)
{
    BITMAPINFO info = {};
    info.bmiHeader.biSize = sizeof info.bmiHeader;
    info.bmiHeader.biWidth = width;
    // A negative height stores the top row first, which the y * width + x indexing in At relies
    // on.
    info.bmiHeader.biHeight = -height;
    info.bmiHeader.biPlanes = 1;
    info.bmiHeader.biBitCount = 32;
    info.bmiHeader.biCompression = BI_RGB;
    dc = CreateCompatibleDC(NULL);
    void *pixels = NULL;
    bitmap = dc != NULL ? CreateDIBSection(dc, &info, DIB_RGB_COLORS, &pixels, NULL, 0) : NULL;
    bits = static_cast<DWORD *>(pixels);
    // Stays NULL if any step above failed, which is what Ready() tests.
    if (bitmap != NULL)
        previous = SelectObject(dc, bitmap);
}

PictureSurface::~PictureSurface()
{
    // The old bitmap goes back first, as GDI does not delete one still selected into a context.
    if (previous != NULL)
        SelectObject(dc, previous);
    if (bitmap != NULL)
        DeleteObject(bitmap);
    if (dc != NULL)
        DeleteDC(dc);
}

void PictureSurface::Fill(COLORREF colour)
{
    // GDI may batch drawing; flushing keeps earlier calls from landing over these direct writes.
    GdiFlush();
    // COLORREF holds red in its low byte, the surface in its third: RGB(255, 128, 0) is 0x000080FF
    // and is stored as 0x00FF8000.
    const DWORD pixel = (static_cast<DWORD>(GetRValue(colour)) << 16) | (GetGValue(colour) << 8) | GetBValue(colour);
    for (int i = 0; bits != NULL && i < width * height; ++i)
        bits[i] = pixel;
}

// Needs Ready() and a point inside the surface.
COLORREF PictureSurface::At(int x, int y) const
{
    GdiFlush();
    const DWORD p = bits[y * width + x];
    return RGB((p >> 16) & 0xFF, (p >> 8) & 0xFF, p & 0xFF);
}

Picture ReadPicture(HDC source, int x, int y, int width, int height)
{
    Picture picture;
    PictureSurface surface(width, height);
    if (!surface.Ready() || !BitBlt(surface.dc, 0, 0, width, height, source, x, y, SRCCOPY))
        return picture;
    // The size is set only after the copy succeeded, so a failed read stays 0 x 0 without pixels.
    picture.width = width;
    picture.height = height;
    picture.pixels.reserve(static_cast<size_t>(width) * height);
    for (int row = 0; row < height; ++row)
        for (int column = 0; column < width; ++column)
            picture.pixels.push_back(surface.At(column, row));
    return picture;
}

Picture ReadPicture(HDC source, int width, int height)
{
    return ReadPicture(source, 0, 0, width, height);
}
