// Bounded handling of code-page-932 texts.
#ifndef RANVISTA_TEXT_H
#define RANVISTA_TEXT_H

#include <stddef.h>

// Copies `source` into `out` (at most `size` bytes with the NUL). A text that
// does not fit is cut before a character, never inside a double-byte one.
// Returns the length copied.
size_t CopyTextBounded(char *out, size_t size, const char *source);

// The double-byte lead bytes of code page 932: 0x81-0x9F and 0xE0-0xFC.
inline bool IsLeadByte932(unsigned char b)
{
    return (b >= 0x81 && b <= 0x9F) || (b >= 0xE0 && b <= 0xFC);
}

#endif
