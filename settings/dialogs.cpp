// The server, proxy, web-browser and about dialogs, their centring and the program picker.
#include "settings/dialogs.h"

#include <commdlg.h>
#include <string.h>

#include "app/app.h"
#include "app/messages.h"
#include "app/text.h"
#include "resource.h"
#include "settings/settings.h"

enum {
    HOST_FIELD_BUFFER = 260,
    HOST_FIELD_LIMIT = 255,         // at most 254 bytes of host text
    FILTER_BUFFER = 256,
    PROGRAM_NAME_MAX = 1024,
    OPEN_FILE_FLAGS = OFN_HIDEREADONLY | OFN_PATHMUSTEXIST | OFN_FILEMUSTEXIST
};
static_assert(OPEN_FILE_FLAGS == 0x1804, "the program picker's flags");

// The kinds of browser the hand-off can reach, in the order of the list.
static const char BROWSER_NETSCAPE[] = "Netscape";
static const char BROWSER_EXPLORER[] = "Internet Explorer";

// The browser dialog's fields, filled when it opens and overwritten on OK.
struct BrowserDialogState {
    char browserName[BROWSER_NAME_MAX];
    char browserPath[BROWSER_PATH_MAX];
};
static BrowserDialogState browserDialog;

// The program picker's file name: the initial pattern, then the chosen path.
static char programFileName[PROGRAM_NAME_MAX];

void CenterDialog(HWND dialog)
{
    RECT r;
    if (!GetWindowRect(dialog, &r))
        return;
    const int width = r.right - r.left;
    const int height = r.bottom - r.top;
    const int y = (GetSystemMetrics(SM_CYSCREEN) - height) / 2;
    // Adding 4 before clearing the low bits rounds to the nearest multiple of
    // 8, halves up; for a negative value the clearing goes toward minus infinity.
    const int x = ((GetSystemMetrics(SM_CXSCREEN) - width) / 2 + 4) & ~7;
    MoveWindow(dialog, x, y, width, height, FALSE);
}

int serverDialogAccepted;

INT_PTR CALLBACK ServerDialogProc(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam)
{
    switch (message) {
    case WM_INITDIALOG:
        SetDlgItemTextA(dialog, IDC_SERVER_HOST, settings.serverHost);
        SetDlgItemInt(dialog, IDC_SERVER_PORT, settings.serverPort, TRUE);
        CenterDialog(dialog);
        serverDialogAccepted = 0;
        return TRUE;
    case WM_COMMAND:
        if (LOWORD(wParam) == IDOK) {
            // An empty host and a port that is no number above 0 keep what was set.
            char host[HOST_FIELD_BUFFER] = "";
            GetDlgItemTextA(dialog, IDC_SERVER_HOST, host, HOST_FIELD_LIMIT);
            if (host[0] != '\0')
                CopyTextBounded(settings.serverHost, sizeof settings.serverHost, host);
            BOOL valid = FALSE;
            const int port = static_cast<int>(GetDlgItemInt(dialog, IDC_SERVER_PORT, &valid, TRUE));
            if (valid && port > 0)
                settings.serverPort = static_cast<unsigned short>(port & 0xFFFF);
            serverDialogAccepted = 1;
            EndDialog(dialog, 0);
            return TRUE;
        }
        if (LOWORD(wParam) == IDCANCEL) {
            EndDialog(dialog, 0);
            return TRUE;
        }
        return FALSE;
    case WM_CLOSE:
        EndDialog(dialog, 0);
        return TRUE;
    default:
        return FALSE;
    }
}

INT_PTR CALLBACK ProxyDialogProc(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam)
{
    switch (message) {
    case WM_INITDIALOG:
        SetDlgItemTextA(dialog, IDC_PROXY_HOST, settings.proxyHost);
        SetDlgItemInt(dialog, IDC_PROXY_PORT, settings.proxyPort, TRUE);
        CenterDialog(dialog);
        return TRUE;
    case WM_COMMAND:
        if (LOWORD(wParam) == IDOK) {
            // An empty host is stored too: it switches the proxy off.
            char host[HOST_FIELD_BUFFER] = "";
            GetDlgItemTextA(dialog, IDC_PROXY_HOST, host, HOST_FIELD_LIMIT);
            CopyTextBounded(settings.proxyHost, sizeof settings.proxyHost, host);
            BOOL valid = FALSE;
            const int port = static_cast<int>(GetDlgItemInt(dialog, IDC_PROXY_PORT, &valid, TRUE));
            if (valid && port >= 0)
                settings.proxyPort = static_cast<unsigned short>(port & 0xFFFF);
            EndDialog(dialog, 0);
            return TRUE;
        }
        if (LOWORD(wParam) == IDCANCEL) {
            EndDialog(dialog, 0);
            return TRUE;
        }
        return FALSE;
    case WM_CLOSE:
        EndDialog(dialog, 0);
        return TRUE;
    default:
        return FALSE;
    }
}

