// Finds, describes and closes the program's window from outside, for the end-to-end tests and
// the benchmarks. A TITLE of * matches any caption.
//   wintool wait CLASS TITLE TIMEOUT_MS   prints the window, client and status-bar rectangles,
//                                         the bar's visibility and the window's style
//   wintool close CLASS TITLE             posts WM_CLOSE
//   wintool minimize CLASS TITLE          minimizes the window
//   wintool command CLASS TITLE ID        posts WM_COMMAND with ID, as a menu choice does
//   wintool drag CLASS TITLE DX           drags the field DX pixels to the left (negative: right):
//                                         button down in the middle, one move, button up
//   wintool launch CLASS TIMEOUT_MS CMDLINE  starts CMDLINE and prints the milliseconds until a
//                                         visible window of CLASS from it has been painted
//   wintool field CLASS TITLE W H         sizes the window so that the LED field above a
//                                         shown status bar is W x H pixels
//   wintool dialog CLASS TITLE TIMEOUT_MS ID=TEXT...  waits for a dialog owned by the window,
//                                         sets each edit field ID to TEXT, presses OK, and
//                                         returns once the window has handled what OK started
//   wintool timer CLASS TITLE ID COUNT    sends COUNT WM_TIMER messages with ID, each handled
//                                         before the next is sent
//   wintool dblclick CLASS TITLE          posts a double-click in the middle of the field
//   wintool move CLASS TITLE X Y          moves the window's top left corner to X Y
//   wintool showmin CLASS TITLE           ShowWindow(SW_MINIMIZE), as the taskbar does
//   wintool dpi CLASS TITLE               prints the window's DPI as the system reports it
//                                         ("dpi N window", or "dpi N dc" where user32 has no
//                                         GetDpiForWindow and the window's DC tells it)
//   wintool firstlit CLASS TIMEOUT_MS RRGGBB CMDLINE  starts CMDLINE and prints the milliseconds
//                                         until a pixel of colour RRGGBB shows in the client area
//                                         of its visible CLASS window ("lit MS", "pid PID"); a
//                                         message box of the program instead prints "box TEXT"
//                                         and exits 3, leaving the box open
#include <windows.h>

#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <string>

#include "support/picture.h"

// A TITLE of "*" matches any caption.
static const char *TitleArg(const char *title)
{
    return strcmp(title, "*") == 0 ? NULL : title;
}

static HWND WaitForWindow(const char *className, const char *title, DWORD timeout)
{
    const DWORD start = GetTickCount();
    for (;;) {
        HWND window = FindWindowA(className, title);
        if (window != NULL && IsWindowVisible(window))
            return window;
        if (GetTickCount() - start > timeout)
            return NULL;
        Sleep(100);
    }
}

// A visible top-level window of a process, by its class.
struct LaunchSearch {
    DWORD processId;
    const char *className;
    HWND found;
};

static BOOL CALLBACK FindLaunchedWindow(HWND window, LPARAM lParam)
{
    LaunchSearch *search = reinterpret_cast<LaunchSearch *>(lParam);
    DWORD owner = 0;
    GetWindowThreadProcessId(window, &owner);
    char name[256] = "";
    if (owner == search->processId && IsWindowVisible(window) && GetClassNameA(window, name, sizeof name) > 0
        && lstrcmpiA(name, search->className) == 0) {
        search->found = window;
        return FALSE;
    }
    return TRUE;
}

// Starts a program and waits until its window is visible with nothing left to paint.
static int Launch(const char *className, DWORD timeout, const char *commandLine)
{
    LARGE_INTEGER frequency, start, now;
    QueryPerformanceFrequency(&frequency);
    STARTUPINFOA startup = {};
    startup.cb = sizeof startup;
    PROCESS_INFORMATION process = {};
    char line[4096];
    lstrcpynA(line, commandLine, sizeof line);
    QueryPerformanceCounter(&start);
    if (!CreateProcessA(NULL, line, NULL, NULL, FALSE, 0, NULL, NULL, &startup, &process))
        return 1;
    double visibleMs = -1;
    for (;;) {
        QueryPerformanceCounter(&now);
        const double ms = 1000.0 * (now.QuadPart - start.QuadPart) / frequency.QuadPart;
        LaunchSearch search = { process.dwProcessId, className, NULL };
        EnumWindows(FindLaunchedWindow, reinterpret_cast<LPARAM>(&search));
        if (search.found != NULL) {
            if (visibleMs < 0)
                visibleMs = ms;
            if (!GetUpdateRect(search.found, NULL, FALSE)) {
                printf("visible %.1f\npainted %.1f\npid %lu\n", visibleMs, ms, process.dwProcessId);
                break;
            }
        }
        if (ms > timeout) {
            printf("timeout\n");
            return 1;
        }
        Sleep(1);
    }
    CloseHandle(process.hThread);
    CloseHandle(process.hProcess);
    return 0;
}

