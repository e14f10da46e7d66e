// The entry function of the in-process test programs.
#include <gtest/gtest.h>
#include <windows.h>

#include <stdio.h>

#include "core/app.h"

int main(int argc, char **argv)
{
    app.instance = GetModuleHandleA(NULL);
    // Every test starts from the built-in settings: a main window that an
    // earlier test destroyed has written its own to the settings file.
    char folder[MAX_PATH], settingsFile[MAX_PATH + 16];
    const UINT length = GetWindowsDirectoryA(folder, sizeof folder);
    if (length > 0 && length < sizeof folder) {
        snprintf(settingsFile, sizeof settingsFile, "%s\\ranvista.ini", folder);
        DeleteFileA(settingsFile);
    }
    testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