static void InitBrowserDialog(HWND dialog)
{
    CenterDialog(dialog);
    SendDlgItemMessageA(dialog, IDC_BROWSER_KIND, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(BROWSER_NETSCAPE));
    SendDlgItemMessageA(dialog, IDC_BROWSER_KIND, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(BROWSER_EXPLORER));
    LoadBrowserSettings(browserDialog.browserName, browserDialog.browserPath);
    // The first item that begins with the stored name, in any case; none when nothing matches.
    const char *wanted = browserDialog.browserName[0] != '\0' ? browserDialog.browserName : BROWSER_NETSCAPE;
    SendDlgItemMessageA(dialog, IDC_BROWSER_KIND, CB_SELECTSTRING, static_cast<WPARAM>(-1), reinterpret_cast<LPARAM>(wanted));
    if (browserDialog.browserPath[0] != '\0')
        SetDlgItemTextA(dialog, IDC_BROWSER_PATH, browserDialog.browserPath);
}

INT_PTR CALLBACK BrowserDialogProc(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam)
{
    switch (message) {
    case WM_INITDIALOG:
        InitBrowserDialog(dialog);
        return TRUE;
    case WM_COMMAND:
        switch (LOWORD(wParam)) {
        case IDC_BROWSER_BROWSE: {
            const char *path = BrowseForProgram(dialog);
            if (path != NULL)
                SetDlgItemTextA(dialog, IDC_BROWSER_PATH, path);
            return TRUE;
        }
        case IDOK:
            // The list's text is the selected item's, or empty when none is selected.
            browserDialog.browserName[0] = '\0';
            browserDialog.browserPath[0] = '\0';
            GetDlgItemTextA(dialog, IDC_BROWSER_KIND, browserDialog.browserName, BROWSER_NAME_MAX - 1);
            GetDlgItemTextA(dialog, IDC_BROWSER_PATH, browserDialog.browserPath, BROWSER_PATH_MAX - 1);
            SaveBrowserSettings(browserDialog.browserName, browserDialog.browserPath);
            EndDialog(dialog, 0);
            return TRUE;
        case IDCANCEL:
            EndDialog(dialog, 0);
            return TRUE;
        default:
            // A change of kind leaves the path as it is.
            return FALSE;
        }
    case WM_CLOSE:
        EndDialog(dialog, 0);
        return TRUE;
    default:
        return FALSE;
    }
}

const char *BrowseForProgram(HWND owner)
{
    programFileName[0] = '\0';
    LoadStringA(app.instance, IDS_PROGRAM_FILENAME, programFileName, sizeof programFileName);
    char filter[FILTER_BUFFER];
    const int length = LoadStringA(app.instance, IDS_PROGRAM_FILTER, filter, sizeof filter);
    if (length <= 0) {
        ShowErrorBox(owner, IDS_ERR_NOSTRING, 0);
        return NULL;
    }
    // The text's last character separates its entries; as NULs they make the
    // filter list, whose final empty entry is the text's own terminator.
    const char separator = filter[length - 1];
    for (int i = 0; i < length; ++i)
        if (filter[i] == separator)
            filter[i] = '\0';

    OPENFILENAMEA request;
    memset(&request, 0, sizeof request);
    // The form without the later extension fields (76 bytes on 32-bit Windows).
    request.lStructSize = OPENFILENAME_SIZE_VERSION_400A;
    request.hwndOwner = owner;
    request.lpstrFilter = filter;
    request.nFilterIndex = 1;
    request.lpstrFile = programFileName;
    request.nMaxFile = sizeof programFileName;
    request.Flags = OPEN_FILE_FLAGS;
    if (!GetOpenFileNameA(&request))
        return NULL;
    return programFileName;
}

INT_PTR CALLBACK AboutDialogProc(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam)
{
    switch (message) {
    case WM_INITDIALOG: {
        CenterDialog(dialog);
        HICON icon = LoadIconA(app.instance, MAKEINTRESOURCEA(IDI_RANVISTA));
        if (icon != NULL)
            SendDlgItemMessageA(dialog, IDC_ABOUT_ICON, STM_SETICON, reinterpret_cast<WPARAM>(icon), 0);
        return TRUE;
    }
    case WM_COMMAND:
        // Only OK (the button or Enter) ends it: Esc's Cancel is left unhandled.
        if (LOWORD(wParam) == IDOK) {
            EndDialog(dialog, 0);
            return TRUE;
        }
        return FALSE;
    case WM_CLOSE:
        EndDialog(dialog, 0);
        return TRUE;
    default:
        return FALSE;
    }
}
