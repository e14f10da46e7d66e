// Commands and menus of the main window, and its caption-less mode.
#ifndef RANVISTA_COMMANDS_H
#define RANVISTA_COMMANDS_H

#include <windows.h>

// Adds a separator and the always-on-top item to the window's system menu.
void AppendTopmostItem(HWND window);

// WM_COMMAND of the main window: only the low word of wParam is used.
void DispatchCommand(HWND window, WPARAM wParam, LPARAM lParam);

// WM_SYSCOMMAND: the always-on-top item, then the platform's own handling.
LRESULT OnSysCommand(HWND window, WPARAM wParam, LPARAM lParam);

// WM_INITMENU: the check marks of the option items, then the platform's own handling.
LRESULT OnInitMenu(HWND window, WPARAM wParam, LPARAM lParam);

// Sets the check marks of the option items of `menu` from the flags; a menu
// without these items is left as it is.
void UpdateOptionChecks(HMENU menu);

// Gives the display the status bar's height below its field: the bar's own while it is shown,
// 0 while it is hidden.
void PlaceFieldAboveStatusBar();

// Shows or hides the status bar; the window's outer height changes by the
// bar's height and the LED field keeps its size.
void ToggleStatusBar(HWND window);

// Removes caption and menu bar, or gives them back.
void ToggleCaptionless(HWND window);

// The mouse messages of the main window: the caption-less mode's window move
// and popup menu, the drag scrolling without Ctrl.
LRESULT OnMouseMove(HWND window, WPARAM wParam, LPARAM lParam);
LRESULT OnLeftButtonDown(HWND window, WPARAM wParam, LPARAM lParam);
LRESULT OnLeftButtonUp(HWND window, WPARAM wParam, LPARAM lParam);
LRESULT OnLeftButtonDoubleClick(HWND window, WPARAM wParam, LPARAM lParam);
LRESULT OnRightButtonDown(HWND window, WPARAM wParam, LPARAM lParam);

// WM_MOUSELEAVE: the pointer left the field; a pause it held ends.
LRESULT OnMouseLeave(HWND window, WPARAM wParam, LPARAM lParam);

// WM_KEYDOWN of the main window: Space pauses and resumes the scroll; Left
// and Right set the direction of travel (forwards, backwards); Up and Down
// step the speed through a drag's bands; H switches the pause while the
// pointer rests on the field on and off. Other keys go to the platform.
LRESULT OnKeyDown(HWND window, WPARAM wParam, LPARAM lParam);

// WM_MOUSEWHEEL of the main window: with the pointer over the field, each notch steps the speed
// as Up (turned away from the user) or Down (towards the user) does; elsewhere the platform's.
LRESULT OnMouseWheel(HWND window, WPARAM wParam, LPARAM lParam);

#endif
