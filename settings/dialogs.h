// The server, proxy, web-browser and about dialogs, and the helpers that dialogs share.
#ifndef RANVISTA_DIALOGS_H
#define RANVISTA_DIALOGS_H

#include <windows.h>

// Dialog 3000: the news server's host and port; OK sets serverDialogAccepted.
INT_PTR CALLBACK ServerDialogProc(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam);
// 0 when the server dialog opens, 1 once it closed with OK.
extern int serverDialogAccepted;

// Dialog 4000: the proxy's host and port, kept in memory until exit.
INT_PTR CALLBACK ProxyDialogProc(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam);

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
