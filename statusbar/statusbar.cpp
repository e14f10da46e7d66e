// The status bar: a message pane and a receive-time pane along the bottom of the main window.
#include "statusbar/statusbar.h"

#include <stddef.h>
#include <stdio.h>

#include "core/app.h"
#include "core/messages.h"
#include "core/text.h"
#include "net/channels.h"
#include "resource.h"

static_assert(SBM_SHOWSTRING_FIRST == WM_USER + 1, "");
static_assert(SBM_SHOWSTRING_LAST == WM_USER + 12, "");
static_assert(SBM_SHOWSTRING_OTHER == WM_USER + 99, "");
static_assert(SBM_LAYOUT == WM_USER + 97, "");
static_assert(SBM_SETTEXT == WM_USER + 98, "");

enum {
    STATUS_TEXT_MAX = 256   // each pane text: 255 bytes and the NUL
};

// Everything the bar owns, one instance for the process.
struct StatusBarState {
    HWND window;
    char messageText[STATUS_TEXT_MAX];
    char receiveTimeText[STATUS_TEXT_MAX];
    char statusText[STATUS_TEXT_MAX];       // staging copy of ShowStatusMessage
    COLORREF backgroundColor;
    HBRUSH backgroundBrush;
    int textHeight;                         // metrics of the bar's default font
    int averageCharWidth;
    int height;                             // at the last layout; 0 before the first
    bool pauseShown;                        // the pane shows the pause text over textBeforePause
    char textBeforePause[STATUS_TEXT_MAX];
};

static StatusBarState bar;

// The bar's dialog: no controls, no menu, the predefined dialog class, no title.
// The platform reads a template in memory only from a DWORD boundary.
struct alignas(DWORD) StatusBarTemplateData {
    DLGTEMPLATE header;
    WORD menu;
    WORD windowClass;
    WORD title;
};
static_assert(offsetof(StatusBarTemplateData, menu) == sizeof(DLGTEMPLATE), "the arrays follow the header");
static_assert(alignof(StatusBarTemplateData) >= sizeof(DWORD), "");

static StatusBarTemplateData StatusBarTemplate;

// A menu item's hint: which of the bar's messages carries which string.
struct MenuHint {
    WORD itemId;
    UINT message;
    UINT hintId;
};

static const MenuHint menuHints[] = {
    { IDM_OPEN,       SBM_SHOWSTRING_FIRST + 0,  IDS_HINT_OPEN },
    { IDM_EXIT,       SBM_SHOWSTRING_FIRST + 3,  IDS_HINT_EXIT },
    { IDM_ABOUT,      SBM_SHOWSTRING_FIRST + 4,  IDS_HINT_ABOUT },
    { IDM_REGISTER,   SBM_SHOWSTRING_FIRST + 3,  IDS_HINT_REGISTER },
    { IDM_DISCONNECT, SBM_SHOWSTRING_FIRST + 4,  IDS_HINT_DISCONNECT },
    { IDM_PROXY,      SBM_SHOWSTRING_FIRST + 6,  IDS_HINT_PROXY },
    { IDM_BROWSER,    SBM_SHOWSTRING_FIRST + 7,  IDS_HINT_BROWSER },
    { IDM_STATUSBAR,  SBM_SHOWSTRING_FIRST + 8,  IDS_HINT_STATUSBAR },
    { IDM_HSCROLL,    SBM_SHOWSTRING_FIRST + 9,  IDS_HINT_HSCROLL },
    { IDM_TWOLINE,    SBM_SHOWSTRING_FIRST + 10, IDS_HINT_TWOLINE },
    { IDM_SOUND,      SBM_SHOWSTRING_FIRST + 11, IDS_HINT_SOUND },
};
static const UINT SBM_SHOWSTRING_CHANNEL = SBM_SHOWSTRING_FIRST + 5;
static_assert(SBM_SHOWSTRING_FIRST + 11 == SBM_SHOWSTRING_LAST, "");

// The channel items of the menus, by the mapping that numbers them.
static bool IsChannelItem(WORD itemId)
{
    return ChannelIndexOfCommand(itemId) >= 0;
}

static bool IsShowStringMessage(UINT message)
{
    return (message >= SBM_SHOWSTRING_FIRST && message <= SBM_SHOWSTRING_LAST)
        || message == SBM_SHOWSTRING_OTHER;
}

static void PaintSolidRect(HDC dc, COLORREF color, int left, int top, int right, int bottom)
{
    const RECT rect = { left, top, right, bottom };
    SetBkColor(dc, color);
    ExtTextOutA(dc, 0, 0, ETO_OPAQUE, &rect, "", 0, NULL);
}

