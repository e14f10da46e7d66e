// Functions of system libraries loaded at their first use, from the system folder.
#include "core/systemlib.h"

FARPROC LoadSystemFunction(const char *library, const char *name)
{
    char path[MAX_PATH];
    const UINT folder = GetSystemDirectoryA(path, MAX_PATH);
    const int length = lstrlenA(library);
    if (folder == 0 || folder + 1 + length >= MAX_PATH)
        return NULL;
    path[folder] = '\\';
    lstrcpyA(path + folder + 1, library);
    // A library already loaded is only counted once more.
    HMODULE module = LoadLibraryA(path);
    return module != NULL ? GetProcAddress(module, name) : NULL;
}
