// The channel list a news server sends: one table of names, the position being the channel index.
#ifndef RANVISTA_CHANNELS_H
#define RANVISTA_CHANNELS_H

#include <windows.h>

enum {
    CHANNEL_COUNT_MAX = 32767,     // channel indexes are walked with a 16-bit signed index
    CHANNEL_COUNT_LINE_MAX = 255   // the count line is read up to this many bytes
};

// A table is a movable block: a LONG count (1 or more), then `count` name
// pointers, each name a NUL-terminated text in its own fixed local block.

// Parses `size` bytes, a count line and that many name lines each ending in
// CR and one more byte, into a new table that replaces `*table`: 1. 0 leaves
// `*table` untouched. The CRs inside the bytes may be overwritten with NULs.
int ParseChannelList(char *bytes, DWORD size, HGLOBAL *table);

// Releases the names, then the block; `*table` is NULL afterwards.
void FreeChannelTable(HGLOBAL *table);

// The number of channels in `table`, 0 for none.
int ChannelCount(HGLOBAL table);

// The name of channel `index`, valid until the table is released; NULL when out of range.
const char *ChannelName(HGLOBAL table, int index);

#endif
