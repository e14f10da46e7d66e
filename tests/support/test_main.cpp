// The entry function of the in-process test programs.
#include <gtest/gtest.h>
#include <windows.h>

#include "app/app.h"

int main(int argc, char **argv)
{
    app.instance = GetModuleHandleA(NULL);
    testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
