// Small helpers shared by the in-process tests: string-table texts and pictures read back from a context.
#ifndef RANVISTA_TEST_HELPERS_H
#define RANVISTA_TEST_HELPERS_H

#include <windows.h>

#include <string>
#include <vector>

// String `id` of the program's string table, as its code-page-932 bytes.
std::string LoadString932(UINT id);

// The text of an error box: the message, and the detail number when not 0.
std::string ErrorText(UINT id, long code);

// Pixels of a context, row by row from the top.
struct Picture {
    int width = 0;
    int height = 0;
    std::vector<COLORREF> pixels;
    COLORREF At(int x, int y) const { return pixels[y * width + x]; }
};

// Reads width x height pixels from the top left corner of `source`.
Picture ReadPicture(HDC source, int width, int height);

#endif
