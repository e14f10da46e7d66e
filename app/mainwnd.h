// The main window: its class, its window procedure, its timers and the program's run.
#ifndef RANVISTA_MAINWND_H
#define RANVISTA_MAINWND_H

#include <windows.h>

// Registers the main window's class; returns 0 on failure.
ATOM RegisterMainWindowClass(HINSTANCE instance, const char *className);

LRESULT CALLBACK MainWndProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam);

// Runs the whole program as WinMain does; the entry function only forwards to it.
int RunRanvista(HINSTANCE instance, LPSTR commandLine, int showState);

#endif
