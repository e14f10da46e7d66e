// Bounded copies of code-page-932 texts and the byte helpers every module uses.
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

// 0 when the first `count` bytes are equal, else the difference (a - b) of the
// first unequal pair read as signed bytes; never reads past that pair.
int CompareBytes(const char *a, const char *b, int count);

// A copy of `text` in a zero-filled local block (LocalFree), or NULL.
char *DuplicateString(const char *text);

// A decimal as atoi reads one: leading white space, an optional sign, the
// digits up to the first other byte; nothing readable gives 0. The digits stop
// counting once the value passes `limit` (at most DECIMAL_LIMIT_MAX), so a long
// run of them stays just past it and never overflows.
enum { DECIMAL_LIMIT_MAX = 0x7FFFFFF };
long ReadDecimal(const char *p, long limit);

// Byte helpers; both do nothing for a count of 0 or less.
void FillZeroBytes(void *destination, long count);
void CopyBytes(const void *source, void *destination, long count);

#endif