static void PaintHorizontalLine(HDC dc, COLORREF color, int y, int w)
{
    HPEN pen = CreatePen(PS_SOLID, GetSystemMetrics(SM_CYBORDER), color);
    if (pen == NULL)
        return;
    HGDIOBJ oldPen = SelectObject(dc, pen);
    MoveToEx(dc, 0, y, NULL);
    LineTo(dc, w, y);
    SelectObject(dc, oldPen);
    DeleteObject(pen);
}

// A sunken frame: shadow along the top and left, highlight along the bottom and right.
static void PaintPaneFrame(HDC dc, int left, int right, int h)
{
    const COLORREF shadow = GetSysColor(COLOR_BTNSHADOW);
    const COLORREF highlight = GetSysColor(COLOR_BTNHIGHLIGHT);
    PaintSolidRect(dc, shadow, left + 4, 4, right - 4, 5);
    PaintSolidRect(dc, shadow, left + 4, 4, left + 5, h - 3);
    PaintSolidRect(dc, highlight, left + 4, h - 4, right - 4, h - 3);
    PaintSolidRect(dc, highlight, right - 5, 4, right - 4, h - 3);
}

static void PaintPaneText(HDC dc, const char *text, int left, int right, int h)
{
    if (text[0] == '\0')
        return;
    const RECT clip = { left + 5, 5, right - 5, h - 4 };
    SetBkColor(dc, GetSysColor(COLOR_BTNFACE));
    ExtTextOutA(dc, left + bar.averageCharWidth, (h - bar.textHeight + 1) / 2, ETO_CLIPPED, &clip,
                text, lstrlenA(text), NULL);
}

void PaintStatusBar(HDC dc, int w, int h)
{
    const COLORREF oldBackground = GetBkColor(dc);
    const int split = (2 * w) / 3;
    PaintHorizontalLine(dc, GetSysColor(COLOR_WINDOWFRAME), 0, w);
    PaintHorizontalLine(dc, GetSysColor(COLOR_BTNHIGHLIGHT), 1, w);
    PaintPaneFrame(dc, 0, split, h);
    PaintPaneText(dc, bar.messageText, 0, split, h);
    PaintPaneFrame(dc, split, w, h);
    PaintPaneText(dc, bar.receiveTimeText, split, w, h);
    SetBkColor(dc, oldBackground);
}

// The bar never selects a font: its DC's default font is the one it paints with.
static void MeasureFont(HWND window)
{
    HDC dc = GetDC(window);
    if (dc != NULL) {
        TEXTMETRICA metrics;
        if (GetTextMetricsA(dc, &metrics)) {
            bar.textHeight = metrics.tmHeight;
            bar.averageCharWidth = metrics.tmAveCharWidth;
        }
        ReleaseDC(window, dc);
    }
}

static INT_PTR InitStatusBar(HWND window)
{
    bar.window = window;
    bar.backgroundColor = GetSysColor(COLOR_BTNFACE);
    // A brush that cannot be made is null, and the dialog then keeps its own background.
    bar.backgroundBrush = CreateSolidBrush(bar.backgroundColor);
    bar.messageText[0] = '\0';
    bar.pauseShown = false;
    MeasureFont(window);
    // app.statusBar is not set yet: the caller stores it when creation returns.
    SendMessageA(window, SBM_LAYOUT, 0, 0);
    return 1;
}

static INT_PTR LayoutStatusBar(HWND window)
{
    const int height = (3 * bar.textHeight + 3) / 2;
    RECT client;
    if (GetClientRect(GetParent(window), &client))
        MoveWindow(window, 0, client.bottom - height, client.right - client.left, height, TRUE);
    bar.height = height;
    return 1;
}

static INT_PTR PaintStatusBarWindow(HWND window)
{
    PAINTSTRUCT paint;
    HDC dc = BeginPaint(window, &paint);
    if (dc != NULL) {
        RECT client;
        if (GetClientRect(window, &client))
            PaintStatusBar(dc, client.right, client.bottom);
    }
    EndPaint(window, &paint);
    return 1;
}

static INT_PTR DestroyStatusBar()
{
    if (bar.backgroundBrush != NULL)
        DeleteObject(bar.backgroundBrush);
    bar.backgroundBrush = NULL;
    bar.window = NULL;
    return 1;
}

static INT_PTR ShowResourceString(HWND window, UINT id)
{
    // A text shown during a pause is what the pane keeps after it.
    bar.pauseShown = false;
    // An id without a text gives 0; the pane is then empty.
    if (LoadStringA(app.instance, id, bar.messageText, STATUS_TEXT_MAX) <= 0)
        bar.messageText[0] = '\0';
    InvalidateRect(window, NULL, TRUE);
    return 1;
}

static INT_PTR SetMessageText(HWND window, const char *text)
{
    bar.pauseShown = false;
    CopyTextBounded(bar.messageText, sizeof bar.messageText, text);
    InvalidateRect(window, NULL, TRUE);
    return 1;
}

