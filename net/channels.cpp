// The registration's state, the channel command ids, and the channel list a news server sends.
#include "net/channels.h"

#include <string.h>

#include "core/text.h"
#include "resource.h"

ServerState server;

enum {
    OPTION_GAP = IDM_OPTION_LAST - IDM_OPTION_FIRST + 1,
    CHANNELS_BELOW_OPTIONS = IDM_OPTION_FIRST - IDM_CHANNEL_FIRST
};

UINT ChannelCommand(int channelIndex)
{
    if (channelIndex < CHANNELS_BELOW_OPTIONS)
        return IDM_CHANNEL_FIRST + channelIndex;
    return IDM_CHANNEL_FIRST + OPTION_GAP + channelIndex;
}

int ChannelIndexOfCommand(UINT commandId)
{
    // Every id from the first channel up counts, as the menu hints and the
    // dispatcher see them; the server refuses an index it does not have.
    if (commandId < IDM_CHANNEL_FIRST || commandId > 0xFFFF)
        return -1;
    if (commandId < IDM_OPTION_FIRST)
        return static_cast<int>(commandId - IDM_CHANNEL_FIRST);
    if (commandId <= IDM_OPTION_LAST)
        return -1;
    return static_cast<int>(commandId - IDM_CHANNEL_FIRST - OPTION_GAP);
}

// The names follow the count; they are read and written with byte copies, so
// the table needs no alignment beyond the count's.
static const DWORD NAMES_OFFSET = sizeof(LONG);

static char *NameAt(const BYTE *table, int index)
{
    char *name;
    CopyBytes(table + NAMES_OFFSET + index * sizeof name, &name, sizeof name);
    return name;
}

static void StoreName(BYTE *table, int index, char *name)
{
    CopyBytes(&name, table + NAMES_OFFSET + index * sizeof name, sizeof name);
}

// Releases the first `stored` names of a half-built table, then the table.
static void ReleasePartialTable(HGLOBAL block, BYTE *table, int stored)
{
    for (int i = 0; i < stored; ++i)
        LocalFree(NameAt(table, i));
    GlobalUnlock(block);
    GlobalFree(block);
}

int ParseChannelList(char *bytes, DWORD size, HGLOBAL *table)
{
    char *end = static_cast<char *>(memchr(bytes, '\r', size));
    if (end == NULL)
        return 0;

    char countLine[CHANNEL_COUNT_LINE_MAX + 1];
    DWORD countLength = static_cast<DWORD>(end - bytes);
    if (countLength > CHANNEL_COUNT_LINE_MAX)
        countLength = CHANNEL_COUNT_LINE_MAX;
    CopyBytes(bytes, countLine, countLength);
    countLine[countLength] = '\0';
    long count = ReadDecimal(countLine, CHANNEL_COUNT_MAX);
    if (count <= 0 || count > CHANNEL_COUNT_MAX)
        return 0;

    HGLOBAL block = GlobalAlloc(GMEM_MOVEABLE | GMEM_ZEROINIT, NAMES_OFFSET + count * sizeof(char *));
    if (block == NULL)
        return 0;
    BYTE *newTable = static_cast<BYTE *>(GlobalLock(block));
    if (newTable == NULL) {
        GlobalFree(block);
        return 0;
    }
    LONG storedCount = count;
    CopyBytes(&storedCount, newTable, sizeof storedCount);

    // Each line starts two bytes after the CR that ends the one before.
    DWORD next = static_cast<DWORD>(end - bytes) + 2;
    for (int i = 0; i < count; ++i) {
        char *lineEnd = next < size ? static_cast<char *>(memchr(bytes + next, '\r', size - next)) : NULL;
        if (lineEnd == NULL) {
            ReleasePartialTable(block, newTable, i);
            return 0;
        }
        *lineEnd = '\0';
        char *name = DuplicateString(bytes + next);
        if (name == NULL) {
            ReleasePartialTable(block, newTable, i);
            return 0;
        }
        StoreName(newTable, i, name);
        next = static_cast<DWORD>(lineEnd - bytes) + 2;
    }
    GlobalUnlock(block);

    if (*table != NULL)
        FreeChannelTable(table);
    *table = block;
    return 1;
}

void FreeChannelTable(HGLOBAL *table)
{
    if (*table == NULL)
        return;
    BYTE *names = static_cast<BYTE *>(GlobalLock(*table));
    if (names != NULL) {
        LONG count;
        CopyBytes(names, &count, sizeof count);
        for (LONG i = 0; i < count; ++i)
            LocalFree(NameAt(names, i));
        GlobalUnlock(*table);
    }
    GlobalFree(*table);
    *table = NULL;
}

int ChannelCount(HGLOBAL table)
{
    if (table == NULL)
        return 0;
    const BYTE *names = static_cast<const BYTE *>(GlobalLock(table));
    if (names == NULL)
        return 0;
    LONG count;
    CopyBytes(names, &count, sizeof count);
    GlobalUnlock(table);
    return count;
}

const char *ChannelName(HGLOBAL table, int index)
{
    if (index < 0 || index >= ChannelCount(table))
        return NULL;
    const BYTE *names = static_cast<const BYTE *>(GlobalLock(table));
    if (names == NULL)
        return NULL;
    const char *name = NameAt(names, index);
    GlobalUnlock(table);
    return name;
}
