// Bounded handling of code-page-932 texts.
#include "app/text.h"

#include <string.h>

size_t CopyTextBounded(char *out, size_t size, const char *source)
{
    // With size 0, size - 1 below would wrap to a huge bound.
    if (size == 0)
        return 0;
    size_t length = 0;
    while (source[length] != '\0') {
        const unsigned char b = static_cast<unsigned char>(source[length]);
        // A lead byte right before the NUL counts as one, so the scan cannot step over the
        // terminator.
        size_t step = (IsLeadByte932(b) && source[length + 1] != '\0') ? 2 : 1;
        // One byte stays for the NUL: at size 4, lengths 1 + 2 fit, another character stops.
        if (length + step > size - 1)
            break;
        length += step;
    }
    memcpy(out, source, length);
    out[length] = '\0';
    return length;
}
