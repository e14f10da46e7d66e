// A plain window whose client area is the LED field, for the tests of the display, the ticker and
// the page: the display's surfaces and the LED palette are made for it, and it paints as the main
// window does.
#ifndef RANVISTA_TEST_FIELD_WINDOW_H
#define RANVISTA_TEST_FIELD_WINDOW_H

#include <gtest/gtest.h>
#include <windows.h>

#include <string>

// The fixture: a popup without a frame (its client area is exactly the window's size) made into
// app.mainWindow, horizontal mode without a status bar, direction forwards, no text. A fixture
// that derives from it calls its SetUp first and stops on a fatal failure there.
class FieldWindowTest : public testing::Test {
protected:
    void SetUp() override;
    // Releases the text, the surfaces, the palette, a status bar a test made, and the window.
    void TearDown() override;

    // The window gets a client area of cx x cy and the display takes the size, as on WM_SIZE.
    // Use ResizeTo, which names the calling line and stops the caller on a fatal failure.
    void ResizeToAt(const char *callerFile, int callerLine, int cx, int cy);
    // Installs `text` (its bytes and a 0) as a new text is installed; its address.
    char *Install(const std::string &text);

    HWND window = NULL;
    int fontHeight = 0;     // of the window's default font, as the display measures it
};
#define ResizeTo(...) ASSERT_NO_FATAL_FAILURE(ResizeToAt(__FILE__, __LINE__, __VA_ARGS__))

#endif
