// The scroll timer: it ticks only while there is something to move on a window that shows.
#include "app/scrolltimer.h"

#include "core/app.h"
#include "core/messages.h"
#include "display/display.h"
#include "display/ticker.h"
#include "resource.h"

// The timer warning is a fixed text of the program, not a resource.
static const char TIMER_WARNING_TEXT[] = "Too many clocks or timers";

// The retry box of a refused re-arm is open: the window's messages inside it ask again.
static bool askingToRetry;

bool StartTimerWithRetry(HWND window, UINT_PTR id, UINT period, const char *caption)
{
    while (SetTimer(window, id, period, NULL) == 0) {
        // Only an explicit Retry tries again: a box that cannot be shown gives up too.
        if (MessageBoxA(window, TIMER_WARNING_TEXT, caption, MB_ICONWARNING | MB_RETRYCANCEL) != IDRETRY)
            return false;
    }
    return true;
}

void UpdateScrollTimer(HWND window)
{
    // Nothing to move, or nobody to see it: no ticks at all. A two-line page
    // standing at a pause point keeps its ticks to count the pause, drawing nothing.
    const bool wanted = !app.destroying && tickerText.base != NULL && !display.paused
                        && IsWindowVisible(window) && !IsIconic(window);
    if (!wanted) {
        // Ignored on purpose: a timer that was not running gives 0, and stopped is what is wanted.
        KillTimer(window, TIMER_SCROLL);
        return;
    }
    if (SetTimer(window, TIMER_SCROLL, SCROLL_PERIOD_MS, NULL) != 0 || askingToRetry)
        return;
    askingToRetry = true;
    char *caption = LoadResString(IDS_APPNAME);
    StartTimerWithRetry(window, TIMER_SCROLL, SCROLL_PERIOD_MS, caption != NULL ? caption : "");
    if (caption != NULL)
        LocalFree(caption);
    askingToRetry = false;
}
