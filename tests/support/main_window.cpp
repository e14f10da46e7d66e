// The program's real main window for the in-process tests: made as start-up makes it, destroyed with the state the next test needs put back.
#include "support/main_window.h"

#include "app/commands.h"
#include "app/mainwnd.h"
#include "display/display.h"
#include "display/drag.h"
#include "net/channels.h"
#include "net/receive.h"
#include "settings/settings.h"
#include "statusbar/statusbar.h"

// The class name start-up gives the window: the program's name.
static const char MAIN_CLASS[] = "ranvista";

// Tests of one program may all run in one process; the class outlives its windows.
static bool classRegistered;

static void StartFlags(const MainWindowOptions &options)
{
    settings.hideStatusBar = options.barHidden ? 1 : 0;
    settings.horizontalScroll = 1;
    settings.mierajiMode = 0;
    settings.soundOn = 1;
    settings.pauseOnHover = 0;
    settings.pauseOnHoverChanged = 0;
    display.direction = 1;
    SetStepsPerTick(1);
    EndScrollSuspension(0);
    SetScrollPaused(false);
    drag = DragState();
    app.captionlessMode = 0;
}

void CreateMainWindowAt(const char *file, int line, const MainWindowOptions &options)
{
    const testing::ScopedTrace trace(file, line, "the main window made here");
    if (options.startFlags)
        StartFlags(options);
    if (!classRegistered) {
        ASSERT_NE(RegisterMainWindowClass(app.instance, MAIN_CLASS), 0) << "error " << GetLastError();
        classRegistered = true;
    }
    app.mainWindow = CreateWindowExA(0, MAIN_CLASS, MAIN_CLASS, WS_OVERLAPPEDWINDOW, options.x, options.y,
                                     options.width, options.height, NULL, NULL, app.instance, NULL);
    ASSERT_NE(app.mainWindow, (HWND)NULL) << "error " << GetLastError();
    if (options.statusBar) {
        app.statusBar = CreateStatusBar(app.instance, app.mainWindow);
        ASSERT_NE(app.statusBar, (HWND)NULL);
        if (settings.hideStatusBar)
            ShowWindow(app.statusBar, SW_HIDE);
        PlaceFieldAboveStatusBar();
    }
    if (options.show) {
        ShowWindow(app.mainWindow, SW_SHOW);
        UpdateWindow(app.mainWindow);
    }
    if (options.keepMenu)
        app.mainMenu = GetMenu(app.mainWindow);
}

void DestroyMainWindow(const MainWindowOptions &options)
{
    if (options.endDrag && drag.dragging)
        ReleaseDragButton(app.mainWindow);
    if (options.quietExit)
        server.registered = 0;
    if (IsWindow(app.mainWindow))
        DestroyWindow(app.mainWindow);
    // The quit message would end the next modal loop of this thread.
    if (options.takeQuit) {
        MSG msg;
        while (PeekMessageA(&msg, NULL, 0, 0, PM_REMOVE))
            ;
    }
    if (options.resetReceive)
        ResetReceiveBuffer();
}
