// Launch files, text files and the hand-off to a running copy.
#ifndef RANVISTA_LAUNCH_H
#define RANVISTA_LAUNCH_H

#include <windows.h>

// Results of OpenLaunchFile.
enum {
    LAUNCH_NONE = 0,            // a plain text (now shown), an unusable launch file, or an error
    LAUNCH_SERVER = 1,          // serverHost and serverPort were set
    LAUNCH_SERVER_CHANNEL = 2   // and the channel index too
};

enum { TEXT_FILE_NAME_MAX = 256 };  // the name the Open dialog proposes and returns

struct LaunchState {
    HANDLE handoffMapping;          // a second copy's handle of the hand-off mapping; INVALID_HANDLE_VALUE when none
    int lastLaunchResult;           // of the last launch file ProcessCommandFile read, for the registration
    unsigned short channelIndex;    // 0-based channel of the last launch file that named one
};

extern LaunchState launch;

// Reads `fileName`. A plain text becomes the displayed text, starting at its
// first character in either direction, in the next colour. A launch file
// sets serverHost and serverPort and, for LAUNCH_SERVER_CHANNEL, *channelIndex
// (only then). Errors are shown in boxes owned by `window`.
int OpenLaunchFile(HWND window, const char *fileName, unsigned short *channelIndex);

// The file named on the command line or handed over by a second copy.
void ProcessCommandFile(HWND window, const char *fileName);

// When a copy already runs: restores and raises its window, hands `tail` over
// and returns true (this copy then ends with exit code 0). False when none runs.
bool HandOffToRunningInstance(const char *tail);

// WMU_HANDOFF of the main window: processes the name that a second copy handed over.
LRESULT ReceiveHandOff(HWND window);

// Closes this copy's hand-off mapping, if it holds one.
void ReleaseHandoffMapping();

// Lets the user pick a text file and reads it. On success the old text's block
// is released, the new one becomes tickerText.block and tickerText.base, and
// base is returned: the caller sets resume and cursor before anything else
// runs. On cancel or any failure the result is null and the displayed text is
// untouched.
char *ChooseTextFile(HWND window);

#endif
