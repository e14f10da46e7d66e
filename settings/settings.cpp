// The settings held in memory, with their built-in values, and the settings file they persist in.
#include "settings/settings.h"

#include <stdio.h>
#include <string.h>

#include "core/app.h"
#include "core/messages.h"
#include "resource.h"

AppSettings settings = {
    "",     // serverHost
    8765,   // serverPort
    "",     // proxyHost
    0,      // proxyPort
    0,      // hideStatusBar
    1,      // horizontalScroll
    0,      // mierajiMode
    1,      // soundOn
    0,      // pauseOnHover
    0,      // pauseOnHoverChanged
};

const char BROWSER_NETSCAPE[] = "Netscape";
const char BROWSER_EXPLORER[] = "Internet Explorer";

enum {
    WINDOW_NAME_MAX = 16,   // the window group's file and section names
    NUMBER_TEXT_MAX = 16,   // a number formatted for the file
    HOST_READ_LIMIT = 255   // at most 254 bytes of host text
};

// The file name and one section and key name from the string table; all
// three are freed by ReleaseNames. `ok` is false when one could not be had.
struct ProfileNames {
    char *file;
    char *section;
    char *key;
    bool ok;
};

static ProfileNames LoadNames(UINT sectionId, UINT keyId)
{
    ProfileNames names;
    names.file = LoadResString(IDS_INI_FILE);
    names.section = LoadResString(sectionId);
    names.key = LoadResString(keyId);
    names.ok = names.file != NULL && names.section != NULL && names.key != NULL;
    return names;
}

static void ReleaseNames(ProfileNames &names)
{
    if (names.file != NULL)
        LocalFree(names.file);
    if (names.section != NULL)
        LocalFree(names.section);
    if (names.key != NULL)
        LocalFree(names.key);
}

// A CR or LF inside a value would start a new key or section in the file, so
// such a value is not written and the file keeps what it held.
static void WriteProfileText(const char *section, const char *key, const char *value, const char *file)
{
    if (strpbrk(value, "\r\n") != NULL)
        return;
    WritePrivateProfileStringA(section, key, value, file);
}

// Reads one text into `out` (at most limit - 1 bytes); without the names it
// gives the default, an empty text, so that no caller reads an unset buffer.
static void ReadText(UINT sectionId, UINT keyId, char *out, DWORD limit)
{
    ProfileNames names = LoadNames(sectionId, keyId);
    if (names.ok)
        GetPrivateProfileStringA(names.section, names.key, "", out, limit, names.file);
    else
        out[0] = '\0';
    ReleaseNames(names);
}

static void WriteText(UINT sectionId, UINT keyId, const char *value)
{
    ProfileNames names = LoadNames(sectionId, keyId);
    if (names.ok)
        WriteProfileText(names.section, names.key, value, names.file);
    ReleaseNames(names);
}

void LoadServerHost()
{
    ReadText(IDS_INI_HOSTS, IDS_INI_HOST, settings.serverHost, HOST_READ_LIMIT);
}

void SaveServerHost()
{
    WriteText(IDS_INI_HOSTS, IDS_INI_HOST, settings.serverHost);
}

void LoadProxySettings()
{
    ReadText(IDS_INI_PROXYSECTION, IDS_INI_PROXY, settings.proxyHost, HOST_READ_LIMIT);
    ProfileNames names = LoadNames(IDS_INI_PROXYSECTION, IDS_INI_PROXYPORT);
    if (names.ok)
        settings.proxyPort = static_cast<unsigned short>(GetPrivateProfileIntA(names.section, names.key, 0, names.file) & 0xFFFF);
    ReleaseNames(names);
}

void SaveProxySettings()
{
    WriteText(IDS_INI_PROXYSECTION, IDS_INI_PROXY, settings.proxyHost);
    char port[NUMBER_TEXT_MAX];
    snprintf(port, sizeof port, "%u", static_cast<unsigned>(settings.proxyPort));
    WriteText(IDS_INI_PROXYSECTION, IDS_INI_PROXYPORT, port);
}

void LoadBrowserSettings(char *name, char *path)
{
    ReadText(IDS_INI_BROWSERSECTION, IDS_INI_BROWSERNAME, name, BROWSER_NAME_MAX - 1);
    ReadText(IDS_INI_BROWSERSECTION, IDS_INI_BROWSERPATH, path, BROWSER_PATH_MAX - 1);
}

void SaveBrowserSettings(const char *name, const char *path)
{
    WriteText(IDS_INI_BROWSERSECTION, IDS_INI_BROWSERNAME, name);
    WriteText(IDS_INI_BROWSERSECTION, IDS_INI_BROWSERPATH, path);
}

// The window group names only its file and section from the string table.
static bool LoadWindowNames(char *file, char *section)
{
    return LoadStringA(app.instance, IDS_INI_FILE, file, WINDOW_NAME_MAX) != 0
        && LoadStringA(app.instance, IDS_INI_MAINSECTION, section, WINDOW_NAME_MAX) != 0;
}

static int ReadFlag(const char *section, const char *key, int builtIn, const char *file)
{
    return GetPrivateProfileIntA(section, key, builtIn, file) != 0 ? 1 : 0;
}

