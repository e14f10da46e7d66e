// ranvserve: the news server of one Windows desktop. Answers the client on this machine, follows
// the user's feeds, and lives in the notification area.
//   ranvserve            starts the server (a second start shows the running one's menu)
//   ranvserve /pass      asks the running server for a pass now
//   ranvserve /quit      asks the running server to stop
//   ranvserve /menu FILE asks the running server to write its menu's lines to FILE
#include <curl/curl.h>  // before windows.h: it brings winsock2.h
#include <windows.h>

#include <cstdio>
#include <cstdlib>
#include <functional>
#include <string>
#include <vector>

#include "cgi/config.h"
#include "cgi/report.h"
#include "common/platform.h"
#include "desktop/listener.h"
#include "desktop/log.h"
#include "desktop/passes.h"
#include "desktop/resource.h"
#include "desktop/settings.h"
#include "desktop/tray.h"
#include "desktop/userfolder.h"
#include "feed/fetch.h"

namespace {

constexpr DWORD kFindFirstMs = 10000;  // how long a second start looks for the first one's window

enum class Ask { Start, Pass, Quit, MenuFile, Bad };

struct CommandLine {
    Ask ask = Ask::Start;
    std::string file;
};

CommandLine ParseCommandLine(int argc, char** argv) {
    CommandLine cl;
    if (argc <= 1) return cl;
    std::string a = argv[1];
    if (argc == 2 && (a == "/pass" || a == "--pass")) cl.ask = Ask::Pass;
    else if (argc == 2 && (a == "/quit" || a == "--quit")) cl.ask = Ask::Quit;
    else if (argc == 3 && (a == "/menu" || a == "--menu")) cl.ask = Ask::MenuFile, cl.file = argv[2];
    else cl.ask = Ask::Bad;
    return cl;
}

// One server per user's folder: the mutex's name comes from the folder's full path.
std::string InstanceName(const std::string& home) {
    unsigned long long h = 0;
    if (!platform::FullPathHash(home, h)) h = std::hash<std::string>()(home);  // the path as given, then
    char name[64];
    std::snprintf(name, sizeof name, "Local\\ranvserve-%016llx", h);
    return name;
}

// A second start: hands its ask to the first and ends.
int AskFirst(const CommandLine& cl, const std::string& home) {
    HWND first = nullptr;
    DWORD start = GetTickCount();
    // The first may be starting still.
    while (!(first = FindWindowA(kTrayClass, home.c_str())) && GetTickCount() - start < kFindFirstMs) Sleep(100);
    if (!first) return 1;
    switch (cl.ask) {
    case Ask::Pass: return PostMessageA(first, WMU_RUN_PASS, 0, 0) ? 0 : 1;
    case Ask::Quit: return PostMessageA(first, WMU_QUIT, 0, 0) ? 0 : 1;
    case Ask::MenuFile: {
        char full[MAX_PATH + 1];
        DWORD n = GetFullPathNameA(cl.file.c_str(), sizeof full, full, nullptr);
        if (n == 0 || n >= sizeof full) return 2;
        COPYDATASTRUCT data = {kCopyDataMenuFile, n + 1, full};
        DWORD_PTR result = 0;
        if (!SendMessageTimeoutA(first, WM_COPYDATA, 0, reinterpret_cast<LPARAM>(&data), SMTO_ABORTIFHUNG, 10000,
                                 &result) ||
            !result)
            return 1;
        break;
    }
    default:
        // It shows its menu: the user asked for the server, and it runs. Ignored on purpose: a
        // menu that cannot come to the front still opens.
        (void)AllowSetForegroundWindow(ASFW_ANY);
        return PostMessageA(first, WMU_SHOW_MENU, 0, 0) ? 0 : 1;
    }
    return 0;
}

void ShowErrorBox(const std::string& text) {
    MessageBoxA(nullptr, text.c_str(), LoadResString(IDS_CAPTION).c_str(), MB_OK | MB_ICONERROR | MB_SETFOREGROUND);
}

std::string FormatText(UINT id, const std::string& a, unsigned n, const std::string& b) {
    char out[1024];
    std::snprintf(out, sizeof out, LoadResString(id).c_str(), a.c_str(), n, b.c_str());
    return out;
}

// The feeds' time limits, shortened by the same test settings as the command-line gateway's.
FetchSettings FetchLimits() {
    FetchSettings fetch;
    std::string warning;
    ShortenTimeLimit("RANVFEED_CONNECT_TIMEOUT", std::getenv("RANVFEED_CONNECT_TIMEOUT"), fetch.connectTimeoutMs,
                     warning);
    ShortenTimeLimit("RANVFEED_TRANSFER_TIMEOUT", std::getenv("RANVFEED_TRANSFER_TIMEOUT"), fetch.transferTimeoutMs,
                     warning);
    if (!warning.empty()) LogLine("ranvfeed: " + warning);
    return fetch;
}

bool stopped = false;

// Stops the passes (a pass being fetched ends without writing) and the listener; once.
void StopServer() {
    if (stopped) return;
    stopped = true;
    StopPasses();
    StopListener();
    LogLine("stopped");
    CloseLog();
}

}  // namespace

