// The gateway's passes on a thread of their own: one at the start, then one every few minutes
// (from the start of one to the next), or at once when asked; and what the last passes gave.
#pragma once

#include <windows.h>

#include <ctime>
#include <string>
#include <vector>

#include "feed/fetch.h"

struct PassFiles {
    std::string feedsFile;
    std::string channels;  // the channel folder
    std::string settings;  // re-read by every pass: its interval, items and proxy
};

// A channel as the last pass that saw it left it.
struct ChannelStatus {
    std::string title;  // code page 932, as the index names it
    std::time_t when = 0;  // the end of the last pass that tried its feed; 0: none yet
    bool failed = false;   // its feed could not be read (the channel keeps what it had)
    std::string cause;     // UTF-8, one line
};

struct PassStatus {
    bool running = false;
    std::time_t lastEnd = 0;  // 0: no pass has ended yet
    bool lastFailed = false;  // a feed failed or something could not be written
    std::string problem;      // UTF-8: why the last pass was not run or not written whole; empty when none
    std::vector<ChannelStatus> channels;
};

// Starts the thread; `window` gets `message` posted as each pass begins and ends. `fetch`: the
// time limits and user agent of every pass (each pass sets the proxy from its settings).
void StartPasses(const PassFiles& files, const FetchSettings& fetch, HWND window, UINT message);

// Asks for a pass now (after the running one, when one runs).
void RunPassNow();

// Stops: a pass still fetching ends without writing anything, one writing finishes its writes.
// Returns when the thread has ended.
void StopPasses();

// A copy of the status, for the menu and the icon's tip.
PassStatus CurrentPassStatus();
