// Opening a web address in the user's browser by asking it over DDE.
#ifndef RANVISTA_DDE_H
#define RANVISTA_DDE_H

#include <windows.h>
#include <ddeml.h>

#include "core/app.h"

enum {
    DDE_ITEM_TEXT_MAX = 255             // the longest text a DDE string handle holds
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

// The one request of an open conversation; its reply is not examined.
HDDEDATA RequestOpenUrl();

// Releases the string handles still held and ends the conversation, if any.
void CloseBrowserConversation();

#endif
