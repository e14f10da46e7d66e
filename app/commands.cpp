// Commands and menus of the main window, and its caption-less mode.
#include "app/commands.h"

#include <string.h>
#include <windowsx.h>

#include "app/launch.h"
#include "app/scrolltimer.h"
#include "app/session.h"
#include "browser/dde.h"
#include "core/app.h"
#include "core/messages.h"
#include "display/display.h"
#include "display/drag.h"
#include "display/page.h"
#include "display/palette.h"
#include "display/ticker.h"
#include "net/channels.h"
#include "resource.h"
#include "settings/dialogs.h"
#include "settings/settings.h"
#include "statusbar/statusbar.h"

void AppendTopmostItem(HWND window)
{
    HMENU systemMenu = GetSystemMenu(window, FALSE);
    if (systemMenu == NULL)
        return;
    char *text = LoadResString(IDS_TOPMOST);
    if (text == NULL)
        return;
    AppendMenuA(systemMenu, MF_SEPARATOR, 0, NULL);
    AppendMenuA(systemMenu, MF_STRING, IDM_TOPMOST, text);
    LocalFree(text);
}

// The Open command: the chosen file becomes the displayed text in the next colour.
static void OpenTextFile(HWND window)
{
    if (ChooseTextFile(window) == NULL) {
        InvalidateRect(window, NULL, TRUE);
        return;
    }
    ShowNewText(window);
    UpdateScrollTimer(window);
}

void DispatchCommand(HWND window, WPARAM wParam, LPARAM lParam)
{
    switch (static_cast<WORD>(LOWORD(wParam))) {
    case IDM_OPEN:
        OpenTextFile(window);
        break;
    case IDM_EXIT:
        SendMessageA(window, WM_CLOSE, 0, 0);
        break;
    case IDM_STATUSBAR:
        ToggleStatusBar(window);
        break;
    case IDM_HSCROLL:
        ToggleScrollDirection(window);
        break;
    case IDM_TWOLINE:
        ToggleTwoLineMode(window);
        break;
    case IDM_SOUND:
        settings.soundOn = settings.soundOn == 1 ? 0 : 1;
        break;
    case IDM_REGISTER:
        OnRegisterCommand(window);
        break;
    case IDM_DISCONNECT:
        DisconnectFromServer(window);
        break;
    case IDM_PROXY:
        RunProxyDialog(window);
        break;
    case IDM_BROWSER:
        DialogBoxParamA(app.instance, MAKEINTRESOURCEA(IDD_BROWSER), window, BrowserDialogProc, 0);
        break;
    case IDM_ABOUT:
        DialogBoxParamA(app.instance, MAKEINTRESOURCEA(IDD_ABOUT), window, AboutDialogProc, 0);
        break;
    default:
        // The channel items; Save and Save as do nothing.
        if (ChannelIndexOfCommand(LOWORD(wParam)) >= 0)
            OnChannelCommand(window, LOWORD(wParam));
        break;
    }
}

// The always-on-top item of the system menu.
static void ToggleTopmost(HWND window)
{
    HMENU systemMenu = GetSystemMenu(window, FALSE);
    if (systemMenu == NULL)
        return;
    const UINT state = GetMenuState(systemMenu, IDM_TOPMOST, MF_BYCOMMAND);
    const bool topmost = state != static_cast<UINT>(-1) && (state & MF_CHECKED) != 0;
    // The check mark follows only a change of order the platform made.
    if (SetWindowPos(window, topmost ? HWND_NOTOPMOST : HWND_TOPMOST, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE))
        CheckMenuItem(systemMenu, IDM_TOPMOST, MF_BYCOMMAND | (topmost ? MF_UNCHECKED : MF_CHECKED));
}

LRESULT OnSysCommand(HWND window, WPARAM wParam, LPARAM lParam)
{
    if (wParam == IDM_TOPMOST)
        ToggleTopmost(window);
    return DefWindowProcA(window, WM_SYSCOMMAND, wParam, lParam);
}

static void SetCheck(HMENU menu, UINT id, bool checked)
{
    CheckMenuItem(menu, id, MF_BYCOMMAND | (checked ? MF_CHECKED : MF_UNCHECKED));
}

void UpdateOptionChecks(HMENU menu)
{
    // By command: the items are found in the Options menu of the bar, and a
    // menu without them is not changed.
    SetCheck(menu, IDM_STATUSBAR, settings.hideStatusBar == 0);
    SetCheck(menu, IDM_HSCROLL, settings.horizontalScroll != 0);
    SetCheck(menu, IDM_TWOLINE, settings.mierajiMode != 0);
    SetCheck(menu, IDM_SOUND, settings.soundOn != 0);
}

LRESULT OnInitMenu(HWND window, WPARAM wParam, LPARAM lParam)
{
    UpdateOptionChecks(reinterpret_cast<HMENU>(wParam));
    return DefWindowProcA(window, WM_INITMENU, wParam, lParam);
}

