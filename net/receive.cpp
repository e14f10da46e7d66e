// The buffer that holds one server response and the readers that walk it.
#include "net/receive.h"

#include <string.h>

#include "core/app.h"
#include "core/text.h"
#include "net/channels.h"

// Gathers one response into a growing movable block, then hands it out front to back. An exchange
// first resets the buffer, appends every chunk, and then reads the status line, the headers and
// the answer in that order, because the single read offset moves forward only. ReadNextLine does
// that moving for ReadLine and SkipHeaders; the other readers look at the unread rest and leave
// the offset where it stands.
static ReceiveBuffer receive;
// Bytes the block can hold; it grows geometrically so that a long text is not
// copied once per received chunk.
static DWORD receiveCapacity;

static const DWORD RECEIVE_FIRST_BLOCK = 4096;

const ReceiveBuffer &CurrentReceiveBuffer()
{
    return receive;
}

// Clears all four values together, so a null block always goes with zero length, offset and
// capacity. TakeRemainder relies on this when nothing is held.
void ResetReceiveBuffer()
{
    if (receive.block != NULL)
        GlobalFree(receive.block);
    receive.block = NULL;
    receive.length = 0;
    receive.readOffset = 0;
    receiveCapacity = 0;
}

int AppendReceived(const char *bytes, int count)
{
    if (count <= 0)
        return 0;
    // The held length never passes the limit, so this subtraction cannot wrap below zero.
    if (static_cast<DWORD>(count) > RECEIVE_RESPONSE_MAX - receive.length) {
        ResetReceiveBuffer();
        return -3;
    }
    // One byte more for the closing NUL. A first chunk of 16384 bytes gets a block of 16385; a
    // second needs 32769, and one doubling gives 32770.
    DWORD needed = receive.length + count + 1;
    if (receive.block == NULL) {
        DWORD size = needed > RECEIVE_FIRST_BLOCK ? needed : RECEIVE_FIRST_BLOCK;
        receive.block = GlobalAlloc(GMEM_MOVEABLE | GMEM_ZEROINIT, size);
        if (receive.block == NULL) {
            ResetReceiveBuffer();
            return -1;
        }
        receiveCapacity = size;
    } else if (needed > receiveCapacity) {
        DWORD size = receiveCapacity;
        while (size < needed)
            size *= 2;
        // The limit check above keeps `needed` at or below this cap, so cutting the doubled size
        // still leaves room for the data and its NUL.
        if (size > RECEIVE_RESPONSE_MAX + 1)
            size = RECEIVE_RESPONSE_MAX + 1;
        // A failed reallocation leaves the old block valid, so the result is kept apart until
        // tested and the reset can still free the old one.
        HGLOBAL grown = GlobalReAlloc(receive.block, size, GMEM_MOVEABLE | GMEM_ZEROINIT);
        if (grown == NULL) {
            ResetReceiveBuffer();
            return -2;
        }
        receive.block = grown;
        receiveCapacity = size;
    }
    char *base = static_cast<char *>(GlobalLock(receive.block));
    if (base == NULL) {
        ResetReceiveBuffer();
        return -2;
    }
    CopyBytes(bytes, base + receive.length, count);
    receive.length += count;
    base[receive.length] = '\0';
    GlobalUnlock(receive.block);
    return 0;
}

HGLOBAL TakeRemainder()
{
    DWORD rest = receive.length - receive.readOffset;
    HGLOBAL text = GlobalAlloc(GMEM_MOVEABLE | GMEM_ZEROINIT, rest + 1);
    // With nothing unread, the zero-filled single byte is already an empty text, and the held
    // block, which may be null, is not locked.
    if (text == NULL || rest == 0)
        return text;
    char *to = static_cast<char *>(GlobalLock(text));
    const char *from = static_cast<const char *>(GlobalLock(receive.block));
    if (to == NULL || from == NULL) {
        if (to != NULL)
            GlobalUnlock(text);
        if (from != NULL)
            GlobalUnlock(receive.block);
        GlobalFree(text);
        return NULL;
    }
    CopyBytes(from + receive.readOffset, to, rest);
    GlobalUnlock(receive.block);
    GlobalUnlock(text);
    return text;
}

