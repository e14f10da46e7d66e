// Bounded copies of code-page-932 texts and the byte helpers every module uses.
#include "core/text.h"

#include <windows.h>
#include <string.h>

// Copies, compares and clears bytes within limits the caller gives. Only the bounded copy looks at
// characters, walking the source by whole ones before it copies anything; the other helpers treat
// text as plain bytes. DuplicateString measures its text, then has CopyBytes fill the new block,
// NUL included.
size_t CopyTextBounded(char *out, size_t size, const char *source)
{
    if (size == 0)
        return 0;
    size_t length = 0;
    while (source[length] != '\0') {
        const unsigned char b = static_cast<unsigned char>(source[length]);
        // A lead byte right before the NUL counts as one byte, so the walk cannot step over the
        // end.
        size_t step = (IsLeadByte932(b) && source[length + 1] != '\0') ? 2 : 1;
        // With size 4, two single bytes and then a double-byte character stop at length 2, because
        // 2 + 2 exceeds 3.
        if (length + step > size - 1)
            break;
        length += step;
    }
    memcpy(out, source, length);
    out[length] = '\0';
    return length;
}

int CompareBytes(const char *a, const char *b, int count)
{
    for (int i = 0; i < count; ++i) {
        // Signed reading puts bytes from 0x80 up below ASCII: 0x81 against 0x41 gives -127 - 65 =
        // -192.
        if (a[i] != b[i])
            return static_cast<signed char>(a[i]) - static_cast<signed char>(b[i]);
    }
    return 0;
}

char *DuplicateString(const char *text)
{
    size_t size = strlen(text) + 1;
    char *copy = static_cast<char *>(LocalAlloc(LPTR, size));
    if (copy != NULL)
        CopyBytes(text, copy, static_cast<long>(size));
    return copy;
}

long ReadDecimal(const char *p, long limit)
{
    if (limit > DECIMAL_LIMIT_MAX)
        limit = DECIMAL_LIMIT_MAX;
    while (*p == ' ' || *p == '\t' || *p == '\n' || *p == '\v' || *p == '\f' || *p == '\r')
        ++p;
    long sign = 1;
    if (*p == '+' || *p == '-') {
        if (*p == '-')
            sign = -1;
        ++p;
    }
    long value = 0;
    for (; *p >= '0' && *p <= '9'; ++p) {
        if (value <= limit)
            value = value * 10 + (*p - '0');
    }
    return sign * value;
}

void FillZeroBytes(void *destination, long count)
{
    unsigned char *to = static_cast<unsigned char *>(destination);
    for (long i = 0; i < count; ++i)
        to[i] = 0;
}

void CopyBytes(const void *source, void *destination, long count)
{
    const unsigned char *from = static_cast<const unsigned char *>(source);
    unsigned char *to = static_cast<unsigned char *>(destination);
    // Runs upwards, so an overlapping destination must not start above the source.
    for (long i = 0; i < count; ++i)
        to[i] = from[i];
}
