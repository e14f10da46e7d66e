// Opening a web address in the user's browser: over DDE, else with the system's default browser.
#include "browser/dde.h"

#include <shellapi.h>
#include <stdio.h>
#include <string.h>

#include "core/app.h"
#include "core/messages.h"
#include "core/systemlib.h"
#include "core/text.h"
#include "resource.h"
#include "settings/settings.h"

char currentWebAddress[WEB_ADDRESS_MAX];

enum {
    DDE_ITEM_BUFFER_SIZE = 1024,    // the request item is formatted here
    REQUEST_TIMEOUT_MS = 1000,
    WINEXEC_STARTED_MIN = 32,       // WinExec gives 31 or less when nothing was started
    SHELL_STARTED_MIN = 33          // so does ShellExecute, with 32 or less
};

// The browsers the hand-off knows, by the name the settings file stores.
struct BrowserKind {
    const char *storedName;
    const char *serviceName;
};

static const BrowserKind BROWSER_KINDS[] = {
    { BROWSER_NETSCAPE, "NETSCAPE" },
    { BROWSER_EXPLORER, "IEXPLORE" },
};

static const char OPEN_URL_TOPIC[] = "WWW_OpenURL";

// The item: the quoted address, no form data, any window (all 32 bits set), no flags.
static const char OPEN_URL_ITEM_FORMAT[] = "\"%s\",,%lu,%ld,,,,";
static const unsigned long ANY_BROWSER_WINDOW = 4294967295UL;

// The DDE client: one instance for the main window's life, at most one conversation.
struct BrowserDde {
    DWORD instance;
    bool instanceCreated;
    HSZ service;
    HSZ topic;
    HSZ item;
    HCONV conversation;
};

static BrowserDde dde;

void ResetWebAddress()
{
    CopyTextBounded(currentWebAddress, sizeof currentWebAddress, HOME_PAGE_ADDRESS);
}

int InitBrowserDde(HWND owner)
{
    dde.instance = 0;
    if (DdeInitializeA(&dde.instance, BrowserDdeCallback, 0, 0) != DMLERR_NO_ERROR) {
        ShowInfoBox(owner, "Can't DdeInitilize");
        return 0;
    }
    dde.instanceCreated = true;
    return 1;
}

int UninitBrowserDde()
{
    if (dde.instanceCreated)
        DdeUninitialize(dde.instance);
    dde.instanceCreated = false;
    return 1;
}

HDDEDATA CALLBACK BrowserDdeCallback(UINT type, UINT format, HCONV conversation, HSZ hsz1, HSZ hsz2,
                                     HDDEDATA data, ULONG_PTR data1, ULONG_PTR data2)
{
    // The browser ended the conversation before we did.
    if (type == XTYP_DISCONNECT)
        CloseBrowserConversation();
    return NULL;
}

static const BrowserKind *FindBrowserKind(const char *name)
{
    for (const BrowserKind &kind : BROWSER_KINDS)
        if (lstrcmpA(name, kind.storedName) == 0)
            return &kind;
    return NULL;
}

// The address comes from the news server: a double quote or a control byte
// would end or split the request's fields, so such an address stays here.
// (In code page 932 no trail byte is below 0x40, so a byte scan is exact.)
static bool AddressFitsRequest(const char *address)
{
    for (const unsigned char *p = reinterpret_cast<const unsigned char *>(address); *p != 0; ++p)
        if (*p == '"' || *p < 0x20 || *p == 0x7F)
            return false;
    return true;
}

// Formats the request item into `item`; false when the item would not fit a
// DDE string handle.
static bool FormatOpenUrlItem(char *item, size_t size, const char *address)
{
    int length = snprintf(item, size, OPEN_URL_ITEM_FORMAT, address, ANY_BROWSER_WINDOW, 0L);
    return length >= 0 && length <= DDE_ITEM_TEXT_MAX && static_cast<size_t>(length) < size;
}

static void FreeStringHandles()
{
    HSZ *held[] = { &dde.service, &dde.topic, &dde.item };
    for (HSZ *handle : held) {
        if (*handle != NULL) {
            DdeFreeStringHandle(dde.instance, *handle);
            *handle = NULL;
        }
    }
}

static HCONV ConnectToBrowser()
{
    return DdeConnect(dde.instance, dde.service, dde.topic, NULL);
}

static void RequestAndForgetReply()
{
    HDDEDATA reply = RequestOpenUrl();
    // A reply handed back to the client is the client's to free.
    if (reply != NULL)
        DdeFreeDataHandle(reply);
}

// How a hand-off over DDE ended.
enum DdeOutcome {
    DDE_HANDED_OVER,    // the request was made
    DDE_BUSY,           // a conversation is already open: the hand-off is ignored
    DDE_NOT_TRIED,      // no browser the hand-off knows, or an address it cannot carry
    DDE_FAILED          // the browser could not be started or reached
};

// What the box of a failed DDE hand-off reports: the browser path and a code.
struct DdeFailure {
    char path[BROWSER_PATH_MAX];
    unsigned code;
};

