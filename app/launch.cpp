// Launch files, text files and the hand-off to a running copy.
#include "app/launch.h"

#include "app/scrolltimer.h"
#include <string.h>

#include "app/session.h"
#include "core/app.h"
#include "core/filedialog.h"
#include "core/messages.h"
#include "core/text.h"
#include "display/display.h"
#include "display/page.h"
#include "display/palette.h"
#include "display/ticker.h"
#include "net/channels.h"
#include "resource.h"
#include "settings/settings.h"

LaunchState launch = { INVALID_HANDLE_VALUE, LAUNCH_NONE, 0 };

// The mapping through which a second copy hands its command line over.
static const char HANDOFF_MAPPING_NAME[] = "$cmdParam$";

// A launch file begins with these bytes exactly.
static const char LAUNCH_SIGNATURE[] = ".RVA";
enum { LAUNCH_SIGNATURE_LENGTH = 4 };

// What a launch file names.
struct LaunchFields {
    char host[SETTINGS_HOST_MAX];
    unsigned short port;
    unsigned short channelIndex;
};

// Only the low 16 bits of a launch file's numbers matter.
static unsigned short ReadLaunchNumber(const char *p)
{
    return static_cast<unsigned short>(ReadDecimal(p, DECIMAL_LIMIT_MAX));
}

// Parses the text of a launch file behind its signature. The host runs to the
// first ":", the port to the next ":" (anywhere later) or the end, the channel
// number to the end. A host with a control byte would end up in the settings
// file and in request lines, and one longer than serverHost holds would be
// another host: both make the file unusable.
static int ParseLaunchText(const char *text, LaunchFields *fields)
{
    const char *p = text;
    while (*p == '\r' || *p == '\n')
        ++p;
    const char *firstColon = strchr(p, ':');
    if (firstColon == NULL)
        return LAUNCH_NONE;
    const size_t hostLength = static_cast<size_t>(firstColon - p);
    if (hostLength >= sizeof fields->host)
        return LAUNCH_NONE;
    for (const char *h = p; h < firstColon; ++h) {
        const unsigned char b = static_cast<unsigned char>(*h);
        if (b < 0x20 || b == 0x7F)
            return LAUNCH_NONE;
    }
    memcpy(fields->host, p, hostLength);
    fields->host[hostLength] = '\0';

    // The port's digits stop at the second ":" anyway, so it needs no cut.
    fields->port = ReadLaunchNumber(firstColon + 1);
    const char *secondColon = strchr(firstColon + 1, ':');
    if (secondColon == NULL)
        return LAUNCH_SERVER;
    fields->channelIndex = static_cast<unsigned short>(ReadLaunchNumber(secondColon + 1) - 1);
    return LAUNCH_SERVER_CHANNEL;
}

// Reads a whole file into a new movable zero-filled block of its size + 1,
// left locked; *text gets the locked address. Shows the box of the step that
// fails and returns null.
static HGLOBAL ReadWholeFile(HWND window, const char *fileName, char **text)
{
    SECURITY_ATTRIBUTES security = { sizeof(SECURITY_ATTRIBUTES), NULL, FALSE };
    HANDLE file = CreateFileA(fileName, GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, &security,
                              OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, NULL);
    if (file == INVALID_HANDLE_VALUE) {
        ShowErrorBox(window, IDS_ERR_FILEOPEN, 0);
        return NULL;
    }
    const DWORD size = GetFileSize(file, NULL);
    if (size == INVALID_FILE_SIZE) {
        ShowErrorBox(window, IDS_ERR_FILESIZE, static_cast<long>(GetLastError()));
        CloseHandle(file);
        return NULL;
    }
    HGLOBAL block = GlobalAlloc(GMEM_MOVEABLE | GMEM_ZEROINIT, static_cast<SIZE_T>(size) + 1);
    char *bytes = block != NULL ? static_cast<char *>(GlobalLock(block)) : NULL;
    if (bytes == NULL) {
        if (block != NULL)
            GlobalFree(block);
        ShowErrorBox(window, IDS_ERR_NOMEMORY, 0);
        CloseHandle(file);
        return NULL;
    }
    DWORD got = 0;
    if (!ReadFile(file, bytes, size, &got, NULL) || got == 0) {
        ShowErrorBox(window, IDS_ERR_FILEREAD, 0);
        GlobalUnlock(block);
        GlobalFree(block);
        CloseHandle(file);
        return NULL;
    }
    CloseHandle(file);
    *text = bytes;
    return block;
}

int OpenLaunchFile(HWND window, const char *fileName, unsigned short *channelIndex)
{
    char *text = NULL;
    HGLOBAL block = ReadWholeFile(window, fileName, &text);
    if (block == NULL)
        return LAUNCH_NONE;

    // A shorter file differs at its terminating zero.
    if (strncmp(text, LAUNCH_SIGNATURE, LAUNCH_SIGNATURE_LENGTH) != 0) {
        // A file named to the program starts at its first character in either direction.
        ReplaceTickerText(block, text, START_AT_FIRST_CHARACTER);
        ShowNewText(window);
        return LAUNCH_NONE;
    }

    LaunchFields fields = {};
    const int result = ParseLaunchText(text + LAUNCH_SIGNATURE_LENGTH, &fields);
    GlobalUnlock(block);
    GlobalFree(block);
    if (result == LAUNCH_NONE)
        return LAUNCH_NONE;
    CopyTextBounded(settings.serverHost, sizeof settings.serverHost, fields.host);
    settings.serverPort = fields.port;
    if (result == LAUNCH_SERVER_CHANNEL)
        *channelIndex = fields.channelIndex;
    return result;
}

