// A stand-in web browser for the hand-off tests: a DDE server for one service
// and the topic "WWW_OpenURL" that writes what it is asked into a log file.
//
//   ddebrowser.exe SERVICE LOGFILE [late]
//
// Log lines: "START" when the process begins, "READY" once the service is
// registered, "CONNECT service topic", "REQUEST format item", "DISCONNECT".
// With "late" the service is registered only when the window receives
// WM_APP, so a client that connects as soon as the program waits for input
// finds nobody. WM_CLOSE to the window (class "RanvistaDdeBrowser", title the
// service name) ends it; so does a minute without being closed.
#include <windows.h>
#include <ddeml.h>

#include <stdio.h>
#include <string.h>

#include <string>

static const char WINDOW_CLASS[] = "RanvistaDdeBrowser";
static const char TOPIC[] = "WWW_OpenURL";
static const UINT_PTR LIFETIME_TIMER = 1;
static const UINT LIFETIME_MS = 60000;

struct StandIn {
    DWORD instance;
    HSZ service;
    HSZ topic;
    std::string serviceName;
    std::string logPath;
    bool registered;
};

static StandIn standIn;

static void Log(const std::string &line)
{
    HANDLE file = CreateFileA(standIn.logPath.c_str(), FILE_APPEND_DATA, FILE_SHARE_READ | FILE_SHARE_WRITE,
                              NULL, OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL, NULL);
    if (file == INVALID_HANDLE_VALUE)
        return;
    std::string text = line + "\n";
    DWORD written = 0;
    WriteFile(file, text.data(), static_cast<DWORD>(text.size()), &written, NULL);
    CloseHandle(file);
}

static std::string QueryString(HSZ handle)
{
    char text[1024] = "";
    DdeQueryStringA(standIn.instance, handle, text, sizeof text, CP_WINANSI);
    return text;
}

static HDDEDATA CALLBACK Callback(UINT type, UINT format, HCONV conversation, HSZ hsz1, HSZ hsz2,
                                  HDDEDATA data, ULONG_PTR data1, ULONG_PTR data2)
{
    switch (type) {
    case XTYP_CONNECT:
        Log("CONNECT " + QueryString(hsz2) + " " + QueryString(hsz1));
        return reinterpret_cast<HDDEDATA>(static_cast<ULONG_PTR>(
            DdeCmpStringHandles(hsz1, standIn.topic) == 0));
    case XTYP_REQUEST: {
        char formatText[16];
        snprintf(formatText, sizeof formatText, "%u", format);
        Log(std::string("REQUEST ") + formatText + " " + QueryString(hsz2));
        // The answer a browser gives: the window that shows the page.
        DWORD windowId = 1;
        return DdeCreateDataHandle(standIn.instance, reinterpret_cast<BYTE *>(&windowId), sizeof windowId, 0,
                                   hsz2, format, 0);
    }
    case XTYP_DISCONNECT:
        Log("DISCONNECT");
        return NULL;
    default:
        return NULL;
    }
}

static void RegisterService()
{
    if (standIn.registered)
        return;
    if (DdeNameService(standIn.instance, standIn.service, NULL, DNS_REGISTER) != NULL) {
        standIn.registered = true;
        Log("READY");
    } else {
        Log("NAMESERVICE FAILED");
    }
}

static LRESULT CALLBACK WindowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam)
{
    switch (message) {
    case WM_APP:
        RegisterService();
        return 0;
    case WM_TIMER:
        DestroyWindow(window);
        return 0;
    case WM_DESTROY:
        PostQuitMessage(0);
        return 0;
    default:
        return DefWindowProcA(window, message, wParam, lParam);
    }
}

int WINAPI WinMain(HINSTANCE instance, HINSTANCE, LPSTR, int)
{
    if (__argc < 3)
        return 2;
    standIn.serviceName = __argv[1];
    standIn.logPath = __argv[2];
    bool late = __argc > 3 && strcmp(__argv[3], "late") == 0;
    Log("START");

    if (DdeInitializeA(&standIn.instance, Callback, APPCLASS_STANDARD | CBF_SKIP_REGISTRATIONS
                       | CBF_SKIP_UNREGISTRATIONS, 0) != DMLERR_NO_ERROR) {
        Log("DDEINIT FAILED");
        return 1;
    }
    standIn.service = DdeCreateStringHandleA(standIn.instance, standIn.serviceName.c_str(), CP_WINANSI);
    standIn.topic = DdeCreateStringHandleA(standIn.instance, TOPIC, CP_WINANSI);

    WNDCLASSA wc = {};
    wc.lpfnWndProc = WindowProc;
    wc.hInstance = instance;
    wc.lpszClassName = WINDOW_CLASS;
    RegisterClassA(&wc);
    HWND window = CreateWindowExA(0, WINDOW_CLASS, standIn.serviceName.c_str(), WS_OVERLAPPEDWINDOW,
                                  0, 0, 100, 100, NULL, NULL, instance, NULL);
    if (window == NULL) {
        Log("WINDOW FAILED");
        return 1;
    }
    SetTimer(window, LIFETIME_TIMER, LIFETIME_MS, NULL);
    if (!late)
        RegisterService();

    MSG msg;
    while (GetMessageA(&msg, NULL, 0, 0) > 0) {
        TranslateMessage(&msg);
        DispatchMessageA(&msg);
    }
    if (standIn.registered)
        DdeNameService(standIn.instance, standIn.service, NULL, DNS_UNREGISTER);
    DdeFreeStringHandle(standIn.instance, standIn.service);
    DdeFreeStringHandle(standIn.instance, standIn.topic);
    DdeUninitialize(standIn.instance);
    return 0;
}