// The line reader: copies the next line and gives its full length in
// `*lineLength` (before any cut). The search runs to the held length, so a
// NUL inside the data does not hide the lines after it.
static int ReadNextLine(char *out, int capacity, DWORD *lineLength)
{
    *lineLength = 0;
    if (receive.block == NULL)
        return -1;
    char *base = static_cast<char *>(GlobalLock(receive.block));
    if (base == NULL)
        return -1;
    char *start = base + receive.readOffset;
    DWORD rest = receive.length - receive.readOffset;
    const char *cr = static_cast<const char *>(memchr(start, '\r', rest));
    DWORD length = cr != NULL ? static_cast<DWORD>(cr - start) : rest;
    if (capacity > 0) {
        // Only the copy is cut: with a capacity of 5, a line of 8 bytes yields 4 and a NUL, yet
        // the offset still moves past the whole line.
        DWORD copied = length < static_cast<DWORD>(capacity - 1) ? length : capacity - 1;
        CopyBytes(start, out, copied);
        out[copied] = '\0';
    }
    *lineLength = length;
    GlobalUnlock(receive.block);
    if (cr == NULL)
        return -1;
    // The byte after the CR is taken to be its LF.
    DWORD next = receive.readOffset + length + 2;
    // Keeps the offset within the data, as every `length - readOffset` needs. If the CR is the
    // last of 10 bytes, `next` is 11 and the offset becomes 10.
    receive.readOffset = next < receive.length ? next : receive.length;
    return 1;
}

int ReadLine(char *out, int capacity)
{
    DWORD length;
    return ReadNextLine(out, capacity, &length);
}

// Since the offset stays put, a caller can test for a refusal code and then take the same bytes as
// text.
int CompareRest(const char *code)
{
    if (receive.block == NULL)
        return 1;
    const char *base = static_cast<const char *>(GlobalLock(receive.block));
    if (base == NULL)
        return 1;
    int differs = CompareBytes(base + receive.readOffset, code, static_cast<int>(strlen(code)));
    GlobalUnlock(receive.block);
    return differs != 0 ? 1 : 0;
}

int SkipHeaders()
{
    char scratch[RECEIVE_LINE_MAX];
    for (;;) {
        DWORD length;
        if (ReadNextLine(scratch, sizeof scratch, &length) < 0)
            return -1;
        // Tests the full length, not the copied text, so a header line that starts with a NUL does
        // not pass for the empty one.
        if (length == 0)
            return 0;
    }
}

int ParseChannelTable(HGLOBAL *table)
{
    if (receive.block == NULL)
        return 0;
    char *base = static_cast<char *>(GlobalLock(receive.block));
    if (base == NULL)
        return 0;
    // The parser works directly in the held block, so the lock must last until it returns.
    int result = ParseChannelList(base + receive.readOffset, receive.length - receive.readOffset, table);
    GlobalUnlock(receive.block);
    return result;
}

int ReadWebAddress(char *out)
{
    if (receive.block == NULL)
        return 0;
    const char *base = static_cast<const char *>(GlobalLock(receive.block));
    if (base == NULL)
        return 0;
    const char *start = base + receive.readOffset;
    // Unlike ReadLine, an unfinished last line is not used, and `out` keeps its previous address.
    const char *cr = static_cast<const char *>(memchr(start, '\r', receive.length - receive.readOffset));
    if (cr == NULL) {
        GlobalUnlock(receive.block);
        return 0;
    }
    DWORD length = static_cast<DWORD>(cr - start);
    if (length == 0) {
        CopyTextBounded(out, WEB_ADDRESS_MAX, HOME_PAGE_ADDRESS);
    } else {
        if (length > WEB_ADDRESS_MAX - 1)
            length = WEB_ADDRESS_MAX - 1;
        CopyBytes(start, out, length);
        out[length] = '\0';
    }
    GlobalUnlock(receive.block);
    return 1;
}
