// Launch files, text files, the Open dialog's file and the hand-off to a running copy, in process.
#include <gtest/gtest.h>
#include <windows.h>

#include <string>

#include "app/launch.h"
#include "app/mainwnd.h"
#include "core/app.h"
#include "display/display.h"
#include "display/drag.h"
#include "display/page.h"
#include "display/palette.h"
#include "display/ticker.h"
#include "resource.h"
#include "settings/settings.h"
#include "statusbar/statusbar.h"
#include "support/main_window.h"
#include "support/modal_capture.h"
#include "support/test_helpers.h"

// Drives the launch code in this process against a real main window. Each test writes small files
// to a temporary folder, passes them to the code by direct call, through the open-file dialog or
// through the hand-off mapping, and then reads the outcome from the shared globals: settings,
// tickerText, palette and launch. Message boxes go to a ModalCapture, which also lets a test
// answer the dialog. As the globals outlive a table case, loops set them to known values or note
// the former ones before each call. For the hand-off the test's own window plays the running copy.
static const char MAPPING_NAME[] = "$cmdParam$";

// Controls of the platform's open-file dialog: the file-name combo box, or the older edit.
enum { FILE_NAME_COMBO = 0x47c, FILE_NAME_EDIT = 0x480 };


// WriteTestFile of the fixture below: failures name the calling line.
#define WriteTestFile(...) WriteTestFileAt(__FILE__, __LINE__, __VA_ARGS__)

// The real main window with its status bar (app.mainMenu unset), a folder of
// test files, and every box after the window's creation captured.
static MainWindowOptions LaunchWindow()
{
    MainWindowOptions options;
    options.keepMenu = false;
    return options;
}

class LaunchTest : public MainWindowTest<> {
protected:
    LaunchTest() : MainWindowTest(LaunchWindow()) {}

    // The folder comes first because it needs no window; the capture comes last, once the base
    // class has its window. A fatal failure on the way leaves capture null.
    void SetUp() override
    {
        char temp[MAX_PATH] = "";
        ASSERT_NE(GetTempPathA(sizeof temp, temp), 0u);
        // GetTempPathA ends its result with a backslash, so the name follows directly. The process
        // id keeps two runs at the same time out of each other's files.
        folder = std::string(temp) + "rvlaunch" + std::to_string(GetCurrentProcessId());
        // The result is not checked: from the second test of a run on, the folder is already there
        // and the call simply fails.
        CreateDirectoryA(folder.c_str(), NULL);

        ASSERT_NO_FATAL_FAILURE(MainWindowTest::SetUp());
        capture = new ModalCapture;
    }
    void TearDown() override
    {
        // The capture goes before the base class takes the window down. Google Test calls TearDown
        // even after a failed SetUp, and deleting a null pointer does nothing.
        delete capture;
        MainWindowTest::TearDown();
    }

    // Writes `bytes` to a file of the test folder and gives its path.
    std::string WriteTestFileAt(const char *callerFile, int callerLine,
                                const char *name, const std::string &bytes)
    {
        const testing::ScopedTrace trace(callerFile, callerLine, "WriteTestFile");
        const std::string path = folder + "\\" + name;
        // CREATE_ALWAYS empties an existing file, so the cases of a table can reuse one name.
        // Share mode 0 keeps other opens out until the handle is closed, which happens before the
        // path is returned.
        HANDLE file = CreateFileA(path.c_str(), GENERIC_WRITE, 0, NULL, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, NULL);
        EXPECT_NE(file, INVALID_HANDLE_VALUE) << path;
        DWORD written = 0;
        // Empty `bytes` leave a file of length zero, which the read-error cases need.
        if (!bytes.empty())
            ::WriteFile(file, bytes.data(), static_cast<DWORD>(bytes.size()), &written, NULL);
        CloseHandle(file);
        return path;
    }

    // Lit LEDs of the current scheme in the ticker's band of the front surface.
    int LitPixelsInBand()
    {
        // The colour is looked up at each call because loading a text moves paletteIndex on; LEDs
        // lit in an earlier scheme's colour are not counted unless the two colours are equal.
        const COLORREF lit = LitColor(palette.paletteIndex);
        int count = 0;
        for (int y = 0; y < display.fontHeight * display.dotSize; ++y)
            for (int x = 0; x < display.fieldWidth; ++x)
                count += GetPixel(display.frontSurface.dc, x, y) == lit;
        return count;
    }

