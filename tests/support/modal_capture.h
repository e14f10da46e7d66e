// Records and answers the message boxes and dialogs that code under test opens on this thread.
#ifndef RANVISTA_TEST_MODAL_CAPTURE_H
#define RANVISTA_TEST_MODAL_CAPTURE_H

#include <windows.h>

#include <deque>
#include <functional>
#include <string>
#include <vector>

struct CapturedBox {
    std::string caption;
    std::string text;
    UINT icon;          // MB_ICONINFORMATION, MB_ICONWARNING, ... or 0
    UINT buttons;       // MB_OK, MB_RETRYCANCEL, ...
    HWND owner;
};

// While an instance lives, every message box of the thread is recorded and
// closed with the next queued answer (or its first button). Other dialogs go
// to `onDialog`, which must close them; without it they are cancelled.
class ModalCapture {
public:
    ModalCapture();
    ~ModalCapture();

    void QueueAnswer(int buttonId) { answers.push_back(buttonId); }

    std::vector<CapturedBox> boxes;
    std::function<void(HWND dialog)> onDialog;

private:
    static LRESULT CALLBACK Hook(int code, WPARAM wParam, LPARAM lParam);
    void Activated(HWND window);

    HHOOK hook;
    std::deque<int> answers;
    std::vector<HWND> seen;
};

#endif
