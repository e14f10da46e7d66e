// In-process timings of the news server's requests, for bench/requests.py: the real main window
// registers with the server on 127.0.0.1:PORT and follows channel CHANNEL (0-based); then each
// request's full exchange (connect, send, receive, and for requesttext the new displayed text)
// is timed REPEATS times with QueryPerformanceCounter. With --onscreen the time from the start of
// a text update to the first LEDs of the new text in the window is timed instead.
//   bench_requests PORT CHANNEL REPEATS [--onscreen]
// Prints "clientid ID", then one line of milliseconds per request kind.
#include <windows.h>

#include <algorithm>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <vector>

#include "app/mainwnd.h"
#include "app/session.h"
#include "core/app.h"
#include "display/display.h"
#include "display/palette.h"
#include "display/ticker.h"
#include "net/channels.h"
#include "net/requests.h"
#include "settings/settings.h"
#include "statusbar/statusbar.h"

namespace {

LARGE_INTEGER frequency;

double Now()
{
    LARGE_INTEGER t;
    QueryPerformanceCounter(&t);
    return 1000.0 * static_cast<double>(t.QuadPart) / static_cast<double>(frequency.QuadPart);
}

void Pump()
{
    MSG msg;
    while (PeekMessageA(&msg, NULL, 0, 0, PM_REMOVE)) {
        TranslateMessage(&msg);
        DispatchMessageA(&msg);
    }
}

template <typename Body>
void Time(const char *name, int repeats, Body body)
{
    std::vector<double> times;
    int failed = 0;
    for (int i = 0; i < repeats; ++i) {
        Pump();
        const double start = Now();
        if (!body())
            ++failed;
        times.push_back(Now() - start);
    }
    printf("%s", name);
    for (double t : times)
        printf(" %.3f", t);
    printf("\n");
    if (failed)
        printf("failed %s %d\n", name, failed);
    fflush(stdout);
}

// The least a Windows program can do for the same exchange: a blocking connect, one send and
// recv until the close, without select or deadlines. Its time is the floor that Wine's sockets
// give any program here.
bool PlainExchange(const char *request)
{
    SOCKET s = socket(AF_INET, SOCK_STREAM, 0);
    if (s == INVALID_SOCKET)
        return false;
    bool ok = connect(s, reinterpret_cast<const sockaddr *>(&server.serverAddress), sizeof server.serverAddress) == 0
              && send(s, request, lstrlenA(request), 0) > 0;
    char buffer[4096];
    int count;
    int total = 0;
    while (ok && (count = recv(s, buffer, sizeof buffer, 0)) > 0)
        total += count;
    closesocket(s);
    return ok && total > 0;
}

// The bare exchange that the program's request is measured against: socket, a blocking
// connect, one send, recv into a 16 KB buffer until the close, closesocket; no select, no
// deadline, no checks of the answer.
bool BareExchange(const char *request)
{
    static char buffer[16 * 1024];
    SOCKET s = socket(AF_INET, SOCK_STREAM, 0);
    if (s == INVALID_SOCKET)
        return false;
    bool ok = connect(s, reinterpret_cast<const sockaddr *>(&server.serverAddress), sizeof server.serverAddress) == 0
              && send(s, request, lstrlenA(request), 0) == lstrlenA(request);
    int count = SOCKET_ERROR;
    int total = 0;
    while (ok && (count = recv(s, buffer, sizeof buffer, 0)) > 0)
        total += count;
    ok = ok && count == 0;
    closesocket(s);
    return ok && total > 0;
}

// Times the bare exchange of each request the program's figures are compared with, in the
// program's own bytes for a direct connection.
void TimeBareExchanges(int repeats)
{
    const char *kinds[] = { "requesttext", "isupdate", "requesttexturl" };
    for (const char *kind : kinds) {
        char request[256], name[64];
        snprintf(request, sizeof request, "GET /ranvcgi.exe?%s+%s HTTP/1.0\r\n\r\n", kind, server.clientId);
        snprintf(name, sizeof name, "bare_%s", kind);
        Time(name, repeats, [&] { return BareExchange(request); });
    }
}

}  // namespace