void PlaceFieldAboveStatusBar()
{
    PlaceFieldAboveBar(settings.hideStatusBar == 0 ? StatusBarHeight() : 0);
}

void ToggleStatusBar(HWND window)
{
    RECT r;
    if (!GetWindowRect(window, &r))
        return;
    if (settings.hideStatusBar == 1) {
        ShowWindow(app.statusBar, SW_SHOW);
        r.bottom += StatusBarHeight();
        settings.hideStatusBar = 0;
    } else {
        ShowWindow(app.statusBar, SW_HIDE);
        r.bottom -= StatusBarHeight();
        settings.hideStatusBar = 1;
    }
    PlaceFieldAboveStatusBar();
    // The client area changes by exactly the bar's height: the field keeps its surfaces.
    ResizeKeepingField(window, r);
}

void ToggleCaptionless(HWND window)
{
    LONG style = GetWindowLongA(window, GWL_STYLE);
    int frameHeight;
    if ((style & WS_CAPTION) == WS_CAPTION) {
        // A thin border and no caption; a sizing frame stays.
        style = (style & ~WS_DLGFRAME) | WS_BORDER;
        app.captionlessMode = 1;
        SetMenu(window, NULL);      // the menu lives on in app.mainMenu
        frameHeight = 2 * GetSystemMetrics(SM_CYBORDER);
    } else {
        style |= WS_CAPTION;
        app.captionlessMode = 0;
        SetMenu(window, app.mainMenu);
        frameHeight = 2 * GetSystemMetrics(SM_CYDLGFRAME) + GetSystemMetrics(SM_CYMENU)
                      + GetSystemMetrics(SM_CYCAPTION);
    }
    // A two-line window stays two text lines high with or without caption.
    if (settings.mierajiMode == 1)
        SizeTwoLineWindow(window, 2 * GetSystemMetrics(SM_CXDLGFRAME), frameHeight);
    SetWindowLongA(window, GWL_STYLE, style);
    SetWindowPos(window, NULL, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE | SWP_FRAMECHANGED);
}

// The pause of the scroll, from the Space key or from the pointer resting on
// the field; the display pauses while either holds it.
struct PauseState {
    bool byKey;
    bool byHover;
    bool tracking;      // a WM_MOUSELEAVE is asked for
    bool hoverSpent;    // resumed with Space under the pointer: no hover pause until it leaves
};

static PauseState scrollPause;

static void ApplyPause(HWND window)
{
    const int paused = scrollPause.byKey || scrollPause.byHover ? 1 : 0;
    if (paused == display.paused)
        return;
    SetScrollPaused(paused == 1);
    ShowPauseMessage(paused == 1);
    UpdateScrollTimer(window);
}

static void TogglePause(HWND window)
{
    if (display.paused) {
        scrollPause.byKey = false;
        if (scrollPause.byHover) {
            scrollPause.byHover = false;
            scrollPause.hoverSpent = true;
        }
    } else {
        scrollPause.byKey = true;
    }
    ApplyPause(window);
}

static void TogglePauseOnHover(HWND window)
{
    SetPauseOnHover(settings.pauseOnHover ? 0 : 1);
    if (!settings.pauseOnHover && scrollPause.byHover) {
        scrollPause.byHover = false;
        ApplyPause(window);
    }
}

// The pointer on the field: with the setting on, the scroll waits until it leaves.
static void HoverOverField(HWND window)
{
    if (!settings.pauseOnHover)
        return;
    if (!scrollPause.tracking) {
        TRACKMOUSEEVENT track = {};
        track.cbSize = sizeof track;
        track.dwFlags = TME_LEAVE;
        track.hwndTrack = window;
        scrollPause.tracking = TrackMouseEvent(&track) != FALSE;
    }
    // Without the leave message the pause would never end.
    if (scrollPause.tracking && !scrollPause.hoverSpent && !scrollPause.byHover) {
        scrollPause.byHover = true;
        ApplyPause(window);
    }
}

LRESULT OnMouseLeave(HWND window, WPARAM wParam, LPARAM lParam)
{
    scrollPause.tracking = false;
    scrollPause.hoverSpent = false;
    if (scrollPause.byHover) {
        scrollPause.byHover = false;
        ApplyPause(window);
    }
    return 0;
}

// The speeds a drag gives, slowest first: the bands' speeds (one count from
// each band), and in horizontal mode the speed of a move within the threshold below them.
static int DragSpeeds(int *speeds)
{
    static const int BAND_COUNTS[] = { 0, 20, 40, 60 };
    int n = 0;
    if (settings.horizontalScroll != 0)
        speeds[n++] = 1;
    for (int count : BAND_COUNTS)
        speeds[n++] = settings.horizontalScroll != 0 ? HorizontalDragSpeed(count) : VerticalDragSpeed(count);
    return n;
}