    std::string folder;
    ModalCapture *capture = nullptr;
};

// Result 2 means host, port and channel were taken, 1 host and port only, 0 nothing. With 0 the
// previous host, port and channel must all survive.
TEST_F(LaunchTest, LaunchFilesSetTheServerAndChannelOrChangeNothing)
{
    // 255 characters are the longest host accepted; the last two cases stand on either side of
    // that limit, 255 and 256.
    const std::string host255(255, 'h');
    struct {
        std::string bytes;
        int result;
        const char *host;       // null: serverHost unchanged
        // Numbers are cut to 16 bits: 70000 - 65536 gives 4464, and -1 gives 65535. Text without
        // leading digits, such as "x", counts as 0.
        unsigned short port;
        // The file counts channels from 1, the result from 0: "3" gives 2 and "+2" gives 1. "0" or
        // an empty field becomes -1, stored as 65535; "65537" becomes 65536, which wraps to 0.
        int channel;            // -1: channelIndex not written
    } cases[] = {
        { ".RVA\r\nnews.example:8765:3", 2, "news.example", 8765, 2 },
        { ".RVA\r\nnews.example:8765", 1, "news.example", 8765, -1 },
        { ".RVA\r\n\r\n", 0, nullptr, 0, -1 },
        { ".RVA", 0, nullptr, 0, -1 },
        { ".RVA\r\nno colon on this line", 0, nullptr, 0, -1 },
        { ".RVA host:80", 1, " host", 80, -1 },                 // only CR and LF are skipped
        { ".RVA\r\nh:80\r\nnote: x", 2, "h", 80, 65535 },       // a later colon starts the channel
        { ".RVA\r\nh:80:0", 2, "h", 80, 65535 },
        { ".RVA\r\nh:80:", 2, "h", 80, 65535 },
        { ".RVA\r\nh:70000", 1, "h", 4464, -1 },
        { ".RVA\r\nh:-1:+2\r\n", 2, "h", 65535, 1 },
        { ".RVA\n\n\r:  \t12abc", 1, "", 12, -1 },               // an empty host; white space before digits
        { ".RVA\r\nh:x:65537", 2, "h", 0, 0 },
        { std::string(".RVA\r\nh:8", 10) + '\0' + ":5", 1, "h", 8, -1 },  // the text ends at a NUL
        { ".RVA\r\nho\r\nst:80", 0, nullptr, 0, -1 },            // control bytes in the host
        { ".RVA\r\nh\tx:80:1", 0, nullptr, 0, -1 },
        { ".RVA\r\nh\x7f:80", 0, nullptr, 0, -1 },
        { ".RVA\r\nh\x1b:80", 0, nullptr, 0, -1 },
        { ".RVA" + host255 + ":80", 1, host255.c_str(), 80, -1 },
        { ".RVA" + host255 + "h:80", 0, nullptr, 0, -1 },        // longer than serverHost holds
    };
    for (size_t i = 0; i < sizeof cases / sizeof cases[0]; ++i) {
        // Host, port and channel start from values that no case expects as a result, so a field
        // left alone can be told from one that was written.
        lstrcpynA(settings.serverHost, "before", sizeof settings.serverHost);
        settings.serverPort = 1234;
        unsigned short channel = 0xBEEF;
        const std::string path = WriteTestFile("launch.rva", cases[i].bytes);

        EXPECT_EQ(OpenLaunchFile(app.mainWindow, path.c_str(), &channel), cases[i].result) << "case " << i;
        EXPECT_STREQ(settings.serverHost, cases[i].host ? cases[i].host : "before") << "case " << i;
        EXPECT_EQ(settings.serverPort, cases[i].host ? cases[i].port : 1234) << "case " << i;
        EXPECT_EQ(channel, cases[i].channel < 0 ? 0xBEEF : cases[i].channel) << "case " << i;
        EXPECT_EQ(capture->boxes.size(), 0u) << "case " << i;
        EXPECT_EQ(tickerText.block, (HGLOBAL)NULL) << "case " << i << ": a launch file is not shown";
    }
}