int main(int argc, char **argv)
{
    if (argc < 4)
        return 2;
    const int port = atoi(argv[1]);
    const int channel = atoi(argv[2]);
    const int repeats = atoi(argv[3]);
    const bool onscreen = argc > 4 && strcmp(argv[4], "--onscreen") == 0;
    QueryPerformanceFrequency(&frequency);
    app.instance = GetModuleHandleA(NULL);
    // No stored settings: the window keeps the placement below.
    char folder[MAX_PATH], file[MAX_PATH + 16];
    const UINT length = GetWindowsDirectoryA(folder, sizeof folder);
    if (length > 0 && length < sizeof folder) {
        snprintf(file, sizeof file, "%s\\ranvista.ini", folder);
        DeleteFileA(file);
    }
    RegisterMainWindowClass(app.instance, "ranvista");
    app.mainWindow = CreateWindowExA(0, "ranvista", "ranvista", WS_OVERLAPPEDWINDOW, 40, 40, 660, 290,
                                     NULL, NULL, app.instance, NULL);
    if (app.mainWindow == NULL)
        return 1;
    app.statusBar = CreateStatusBar(app.instance, app.mainWindow);
    ShowWindow(app.mainWindow, SW_SHOW);
    UpdateWindow(app.mainWindow);
    app.mainMenu = GetMenu(app.mainWindow);
    HWND window = app.mainWindow;
    memset(&settings, 0, sizeof settings);
    settings.horizontalScroll = 1;
    settings.soundOn = 0;
    lstrcpynA(settings.serverHost, "127.0.0.1", sizeof settings.serverHost);
    settings.serverPort = static_cast<unsigned short>(port);
    memset(&server, 0, sizeof server);

    if (RegisterWithServer(window) != 1) {
        printf("not registered\n");
        return 1;
    }
    SelectChannel(window, static_cast<unsigned short>(channel));
    printf("clientid %s\n", server.clientId);
    fflush(stdout);
    Pump();

    if (onscreen) {
        // As a poll that finds an update: the field is wiped, the text fetched and installed,
        // then the scroll steps until the first LEDs of the new text are in the window.
        Time("onscreen", repeats, [&] {
            ResetTickerView();
            AdvancePalette();
            PaintBlankField(window, TRUE);
            if (FetchText(window) != 1)
                return false;
            // A feeding step, then one that shifts the first columns in.
            ScrollStep(window);
            ScrollStep(window);
            UpdateWindow(window);
            GdiFlush();
            return true;
        });
        printf("textbytes %d\n", tickerText.base != NULL ? lstrlenA(tickerText.base) : -1);
    } else {
        Time("requesttext", repeats, [&] { return FetchText(window) == 1; });
        printf("textbytes %d\n", tickerText.base != NULL ? lstrlenA(tickerText.base) : -1);
        Time("isupdate", repeats, [&] { return RequestIsUpdate(window) >= 0; });
        Time("requesttexturl", repeats, [&] { return FetchWebAddress(window) == 1; });
        char request[256];
        snprintf(request, sizeof request, "GET /ranvcgi.exe?requesttext+%s HTTP/1.0\r\n\r\n", server.clientId);
        Time("plain_requesttext", repeats, [&] { return PlainExchange(request); });
        snprintf(request, sizeof request, "GET /ranvcgi.exe?isupdate+%s HTTP/1.0\r\n\r\n", server.clientId);
        Time("plain_isupdate", repeats, [&] { return PlainExchange(request); });
        TimeBareExchanges(repeats);
    }
    server.registered = 0;  // the registration is left to lapse: no cancel on the way out
    DestroyWindow(window);
    Pump();
    return 0;
}
