// The server, proxy, web-browser and about dialogs, their centring and the program picker.
#include "settings/dialogs.h"

#include <string.h>

#include "core/app.h"
#include "core/filedialog.h"
#include "core/messages.h"
#include "core/text.h"
#include "resource.h"
#include "settings/settings.h"

enum {
    HOST_FIELD_BUFFER = 260,
    HOST_FIELD_LIMIT = 255,         // at most 254 bytes of host text
    PROGRAM_NAME_MAX = 1024
};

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

// What a host-and-port dialog shows and where OK stores it; the dialog gets it
// as its init parameter.
struct HostPortDialog {
    int hostControl;
    int portControl;
    char *host;                 // settings text of SETTINGS_HOST_MAX bytes
    unsigned short *port;
    bool emptyHostKeepsOld;     // the server's host: an empty field keeps what was set
    int lowestPort;             // a port field below this keeps the old port
    bool accepted;              // closed with OK
};

static INT_PTR CALLBACK HostPortDialogProc(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam)
{
    HostPortDialog *record = reinterpret_cast<HostPortDialog *>(GetWindowLongPtrA(dialog, DWLP_USER));
    switch (message) {
    case WM_INITDIALOG:
        record = reinterpret_cast<HostPortDialog *>(lParam);
        SetWindowLongPtrA(dialog, DWLP_USER, lParam);
        SetDlgItemTextA(dialog, record->hostControl, record->host);
        SetDlgItemInt(dialog, record->portControl, *record->port, TRUE);
        CenterDialog(dialog);
        return TRUE;
    case WM_COMMAND:
        if (LOWORD(wParam) == IDOK && record != NULL) {
            char host[HOST_FIELD_BUFFER] = "";
            GetDlgItemTextA(dialog, record->hostControl, host, HOST_FIELD_LIMIT);
            if (host[0] != '\0' || !record->emptyHostKeepsOld)
                CopyTextBounded(record->host, SETTINGS_HOST_MAX, host);
            BOOL valid = FALSE;
            const int port = static_cast<int>(GetDlgItemInt(dialog, record->portControl, &valid, TRUE));
            if (valid && port >= record->lowestPort)
                *record->port = static_cast<unsigned short>(port & 0xFFFF);
            record->accepted = true;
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

bool RunServerDialog(HWND owner)
{
    // An empty host and a port that is no number above 0 keep what was set.
    HostPortDialog record = { IDC_SERVER_HOST, IDC_SERVER_PORT, settings.serverHost, &settings.serverPort,
                              true, 1, false };
    DialogBoxParamA(app.instance, MAKEINTRESOURCEA(IDD_SERVER), owner, HostPortDialogProc,
                    reinterpret_cast<LPARAM>(&record));
    return record.accepted;
}

void RunProxyDialog(HWND owner)
{
    // An empty host is stored too: it switches the proxy off; 0 is a port.
    HostPortDialog record = { IDC_PROXY_HOST, IDC_PROXY_PORT, settings.proxyHost, &settings.proxyPort,
                              false, 0, false };
    DialogBoxParamA(app.instance, MAKEINTRESOURCEA(IDD_PROXY), owner, HostPortDialogProc,
                    reinterpret_cast<LPARAM>(&record));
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
    if (!AskForFileToOpen(owner, IDS_PROGRAM_FILENAME, IDS_PROGRAM_FILTER, programFileName, sizeof programFileName))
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
