// The entry function of ranvista.exe.
#include "app/mainwnd.h"

int WINAPI WinMain(HINSTANCE instance, HINSTANCE, LPSTR commandLine, int showState)
{
    return RunRanvista(instance, commandLine, showState);
}