static void WriteNumber(const char *section, const char *key, int value, const char *file)
{
    char text[NUMBER_TEXT_MAX];
    snprintf(text, sizeof text, "%d", value);
    WritePrivateProfileStringA(section, key, text, file);
}

// The pause under the pointer: a key of the window's section named in the
// string table. An existing file stays as it is until the user changes it.
static void LoadPauseOnHover(const char *section, const char *file)
{
    char *key = LoadResString(IDS_INI_PAUSEONHOVER);
    if (key == NULL)
        return;
    settings.pauseOnHover = ReadFlag(section, key, 0, file);
    LocalFree(key);
}

static void SavePauseOnHover(const char *section, const char *file)
{
    if (!settings.pauseOnHoverChanged)
        return;
    char *key = LoadResString(IDS_INI_PAUSEONHOVER);
    if (key == NULL)
        return;
    WriteNumber(section, key, settings.pauseOnHover != 0 ? 1 : 0, file);
    LocalFree(key);
}

void SetPauseOnHover(int on)
{
    settings.pauseOnHover = on != 0 ? 1 : 0;
    settings.pauseOnHoverChanged = 1;
}

void LoadWindowSettings(HWND mainWindow)
{
    char file[WINDOW_NAME_MAX], section[WINDOW_NAME_MAX];
    if (!LoadWindowNames(file, section))
        return;
    // Not one of the four flags: it is read even when no placement is stored.
    LoadPauseOnHover(section, file);

    int x = static_cast<int>(GetPrivateProfileIntA(section, "x", 0, file));
    int y = static_cast<int>(GetPrivateProfileIntA(section, "y", 0, file));
    int width = static_cast<int>(GetPrivateProfileIntA(section, "width", 0, file));
    int height = static_cast<int>(GetPrivateProfileIntA(section, "height", 0, file));
    if (x < 0) x = 0;
    if (y < 0) y = 0;
    if (width < 0) width = 0;
    if (height < 0) height = 0;
    // Nothing stored: the window keeps its creation placement and the flags their values.
    if (x == 0 && y == 0 && width == 0 && height == 0)
        return;

    if (width < GetSystemMetrics(SM_CXMIN))
        width = GetSystemMetrics(SM_CXMIN);
    if (height < GetSystemMetrics(SM_CYMIN))
        height = GetSystemMetrics(SM_CYMIN);

    // Keep enough of the window on the desktop to take hold of it; the size is never reduced.
    RECT desktop;
    if (GetWindowRect(GetDesktopWindow(), &desktop)) {
        const int right = desktop.right - (GetSystemMetrics(SM_CXFRAME) + GetSystemMetrics(SM_CXSIZE));
        if (x >= right)
            x = right - 10;
        const int bottom = desktop.bottom - (GetSystemMetrics(SM_CYFRAME) + GetSystemMetrics(SM_CYSIZE));
        if (y >= bottom)
            y = bottom - 10;
    }
    MoveWindow(mainWindow, x, y, width, height, TRUE);

    settings.hideStatusBar = ReadFlag(section, "Bars", 0, file);
    settings.horizontalScroll = ReadFlag(section, "HScroll", 1, file);
    if (ReadFlag(section, "MierajiMode", 0, file)) {
        // Two-line mode runs the vertical page in a window the user cannot size.
        settings.mierajiMode = 1;
        settings.horizontalScroll = 0;
        SetWindowLongA(mainWindow, GWL_STYLE, GetWindowLongA(mainWindow, GWL_STYLE) & ~WS_THICKFRAME);
        SetWindowPos(mainWindow, NULL, 0, 0, 0, 0, SWP_NOSIZE | SWP_NOMOVE | SWP_FRAMECHANGED);
    } else {
        settings.mierajiMode = 0;
    }
    settings.soundOn = ReadFlag(section, "Sound", 1, file);
}

void SaveWindowSettings(HWND mainWindow)
{
    RECT r;
    if (!GetWindowRect(mainWindow, &r))
        return;
    // A minimised window's rectangle is its icon far off the screen; the next
    // start would bring back a caption at the corner. Keep where it is restored to.
    WINDOWPLACEMENT placement = {};
    placement.length = sizeof placement;
    if (IsIconic(mainWindow) && GetWindowPlacement(mainWindow, &placement))
        r = placement.rcNormalPosition;
    char file[WINDOW_NAME_MAX], section[WINDOW_NAME_MAX];
    if (!LoadWindowNames(file, section))
        return;
    WriteNumber(section, "x", r.left, file);
    WriteNumber(section, "y", r.top, file);
    WriteNumber(section, "width", r.right - r.left, file);
    WriteNumber(section, "height", r.bottom - r.top, file);
    WriteNumber(section, "Bars", settings.hideStatusBar != 0 ? 1 : 0, file);
    WriteNumber(section, "HScroll", settings.horizontalScroll != 0 ? 1 : 0, file);
    WriteNumber(section, "MierajiMode", settings.mierajiMode != 0 ? 1 : 0, file);
    WriteNumber(section, "Sound", settings.soundOn != 0 ? 1 : 0, file);
    SavePauseOnHover(section, file);
}
