// The main window: start-up, message dispatch, the timers and shutdown.
#include "app/mainwnd.h"

#include "app/commands.h"
#include "app/launch.h"
#include "app/scrolltimer.h"
#include "app/session.h"
#include "browser/dde.h"
#include "core/app.h"
#include "core/messages.h"
#include "display/display.h"
#include "display/drag.h"
#include "display/palette.h"
#include "display/ticker.h"
#include "net/channels.h"
#include "resource.h"
#include "settings/settings.h"
#include "statusbar/statusbar.h"

// Starts the program, routes the main window's messages and tears everything down again.
// RunRanvista gives way to a running copy or creates the window, starts both timers and pumps
// messages; OnCreate runs inside that creation call and OnDestroy posts the quit that ends the
// loop. MainWndProc holds little logic itself and passes input, commands, painting and hand-offs
// to the other subsystems. Shared state sits in app, display, settings and server, while two
// file-level flags let OnDestroy undo just what OnCreate achieved.
static_assert(WMU_HANDOFF == WM_USER + 3, "the hand-off message is WM_USER + 3");

enum {
    POLL_PERIOD_MS = 60000,
    WINSOCK_VERSION_1_1 = 0x0101,
    MENU_TEXT_MAX = 256     // one item's text of the menu resource, with its NUL
};

// Set after WSAStartup succeeds, so that OnDestroy calls WSACleanup for a successful start and not
// for a failed one.
static bool socketsStarted;
// The exit-time saves only write back what creation loaded: built-in values
// never overwrite stored ones.
static bool settingsLoaded;

ATOM RegisterMainWindowClass(HINSTANCE instance, const char *className)
{
    WNDCLASSA wc = {};
    // CS_DBLCLKS is what makes WM_LBUTTONDBLCLK arrive; without it OnLeftButtonDoubleClick would
    // never run. The two redraw styles invalidate the whole client area when its width or height
    // changes.
    wc.style = CS_VREDRAW | CS_HREDRAW | CS_DBLCLKS;
    wc.lpfnWndProc = MainWndProc;
    wc.hInstance = instance;
    wc.hIcon = LoadIconA(instance, MAKEINTRESOURCEA(IDI_RANVISTA));
    wc.hCursor = LoadCursorA(instance, MAKEINTRESOURCEA(IDC_LED_NORMAL));
    wc.hbrBackground = static_cast<HBRUSH>(GetStockObject(BLACK_BRUSH));
    // RunRanvista passes no menu when it creates the window, so the window takes this class menu,
    // which GetMenu later puts in app.mainMenu.
    wc.lpszMenuName = MAKEINTRESOURCEA(IDR_MAINMENU);
    wc.lpszClassName = className;
    return RegisterClassA(&wc);
}

// Appends item `id` of the menu bar's resource to `popup`, with the same text: the right-button
// menu repeats two Network items. A text that cannot be read leaves the item without one.
static void AppendMenuBarItem(HMENU popup, HMENU menuBar, UINT id)
{
    char text[MENU_TEXT_MAX] = "";
    if (menuBar == NULL || GetMenuStringA(menuBar, id, text, sizeof text, MF_BYCOMMAND) == 0)
        text[0] = '\0';
    AppendMenuA(popup, MF_STRING, id, text);
}

static void CreateNetworkPopup()
{
    app.networkPopup = CreatePopupMenu();
    if (app.networkPopup == NULL)
        return;
    HMENU menuBar = LoadMenuA(app.instance, MAKEINTRESOURCEA(IDR_MAINMENU));
    AppendMenuBarItem(app.networkPopup, menuBar, IDM_REGISTER);
    AppendMenuBarItem(app.networkPopup, menuBar, IDM_DISCONNECT);
    if (menuBar != NULL)
        DestroyMenu(menuBar);
    EnableMenuItem(app.networkPopup, IDM_REGISTER, MF_BYCOMMAND | MF_ENABLED);
    EnableMenuItem(app.networkPopup, IDM_DISCONNECT, MF_BYCOMMAND | MF_GRAYED);
}

static LRESULT OnCreate(HWND window)
{
    if (WSAStartup(WINSOCK_VERSION_1_1, &app.sockets) != 0) {
        ShowErrorBox(window, IDS_ERR_WINSOCK, 0);
        SendMessageA(window, WM_CLOSE, 0, 0);
        return 0;
    }
    socketsStarted = true;

    HDC dc = GetDC(window);
    CreateDisplaySurfaces(dc);
    ReleaseDC(window, dc);
    ResetScrollView();

    CreateLedPalette();
    AppendTopmostItem(window);
    LoadServerHost();
    LoadProxySettings();
    LoadWindowSettings(window);
    settingsLoaded = true;
    InitBrowserDde(window);
    ResetWebAddress();
    CreateNetworkPopup();
    return 0;
}