TEST_F(LaunchTest, APlainTextFileRunsFromItsFirstCharacterInTheNextColour)
{
    struct { int direction; int horizontal; } cases[] = { { 1, 1 }, { -1, 1 }, { 1, 0 } };
    for (size_t i = 0; i < sizeof cases / sizeof cases[0]; ++i) {
        display.direction = cases[i].direction;
        settings.horizontalScroll = cases[i].horizontal;
        pageScroll.height = 0;
        const int before = palette.paletteIndex;
        // ".rva" is not the signature: case matters.
        const std::string path = WriteTestFile("plain.txt", ".rva:80 テキスト");
        unsigned short channel = 7;

        EXPECT_EQ(OpenLaunchFile(app.mainWindow, path.c_str(), &channel), 0) << "case " << i;
        EXPECT_EQ(channel, 7) << "case " << i;
        ASSERT_NE(tickerText.base, (char *)NULL) << "case " << i;
        EXPECT_STREQ(tickerText.base, ".rva:80 テキスト") << "case " << i;
        EXPECT_EQ(tickerText.resume, tickerText.base) << "case " << i;
        EXPECT_EQ(tickerText.cursor, tickerText.base) << "case " << i;
        EXPECT_EQ(palette.paletteIndex, (before + 1) % LED_SCHEMES) << "case " << i;
        EXPECT_EQ(capture->boxes.size(), 0u) << "case " << i;
        if (cases[i].horizontal) {
            EXPECT_EQ(LitPixelsInBand(), 0) << "case " << i << ": the field starts blank";
            for (int step = 0; step < 40; ++step)
                ScrollStep(app.mainWindow);
            EXPECT_GT(LitPixelsInBand(), 0) << "case " << i << ": the text runs in the new colour";
        } else {
            EXPECT_GT(pageScroll.height, 0) << "case " << i << ": the page is laid out at once";
        }
    }
}

// A text file opened backwards while a gap runs: the gap goes on before the file's first
// character, so a turn to forwards inside it goes on with that character, not the file's last.
TEST_F(LaunchTest, AGapRunningWhenAFileOpensBackwardsLeadsToTheFilesFirstCharacter)
{
    settings.horizontalScroll = 1;
    TurnTravelDirection(window, -1);
    LoadText("X\r\n");
    ScrollStep(window);     // passes the line end backwards: the gap before "X" starts
    const std::string path = WriteTestFile("plain.txt", "ABCDEFGH");
    unsigned short channel = 0;
    ASSERT_EQ(OpenLaunchFile(window, path.c_str(), &channel), 0);
    ASSERT_STREQ(tickerText.base, "ABCDEFGH");

    // Just past a field's width of blanks shifted in: the strip at the right edge is one of
    // the gap's blanks fed after the file opened.
    const int strip = display.fullWidthExtent.cx;
    ASSERT_GT(strip, 0);
    const int columns = display.fieldWidth / display.dotSize;
    const int steps = (columns / strip + 1) * (strip / 2 + 1);
    for (int i = 0; i < steps; ++i)
        ScrollStep(window);

    TurnTravelDirection(window, 1);
    EXPECT_EQ(tickerText.resume, tickerText.base) << "the text goes on from " << tickerText.resume;
    // The rest of the gap passes, then the first character is the one to enter.
    for (int i = 0; i < 4 * steps && ticker.strip.source.character == NULL; ++i)
        ScrollStep(window);
    EXPECT_EQ(ticker.strip.source.character, tickerText.base);
    EXPECT_EQ(capture->boxes.size(), 0u);
}

