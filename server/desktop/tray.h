// The desktop server on the desktop: a hidden window and its icon in the notification area, whose
// menu shows each channel's last pass and holds the server's commands.
#pragma once

#include <windows.h>

#include <string>

// The hidden window's class; its title is the user's folder, so that a second start finds the
// window of the server that keeps that folder.
constexpr const char* kTrayClass = "RanvserveTray";

// Messages to the hidden window (also from a second start of the program).
constexpr UINT WMU_TRAY = WM_APP + 1;       // from the notification-area icon
constexpr UINT WMU_PASS = WM_APP + 2;       // a pass began or ended
constexpr UINT WMU_SHOW_MENU = WM_APP + 3;  // a second start: show the menu
constexpr UINT WMU_RUN_PASS = WM_APP + 4;   // a second start: run a pass now
constexpr UINT WMU_QUIT = WM_APP + 5;       // a second start: quit
// WM_COPYDATA from a second start: write the menu's lines to the file it names.
constexpr ULONG_PTR kCopyDataMenuFile = 0x52564D31;

struct TrayFiles {
    std::string home;       // the user's folder: the window's title
    std::string feedsFile;  // opened by "edit the feeds"
    std::string log;        // opened by "open the log"
};

// Makes the hidden window and adds its icon; `onEndSession` runs when Windows ends the session,
// before the window returns from WM_ENDSESSION. Null when the window cannot be made.
HWND CreateTray(HINSTANCE instance, const TrayFiles& files, void (*onEndSession)());

// Loads a string of the string table (code page 932).
std::string LoadResString(UINT id);