static void OnDestroy(HWND window)
{
    // Set before anything is released: a message box during the shutdown still dispatches
    // messages, and ReceiveHandOff turns them away by this flag.
    app.destroying = true;
    UninitBrowserDde();
    // Ignored on purpose: a timer that is not running gives 0, and stopped is what is wanted.
    KillTimer(window, TIMER_SCROLL);
    KillTimer(window, TIMER_POLL);
    ReleaseDisplaySurfaces();
    DestroyLedPalette();
    // The server hears of the exit before the sockets go.
    CloseSession(window);
    if (app.networkPopup != NULL) {
        DestroyMenu(app.networkPopup);
        app.networkPopup = NULL;
    }
    ReleaseHandoffMapping();
    if (socketsStarted) {
        WSACleanup();
        socketsStarted = false;
    }
    if (settingsLoaded) {
        SaveServerHost();
        SaveProxySettings();
        // The window handle is still valid during WM_DESTROY, so settings can still be read from
        // the window here.
        SaveWindowSettings(window);
        settingsLoaded = false;
    }
    PostQuitMessage(0);
}

static LRESULT OnMenuSelect(HWND window, WPARAM wParam, LPARAM lParam)
{
    // System menu items get no hint. When a menu closes, the high word is 0xFFFF, which contains
    // MF_SYSMENU too, so the closing notice is also passed over.
    if ((HIWORD(wParam) & MF_SYSMENU) == 0)
        ShowMenuHint(LOWORD(wParam));
    return DefWindowProcA(window, WM_MENUSELECT, wParam, lParam);
}

// The scroll timer moves the display; the poll timer asks about the selected channel.
static void OnTimer(HWND window, WPARAM timerId)
{
    if (timerId == TIMER_POLL) {
        // A tick without a registration or a selected channel does nothing; the timer itself keeps
        // running.
        if (server.registered && server.selectedCommand != 0)
            PollForUpdate(window);
        return;
    }
    // A tick may still arrive while the scroll is paused or suspended, so both states are checked
    // here as well as in the timer's control.
    if (timerId != TIMER_SCROLL || display.scrollSuspended || display.paused)
        return;
    // In two-line mode a true result swallows the tick, and the text stands still for that period.
    if (settings.mierajiMode == 1 && HoldAtPausePoint())
        return;
    ScrollTick(window, display.stepsPerTick);
}

// Also receives the WM_NCMOUSEMOVE that OnMouseMove sends in caption-less mode, so two-line mode
// swallows that one too.
static LRESULT OnNcMouseMove(HWND window, WPARAM wParam, LPARAM lParam)
{
    // Two-line mode keeps the frame from reacting to the mouse.
    if (settings.mierajiMode)
        return 0;
    return DefWindowProcA(window, WM_NCMOUSEMOVE, wParam, lParam);
}

#ifndef WM_DPICHANGED
#define WM_DPICHANGED 0x02E0
#endif

// The window moved to a screen of another DPI: it takes the size the system
// suggests, and the glyph cell, measured on the window's DC, is made anew.
static LRESULT OnDpiChanged(HWND window, LPARAM lParam)
{
    ReleaseDisplaySurfaces();
    HDC dc = GetDC(window);
    CreateDisplaySurfaces(dc);
    ReleaseDC(window, dc);
    RemeasureStatusBar();
    PlaceFieldAboveStatusBar();

    RECT before = {};
    GetClientRect(window, &before);
    const RECT *suggested = reinterpret_cast<const RECT *>(lParam);
    if (suggested != NULL)
        SetWindowPos(window, NULL, suggested->left, suggested->top, suggested->right - suggested->left,
                     suggested->bottom - suggested->top, SWP_NOZORDER | SWP_NOACTIVATE);
    // A client area of the same size brings no WM_SIZE, but the field's surfaces went with the old cell.
    RECT after = {};
    GetClientRect(window, &after);
    if (after.right == before.right && after.bottom == before.bottom)
        SendMessageA(window, WM_SIZE, SIZE_RESTORED, MAKELPARAM(after.right, after.bottom));
    InvalidateRect(window, NULL, TRUE);
    return 0;
}

static void OnSize(HWND window, LPARAM lParam)
{
    PlaceFieldAboveStatusBar();
    ResizeDisplay(window, LOWORD(lParam), HIWORD(lParam));
    UpdateScrollTimer(window);     // minimised or shown again
}

