// The scroll timer: it ticks only while there is something to move on a window that shows.
#ifndef RANVISTA_SCROLLTIMER_H
#define RANVISTA_SCROLLTIMER_H

#include <windows.h>

enum { SCROLL_PERIOD_MS = 50 };     // 20 ticks a second

// Starts or stops the scroll timer of `window` as the window and the display
// now need it. Call it after anything that changes that (a new text, a pause,
// minimising, hiding). A timer the platform refuses asks to retry as at
// start-up; after Cancel the display stands still until the next call.
void UpdateScrollTimer(HWND window);

// Starts a timer of the main window, asking the user to retry while the
// platform refuses it; returns false when the user gives up.
bool StartTimerWithRetry(HWND window, UINT_PTR id, UINT period, const char *caption);

#endif
