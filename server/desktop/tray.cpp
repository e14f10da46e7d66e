// The notification-area icon, its menu and the commands behind it.
#include "desktop/tray.h"

#include <shellapi.h>

#include <cstdarg>
#include <cstdio>
#include <ctime>
#include <vector>

#include "common/cp932.h"
#include "common/platform.h"
#include "desktop/log.h"
#include "desktop/passes.h"
#include "desktop/resource.h"

namespace {

// Runs the user's side of the server through one hidden window: clicks on the icon, messages of
// the passes and requests from other windows all arrive in TrayWndProc. The menu is built anew
// each time from a copy of the pass status and from the registry, so no menu state has to be kept
// in step. CreateTray must come first, since the handlers use the window and files it puts in
// `tray`. Its thread must then run a message loop, because icon retries, menu commands and
// quitting come as messages.
constexpr const char* kRunKey = "Software\\Microsoft\\Windows\\CurrentVersion\\Run";
constexpr const char* kRunValue = "ranvserve";
constexpr std::size_t kMaxCauseBytes = 120;  // of a failure's cause in a menu line
constexpr UINT kIconId = 1;
constexpr UINT_PTR kIconTimer = 1;
constexpr UINT kIconRetryMs = 5000;
constexpr int kIconAttempts = 120;  // ten minutes

// Used by CreateTray and the window procedure, which run on the same thread, so it has no lock.
// What the pass thread shares comes through CurrentPassStatus instead.
struct TrayState {
    HINSTANCE instance = nullptr;
    HWND window = nullptr;
    TrayFiles files;
    void (*onEndSession)() = nullptr;
    UINT taskbarCreated = 0;
    bool iconShown = false;
    int iconAttempts = 0;
    bool quitAfterMenu = false;
};

TrayState tray;

// The resource string is the printf format, so its conversions must match the arguments of the
// call in type and order; the compiler cannot check this. Strings are passed as c_str(), and a
// result over 1023 bytes is cut.
std::string Format(UINT id, ...) {
    std::string format = LoadResString(id);
    char out[1024];
    va_list args;
    va_start(args, id);
    std::vsnprintf(out, sizeof out, format.c_str(), args);
    va_end(args);
    return out;
}

std::string ClockTime(std::time_t when) {
    const std::tm* local = std::localtime(&when);
    if (!local) return "--:--";  // a time the C library cannot convert
    char out[16];
    std::snprintf(out, sizeof out, "%02d:%02d", local->tm_hour, local->tm_min);
    return out;
}

// A menu shows "&" as the mark of the next letter's key: a title's own is doubled.
std::string MenuText(const std::string& text) {
    std::string out;
    for (char c : text) {
        out += c;
        // Looking at single bytes is enough in code page 932: the second byte of a character is
        // 0x40 or above, and "&" is 0x26. "R&D" becomes "R&&D".
        if (c == '&') out += '&';
    }
    return out;
}

std::string CauseText(const std::string& utf8) {
    std::string s = cp932::FromUtf8(utf8);
    if (s.size() <= kMaxCauseBytes) return s;
    // Cut on a character's boundary.
    std::size_t i = 0;
    // The text is longer than the limit here, so s[i] exists. With a two-byte character starting
    // at byte 119, 119 + 2 passes 120 and the cut falls at 119, before the character.
    while (i < kMaxCauseBytes) {
        std::size_t n = cp932::IsLeadByte(static_cast<unsigned char>(s[i])) ? 2 : 1;
        if (i + n > kMaxCauseBytes) break;
        i += n;
    }
    return s.substr(0, i) + "...";
}

std::string ProgramPath() {
    char path[MAX_PATH];
    DWORD n = GetModuleFileNameA(nullptr, path, sizeof path);
    // A path that does not fit gives n equal to the buffer's size; it is returned as empty and not
    // cut short.
    return n > 0 && n < sizeof path ? std::string(path, n) : std::string();
}

// Only the presence of the value counts, not the command in it. The registry is the sole record of
// this setting, so a change made by another program shows in the next menu.
bool AutostartOn() {
    HKEY key;
    if (RegOpenKeyExA(HKEY_CURRENT_USER, kRunKey, 0, KEY_QUERY_VALUE, &key) != ERROR_SUCCESS) return false;
    bool on = RegQueryValueExA(key, kRunValue, nullptr, nullptr, nullptr, nullptr) == ERROR_SUCCESS;
    RegCloseKey(key);
    return on;
}

void SetAutostart(bool on) {
    HKEY key;
    if (RegCreateKeyExA(HKEY_CURRENT_USER, kRunKey, 0, nullptr, 0, KEY_SET_VALUE, nullptr, &key, nullptr) !=
        ERROR_SUCCESS) {
        LogLine("cannot open the Run key of the registry");
        return;
    }
    LONG result;
    if (on) {
        // The quotes keep a path with spaces together as one program name.
        std::string command = "\"" + ProgramPath() + "\"";
        // The size of REG_SZ data includes the closing null, hence the + 1.
        result = RegSetValueExA(key, kRunValue, 0, REG_SZ, reinterpret_cast<const BYTE*>(command.c_str()),
                                static_cast<DWORD>(command.size() + 1));
    } else {
        result = RegDeleteValueA(key, kRunValue);
    }
    RegCloseKey(key);
    LogLine(result == ERROR_SUCCESS ? (on ? "starts with Windows from now on" : "no longer starts with Windows")
                                    : "cannot change the Run key of the registry");
}

void OpenInNotepad(const std::string& path) {
    std::string argument = "\"" + path + "\"";
    HINSTANCE result = ShellExecuteA(tray.window, "open", "notepad.exe", argument.c_str(), nullptr, SW_SHOWNORMAL);
    // ShellExecute reports success by a value above 32; the handle is no real one and needs no
    // closing.
    if (reinterpret_cast<INT_PTR>(result) <= 32) LogLine("cannot open " + path + " in Notepad");
}

// The menu as the status stands now; null when it cannot be made whole.
HMENU BuildTrayMenu(const PassStatus& status, bool autostart) {
    HMENU menu = CreatePopupMenu();
    if (!menu) return nullptr;
    // A menu with a line missing would show a wrong status: none is shown instead.
    bool whole = true;
    auto append = [&](UINT flags, UINT_PTR id, const char* text) {
        // AppendMenuA stands on the left so that it runs even after a failure, and one failure
        // keeps `whole` false to the end.
        whole = AppendMenuA(menu, flags, id, text) && whole;
    };
    if (status.running) append(MF_STRING | MF_GRAYED, 0, LoadResString(IDS_PASS_RUNNING).c_str());
    if (!status.problem.empty() && status.lastEnd != 0)
        append(MF_STRING | MF_GRAYED, 0,
               MenuText(Format(IDS_PASS_PROBLEM, ClockTime(status.lastEnd).c_str(), CauseText(status.problem).c_str()))
                   .c_str());
    if (status.channels.empty()) append(MF_STRING | MF_GRAYED, 0, LoadResString(IDS_NO_CHANNELS).c_str());
    // The identifiers 1100 to 1999 leave room for 900 channels; further ones get no line, so that
    // their numbers do not run past the range.
    for (std::size_t i = 0; i < status.channels.size() && IDM_CHANNEL_FIRST + i <= IDM_CHANNEL_LAST; ++i) {
        const ChannelStatus& c = status.channels[i];
        unsigned number = static_cast<unsigned>(i + 1);
        // `when` is tested first: a channel not tried yet has no time to show, and its `failed` is
        // still the default.
        std::string line = c.when == 0 ? Format(IDS_CHANNEL_WAITING, number, c.title.c_str())
                           : c.failed  ? Format(IDS_CHANNEL_FAILED, number, c.title.c_str(), ClockTime(c.when).c_str(),
                                                CauseText(c.cause).c_str())
                                       : Format(IDS_CHANNEL_READ, number, c.title.c_str(), ClockTime(c.when).c_str());
        // Doubling comes after formatting, so it covers the title and the cause alike. The command
        // lines below skip it, which leaves an "&" in their resource strings free to mark a key.
        append(MF_STRING, IDM_CHANNEL_FIRST + i, MenuText(line).c_str());
    }
    append(MF_SEPARATOR, 0, nullptr);
    append(MF_STRING | (status.running ? MF_GRAYED : 0), IDM_RUN_PASS, LoadResString(IDS_RUN_PASS).c_str());
    append(MF_STRING, IDM_EDIT_FEEDS, LoadResString(IDS_EDIT_FEEDS).c_str());
    append(MF_STRING, IDM_OPEN_LOG, LoadResString(IDS_OPEN_LOG).c_str());
    append(MF_SEPARATOR, 0, nullptr);
    append(MF_STRING | (autostart ? MF_CHECKED : 0), IDM_AUTOSTART, LoadResString(IDS_AUTOSTART).c_str());
    append(MF_SEPARATOR, 0, nullptr);
    append(MF_STRING, IDM_QUIT, LoadResString(IDS_QUIT).c_str());
    // The caller owns the menu and must destroy it; it is never attached to a window that would do
    // so.
    if (whole) return menu;
    DestroyMenu(menu);
    LogLine("cannot make the menu");
    return nullptr;
}

void ShowTrayMenu() {
    HMENU menu = BuildTrayMenu(CurrentPassStatus(), AutostartOn());
    if (!menu) return;
    POINT at;
    GetCursorPos(&at);
    // The menu closes when the user clicks elsewhere only if its owner is in the foreground.
    SetForegroundWindow(tray.window);
    // Returns once the menu has closed. The chosen command is not returned but comes to the window
    // as WM_COMMAND, and so reaches DispatchCommand.
    TrackPopupMenu(menu, TPM_RIGHTBUTTON | TPM_BOTTOMALIGN, at.x, at.y, 0, tray.window, nullptr);
    // The usual companion of a notification icon's menu: an empty message makes the window's
    // thread switch tasks, without which the next menu could close as soon as it opens.
    PostMessageA(tray.window, WM_NULL, 0, 0);
    DestroyMenu(menu);
}

// Writes each line of the menu as it would show now (code page 932), with its state:
// "-" a separator, "[x]" checked, "(grayed)" unavailable. False when the menu cannot be made,
// read or written.
bool WriteMenuFile(const std::string& path) {
    HMENU menu = BuildTrayMenu(CurrentPassStatus(), AutostartOn());
    if (!menu) return false;
    std::string out;
    int count = GetMenuItemCount(menu);
    for (int i = 0; i < count; ++i) {
        MENUITEMINFOA info = {};
        info.cbSize = sizeof info;
        info.fMask = MIIM_FTYPE | MIIM_STATE | MIIM_ID;
        if (!GetMenuItemInfoA(menu, static_cast<UINT>(i), TRUE, &info)) {
            DestroyMenu(menu);
            return false;
        }
        if (info.fType & MFT_SEPARATOR) {
            out += "-\r\n";
            continue;
        }
        char text[1024] = "";
        GetMenuStringA(menu, static_cast<UINT>(i), text, sizeof text, MF_BYPOSITION);
        // A checked autostart line is written as 1004, a tab, its text, a tab and [x]. The text is
        // the stored one, so a doubled "&" stays doubled.
        out += std::to_string(info.wID) + "\t" + text;
        if (info.fState & MFS_CHECKED) out += "\t[x]";
        if (info.fState & MFS_GRAYED) out += "\t(grayed)";
        out += "\r\n";
    }
    DestroyMenu(menu);
    if (platform::WriteFileAtomically(path, out)) return true;
    LogLine("cannot write the menu's lines to " + path);
    return false;
}

// Serves both NIM_ADD and NIM_MODIFY: the window and kIconId together name the icon, so both must
// be the same in each call, and in HideIcon.
bool ShowIcon(DWORD action) {
    NOTIFYICONDATAA data = {};
    data.cbSize = sizeof data;
    data.hWnd = tray.window;
    data.uID = kIconId;
    data.uFlags = NIF_MESSAGE | NIF_ICON | NIF_TIP;
    data.uCallbackMessage = WMU_TRAY;
    data.hIcon = LoadIconA(tray.instance, MAKEINTRESOURCEA(IDI_RANVSERVE));
    PassStatus status = CurrentPassStatus();
    std::string tip = status.lastEnd == 0 ? LoadResString(IDS_TIP)
                      : status.lastFailed ? Format(IDS_TIP_FAILED, ClockTime(status.lastEnd).c_str())
                                          : Format(IDS_TIP_READ, ClockTime(status.lastEnd).c_str());
    // Cuts a long tip to the field and still ends it with a null.
    lstrcpynA(data.szTip, tip.c_str(), sizeof data.szTip);
    return Shell_NotifyIconA(action, &data) != FALSE;
}

void HideIcon() {
    // The end of the session and WM_DESTROY can both come here; the second call finds the flag
    // cleared and does nothing.
    if (!tray.iconShown) return;
    NOTIFYICONDATAA data = {};
    data.cbSize = sizeof data;
    data.hWnd = tray.window;
    data.uID = kIconId;
    Shell_NotifyIconA(NIM_DELETE, &data);
    tray.iconShown = false;
}

// Adds the icon; where the notification area is not there yet (a start with Windows, before the
// taskbar), tries again every few seconds until it is, or until the taskbar says it has started.
void AddIcon() {
    tray.iconShown = ShowIcon(NIM_ADD);
    if (tray.iconShown) {
        KillTimer(tray.window, kIconTimer);
        return;
    }
    if (tray.iconAttempts++ == 0) LogLine("cannot add the icon to the notification area yet; trying again");
    // The first failure makes the count 1 and sets the timer, and so do the following ones up to
    // 120. The 121st gives up, after 120 waits of 5 seconds.
    if (tray.iconAttempts > kIconAttempts) {
        KillTimer(tray.window, kIconTimer);  // the taskbar's start, when it comes, adds it
        LogLine("the notification area is not there: the server runs without its icon");
    } else if (!SetTimer(tray.window, kIconTimer, kIconRetryMs, nullptr)) {
        LogLine("cannot set the timer of the icon");
    }
}

void OnTimer(WPARAM id) {
    // KillTimer does not remove a WM_TIMER already in the queue, so a late one must not add the
    // icon again.
    if (id == kIconTimer && !tray.iconShown) AddIcon();
}

void Quit() {
    // From inside the menu's own loop, the window goes once the menu has closed.
    EndMenu();
    PostMessageA(tray.window, WM_CLOSE, 0, 0);
}

void DispatchCommand(UINT id) {
    switch (id) {
    case IDM_RUN_PASS: RunPassNow(); break;
    case IDM_EDIT_FEEDS: OpenInNotepad(tray.files.feedsFile); break;
    case IDM_OPEN_LOG: OpenInNotepad(tray.files.log); break;
    // Reads the registry again instead of trusting the check mark, which may have gone stale while
    // the menu was open.
    case IDM_AUTOSTART: SetAutostart(!AutostartOn()); break;
    case IDM_QUIT: Quit(); break;
    default: break;  // a channel's line only shows its status
    }
}

void OnTrayIcon(LPARAM event) {
    if (event == WM_RBUTTONUP || event == WM_LBUTTONUP || event == WM_CONTEXTMENU) ShowTrayMenu();
}

LRESULT OnCopyData(const COPYDATASTRUCT* data) {
    // The block comes from another window: its tag must match and its length be 1 to MAX_PATH
    // bytes before its contents are read.
    if (!data || data->dwData != kCopyDataMenuFile || data->cbData == 0 || data->cbData > MAX_PATH) return FALSE;
    std::string path(static_cast<const char*>(data->lpData), data->cbData);
    // The sender may or may not count a closing null. The copy above goes by length, and the path
    // ends at the first null if there is one: "a.txt" sent as 6 bytes becomes 5.
    path.resize(path.find('\0') == std::string::npos ? path.size() : path.find('\0'));
    return WriteMenuFile(path) ? TRUE : FALSE;
}

void OnEndSession(WPARAM ending) {
    // Zero means that the session goes on after all, so the icon stays and nothing is stopped.
    if (!ending) return;
    LogLine("the session ends");
    HideIcon();
    // Must finish before this returns: Windows may end the process afterwards without a
    // WM_DESTROY.
    if (tray.onEndSession) tray.onEndSession();
}

LRESULT CALLBACK TrayWndProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    switch (message) {
    case WMU_TRAY: return OnTrayIcon(lParam), 0;
    // A pass can begin or end before the icon is there; the tip is then left to AddIcon, which
    // reads the current status itself.
    case WMU_PASS: return tray.iconShown && ShowIcon(NIM_MODIFY), 0;
    case WMU_SHOW_MENU: return ShowTrayMenu(), 0;
    case WMU_RUN_PASS: return RunPassNow(), 0;
    case WMU_QUIT: return Quit(), 0;
    case WM_COPYDATA: return OnCopyData(reinterpret_cast<const COPYDATASTRUCT*>(lParam));
    case WM_COMMAND: return DispatchCommand(LOWORD(wParam)), 0;
    case WM_TIMER: return OnTimer(wParam), 0;
    case WM_QUERYENDSESSION: return TRUE;
    case WM_ENDSESSION: return OnEndSession(wParam), 0;
    case WM_CLOSE: return DestroyWindow(window), 0;
    // The icon goes while its window handle still exists; the quit message then ends the thread's
    // message loop.
    case WM_DESTROY: return HideIcon(), PostQuitMessage(0), 0;
    default:
        // The number is registered at run time, so it cannot be a case label. The test against 0
        // matters if registering failed: the WM_NULL posted by ShowTrayMenu is message 0 and would
        // otherwise add the icon.
        if (message == tray.taskbarCreated && tray.taskbarCreated != 0) return AddIcon(), 0;
        return DefWindowProcA(window, message, wParam, lParam);
    }
}

}  // namespace

