// Finds, describes and closes the program's window from outside, for the end-to-end tests.
//   wintool wait CLASS TITLE TIMEOUT_MS   prints the window, client and status-bar rectangles,
//                                         the bar's visibility and the window's style
//   wintool close CLASS TITLE             posts WM_CLOSE
//   wintool minimize CLASS TITLE          minimizes the window
//   wintool command CLASS TITLE ID        posts WM_COMMAND with ID, as a menu choice does
#include <windows.h>

#include <stdio.h>
#include <stdlib.h>
#include <string.h>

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

static void PrintRect(const char *name, const RECT &r)
{
    printf("%s %ld %ld %ld %ld\n", name, r.left, r.top, r.right - r.left, r.bottom - r.top);
}

int main(int argc, char **argv)
{
    if (argc < 4)
        return 2;
    if (strcmp(argv[1], "wait") == 0) {
        HWND window = WaitForWindow(argv[2], argv[3], argc > 4 ? atoi(argv[4]) : 10000);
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
        HWND window = FindWindowA(argv[2], argv[3]);
        if (window == NULL)
            return 1;
        return PostMessageA(window, WM_CLOSE, 0, 0) ? 0 : 1;
    }
    if (strcmp(argv[1], "command") == 0 && argc > 4) {
        HWND window = FindWindowA(argv[2], argv[3]);
        if (window == NULL)
            return 1;
        return PostMessageA(window, WM_COMMAND, MAKEWPARAM(atoi(argv[4]), 0), 0) ? 0 : 1;
    }
    if (strcmp(argv[1], "minimize") == 0) {
        HWND window = FindWindowA(argv[2], argv[3]);
        if (window == NULL)
            return 1;
        SendMessageA(window, WM_SYSCOMMAND, SC_MINIMIZE, 0);
        return IsIconic(window) ? 0 : 1;
    }
    return 2;
}
