// The program's real main window for the in-process tests: made as start-up makes it, destroyed with the state the next test needs put back.
#ifndef RANVISTA_TEST_MAIN_WINDOW_H
#define RANVISTA_TEST_MAIN_WINDOW_H

#include <gtest/gtest.h>
#include <windows.h>

#include "core/app.h"

// How a test wants the main window. The defaults are start-up's own steps
// (the status bar, the window shown and painted, the menu bar kept in
// app.mainMenu) at 640 x 240 where the system places it.
struct MainWindowOptions {
    int x = CW_USEDEFAULT;
    int y = CW_USEDEFAULT;
    int width = 640;
    int height = 240;
    bool statusBar = true;      // the status bar made into app.statusBar
    bool show = true;           // shown and painted
    bool keepMenu = true;       // app.mainMenu holds the window's menu bar
    // Before the window is made: the settings, display, drag and mode flags
    // that the commands change are set to their values at start.
    bool startFlags = false;
    // With startFlags: the settings hide the status bar, and the window's bar is hidden as
    // start-up hides it.
    bool barHidden = false;

    // When the window is destroyed:
    bool endDrag = false;       // a drag still held is released first
    bool quietExit = false;     // the registration is dropped first: no cancel goes out
    bool takeQuit = false;      // the quit message the destruction posts is taken from the queue
    bool resetReceive = false;  // the receive buffer is emptied afterwards
};

// Registers the window class (once per process: a class this process
// registered before is kept) and makes the window into app.mainWindow as
// `options` says. Failures are fatal and name `file` and `line`; use
// CREATE_MAIN_WINDOW, which also stops the caller on them.
void CreateMainWindowAt(const char *file, int line, const MainWindowOptions &options);
#define CREATE_MAIN_WINDOW(options) ASSERT_NO_FATAL_FAILURE(CreateMainWindowAt(__FILE__, __LINE__, (options)))

// Destroys the main window if it still exists (a test may have destroyed it
// itself) and does what `options` asks around that.
void DestroyMainWindow(const MainWindowOptions &options);

// A fixture that makes the main window in SetUp and destroys it in TearDown.
// `Base` is the fixture it builds on: testing::Test or one of a test's own,
// whose SetUp runs before and whose TearDown runs after the window's.
template <class Base = testing::Test>
class MainWindowTest : public Base {
protected:
    explicit MainWindowTest(const MainWindowOptions &options = MainWindowOptions()) : options(options) {}

    void SetUp() override
    {
        ASSERT_NO_FATAL_FAILURE(Base::SetUp());
        CREATE_MAIN_WINDOW(options);
        window = app.mainWindow;
    }

    void TearDown() override
    {
        DestroyMainWindow(options);
        Base::TearDown();
    }

    const MainWindowOptions options;
    HWND window = NULL;
};

#endif
