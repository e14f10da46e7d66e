// The scroll timer: it ticks only while there is something to move on a window that shows.
#ifndef RANVISTA_SCROLLTIMER_H
#define RANVISTA_SCROLLTIMER_H

#include <windows.h>

enum { SCROLL_PERIOD_MS = 50 };     // 20 ticks a second

// Starts or stops the scroll timer of `window` as the window and the display
// now need it. Call it after anything that changes that (a new text, a pause,
// minimising, hiding).
void UpdateScrollTimer(HWND window);

#endif