static DdeOutcome HandOverByDde(const char *address, DdeFailure &failure)
{
    if (dde.conversation != NULL)
        return DDE_BUSY;

    char name[BROWSER_NAME_MAX];
    char path[BROWSER_PATH_MAX];
    LoadBrowserSettings(name, path);
    if (name[0] == '\0' || path[0] == '\0')
        return DDE_NOT_TRIED;
    const BrowserKind *kind = FindBrowserKind(name);
    if (kind == NULL)
        return DDE_NOT_TRIED;

    char item[DDE_ITEM_BUFFER_SIZE];
    if (!AddressFitsRequest(address) || !FormatOpenUrlItem(item, sizeof item, address))
        return DDE_NOT_TRIED;

    dde.service = DdeCreateStringHandleA(dde.instance, kind->serviceName, CP_WINANSI);
    dde.topic = DdeCreateStringHandleA(dde.instance, OPEN_URL_TOPIC, CP_WINANSI);
    dde.item = DdeCreateStringHandleA(dde.instance, item, CP_WINANSI);

    dde.conversation = ConnectToBrowser();
    if (dde.conversation != NULL) {
        RequestAndForgetReply();
        return DDE_HANDED_OVER;
    }

    // Not running: start it. WinExec returns once the browser first waits for input.
    CopyTextBounded(failure.path, sizeof failure.path, path);
    UINT started = WinExec(path, SW_SHOW);
    if (started < WINEXEC_STARTED_MIN) {
        FreeStringHandles();
        failure.code = started;
        return DDE_FAILED;
    }
    dde.conversation = ConnectToBrowser();
    if (dde.conversation != NULL) {
        RequestAndForgetReply();
        return DDE_HANDED_OVER;
    }
    FreeStringHandles();
    failure.code = DdeGetLastError(dde.instance);
    return DDE_FAILED;
}

static void ShowDdeFailure(HWND owner, const DdeFailure &failure)
{
    ShowInfoBox(owner, "connectdde %s, %u", failure.path, failure.code);
}

int OpenWebAddress(HWND owner, const char *address)
{
    DdeFailure failure;
    const DdeOutcome outcome = HandOverByDde(address, failure);
    if (outcome == DDE_FAILED)
        ShowDdeFailure(owner, failure);
    return outcome == DDE_HANDED_OVER ? 1 : 0;
}

// ASCII letters only: the scheme of a web address is never anything else.
static bool StartsWithIgnoringCase(const char *text, const char *prefix)
{
    for (; *prefix != '\0'; ++text, ++prefix) {
        char c = *text;
        if (c >= 'A' && c <= 'Z')
            c = static_cast<char>(c - 'A' + 'a');
        if (c != *prefix)
            return false;
    }
    return true;
}

bool IsShellWebAddress(const char *address)
{
    if (strlen(address) > SHELL_ADDRESS_MAX)
        return false;
    static const char *const SCHEMES[] = { "http://", "https://" };
    for (const char *scheme : SCHEMES) {
        // Something must follow the scheme: a bare "http://" names no page.
        if (StartsWithIgnoringCase(address, scheme) && address[strlen(scheme)] != '\0')
            // The shell puts the address into a quoted command line: a double
            // quote would end it and pass the rest on as further arguments.
            return AddressFitsRequest(address);
    }
    return false;
}

int OpenWithDefaultBrowser(HWND owner, const char *address)
{
    if (!IsShellWebAddress(address))
        return 0;
    // The shell's library is loaded at the first address it opens, not with the program.
    typedef HINSTANCE (WINAPI *ShellExecuteFunction)(HWND, LPCSTR, LPCSTR, LPCSTR, LPCSTR, INT);
    static ShellExecuteFunction shellExecute;
    if (shellExecute == NULL)
        shellExecute = SystemFunction<ShellExecuteFunction>("shell32.dll", "ShellExecuteA");
    if (shellExecute == NULL)
        return 0;
    HINSTANCE result = shellExecute(owner, "open", address, NULL, NULL, SW_SHOWNORMAL);
    return reinterpret_cast<INT_PTR>(result) >= SHELL_STARTED_MIN ? 1 : 0;
}

int OpenInBrowser(HWND owner, const char *address)
{
    DdeFailure failure;
    const DdeOutcome outcome = HandOverByDde(address, failure);
    if (outcome == DDE_HANDED_OVER)
        return 1;
    if (outcome == DDE_BUSY)
        return 0;
    if (OpenWithDefaultBrowser(owner, address))
        return 1;
    if (outcome == DDE_FAILED)
        ShowDdeFailure(owner, failure);
    return 0;
}

HDDEDATA RequestOpenUrl()
{
    return DdeClientTransaction(NULL, static_cast<DWORD>(-1), dde.conversation, dde.item, CF_TEXT,
                                XTYP_REQUEST, REQUEST_TIMEOUT_MS, NULL);
}

void CloseBrowserConversation()
{
    FreeStringHandles();
    // Cleared first: ending the conversation may call back into this module.
    HCONV open = dde.conversation;
    dde.conversation = NULL;
    if (open != NULL)
        DdeDisconnect(open);
}
