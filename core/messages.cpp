// Texts from the string table and the program's message boxes.
#include "core/messages.h"

#include <stdarg.h>
#include <stdio.h>
#include <string.h>

#include "core/app.h"
#include "core/text.h"
#include "resource.h"

// Turns string-table entries into message boxes captioned with the program's name. Loaded texts
// are LocalAlloc blocks that the box functions free only after MessageBoxA returns, since the box
// reads the caption from them. A message that could not be loaded is passed on as null and
// formatted as an empty text, so an error code still reaches the user.
char *LoadResString(UINT id)
{
    char text[RESSTRING_MAX];
    int length = LoadStringA(app.instance, id, text, sizeof text);
    if (length < 0)
        length = 0;
    char *copy = static_cast<char *>(LocalAlloc(LPTR, length + 1));
    if (copy == NULL)
        return NULL;
    // Only the text is copied; the block's extra byte, already zero, ends it.
    memcpy(copy, text, length);
    return copy;
}

void FormatErrorText(char *out, size_t size, const char *message, long code)
{
    if (size == 0)
        return;
    if (message == NULL)
        message = "";
    char detail[32] = "";
    if (code != 0)
        snprintf(detail, sizeof detail, "\n\n(%ld)", code);
    // An over-long message is cut so that the detail number still shows.
    size_t detailLength = strlen(detail);
    // With size 512 and code 5, the detail takes 5 bytes and room is 507: at most 506 message
    // bytes, the detail and the NUL fill the buffer exactly. When the detail alone would not fit,
    // room 1 leaves an empty message and strncat cuts the detail.
    size_t room = size > detailLength ? size - detailLength : 1;
    CopyTextBounded(out, room, message);
    strncat(out, detail, size - 1 - strlen(out));
}

void ShowErrorBox(HWND owner, UINT messageId, long code)
{
    char *caption = LoadResString(IDS_APPNAME);
    char *message = LoadResString(messageId);
    char text[ERRORBOX_TEXT_MAX];
    FormatErrorText(text, sizeof text, message, code);
    MessageBoxA(owner, text, caption, MB_ICONINFORMATION);
    if (message != NULL)
        LocalFree(message);
    if (caption != NULL)
        LocalFree(caption);
}

void ShowInfoBox(HWND owner, const char *format, ...)
{
    // wvsprintfA takes no size and writes at most 1024 bytes.
    char formatted[1025];
    va_list args;
    va_start(args, format);
    wvsprintfA(formatted, format, args);
    va_end(args);

    char text[INFOBOX_TEXT_MAX];
    CopyTextBounded(text, sizeof text, formatted);
    char *caption = LoadResString(IDS_APPNAME);
    MessageBoxA(owner, text, caption, MB_ICONINFORMATION);
    if (caption != NULL)
        LocalFree(caption);
}
