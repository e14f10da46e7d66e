// Shows every dialog template of the resource script and one message box at once, for a screenshot.
#include <windows.h>

#include "core/app.h"
#include "core/messages.h"
#include "resource.h"

// Creates four ownerless modeless dialogs at fixed positions and then opens the error box. WinMain
// runs no message loop of its own, so the dialogs paint and answer OK or Cancel through the box's
// modal loop, and the process ends once the box returns.
static INT_PTR CALLBACK ViewProc(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam)
{
    if (message == WM_INITDIALOG)
        return TRUE;
    if (message == WM_COMMAND && (LOWORD(wParam) == IDOK || LOWORD(wParam) == IDCANCEL)) {
        DestroyWindow(dialog);
        return TRUE;
    }
    return FALSE;
}

int WINAPI WinMain(HINSTANCE instance, HINSTANCE, LPSTR, int)
{
    app.instance = instance;
    const struct { int id; int x; int y; } dialogs[] = {
        { IDD_SERVER, 10, 10 }, { IDD_PROXY, 420, 10 }, { IDD_BROWSER, 10, 200 }, { IDD_ABOUT, 420, 200 },
    };
    for (const auto &d : dialogs) {
        HWND dialog = CreateDialogParamA(instance, MAKEINTRESOURCEA(d.id), NULL, ViewProc, 0);
        if (dialog == NULL)
            continue;
        if (d.id == IDD_ABOUT)
            SendDlgItemMessageA(dialog, IDC_ABOUT_ICON, STM_SETICON,
                                (WPARAM)LoadIconA(instance, MAKEINTRESOURCEA(IDI_RANVISTA)), 0);
        // The size from the template stays; SWP_SHOWWINDOW shows a dialog even if its template
        // lacks WS_VISIBLE.
        SetWindowPos(dialog, NULL, d.x, d.y, 0, 0, SWP_NOSIZE | SWP_NOZORDER | SWP_SHOWWINDOW);
    }
    ShowErrorBox(NULL, IDS_ERR_VERSION, 10061);
    return 0;
}
