// The platform's floor under a ticker: what a window costs under Wine when it does nothing, when
// it only takes a 50 ms timer, and when each tick moves a band the least a ticker can.
//
//   bench_floor idle
//   bench_floor timer
//   bench_floor scroll WIDTH HEIGHT PITCH [popup]
//
// The window has a frame, a caption and a menu bar, as ranvista's main window, and a client area
// of 640x200, or of the band's size for the scroller; with "popup" it is a frameless popup of that
// size instead. "scroll" moves the band's picture PITCH pixels to the left on the window's context
// each tick (ScrollDC) and fills the PITCH columns that entered, light and dark by turns, as a
// ticker that shifts its band and draws only the entering columns does. It runs until its window
// is closed.
#include <windows.h>

#include <stdio.h>
#include <stdlib.h>
#include <string.h>

namespace {

enum Mode { IDLE, TIMER, SCROLL };

Mode mode = IDLE;
RECT band = {0, 0, 640, 200};
int pitch = 1;
int ticks = 0;
bool popup = false;

void MoveBand(HWND window)
{
    HDC dc = GetDC(window);
    if (dc == NULL)
        return;
    ScrollDC(dc, -pitch, 0, &band, &band, NULL, NULL);
    PatBlt(dc, band.right - pitch, band.top, pitch, band.bottom - band.top, (++ticks / 8) % 2 ? WHITENESS : BLACKNESS);
    ReleaseDC(window, dc);
}

LRESULT CALLBACK FloorWndProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam)
{
    switch (message) {
    case WM_TIMER:
        if (mode == SCROLL)
            MoveBand(window);
        return 0;
    case WM_PAINT: {
        PAINTSTRUCT paint;
        HDC dc = BeginPaint(window, &paint);
        FillRect(dc, &paint.rcPaint, static_cast<HBRUSH>(GetStockObject(BLACK_BRUSH)));
        EndPaint(window, &paint);
        return 0;
    }
    case WM_DESTROY:
        PostQuitMessage(0);
        return 0;
    default:
        return DefWindowProcA(window, message, wParam, lParam);
    }
}

bool ParseArguments(int argc, char **argv)
{
    if (argc == 2 && strcmp(argv[1], "idle") == 0) {
        mode = IDLE;
        return true;
    }
    if (argc == 2 && strcmp(argv[1], "timer") == 0) {
        mode = TIMER;
        return true;
    }
    if ((argc == 5 || (argc == 6 && strcmp(argv[5], "popup") == 0)) && strcmp(argv[1], "scroll") == 0) {
        mode = SCROLL;
        popup = argc == 6;
        band.right = atoi(argv[2]);
        band.bottom = atoi(argv[3]);
        pitch = atoi(argv[4]);
        return band.right > 0 && band.bottom > 0 && pitch > 0 && pitch < band.right;
    }
    return false;
}

}  // namespace

int main(int argc, char **argv)
{
    if (!ParseArguments(argc, argv)) {
        fputs("usage: bench_floor idle | timer | scroll WIDTH HEIGHT PITCH [popup]\n", stderr);
        return 2;
    }
    HINSTANCE instance = GetModuleHandleA(NULL);
    WNDCLASSA windowClass = {};
    windowClass.lpfnWndProc = FloorWndProc;
    windowClass.hInstance = instance;
    windowClass.hCursor = LoadCursor(NULL, IDC_ARROW);
    windowClass.lpszClassName = "ranvista-floor";
    if (RegisterClassA(&windowClass) == 0)
        return 1;
    const DWORD style = popup ? WS_POPUP : WS_OVERLAPPEDWINDOW;
    HMENU menu = popup ? NULL : CreateMenu();
    if (menu != NULL)
        AppendMenuA(menu, MF_STRING, 1, "Menu");
    RECT frame = band;
    AdjustWindowRect(&frame, style, menu != NULL);
    HWND window = CreateWindowExA(0, windowClass.lpszClassName, "ranvista-floor", style | WS_VISIBLE, 8, 8,
                                  frame.right - frame.left, frame.bottom - frame.top, NULL, menu, instance, NULL);
    if (window == NULL)
        return 1;
    if (mode != IDLE && SetTimer(window, 1, 50, NULL) == 0)
        return 1;
    MSG message;
    while (GetMessageA(&message, NULL, 0, 0) > 0) {
        TranslateMessage(&message);
        DispatchMessageA(&message);
    }
    return 0;
}