// Looks in the program's own module and not in `tray.instance`, so it also works before
// CreateTray. A missing string gives empty text.
std::string LoadResString(UINT id) {
    char text[1024];
    int n = LoadStringA(GetModuleHandleA(nullptr), id, text, sizeof text);
    return n > 0 ? std::string(text, static_cast<std::size_t>(n)) : std::string();
}

HWND CreateTray(HINSTANCE instance, const TrayFiles& files, void (*onEndSession)()) {
    // These are set before the window is made, because CreateWindowExA already sends messages to
    // TrayWndProc before it returns.
    tray.instance = instance;
    tray.files = files;
    tray.onEndSession = onEndSession;
    WNDCLASSEXA wc = {};
    wc.cbSize = sizeof wc;
    wc.lpfnWndProc = TrayWndProc;
    wc.hInstance = instance;
    wc.hIcon = LoadIconA(instance, MAKEINTRESOURCEA(IDI_RANVSERVE));
    wc.lpszClassName = kTrayClass;
    if (!RegisterClassExA(&wc)) return nullptr;
    // A top-level window that is never shown: unlike a message-only window it hears of the end
    // of the session and of a restarted taskbar.
    tray.window = CreateWindowExA(0, kTrayClass, files.home.c_str(), WS_OVERLAPPED, 0, 0, 0, 0, nullptr, nullptr,
                                  instance, nullptr);
    if (!tray.window) return nullptr;
    tray.taskbarCreated = RegisterWindowMessageA("TaskbarCreated");
    // A failure here does not fail CreateTray: the window is returned, and the timer or the
    // taskbar's message tries again.
    AddIcon();
    return tray.window;
}