// A name that cannot be opened and a file without content give different boxes. The empty file
// fails as a read whatever its extension, since there are no bytes in which to look for a
// signature.
TEST_F(LaunchTest, AFileThatCannotBeReadShowsItsBoxAndKeepsTheText)
{
    const std::string old = WriteTestFile("old.txt", "OLD");
    unsigned short channel = 0;
    ASSERT_EQ(OpenLaunchFile(app.mainWindow, old.c_str(), &channel), 0);
    // Comparing the handle as well as the string shows that the old block itself was kept, not
    // replaced by a copy with the same text.
    const HGLOBAL oldBlock = tickerText.block;

    struct { std::string name; UINT box; } cases[] = {
        { folder + "\\missing.txt", IDS_ERR_FILEOPEN },
        { "\"" + old + "\"", IDS_ERR_FILEOPEN },     // the name is used unchanged, quotes and all
        { WriteTestFile("empty.txt", ""), IDS_ERR_FILEREAD },
        { WriteTestFile("empty.rva", ""), IDS_ERR_FILEREAD },
    };
    for (size_t i = 0; i < sizeof cases / sizeof cases[0]; ++i) {
        capture->boxes.clear();
        EXPECT_EQ(OpenLaunchFile(app.mainWindow, cases[i].name.c_str(), &channel), 0) << "case " << i;
        // This must be fatal: the checks below index the first box, which would not exist if none
        // was shown.
        ASSERT_EQ(capture->boxes.size(), 1u) << "case " << i;
        EXPECT_EQ(capture->boxes[0].text, LoadString932(cases[i].box)) << "case " << i;
        EXPECT_EQ(capture->boxes[0].caption, "ranvista") << "case " << i;
        EXPECT_EQ(capture->boxes[0].owner, app.mainWindow) << "case " << i;
        EXPECT_EQ(tickerText.block, oldBlock) << "case " << i;
        EXPECT_STREQ(tickerText.base, "OLD") << "case " << i;
    }
}

// Answers the open-file dialog: OK with `name`, or cancel when it is empty.
struct FileDialogAnswer {
    std::string name;
    std::string proposed;   // what the dialog showed first
    int shown = 0;
};

// Called through capture->onDialog while ChooseTextFile waits for its dialog. It notes the
// proposed name before overwriting it, then presses a button.
static void AnswerFileDialog(FileDialogAnswer &answer, HWND dialog)
{
    ++answer.shown;
    HWND field = GetDlgItem(dialog, FILE_NAME_COMBO);
    if (field == NULL)
        field = GetDlgItem(dialog, FILE_NAME_EDIT);
    char text[MAX_PATH] = "";
    if (field != NULL)
        GetWindowTextA(field, text, sizeof text);
    answer.proposed = text;
    if (answer.name.empty()) {
        // Posted, not sent, so that the dialog's own message loop handles the click after this
        // function has returned.
        PostMessageA(dialog, WM_COMMAND, MAKEWPARAM(IDCANCEL, BN_CLICKED), 0);
        return;
    }
    SetWindowTextA(field, answer.name.c_str());
    PostMessageA(dialog, WM_COMMAND, MAKEWPARAM(IDOK, BN_CLICKED), (LPARAM)GetDlgItem(dialog, IDOK));
}

// On success the returned pointer is tickerText.base itself, so the text belongs to the ticker and
// the caller must not free it. Cancel and a failed read both return null, but only the failed read
// shows a box.
TEST_F(LaunchTest, ChooseTextFileReadsTheChosenFileOrKeepsTheOldText)
{
    const std::string old = WriteTestFile("old.txt", "OLD");
    unsigned short channel = 0;
    ASSERT_EQ(OpenLaunchFile(app.mainWindow, old.c_str(), &channel), 0);

    struct { std::string name; bool read; UINT box; } cases[] = {
        { "", false, 0 },                                   // cancel
        { WriteTestFile("empty.txt", ""), false, IDS_ERR_FILEREAD },
        { WriteTestFile("new.txt", "新しい text"), true, 0 },
    };
    for (size_t i = 0; i < sizeof cases / sizeof cases[0]; ++i) {
        const HGLOBAL oldBlock = tickerText.block;
        // A copy of the characters, since the block behind the pointer may be replaced by the call
        // under test.
        const std::string oldText = tickerText.base;
        FileDialogAnswer answer;
        answer.name = cases[i].name;
        capture->boxes.clear();
        // The callback refers to this pass's `answer`, so it has to be set anew on each pass.
        capture->onDialog = [&answer](HWND dialog) { AnswerFileDialog(answer, dialog); };

        char *text = ChooseTextFile(app.mainWindow);
        EXPECT_EQ(answer.shown, 1) << "case " << i;
        EXPECT_EQ(answer.proposed, "*.txt") << "case " << i;
        if (cases[i].read) {
            ASSERT_NE(text, (char *)NULL) << "case " << i;
            EXPECT_STREQ(text, "新しい text") << "case " << i;
            EXPECT_EQ(tickerText.base, text) << "case " << i;
            EXPECT_NE(tickerText.block, oldBlock) << "case " << i;
        } else {
            EXPECT_EQ(text, (char *)NULL) << "case " << i;
            EXPECT_EQ(tickerText.block, oldBlock) << "case " << i;
            EXPECT_EQ(std::string(tickerText.base), oldText) << "case " << i;
        }
        if (cases[i].box != 0) {
            ASSERT_EQ(capture->boxes.size(), 1u) << "case " << i;
            EXPECT_EQ(capture->boxes[0].text, LoadString932(cases[i].box)) << "case " << i;
        } else {
            EXPECT_EQ(capture->boxes.size(), 0u) << "case " << i;
        }
        // The text still running is whole: stepping through it reads no freed memory.
        for (int step = 0; step < 20; ++step)
            ScrollStep(app.mainWindow);
    }
}

