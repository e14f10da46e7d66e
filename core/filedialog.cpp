// The open-file dialog as the program asks for a file: a proposed name and a filter from the string table.
#include "core/filedialog.h"

#include <commdlg.h>

#include "core/app.h"
#include "core/messages.h"
#include "core/systemlib.h"
#include "resource.h"

enum {
    FILTER_TEXT_MAX = 256,
    OPEN_FILE_FLAGS = OFN_HIDEREADONLY | OFN_PATHMUSTEXIST | OFN_FILEMUSTEXIST
};
static_assert(OPEN_FILE_FLAGS == 0x1804, "the open-file dialog's flags");

// The common dialogs' library is loaded when the dialog is first asked for, not with the program.
typedef BOOL (WINAPI *OpenFileFunction)(LPOPENFILENAMEA request);

bool AskForFileToOpen(HWND owner, UINT nameId, UINT filterId, char *fileName, DWORD size)
{
    fileName[0] = '\0';
    LoadStringA(app.instance, nameId, fileName, static_cast<int>(size));
    // Zero-filled beyond the text, so the list of pairs ends in two NULs.
    char filter[FILTER_TEXT_MAX] = "";
    const int length = LoadStringA(app.instance, filterId, filter, sizeof filter);
    if (length <= 0) {
        ShowErrorBox(owner, IDS_ERR_NOSTRING, 0);
        return false;
    }
    // The last byte separates the entries; as NULs they make the platform's list of pairs.
    const char separator = filter[length - 1];
    for (int i = 0; i < length; ++i) {
        if (filter[i] == separator)
            filter[i] = '\0';
    }

    OPENFILENAMEA request = {};
    request.lStructSize = OPENFILENAME_SIZE_VERSION_400A;  // the 76-byte form
    request.hwndOwner = owner;
    request.lpstrFilter = filter;
    request.nFilterIndex = 1;
    request.lpstrFile = fileName;
    request.nMaxFile = size;
    request.Flags = OPEN_FILE_FLAGS;
    // Without the library no file is chosen, as when the dialog is cancelled.
    static OpenFileFunction openFile;
    if (openFile == NULL)
        openFile = SystemFunction<OpenFileFunction>("comdlg32.dll", "GetOpenFileNameA");
    return openFile != NULL && openFile(&request) != 0;
}