int main(int argc, char** argv) {
    CommandLine cl = ParseCommandLine(argc, argv);
    if (cl.ask == Ask::Bad) return 2;
    UserFolder folder;
    std::string error;
    // Where the folder lies is known before it is made, so that a second start writes nothing.
    bool found = PrepareUserFolder(folder, error, /*make=*/false);
    HANDLE instance = CreateMutexA(nullptr, FALSE, InstanceName(folder.home).c_str());
    if (instance && GetLastError() == ERROR_ALREADY_EXISTS) return AskFirst(cl, folder.home);
    if (cl.ask != Ask::Start) return 1;  // none runs to be asked
    if (!found || !PrepareUserFolder(folder, error, /*make=*/true)) {
        ShowErrorBox(FormatText(IDS_NO_FOLDER, error, 0, ""));
        return 1;
    }
    OpenLog(folder.log);
    SetReportSink(LogLine);  // the server's own lines (the store's, the settings') into the log too
    LogLine("ranvserve starts; its folder is " + folder.home);
    // libcurl is set up once, before any thread uses it, as its documentation asks.
    if (curl_global_init(CURL_GLOBAL_DEFAULT) != CURLE_OK) LogLine("cannot set up libcurl: no feed can be read");

    std::vector<std::string> warnings;
    DesktopSettings settings = ReadSettings(folder.settings, warnings);
    for (const std::string& w : warnings) LogLine(w);
    Config config;
    config.channelFolder = folder.channels;
    config.stateFolder = folder.state;
    config.maxClients = settings.maxClients;
    config = WithBatchedRenewals(config);

    ListenResult listening = StartListener(config, settings.address, settings.port, error);
    if (listening != ListenResult::Listening) {
        bool taken = listening == ListenResult::AddressInUse;
        LogLine("cannot listen on " + settings.address + ":" + std::to_string(settings.port) + " (" + error + ")" +
                (taken ? ": another program uses the port" : ""));
        CloseLog();
        ShowErrorBox(taken ? FormatText(IDS_PORT_TAKEN, settings.address, settings.port, folder.settings)
                           : FormatText(IDS_CANNOT_LISTEN, settings.address, settings.port, error));
        return 1;
    }
    LogLine("listening on " + settings.address + ":" + std::to_string(settings.port));

    HINSTANCE module = GetModuleHandleA(nullptr);
    HWND window = CreateTray(module, TrayFiles{folder.home, folder.feedsFile, folder.log}, StopServer);
    if (!window) LogLine("cannot make the hidden window; the server runs without its icon");
    StartPasses(PassFiles{folder.feedsFile, folder.channels, folder.settings}, FetchLimits(), window, WMU_PASS);

    if (window) {
        MSG msg;
        while (GetMessageA(&msg, nullptr, 0, 0) > 0) {
            TranslateMessage(&msg);
            DispatchMessageA(&msg);
        }
    } else {
        WaitForSingleObject(GetCurrentProcess(), INFINITE);
    }
    StopServer();
    CloseHandle(instance);
    return 0;
}