// The hand-off mapping's text as this process can read it while the handle is open.
static std::string HandedOverText()
{
    HANDLE mapping = OpenFileMappingA(FILE_MAP_READ, FALSE, MAPPING_NAME);
    if (mapping == NULL)
        return "<no mapping>";
    const char *view = static_cast<const char *>(MapViewOfFile(mapping, FILE_MAP_READ, 0, 0, 0));
    // The characters are copied before the view is unmapped. The copy runs to the first NUL, so
    // the mapping has to contain one.
    std::string text = view != NULL ? view : "<no view>";
    if (view != NULL)
        UnmapViewOfFile(view);
    CloseHandle(mapping);
    return text;
}

// Sender and receiver are the same process here, and the new text or the box can be checked as
// soon as the call returns.
TEST_F(LaunchTest, HandOffRestoresTheWindowAndHandsTheFullPathOfAnExistingFile)
{
    WriteTestFile("handed.txt", "HANDED");
    // The tails are relative names; the full path expected for handed.txt holds only with the test
    // folder as current directory.
    ASSERT_TRUE(SetCurrentDirectoryA(folder.c_str()));
    struct { const char *tail; std::string handed; const char *shown; UINT box; } cases[] = {
        { "", "<no mapping>", nullptr, 0 },                   // only restores and raises the window
        { "handed.txt", folder + "\\handed.txt", "HANDED", 0 },
        { "missing.txt", "missing.txt", nullptr, IDS_ERR_FILEOPEN },  // unchanged when it does not exist
    };
    for (size_t i = 0; i < sizeof cases / sizeof cases[0]; ++i) {
        ShowWindow(app.mainWindow, SW_MINIMIZE);
        ASSERT_TRUE(IsIconic(app.mainWindow)) << "case " << i;
        capture->boxes.clear();
        // Noted for each case: the missing file must leave the text that the case before it
        // loaded.
        HGLOBAL before = tickerText.block;

        EXPECT_TRUE(HandOffToRunningInstance(cases[i].tail)) << "case " << i;
        EXPECT_FALSE(IsIconic(app.mainWindow)) << "case " << i;
        // Compared without regard to case, as Windows treats file names.
        EXPECT_EQ(lstrcmpiA(HandedOverText().c_str(), cases[i].handed.c_str()), 0)
            << "case " << i << ": " << HandedOverText();
        if (cases[i].shown) {
            ASSERT_NE(tickerText.base, (char *)NULL) << "case " << i;
            EXPECT_STREQ(tickerText.base, cases[i].shown) << "case " << i;
        } else {
            EXPECT_EQ(tickerText.block, before) << "case " << i;
        }
        ASSERT_EQ(capture->boxes.size(), cases[i].box ? 1u : 0u) << "case " << i;
        if (cases[i].box) {
            EXPECT_EQ(capture->boxes[0].text, LoadString932(cases[i].box)) << "case " << i;
        }
        // A named mapping lasts as long as a handle or view of it. Without this release the next
        // case would meet the old mapping, with its old size.
        ReleaseHandoffMapping();
    }
}