// Whether a pixel of `colour` is on screen inside the client area of `window`, read back from
// the screen's context.
static bool ClientShowsColour(HWND window, COLORREF colour)
{
    RECT client;
    if (!GetClientRect(window, &client) || client.right <= 0 || client.bottom <= 0)
        return false;
    POINT origin = { 0, 0 };
    if (!ClientToScreen(window, &origin))
        return false;
    HDC screen = GetDC(NULL);
    if (screen == NULL)
        return false;
    const Picture picture = ReadPicture(screen, origin.x, origin.y, client.right, client.bottom);
    ReleaseDC(NULL, screen);
    for (COLORREF pixel : picture.pixels)
        if (pixel == colour)
            return true;
    return false;
}

// Starts a program and waits until its window shows a pixel of `colour`, or it opens a box.
static int FirstLit(const char *className, DWORD timeout, COLORREF colour, const char *commandLine)
{
    LARGE_INTEGER frequency, start, now;
    QueryPerformanceFrequency(&frequency);
    STARTUPINFOA startup = {};
    startup.cb = sizeof startup;
    PROCESS_INFORMATION process = {};
    char line[4096];
    lstrcpynA(line, commandLine, sizeof line);
    QueryPerformanceCounter(&start);
    if (!CreateProcessA(NULL, line, NULL, NULL, FALSE, 0, NULL, NULL, &startup, &process))
        return 1;
    int code = 0;
    for (;;) {
        QueryPerformanceCounter(&now);
        const double ms = 1000.0 * (now.QuadPart - start.QuadPart) / frequency.QuadPart;
        LaunchSearch search = { process.dwProcessId, className, NULL };
        EnumWindows(FindLaunchedWindow, reinterpret_cast<LPARAM>(&search));
        if (search.found != NULL && ClientShowsColour(search.found, colour)) {
            printf("lit %.1f\npid %lu\n", ms, process.dwProcessId);
            break;
        }
        LaunchSearch box = { process.dwProcessId, "#32770", NULL };     // the class of a message box
        EnumWindows(FindLaunchedWindow, reinterpret_cast<LPARAM>(&box));
        if (box.found != NULL) {
            char text[512] = "";
            HWND label = GetDlgItem(box.found, 0xFFFF);     // the text of a message box
            if (label != NULL)
                GetWindowTextA(label, text, sizeof text);
            for (char *c = text; *c != '\0'; ++c)
                if (*c == '\r' || *c == '\n')
                    *c = ' ';
            printf("box %s\nms %.1f\npid %lu\n", text, ms, process.dwProcessId);
            code = 3;
            break;
        }
        if (WaitForSingleObject(process.hProcess, 0) == WAIT_OBJECT_0) {
            printf("ended\n");
            code = 1;
            break;
        }
        if (ms > timeout) {
            printf("timeout\npid %lu\n", process.dwProcessId);
            code = 1;
            break;
        }
        Sleep(2);
    }
    fflush(stdout);
    CloseHandle(process.hThread);
    CloseHandle(process.hProcess);
    return code;
}

// A top-level dialog (class #32770) owned by `owner`, visible.
static HWND WaitForOwnedDialog(HWND owner, DWORD timeout)
{
    const DWORD start = GetTickCount();
    for (;;) {
        HWND candidate = NULL;
        while ((candidate = FindWindowExA(NULL, candidate, "#32770", NULL)) != NULL)
            if (GetWindow(candidate, GW_OWNER) == owner && IsWindowVisible(candidate))
                return candidate;
        if (GetTickCount() - start > timeout)
            return NULL;
        Sleep(100);
    }
}

// Sends and waits until the window's thread has handled the message.
static bool SendAndWait(HWND window, UINT message, WPARAM wParam)
{
    DWORD_PTR result = 0;
    return SendMessageTimeoutA(window, message, wParam, 0, SMTO_NORMAL, 30000, &result) != 0;
}

static void PrintRect(const char *name, const RECT &r)
{
    printf("%s %ld %ld %ld %ld\n", name, r.left, r.top, r.right - r.left, r.bottom - r.top);
}

typedef UINT (WINAPI *DpiForWindowFunction)(HWND);
typedef BOOL (WINAPI *SetDpiAwareFunction)(void);
typedef HANDLE (WINAPI *WindowAwarenessFunction)(HWND);
typedef int (WINAPI *AwarenessFromContextFunction)(HANDLE);

static void *User32Function(const char *name)
{
    return reinterpret_cast<void *>(GetProcAddress(GetModuleHandleA("user32.dll"), name));
}

