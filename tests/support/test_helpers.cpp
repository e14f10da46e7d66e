// Small helpers shared by the in-process tests: string-table texts, pictures read back from a
// context, and a displayed text.
#include "support/test_helpers.h"

#include <gtest/gtest.h>
#include <string.h>

#include "core/app.h"
#include "display/ticker.h"

// Fetches strings from the module in app.instance, copies a device context into plain pixel
// values, and hands a text to the ticker in a global memory block. ErrorText builds on the same
// string lookup, so app.instance must be set before either is called. A picture comes back with
// zero size and no pixels when its bitmap cannot be made.
std::string LoadString932(UINT id)
{
    char text[1024] = "";
    LoadStringA(app.instance, id, text, sizeof text);
    return text;
}

std::string ErrorText(UINT id, long code)
{
    std::string text = LoadString932(id);
    if (code != 0)
        text += "\n\n(" + std::to_string(code) + ")";
    return text;
}

void LoadTextAt(const char *callerFile, int callerLine, const char *text)
{
    const testing::ScopedTrace trace(callerFile, callerLine, "LoadText");
    const size_t size = strlen(text) + 1;
    HGLOBAL block = GlobalAlloc(GMEM_MOVEABLE | GMEM_ZEROINIT, size);
    ASSERT_NE(block, (HGLOBAL)NULL);
    char *bytes = static_cast<char *>(GlobalLock(block));
    ASSERT_NE(bytes, (char *)NULL);
    memcpy(bytes, text, size);
    ReplaceTickerText(block, bytes, START_IN_DIRECTION);
}