static INT_PTR CALLBACK StatusBarProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam)
{
    if (IsShowStringMessage(message))
        return ShowResourceString(window, static_cast<UINT>(wParam));
    switch (message) {
    case WM_INITDIALOG:
        return InitStatusBar(window);
    case WM_CTLCOLORDLG:
        SetBkColor(reinterpret_cast<HDC>(wParam), bar.backgroundColor);
        return reinterpret_cast<INT_PTR>(bar.backgroundBrush);
    case WM_PAINT:
        return PaintStatusBarWindow(window);
    case WM_DESTROY:
        return DestroyStatusBar();
    case SBM_LAYOUT:
        return LayoutStatusBar(window);
    case SBM_SETTEXT:
        return SetMessageText(window, reinterpret_cast<const char *>(lParam));
    }
    return 0;
}

HWND CreateStatusBar(HINSTANCE instance, HWND mainWindow)
{
    static_assert((WS_CHILD | WS_VISIBLE | WS_CLIPSIBLINGS) == 0x54000000, "");
    StatusBarTemplate.header.style = WS_CHILD | WS_VISIBLE | WS_CLIPSIBLINGS;
    StatusBarTemplate.header.dwExtendedStyle = 0;
    StatusBarTemplate.header.cdit = 0;
    // Position and size are placeholders: the bar lays itself out while it is created.
    StatusBarTemplate.header.x = 10;
    StatusBarTemplate.header.y = 12;
    StatusBarTemplate.header.cx = 0;
    StatusBarTemplate.header.cy = 0;
    StatusBarTemplate.menu = 0;
    StatusBarTemplate.windowClass = 0;
    StatusBarTemplate.title = 0;
    return CreateDialogIndirectParamA(instance, &StatusBarTemplate.header, mainWindow, StatusBarProc, 0);
}

int StatusBarHeight()
{
    return bar.height;
}

void ShowStatusMessage(UINT id)
{
    char *text = LoadResString(id);
    // Without a loaded copy the previous staging text is sent again.
    if (text != NULL) {
        CopyTextBounded(bar.statusText, sizeof bar.statusText, text);
        LocalFree(text);
    }
    SendMessageA(app.statusBar, SBM_SETTEXT, 0, reinterpret_cast<LPARAM>(bar.statusText));
}

void StampReceiveTime(WORD channelIndex)
{
    SYSTEMTIME now;
    GetLocalTime(&now);
    snprintf(bar.receiveTimeText, sizeof bar.receiveTimeText, "%02u:%02u:%02u channel %d received.",
             static_cast<unsigned>(now.wHour), static_cast<unsigned>(now.wMinute),
             static_cast<unsigned>(now.wSecond), channelIndex + 1);
}

void ClearReceiveTime()
{
    bar.receiveTimeText[0] = '\0';
}

void ShowMenuHint(UINT itemId)
{
    // Menu ids are 16-bit: WM_MENUSELECT carries them in a word.
    const WORD id = static_cast<WORD>(itemId);
    UINT message = SBM_SHOWSTRING_OTHER;
    UINT hintId = IDS_HINT_NONE;
    bool found = false;
    for (const MenuHint &hint : menuHints) {
        if (hint.itemId == id) {
            message = hint.message;
            hintId = hint.hintId;
            found = true;
            break;
        }
    }
    if (!found && IsChannelItem(id)) {
        message = SBM_SHOWSTRING_CHANNEL;
        hintId = IDS_HINT_CHANNEL;
    }
    SendMessageA(app.statusBar, message, hintId, 0);
}

void ShowPauseMessage(bool paused)
{
    if (paused) {
        if (!bar.pauseShown)
            CopyTextBounded(bar.textBeforePause, sizeof bar.textBeforePause, bar.messageText);
        if (LoadStringA(app.instance, IDS_STATUS_PAUSED, bar.messageText, STATUS_TEXT_MAX) <= 0)
            bar.messageText[0] = '\0';
        bar.pauseShown = true;
    } else {
        if (!bar.pauseShown)
            return;
        CopyTextBounded(bar.messageText, sizeof bar.messageText, bar.textBeforePause);
        bar.pauseShown = false;
    }
    if (bar.window != NULL)
        InvalidateRect(bar.window, NULL, TRUE);
}

void RemeasureStatusBar()
{
    if (bar.window == NULL)
        return;
    MeasureFont(bar.window);
    SendMessageA(bar.window, SBM_LAYOUT, 0, 0);
    InvalidateRect(bar.window, NULL, TRUE);
}

const char *StatusMessageText()
{
    return bar.messageText;
}

const char *ReceiveTimeText()
{
    return bar.receiveTimeText;
}
