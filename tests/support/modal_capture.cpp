// Records and answers the message boxes and dialogs that code under test opens on this thread.
#include "support/modal_capture.h"

#include <algorithm>

static ModalCapture *current;

// Controls of the platform's message box.
enum { MSGBOX_TEXT_ID = 0xFFFF };

ModalCapture::ModalCapture()
{
    current = this;
    hook = SetWindowsHookExA(WH_CBT, Hook, NULL, GetCurrentThreadId());
}

ModalCapture::~ModalCapture()
{
    if (hook != NULL)
        UnhookWindowsHookEx(hook);
    current = NULL;
}

LRESULT CALLBACK ModalCapture::Hook(int code, WPARAM wParam, LPARAM lParam)
{
    if (code == HCBT_ACTIVATE && current != NULL)
        current->Activated(reinterpret_cast<HWND>(wParam));
    return CallNextHookEx(NULL, code, wParam, lParam);
}

static std::string WindowText(HWND window)
{
    char text[2048] = "";
    GetWindowTextA(window, text, sizeof text);
    return text;
}

static bool IsDialog(HWND window)
{
    char className[64] = "";
    GetClassNameA(window, className, sizeof className);
    return lstrcmpA(className, "#32770") == 0;
}

// The platform's message box comes from the system (no instance under Wine,
// user32 on Windows); the program's own dialogs also give their labels the id
// of the box's text, so that alone does not tell them apart.
static bool IsMessageBox(HWND window)
{
    if (GetDlgItem(window, MSGBOX_TEXT_ID) == NULL)
        return false;
    const HINSTANCE owner = reinterpret_cast<HINSTANCE>(GetWindowLongPtrA(window, GWLP_HINSTANCE));
    return owner == NULL || owner == GetModuleHandleA("user32.dll");
}

static bool HasButton(HWND box, int id)
{
    HWND button = GetDlgItem(box, id);
    return button != NULL && (GetWindowLongA(button, GWL_STYLE) & WS_VISIBLE) != 0;
}

static UINT ButtonsOf(HWND box)
{
    if (HasButton(box, IDRETRY) && HasButton(box, IDCANCEL)) return MB_RETRYCANCEL;
    if (HasButton(box, IDABORT)) return MB_ABORTRETRYIGNORE;
    if (HasButton(box, IDYES) && HasButton(box, IDCANCEL)) return MB_YESNOCANCEL;
    if (HasButton(box, IDYES)) return MB_YESNO;
    if (HasButton(box, IDOK) && HasButton(box, IDCANCEL)) return MB_OKCANCEL;
    return MB_OK;
}

static UINT IconOf(HWND box)
{
    struct { LPCSTR id; UINT flag; } icons[] = {
        { IDI_ASTERISK, MB_ICONINFORMATION }, { IDI_EXCLAMATION, MB_ICONWARNING },
        { IDI_HAND, MB_ICONERROR }, { IDI_QUESTION, MB_ICONQUESTION },
    };
    for (HWND child = GetWindow(box, GW_CHILD); child != NULL; child = GetWindow(child, GW_HWNDNEXT)) {
        HICON shown = reinterpret_cast<HICON>(SendMessageA(child, STM_GETICON, 0, 0));
        if (shown == NULL)
            continue;
        for (const auto &icon : icons)
            if (shown == LoadIconA(NULL, icon.id))
                return icon.flag;
    }
    return 0;
}

void ModalCapture::Activated(HWND window)
{
    // The hook can also see the boxes of other processes' windows on the desktop.
    if (GetWindowThreadProcessId(window, NULL) != GetCurrentThreadId())
        return;
    if (!IsDialog(window) || std::find(seen.begin(), seen.end(), window) != seen.end())
        return;
    seen.push_back(window);

    HWND text = GetDlgItem(window, MSGBOX_TEXT_ID);
    if (!IsMessageBox(window)) {
        if (onDialog)
            onDialog(window);
        else
            PostMessageA(window, WM_COMMAND, IDCANCEL, 0);
        return;
    }

    CapturedBox box;
    box.caption = WindowText(window);
    box.text = WindowText(text);
    box.icon = IconOf(window);
    box.buttons = ButtonsOf(window);
    box.owner = GetWindow(window, GW_OWNER);
    boxes.push_back(box);

    int answer;
    if (!answers.empty()) {
        answer = answers.front();
        answers.pop_front();
    } else {
        // Retry-Cancel is cancelled unless told otherwise: retrying for ever would hang the test.
        static const int firstButton[] = { IDOK, IDOK, IDABORT, IDYES, IDYES, IDCANCEL };
        answer = box.buttons < 6 ? firstButton[box.buttons] : IDOK;
    }
    PostMessageA(window, WM_COMMAND, MAKEWPARAM(answer, BN_CLICKED),
                 reinterpret_cast<LPARAM>(GetDlgItem(window, answer)));
}
