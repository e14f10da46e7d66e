// The entry function of ranvista.exe.
#include "app/app.h"

int WINAPI WinMain(HINSTANCE instance, HINSTANCE, LPSTR commandLine, int showState)
{
    return RunRanvista(instance, commandLine, showState);
}