// The launch file names a new server: the registration with the old one is
// cancelled there, and a channel menu left from a lapsed registration goes.
static void LeaveServerFor(HWND window, const ServerTarget &old)
{
    if (server.registered)
        DisconnectFromServerAt(window, old);
    ForgetLapsedRegistration(window);
}

void ProcessCommandFile(HWND window, const char *fileName)
{
    char oldHost[SETTINGS_HOST_MAX];
    CopyTextBounded(oldHost, sizeof oldHost, settings.serverHost);
    const unsigned short oldPort = settings.serverPort;
    const int result = OpenLaunchFile(window, fileName, &launch.channelIndex);
    if (result == LAUNCH_NONE) {
        UpdateScrollTimer(window);      // a plain text may have arrived
        return;
    }
    launch.lastLaunchResult = result;
    const ServerTarget old = { oldHost, oldPort };
    LeaveServerFor(window, old);
    if (RegisterWithServer(window) && result == LAUNCH_SERVER_CHANNEL)
        SelectChannel(window, launch.channelIndex);
}

void ReleaseHandoffMapping()
{
    if (launch.handoffMapping != INVALID_HANDLE_VALUE) {
        CloseHandle(launch.handoffMapping);
        launch.handoffMapping = INVALID_HANDLE_VALUE;
    }
}

// The name the first copy can open: its own folder may differ from ours, so
// an existing file goes over with its full path; anything else unchanged.
// The caller frees the result with LocalFree; null when no memory is left.
static char *HandOffName(const char *tail)
{
    const DWORD attributes = GetFileAttributesA(tail);
    if (attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) == 0) {
        const DWORD needed = GetFullPathNameA(tail, 0, NULL, NULL);
        if (needed != 0) {
            char *full = static_cast<char *>(LocalAlloc(LPTR, needed));
            if (full != NULL) {
                const DWORD length = GetFullPathNameA(tail, needed, full, NULL);
                if (length != 0 && length < needed)
                    return full;
                LocalFree(full);
            }
        }
    }
    return DuplicateString(tail);
}

// The size a view really has: pages, whatever size was asked for.
static SIZE_T ViewSize(const void *view)
{
    MEMORY_BASIC_INFORMATION info;
    if (VirtualQuery(view, &info, sizeof info) == 0)
        return 0;
    return info.RegionSize;
}

bool HandOffToRunningInstance(const char *tail)
{
    char *appName = LoadResString(IDS_APPNAME);
    if (appName == NULL)
        return false;
    HWND running = FindWindowA(appName, appName);
    LocalFree(appName);
    if (running == NULL)
        return false;
    ShowWindow(running, SW_SHOWNORMAL);
    BringWindowToTop(running);
    if (tail[0] == '\0')
        return true;

    char *name = HandOffName(tail);
    if (name == NULL)
        return true;
    const size_t size = strlen(name) + 1;
    ReleaseHandoffMapping();
    launch.handoffMapping = CreateFileMappingA(INVALID_HANDLE_VALUE, NULL, PAGE_READWRITE, 0,
                                               static_cast<DWORD>(size), HANDOFF_MAPPING_NAME);
    if (launch.handoffMapping == NULL) {
        launch.handoffMapping = INVALID_HANDLE_VALUE;
        LocalFree(name);
        return true;
    }
    char *view = static_cast<char *>(MapViewOfFile(launch.handoffMapping, FILE_MAP_WRITE, 0, 0, 0));
    if (view == NULL) {
        LocalFree(name);
        return true;
    }
    // A mapping of that name that already existed keeps its own size: write
    // no more than the view holds, the NUL included.
    const SIZE_T room = ViewSize(view);
    if (room == 0) {
        UnmapViewOfFile(view);
        LocalFree(name);
        return true;
    }
    const size_t length = size - 1 < room ? size - 1 : room - 1;
    memcpy(view, name, length);
    view[length] = '\0';
    UnmapViewOfFile(view);
    LocalFree(name);
    // Returns when the first copy has processed the file; the mapping stays
    // open until this copy ends.
    SendMessageA(running, WMU_HANDOFF, 0, 0);
    return true;
}

LRESULT ReceiveHandOff(HWND window)
{
    // A box of the shutdown runs a modal loop after the surfaces are gone.
    if (app.destroying)
        return 0;
    HANDLE mapping = OpenFileMappingA(FILE_MAP_READ, FALSE, HANDOFF_MAPPING_NAME);
    if (mapping == NULL)
        return 0;
    const char *view = static_cast<const char *>(MapViewOfFile(mapping, FILE_MAP_READ, 0, 0, 0));
    if (view == NULL) {
        CloseHandle(mapping);
        return 0;
    }
    // Another process wrote the text: read no further than the view, even
    // when it holds no NUL.
    const SIZE_T room = ViewSize(view);
    const void *end = room != 0 ? memchr(view, '\0', room) : NULL;
    const size_t length = end != NULL ? static_cast<size_t>(static_cast<const char *>(end) - view) : room;
    char *name = static_cast<char *>(LocalAlloc(LPTR, length + 1));
    if (name != NULL) {
        memcpy(name, view, length);
        ProcessCommandFile(window, name);
        LocalFree(name);
    }
    UnmapViewOfFile(view);
    CloseHandle(mapping);
    return 0;
}

char *ChooseTextFile(HWND window)
{
    char fileName[TEXT_FILE_NAME_MAX];
    if (!AskForFileToOpen(window, IDS_TEXT_FILENAME, IDS_TEXT_FILTER, fileName, sizeof fileName))
        return NULL;

    // The displayed text keeps running until the new one is read completely.
    char *text = NULL;
    HGLOBAL block = ReadWholeFile(window, fileName, &text);
    if (block == NULL)
        return NULL;
    ReplaceTickerText(block, text, START_IN_DIRECTION);
    return tickerText.base;
}
