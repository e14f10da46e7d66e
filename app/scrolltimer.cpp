// The scroll timer: it ticks only while there is something to move on a window that shows.
#include "app/scrolltimer.h"

#include "core/app.h"
#include "display/display.h"
#include "display/ticker.h"
#include "resource.h"

void UpdateScrollTimer(HWND window)
{
    // Nothing to move, or nobody to see it: no ticks at all. A two-line page
    // standing at a pause point keeps its ticks to count the pause, drawing nothing.
    const bool wanted = !app.destroying && tickerText.base != NULL && !display.paused
                        && IsWindowVisible(window) && !IsIconic(window);
    if (wanted)
        SetTimer(window, TIMER_SCROLL, SCROLL_PERIOD_MS, NULL);
    else
        KillTimer(window, TIMER_SCROLL);
}
