// The settings held in memory and, with them, the settings file.
#ifndef RANVISTA_SETTINGS_H
#define RANVISTA_SETTINGS_H

#include <windows.h>

enum {
    SETTINGS_HOST_MAX = 256,
    BROWSER_NAME_MAX = 32,
    BROWSER_PATH_MAX = 1024
};

struct AppSettings {
    char serverHost[SETTINGS_HOST_MAX];
    unsigned short serverPort;          // never stored in the file
    char proxyHost[SETTINGS_HOST_MAX];  // empty: no proxy
    unsigned short proxyPort;
    int hideStatusBar;                  // 1: the status bar is hidden
    int horizontalScroll;               // 1: ticker; 0: vertical page
    int mierajiMode;                    // two-line mode
    int soundOn;
    int pauseOnHover;                   // 1: the scroll stands still while the pointer rests on the field
    int pauseOnHoverChanged;            // 1 once the user changed it: only then is it written
};

extern AppSettings settings;

// The server's host ("Hosts"/"Host"); an absent key gives an empty host.
void LoadServerHost();
void SaveServerHost();

// The proxy's host and port ("Proxy"); the port keeps the low 16 bits of the stored number.
void LoadProxySettings();
void SaveProxySettings();

// Places the main window from the stored rectangle and reads the four flags;
// a stored rectangle that is all zero (or absent) leaves window and flags alone.
void LoadWindowSettings(HWND mainWindow);
// Stores the main window's outer rectangle and the four flags, and the pause
// under the pointer when the user changed it in this run. The load reads that
// setting ("PauseOnHover", off when absent) whatever the rectangle says.
void SaveWindowSettings(HWND mainWindow);

// The user's choice of the pause under the pointer; marks it for the exit-time save.
void SetPauseOnHover(int on);

// The kinds of web browser the settings can name, as the file stores them.
extern const char BROWSER_NETSCAPE[];       // "Netscape"
extern const char BROWSER_EXPLORER[];       // "Internet Explorer"

// The chosen web browser, read at each use into the caller's buffers
// (BROWSER_NAME_MAX and BROWSER_PATH_MAX bytes) and written by its dialog.
void LoadBrowserSettings(char *name, char *path);
void SaveBrowserSettings(const char *name, const char *path);

#endif
