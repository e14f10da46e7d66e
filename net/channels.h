// The registration's state, the channel command ids, and the channel list a news server sends.
#ifndef RANVISTA_CHANNELS_H
#define RANVISTA_CHANNELS_H

#include <windows.h>
#include <winsock.h>

enum { CLIENT_ID_MAX = 16 };  // 15 bytes and the NUL

// The registration with the news server, one instance.
struct ServerState {
    int registered;              // 1: registered, and serverAddress may be reused
    int selectedCommand;         // the selected channel's command, 0 for none
    char clientId[CLIENT_ID_MAX];
    int pollCounter;             // ticks of the poll timer since the last isupdate, 0 to 4
    sockaddr_in serverAddress;   // where requests connect; meaningful only while registered
    HGLOBAL channels;            // the channel table, NULL for none
};

extern ServerState server;

// Channel items get command ids from IDM_CHANNEL_FIRST up, stepping over the
// option commands (IDM_OPTION_FIRST to IDM_OPTION_LAST), so every channel
// stays selectable however many there are.
UINT ChannelCommand(int channelIndex);
// The channel index of a channel command; -1 for any id that is none.
int ChannelIndexOfCommand(UINT commandId);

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
