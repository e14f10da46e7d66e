// The status bar: a message pane and a receive-time pane along the bottom of the main window.
#ifndef RANVISTA_STATUSBAR_H
#define RANVISTA_STATUSBAR_H

#include <windows.h>

// Creates the bar as a child of the main window; null on failure.
HWND CreateStatusBar(HINSTANCE instance, HWND mainWindow);

// The bar's height at its last layout; 0 before the first.
int StatusBarHeight();

// Shows string `id` in the message pane.
void ShowStatusMessage(UINT id);

// Writes the local time and the channel (index + 1) into the receive-time pane; no repaint.
void StampReceiveTime(WORD channelIndex);

// Empties the receive-time pane; no repaint.
void ClearReceiveTime();

// WM_MENUSELECT of the main window: a hint for menu item `itemId`.
void ShowMenuHint(UINT itemId);

// The pause of the scroll: the message pane shows the pause text while
// `paused`, and afterwards what it showed before, unless another text came
// in meanwhile, which then stays.
void ShowPauseMessage(bool paused);

// Measures the bar's font again and lays the bar out anew (the screen's DPI changed).
void RemeasureStatusBar();

// Paints the bar's picture for a client area of w x h into `dc`.
void PaintStatusBar(HDC dc, int w, int h);

// What the panes hold (for the menu and status texts of other code and for tests).
const char *StatusMessageText();
const char *ReceiveTimeText();

#endif
