// Texts from the string table and the program's message boxes.
#ifndef RANVISTA_MESSAGES_H
#define RANVISTA_MESSAGES_H

#include <windows.h>

enum {
    RESSTRING_MAX = 1024,       // a string-table text is at most 1023 bytes
    ERRORBOX_TEXT_MAX = 512,
    INFOBOX_TEXT_MAX = 256
};

// Loads string `id` into a new zero-filled local block of exactly its length
// plus one; the caller frees it with LocalFree. Null when no block can be had;
// an id without a text gives an empty text.
char *LoadResString(UINT id);

// The error box: text `messageId`, and `code` in parentheses after a blank
// line when it is not 0; caption "ranvista", information icon, OK.
void ShowErrorBox(HWND owner, UINT messageId, long code);

// A formatted information box (wvsprintfA conventions), cut to 255 bytes.
void ShowInfoBox(HWND owner, const char *format, ...);

// Formats the text of ShowErrorBox into `out` (at most `size` bytes with the NUL).
void FormatErrorText(char *out, size_t size, const char *message, long code);

#endif