// One band faster (`up`) or slower; the speed stays at either end. Two-line
// mode runs one row per tick, as its drag does, so that it meets its pause points.
static void StepSpeed(bool up)
{
    if (settings.horizontalScroll == 0 && settings.mierajiMode == 1) {
        SetStepsPerTick(1);
        return;
    }
    int speeds[8];
    const int n = DragSpeeds(speeds);
    const int current = display.stepsPerTick;
    if (up) {
        for (int i = 0; i < n; ++i) {
            if (speeds[i] > current) {
                SetStepsPerTick(speeds[i]);
                return;
            }
        }
    } else {
        for (int i = n - 1; i >= 0; --i) {
            if (speeds[i] < current) {
                SetStepsPerTick(speeds[i]);
                return;
            }
        }
    }
}

// The wheel's turn not yet spent on a step: a high-resolution wheel sends a notch in parts.
struct WheelState {
    int remainder;      // in the message's units (a notch is WHEEL_DELTA), less than a notch either way
};
static WheelState wheel;

// The wheel over the field: each notch away from the user is one step faster, as Up,
// each notch towards the user one step slower, as Down. Parts of a notch add up, both ways.
static void TurnWheel(int delta)
{
    wheel.remainder += delta;
    for (; wheel.remainder >= WHEEL_DELTA; wheel.remainder -= WHEEL_DELTA)
        StepSpeed(true);
    for (; wheel.remainder <= -WHEEL_DELTA; wheel.remainder += WHEEL_DELTA)
        StepSpeed(false);
}

LRESULT OnMouseWheel(HWND window, WPARAM wParam, LPARAM lParam)
{
    // The message goes to the focus window wherever the pointer is, with screen coordinates.
    POINT p = { GET_X_LPARAM(lParam), GET_Y_LPARAM(lParam) };
    RECT field;
    if (!ScreenToClient(window, &p) || !GetClientRect(window, &field))
        return DefWindowProcA(window, WM_MOUSEWHEEL, wParam, lParam);
    field.bottom = FieldHeight(field.bottom);
    if (!PtInRect(&field, p))
        return DefWindowProcA(window, WM_MOUSEWHEEL, wParam, lParam);
    TurnWheel(GET_WHEEL_DELTA_WPARAM(wParam));
    return 0;
}

LRESULT OnKeyDown(HWND window, WPARAM wParam, LPARAM lParam)
{
    // Bit 30: the key was already down. A held key toggles once.
    const bool repeated = (lParam & (1L << 30)) != 0;
    switch (wParam) {
    case VK_SPACE:
        if (!repeated)
            TogglePause(window);
        return 0;
    case VK_LEFT:
        TurnTravelDirection(window, 1);
        return 0;
    case VK_RIGHT:
        TurnTravelDirection(window, -1);
        return 0;
    case VK_UP:
        StepSpeed(true);
        return 0;
    case VK_DOWN:
        StepSpeed(false);
        return 0;
    case 'H':
        if (!repeated)
            TogglePauseOnHover(window);
        return 0;
    default:
        return DefWindowProcA(window, WM_KEYDOWN, wParam, lParam);
    }
}

LRESULT OnMouseMove(HWND window, WPARAM wParam, LPARAM lParam)
{
    // Without a caption the whole window acts as one for the platform.
    if (app.captionlessMode == 1)
        SendMessageA(window, WM_NCMOUSEMOVE, HTCAPTION, lParam);
    if (drag.dragging == 1)
        DragMove(window, lParam);
    HoverOverField(window);
    return 0;
}

LRESULT OnLeftButtonDown(HWND window, WPARAM wParam, LPARAM lParam)
{
    if ((wParam & MK_CONTROL) == 0) {
        PressDragButton(window, lParam);
        return 0;
    }
    // Ctrl moves a caption-less window: the platform's caption drag runs until the release.
    if (app.captionlessMode == 1)
        SendMessageA(window, WM_NCLBUTTONDOWN, HTCAPTION, lParam);
    return 0;
}

LRESULT OnLeftButtonUp(HWND window, WPARAM wParam, LPARAM lParam)
{
    // A drag ends with its release whatever the keys: otherwise the ticker
    // would stand still until the next click.
    if ((wParam & MK_CONTROL) == 0 || drag.dragging == 1) {
        ReleaseDragButton(window);
        return 0;
    }
    if (app.captionlessMode == 1)
        SendMessageA(window, WM_NCLBUTTONUP, HTCAPTION, lParam);
    return 0;
}

LRESULT OnLeftButtonDoubleClick(HWND window, WPARAM wParam, LPARAM lParam)
{
    if ((wParam & MK_CONTROL) != 0) {
        ToggleCaptionless(window);
        return 0;
    }
    OpenInBrowser(window, currentWebAddress);
    CloseBrowserConversation();
    return 0;
}

LRESULT OnRightButtonDown(HWND window, WPARAM wParam, LPARAM lParam)
{
    if (app.captionlessMode != 1 || app.networkPopup == NULL)
        return 0;
    POINT p = { GET_X_LPARAM(lParam), GET_Y_LPARAM(lParam) };
    ClientToScreen(window, &p);
    TrackPopupMenu(app.networkPopup, 0, p.x, p.y, 0, window, NULL);
    return 0;
}
