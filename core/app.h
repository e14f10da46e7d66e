// The handles every module of the program shares: one record for the process.
#ifndef RANVISTA_CORE_APP_H
#define RANVISTA_CORE_APP_H

#include <windows.h>
#include <winsock.h>

// The process-wide handles of the application, one instance.
struct AppState {
    HINSTANCE instance;     // every resource load uses it
    HWND mainWindow;        // the LED window
    HWND statusBar;         // the result of CreateStatusBar
    HMENU mainMenu;         // the class menu, kept while the caption-less mode detaches it
    HMENU networkPopup;     // the right-button menu of the caption-less mode
    WSADATA sockets;        // filled by the socket library start
    bool destroying;        // WM_DESTROY has begun
    int captionlessMode;    // 1 while the window has neither caption nor menu bar
};

extern AppState app;

enum { WEB_ADDRESS_MAX = 1024 };    // a web address held by the program, with its NUL

// The product's home page: the address a double-click opens while no channel gave one.
extern const char HOME_PAGE_ADDRESS[];

#endif