// The DPI of `window`: GetDpiForWindow where user32 has it, else the window's DC;
// and how aware of the DPI the window is (0 not, 1 of the system's, 2 of each monitor's).
static int PrintWindowDpi(HWND window)
{
    DpiForWindowFunction dpiForWindow = reinterpret_cast<DpiForWindowFunction>(User32Function("GetDpiForWindow"));
    WindowAwarenessFunction windowAwareness =
        reinterpret_cast<WindowAwarenessFunction>(User32Function("GetWindowDpiAwarenessContext"));
    AwarenessFromContextFunction awarenessFromContext =
        reinterpret_cast<AwarenessFromContextFunction>(User32Function("GetAwarenessFromDpiAwarenessContext"));
    if (windowAwareness != NULL && awarenessFromContext != NULL)
        printf("awareness %d\n", awarenessFromContext(windowAwareness(window)));
    if (dpiForWindow != NULL) {
        printf("dpi %u window\n", dpiForWindow(window));
        return 0;
    }
    HDC dc = GetDC(window);
    if (dc == NULL)
        return 1;
    printf("dpi %d dc\n", GetDeviceCaps(dc, LOGPIXELSY));
    ReleaseDC(window, dc);
    return 0;
}

int main(int argc, char **argv)
{
    if (argc < 4)
        return 2;
    // Rectangles in screen pixels, as a screenshot shows them, whatever the DPI.
    SetDpiAwareFunction setDpiAware = reinterpret_cast<SetDpiAwareFunction>(User32Function("SetProcessDPIAware"));
    if (setDpiAware != NULL)
        setDpiAware();
    if (strcmp(argv[1], "dpi") == 0) {
        HWND window = FindWindowA(argv[2], TitleArg(argv[3]));
        if (window == NULL)
            return 1;
        return PrintWindowDpi(window);
    }
    if (strcmp(argv[1], "wait") == 0) {
        HWND window = WaitForWindow(argv[2], TitleArg(argv[3]), argc > 4 ? atoi(argv[4]) : 10000);
        if (window == NULL)
            return 1;
        Sleep(300);  // the first paint and the status bar's layout
        RECT outer, client;
        GetWindowRect(window, &outer);
        GetClientRect(window, &client);
        MapWindowPoints(window, NULL, reinterpret_cast<POINT *>(&client), 2);
        PrintRect("window", outer);
        PrintRect("client", client);
        HWND bar = FindWindowExA(window, NULL, "#32770", NULL);
        if (bar != NULL) {
            RECT r;
            GetWindowRect(bar, &r);
            PrintRect("statusbar", r);
            printf("statusbarvisible %d\n", IsWindowVisible(bar) ? 1 : 0);
        }
        printf("style %ld\n", GetWindowLongA(window, GWL_STYLE));
        char caption[256] = "";
        GetWindowTextA(window, caption, sizeof caption);
        printf("caption %s\n", caption);
        printf("iconic %d\n", IsIconic(window) ? 1 : 0);
        const COLORREF face = GetSysColor(COLOR_BTNFACE);
        printf("btnface %d %d %d\n", GetRValue(face), GetGValue(face), GetBValue(face));
        return 0;
    }
    if (strcmp(argv[1], "close") == 0) {
        HWND window = FindWindowA(argv[2], TitleArg(argv[3]));
        if (window == NULL)
            return 1;
        return PostMessageA(window, WM_CLOSE, 0, 0) ? 0 : 1;
    }
    if (strcmp(argv[1], "command") == 0 && argc > 4) {
        HWND window = FindWindowA(argv[2], TitleArg(argv[3]));
        if (window == NULL)
            return 1;
        return PostMessageA(window, WM_COMMAND, MAKEWPARAM(atoi(argv[4]), 0), 0) ? 0 : 1;
    }
    if (strcmp(argv[1], "firstlit") == 0 && argc > 5) {
        std::string line;
        for (int i = 5; i < argc; ++i) {
            if (i > 5)
                line += ' ';
            line += argv[i];
        }
        const unsigned long rgb = strtoul(argv[4], NULL, 16);
        return FirstLit(argv[2], atoi(argv[3]), RGB((rgb >> 16) & 0xFF, (rgb >> 8) & 0xFF, rgb & 0xFF), line.c_str());
    }
    if (strcmp(argv[1], "launch") == 0 && argc > 4) {
        std::string line;
        for (int i = 4; i < argc; ++i) {
            if (i > 4)
                line += ' ';
            line += argv[i];
        }
        return Launch(argv[2], atoi(argv[3]), line.c_str());
    }
    if (strcmp(argv[1], "drag") == 0 && argc > 4) {
        HWND window = FindWindowA(argv[2], TitleArg(argv[3]));
        if (window == NULL)
            return 1;
        RECT client;
        GetClientRect(window, &client);
        const int x = client.right / 2;
        const int y = client.bottom / 4;
        const int dx = atoi(argv[4]);
        SendMessageA(window, WM_LBUTTONDOWN, MK_LBUTTON, MAKELPARAM(x, y));
        SendMessageA(window, WM_MOUSEMOVE, MK_LBUTTON, MAKELPARAM(x - dx, y));
        SendMessageA(window, WM_LBUTTONUP, 0, MAKELPARAM(x - dx, y));
        return 0;
    }
    if (strcmp(argv[1], "field") == 0 && argc > 5) {
        HWND window = FindWindowA(argv[2], TitleArg(argv[3]));
        if (window == NULL)
            return 1;
        const int width = atoi(argv[4]);
        const int height = atoi(argv[5]);
        // The frame, caption and menu may change with the size (a menu bar can wrap): a few rounds.
        for (int round = 0; round < 4; ++round) {
            RECT outer, client;
            GetWindowRect(window, &outer);
            GetClientRect(window, &client);
            int bar = 0;
            HWND statusBar = FindWindowExA(window, NULL, "#32770", NULL);
            if (statusBar != NULL && IsWindowVisible(statusBar)) {
                RECT r;
                GetWindowRect(statusBar, &r);
                bar = r.bottom - r.top;
            }
            const int dw = width - client.right;
            const int dh = height + bar - client.bottom;
            if (dw == 0 && dh == 0)
                break;
            SetWindowPos(window, NULL, 0, 0, outer.right - outer.left + dw, outer.bottom - outer.top + dh,
                         SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
            Sleep(200);
        }
        RECT client;
        GetClientRect(window, &client);
        printf("client %ld %ld\n", client.right, client.bottom);
        return 0;
    }
    if (strcmp(argv[1], "dialog") == 0 && argc > 4) {
        HWND window = FindWindowA(argv[2], TitleArg(argv[3]));
        if (window == NULL)
            return 1;
        HWND dialog = WaitForOwnedDialog(window, atoi(argv[4]));
        if (dialog == NULL)
            return 1;
        for (int i = 5; i < argc; ++i) {
            const char *equals = strchr(argv[i], '=');
            if (equals == NULL)
                return 2;
            HWND field = GetDlgItem(dialog, atoi(argv[i]));
            if (field == NULL)
                return 1;
            SendMessageA(field, WM_SETTEXT, 0, reinterpret_cast<LPARAM>(equals + 1));
        }
        if (!PostMessageA(dialog, WM_COMMAND, MAKEWPARAM(IDOK, BN_CLICKED), 0))
            return 1;
        const DWORD start = GetTickCount();
        while (IsWindow(dialog) && GetTickCount() - start < 10000)
            Sleep(50);
        if (IsWindow(dialog))
            return 1;
        // OK's work (the registration) runs in the window's thread after the dialog has gone;
        // a sent message is taken only once that thread is back in its message loop.
        return SendAndWait(window, WM_NULL, 0) ? 0 : 1;
    }
    if (strcmp(argv[1], "timer") == 0 && argc > 5) {
        HWND window = FindWindowA(argv[2], TitleArg(argv[3]));
        if (window == NULL)
            return 1;
        for (int i = 0; i < atoi(argv[5]); ++i)
            if (!SendAndWait(window, WM_TIMER, static_cast<WPARAM>(atoi(argv[4]))))
                return 1;
        return 0;
    }
    if (strcmp(argv[1], "dblclick") == 0) {
        HWND window = FindWindowA(argv[2], TitleArg(argv[3]));
        if (window == NULL)
            return 1;
        RECT client;
        GetClientRect(window, &client);
        const LPARAM at = MAKELPARAM(client.right / 2, client.bottom / 4);
        return PostMessageA(window, WM_LBUTTONDBLCLK, 0, at) ? 0 : 1;
    }
    if (strcmp(argv[1], "move") == 0 && argc > 5) {
        HWND window = FindWindowA(argv[2], TitleArg(argv[3]));
        if (window == NULL)
            return 1;
        return SetWindowPos(window, NULL, atoi(argv[4]), atoi(argv[5]), 0, 0,
                            SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE) ? 0 : 1;
    }
    if (strcmp(argv[1], "showmin") == 0) {
        HWND window = FindWindowA(argv[2], TitleArg(argv[3]));
        if (window == NULL)
            return 1;
        ShowWindow(window, SW_MINIMIZE);
        // ShowWindow on another process's window returns before that process has handled it.
        DWORD_PTR result = 0;
        SendMessageTimeoutA(window, WM_NULL, 0, 0, SMTO_NORMAL, 10000, &result);
        return IsIconic(window) ? 0 : 1;
    }
    if (strcmp(argv[1], "minimize") == 0) {
        HWND window = FindWindowA(argv[2], TitleArg(argv[3]));
        if (window == NULL)
            return 1;
        SendMessageA(window, WM_SYSCOMMAND, SC_MINIMIZE, 0);
        return IsIconic(window) ? 0 : 1;
    }
    return 2;
}
