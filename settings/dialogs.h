// The server, proxy, web-browser and about dialogs, and the helpers that dialogs share.
#ifndef RANVISTA_DIALOGS_H
#define RANVISTA_DIALOGS_H

#include <windows.h>

// Dialog 3000 on `owner`: the news server's host and port; true when it closed with OK.
bool RunServerDialog(HWND owner);

// Dialog 4000 on `owner`: the proxy's host and port, kept in memory until exit.
void RunProxyDialog(HWND owner);

// Dialog 6000: the web browser's kind and program path, written to the settings file on OK.
INT_PTR CALLBACK BrowserDialogProc(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam);

// Dialog 5000: the version line and the icon; OK, Enter or the close box end it, Esc does not.
INT_PTR CALLBACK AboutDialogProc(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam);

// Centres the dialog on the screen, its left edge on the nearest multiple of 8 pixels.
void CenterDialog(HWND dialog);

// Lets the user pick a program with the open-file dialog; the full path, or
// null when the user cancels. The text lives until the next call.
const char *BrowseForProgram(HWND owner);

#endif