LRESULT CALLBACK MainWndProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam)
{
    switch (message) {
    case WM_CREATE:
        return OnCreate(window);
    case WM_DESTROY:
        OnDestroy(window);
        return 0;
    case WM_SIZE:
        OnSize(window, lParam);
        return 0;
    case WM_WINDOWPOSCHANGED: {
        const LRESULT result = DefWindowProcA(window, message, wParam, lParam);
        const WINDOWPOS *position = reinterpret_cast<const WINDOWPOS *>(lParam);
        if ((position->flags & (SWP_SHOWWINDOW | SWP_HIDEWINDOW)) != 0)
            UpdateScrollTimer(window);
        return result;
    }
    case WM_PAINT:
        PaintDisplay(window);
        return 0;
    case WM_TIMER:
        OnTimer(window, wParam);
        return 0;
    case WM_COMMAND:
        DispatchCommand(window, wParam, lParam);
        return 0;
    case WM_SYSCOMMAND:
        return OnSysCommand(window, wParam, lParam);
    case WM_INITMENU:
        return OnInitMenu(window, wParam, lParam);
    case WM_MOUSEMOVE:
        return OnMouseMove(window, wParam, lParam);
    case WM_LBUTTONDOWN:
        return OnLeftButtonDown(window, wParam, lParam);
    case WM_LBUTTONUP:
        return OnLeftButtonUp(window, wParam, lParam);
    case WM_LBUTTONDBLCLK:
        return OnLeftButtonDoubleClick(window, wParam, lParam);
    case WM_RBUTTONDOWN:
        return OnRightButtonDown(window, wParam, lParam);
    case WM_NCMOUSEMOVE:
        return OnNcMouseMove(window, wParam, lParam);
    case WM_MENUSELECT:
        return OnMenuSelect(window, wParam, lParam);
    case WMU_HANDOFF:
        return ReceiveHandOff(window);
    case WM_KEYDOWN:
        return OnKeyDown(window, wParam, lParam);
    case WM_MOUSEWHEEL:
        return OnMouseWheel(window, wParam, lParam);
    case WM_MOUSELEAVE:
        return OnMouseLeave(window, wParam, lParam);
    case WM_DPICHANGED:
        return OnDpiChanged(window, lParam);
    default:
        return DefWindowProcA(window, message, wParam, lParam);
    }
}

int RunRanvista(HINSTANCE instance, LPSTR commandLine, int showState)
{
    app.instance = instance;
    char *appName = LoadResString(IDS_APPNAME);
    if (appName == NULL)
        return 0;

    // One copy runs at a time: a second one hands its command line over and ends.
    if (HandOffToRunningInstance(commandLine)) {
        LocalFree(appName);
        return 0;
    }

    // Without its class or its window the program has nothing to show: it ends as it began.
    // A window whose creation failed has shown its own box (the sockets).
    if (RegisterMainWindowClass(instance, appName) == 0) {
        LocalFree(appName);
        return 0;
    }
    app.mainWindow = CreateWindowExA(0, appName, appName, WS_OVERLAPPEDWINDOW,
                                     CW_USEDEFAULT, CW_USEDEFAULT, CW_USEDEFAULT, CW_USEDEFAULT,
                                     NULL, NULL, instance, NULL);
    if (app.mainWindow == NULL) {
        LocalFree(appName);
        return 0;
    }

    app.statusBar = CreateStatusBar(instance, app.mainWindow);
    if (app.statusBar == NULL) {
        ShowErrorBox(NULL, IDS_ERR_STATUSBAR, 0);
        LocalFree(appName);
        return 0;
    }
    LoadWindowSettings(app.mainWindow);
    if (settings.hideStatusBar)
        ShowWindow(app.statusBar, SW_HIDE);
    PlaceFieldAboveStatusBar();

    if (!StartTimerWithRetry(app.mainWindow, TIMER_SCROLL, SCROLL_PERIOD_MS, appName)
        || !StartTimerWithRetry(app.mainWindow, TIMER_POLL, POLL_PERIOD_MS, appName)) {
        LocalFree(appName);
        return 0;
    }

    ShowWindow(app.mainWindow, showState);
    UpdateWindow(app.mainWindow);
    app.mainMenu = GetMenu(app.mainWindow);
    LocalFree(appName);
    if (commandLine[0] != '\0')
        ProcessCommandFile(app.mainWindow, commandLine);
    UpdateScrollTimer(app.mainWindow);

    MSG msg;
    BOOL got;
    while ((got = GetMessageA(&msg, NULL, 0, 0)) != 0) {
        if (got == -1)
            return 0;
        TranslateMessage(&msg);
        DispatchMessageA(&msg);
    }
    return static_cast<int>(msg.wParam);
}
