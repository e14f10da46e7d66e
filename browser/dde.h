// Opening a web address in the user's browser: over DDE, else with the system's default browser.
#ifndef RANVISTA_DDE_H
#define RANVISTA_DDE_H

#include <windows.h>
#include <ddeml.h>

#include "core/app.h"

enum {
    DDE_ITEM_TEXT_MAX = 255,            // the longest text a DDE string handle holds
    // The longest address given to the shell. Wine's shell builds the browser's
    // command line in a buffer of 1024 characters and overruns it (the process
    // crashes) with an address of about 980; Windows takes up to 2083.
    SHELL_ADDRESS_MAX = 768
};

// The address a double-click hands over: the home page until a channel gives
// its own, and the home page again whenever the client leaves the server.
extern char currentWebAddress[WEB_ADDRESS_MAX];

// Puts the home page back into currentWebAddress.
void ResetWebAddress();

// Creates the DDE client instance; 1 on success, 0 (after a box on `owner`) on failure.
int InitBrowserDde(HWND owner);
// Releases the instance if it was created; always 1.
int UninitBrowserDde();

HDDEDATA CALLBACK BrowserDdeCallback(UINT type, UINT format, HCONV conversation, HSZ hsz1, HSZ hsz2,
                                     HDDEDATA data, ULONG_PTR data1, ULONG_PTR data2);

// Asks the stored browser to open `address`, starting it first when it does
// not answer. 1 when the request was made; 0 otherwise (a failure to start or
// reach the browser shows a box on `owner`; a missing or unknown browser and an address
// that cannot travel in the request do not).
int OpenWebAddress(HWND owner, const char *address);

// Whether `address` may go to the system's default browser: an http:// or
// https:// address (the scheme in any letter case) of at most SHELL_ADDRESS_MAX
// bytes without control bytes or double quotes. Nothing else is ever handed to the shell.
bool IsShellWebAddress(const char *address);

// Opens `address` with the system's default browser when it is such an
// address; 1 when the shell took it, 0 otherwise (no box).
int OpenWithDefaultBrowser(HWND owner, const char *address);

// The double-click's hand-off: the stored browser over DDE as OpenWebAddress
// does; when that is not possible or fails, the default browser. The DDE
// failure's box shows only when the default browser did not take the address
// either. Nothing happens while a conversation is open. 1 when a browser took it.
int OpenInBrowser(HWND owner, const char *address);

// The one request of an open conversation; its reply is not examined.
HDDEDATA RequestOpenUrl();

// Releases the string handles still held and ends the conversation, if any.
void CloseBrowserConversation();

#endif
