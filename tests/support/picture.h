// Pictures read back as colours: a 32-bit top-down surface of its own that a context can be copied or painted into.
#ifndef RANVISTA_TEST_PICTURE_H
#define RANVISTA_TEST_PICTURE_H

#include <windows.h>

#include <vector>

// A 32-bit top-down DIB section in a memory context of its own, for painting
// into or copying a picture into; its pixels read back as colours.
class PictureSurface {
public:
    PictureSurface(int width, int height);
    ~PictureSurface();
    PictureSurface(const PictureSurface &) = delete;
    PictureSurface &operator=(const PictureSurface &) = delete;

    // False when the section or its context could not be made.
    bool Ready() const { return previous != NULL; }
    void Fill(COLORREF colour);
    // The colour at (x, y), after what was drawn has reached the bits.
    COLORREF At(int x, int y) const;

    const int width, height;
    HDC dc = NULL;

private:
    HBITMAP bitmap = NULL;
    HGDIOBJ previous = NULL;
    DWORD *bits = NULL;     // 0x00RRGGBB, row by row from the top
};

// Pixels of a context, row by row from the top.
struct Picture {
    int width = 0;
    int height = 0;
    std::vector<COLORREF> pixels;
    COLORREF At(int x, int y) const { return pixels[y * width + x]; }
};

// Reads width x height pixels of `source` from (x, y), or from its top left
// corner; an empty picture when they cannot be read.
Picture ReadPicture(HDC source, int x, int y, int width, int height);
Picture ReadPicture(HDC source, int width, int height);

#endif
