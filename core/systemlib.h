// Functions of system libraries that the program needs only now and then: the open-file dialog,
// the shell, the update sound. Their libraries are loaded at the first use rather than with the
// program, so a start does not pay for them.
#ifndef RANVISTA_SYSTEMLIB_H
#define RANVISTA_SYSTEMLIB_H

#include <windows.h>

// Function `name` of system library `library` (a file name such as "winmm.dll"), loaded from
// the system folder only, never from the program's folder or the current one. The library stays
// loaded for the program's life. Null when the library or the function cannot be had.
FARPROC LoadSystemFunction(const char *library, const char *name);

// The same, as the function's own type: `Function` is a pointer to a function of its signature.
template <typename Function>
Function SystemFunction(const char *library, const char *name)
{
    return reinterpret_cast<Function>(reinterpret_cast<void *>(LoadSystemFunction(library, name)));
}

#endif
