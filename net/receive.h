// The buffer that holds one server response and the readers that walk it.
#ifndef RANVISTA_RECEIVE_H
#define RANVISTA_RECEIVE_H

#include <windows.h>

enum {
    RECEIVE_LINE_MAX = 1024,                // the readers' line buffers
    RECEIVE_RESPONSE_MAX = 16 * 1024 * 1024 // a longer response is refused, not held
};

// The one response held at a time: `length` received bytes in a movable block,
// followed by a NUL; `readOffset` is the first unread byte.
struct ReceiveBuffer {
    HGLOBAL block;
    DWORD length;
    DWORD readOffset;
};

// Read-only view of the buffer, for tests and diagnostics.
const ReceiveBuffer &CurrentReceiveBuffer();

// Appends `count` (1 or more) received bytes. 0 = appended; -1 = the first
// block could not be had; -2 = growing failed; -3 = the response would pass
// RECEIVE_RESPONSE_MAX. After a failure the buffer is empty.
int AppendReceived(const char *bytes, int count);

// Empties the buffer and releases its block.
void ResetReceiveBuffer();

// A new movable block (GMEM_MOVEABLE) with the unread rest and a NUL, or NULL.
HGLOBAL TakeRemainder();

// Copies the next line (the bytes before the next CR, at most capacity - 1 of
// them) into `out` and moves past the CR and the byte after it: 1. With no CR
// left, copies the whole unread rest, leaves the read offset, and gives -1;
// with no block, gives -1 and leaves `out` alone.
int ReadLine(char *out, int capacity);

// 0 when the unread rest begins with `code`, 1 otherwise.
int CompareRest(const char *code);

// Reads lines until the empty one that ends the header block: 0, with the
// read offset on the body; -1 when the data ends first.
int SkipHeaders();

// Parses the unread rest as a channel list into a new table that replaces
// `*table`: 1; 0 leaves `*table` as it was. The held line ends may be overwritten.
int ParseChannelTable(HGLOBAL *table);

// Stores the first unread line in `out` (WEB_ADDRESS_MAX bytes), an empty
// line as HOME_PAGE_ADDRESS: 1; 0 when no complete line is left.
int ReadWebAddress(char *out);

#endif
