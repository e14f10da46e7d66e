// The application core: the main window and the handles every subsystem shares.
#ifndef RANVISTA_APP_H
#define RANVISTA_APP_H

#include <windows.h>
#include <winsock.h>

// The process-wide handles of the application core, one instance.
struct AppState {
    HINSTANCE instance;     // every resource load uses it
    HWND mainWindow;        // the LED window
    HWND statusBar;         // the result of CreateStatusBar
    HMENU mainMenu;         // the class menu, kept while the caption-less mode detaches it
    HMENU networkPopup;     // the right-button menu of the caption-less mode
    WSADATA sockets;        // filled by the socket library start
    bool destroying;        // WM_DESTROY has begun
    int captionlessMode;    // 1 while the window has neither caption nor menu bar
    int statusBarRelayoutOnly;  // the next WM_SIZE only re-lays out the status bar
};

extern AppState app;

// Registers the main window's class; returns 0 on failure.
ATOM RegisterMainWindowClass(HINSTANCE instance, const char *className);

LRESULT CALLBACK MainWndProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam);

// Starts a timer of the main window, asking the user to retry while the
// platform refuses it; returns false when the user gives up.
bool StartTimerWithRetry(HWND window, UINT_PTR id, UINT period, const char *caption);

// Runs the whole program as WinMain does; the entry function only forwards to it.
int RunRanvista(HINSTANCE instance, LPSTR commandLine, int showState);

#endif
