// The open-file dialog as the program asks for a file: a proposed name and a filter from the string table.
#ifndef RANVISTA_FILEDIALOG_H
#define RANVISTA_FILEDIALOG_H

#include <windows.h>

// Lets the user pick an existing file. `fileName` (`size` bytes) starts as
// string `nameId` and ends as the chosen path. `filterId` is the filter list,
// its entries separated by the text's last character. False when the user
// cancels, or after the box of a missing filter text on `owner`.
bool AskForFileToOpen(HWND owner, UINT nameId, UINT filterId, char *fileName, DWORD size);

#endif