TEST_F(LaunchTest, WithoutARunningCopyThereIsNoHandOff)
{
    DestroyWindow(app.mainWindow);
    EXPECT_FALSE(HandOffToRunningInstance("anything.txt"));
    // INVALID_HANDLE_VALUE, not NULL, stands for "no mapping held", so nothing was created for a
    // window that is not there.
    EXPECT_EQ(launch.handoffMapping, INVALID_HANDLE_VALUE);
}

TEST_F(LaunchTest, AMappingOfAnotherSizeIsNeitherOverwrittenNorOverread)
{
    // A mapping of the name that exists already keeps its size, one page.
    HANDLE existing = CreateFileMappingA(INVALID_HANDLE_VALUE, NULL, PAGE_READWRITE, 0, 16, MAPPING_NAME);
    ASSERT_NE(existing, (HANDLE)NULL);
    char *page = static_cast<char *>(MapViewOfFile(existing, FILE_MAP_WRITE, 0, 0, 0));
    ASSERT_NE(page, (char *)NULL);
    MEMORY_BASIC_INFORMATION info;
    ASSERT_NE(VirtualQuery(page, &info, sizeof info), 0u);
    // The view's real size is the request rounded up to whole pages: 16 bytes become 4096 where a
    // page is 4 KiB.
    const size_t room = info.RegionSize;

    // The writer cuts a longer tail to what the view holds.
    const std::string tail(room + 900, 'a');
    EXPECT_TRUE(HandOffToRunningInstance(tail.c_str()));
    // One byte stays for the NUL: with 4096 bytes of room, a tail of 4996 characters arrives as
    // 4095. No file has that name, hence the box.
    EXPECT_EQ(HandedOverText(), std::string(room - 1, 'a'));
    ASSERT_EQ(capture->boxes.size(), 1u);
    EXPECT_EQ(capture->boxes[0].text, LoadString932(IDS_ERR_FILEOPEN));
    // Gives up only the sender's hold; `existing` and `page` keep the mapping alive for the second
    // half.
    ReleaseHandoffMapping();

    // The reader stops at the end of a view that holds no NUL.
    memset(page, 'x', room);
    capture->boxes.clear();
    // Sent without the writer, which would put a terminated text over the filled page.
    EXPECT_EQ(SendMessageA(app.mainWindow, WMU_HANDOFF, 0, 0), 0);
    ASSERT_EQ(capture->boxes.size(), 1u);
    EXPECT_EQ(capture->boxes[0].text, LoadString932(IDS_ERR_FILEOPEN));

    UnmapViewOfFile(page);
    CloseHandle(existing);
}

// The mapping is built by hand and the message sent directly, so only the receiving side is
// tested.
TEST_F(LaunchTest, AHandOffDuringDestructionIsIgnored)
{
    const std::string path = WriteTestFile("late.txt", "LATE");
    HANDLE mapping = CreateFileMappingA(INVALID_HANDLE_VALUE, NULL, PAGE_READWRITE, 0,
                                        static_cast<DWORD>(path.size() + 1), MAPPING_NAME);
    ASSERT_NE(mapping, (HANDLE)NULL);
    char *view = static_cast<char *>(MapViewOfFile(mapping, FILE_MAP_WRITE, 0, 0, 0));
    ASSERT_NE(view, (char *)NULL);
    memcpy(view, path.c_str(), path.size() + 1);
    // The contents stay after the view is gone because the handle is still open; it must not be
    // closed before the second message.
    UnmapViewOfFile(view);

    app.destroying = true;
    // A second witness: showing a file would also move the scheme on, even if the text were
    // dropped again.
    const int paletteBefore = palette.paletteIndex;
    SendMessageA(app.mainWindow, WMU_HANDOFF, 0, 0);
    EXPECT_EQ(tickerText.block, (HGLOBAL)NULL);
    EXPECT_EQ(palette.paletteIndex, paletteBefore);

    // The same message with the same mapping now loads the file, which proves that the flag alone
    // held back the first one.
    app.destroying = false;
    SendMessageA(app.mainWindow, WMU_HANDOFF, 0, 0);
    ASSERT_NE(tickerText.base, (char *)NULL);
    EXPECT_STREQ(tickerText.base, "LATE");
    CloseHandle(mapping);
}
