// The connection to the news server (or the proxy) and the checks of a response's status line and banner.
#ifndef RANVISTA_CONNECTION_H
#define RANVISTA_CONNECTION_H

#include <windows.h>
#include <winsock.h>

enum { CLIENT_ID_MAX = 16 };  // 15 bytes and the NUL

// The registration with the news server, one instance.
struct ServerState {
    int registered;              // 1: registered, and serverAddress may be reused
    int selectedCommand;         // the selected channel's command, 0 for none
    char clientId[CLIENT_ID_MAX];
    int pollCounter;             // ticks of the poll timer since the last isupdate, 0 to 4
    sockaddr_in serverAddress;   // where requests connect; meaningful only while registered
    HGLOBAL channels;            // the channel table, NULL for none
};

extern ServerState server;

// The banner that begins every answer's body: the product word and the protocol version.
extern const char BANNER_WORD[];   // "RANVISTA"
extern const char BANNER[];        // "RANVISTA 50"

// Resolves the target while unregistered (the proxy when settings.proxyHost
// is set, else the news server) and connects a blocking TCP socket to it.
// On failure clears `registered`, shows the box on `owner`, and gives INVALID_SOCKET.
SOCKET ConnectToServer(HWND owner);

// The status line without its line end: 1 for a 2xx status; 0 when it is
// another status or malformed, after the box on the main window.
int CheckStatusLine(const char *line);

// Reads the body's first line: 0 = the banner; -1 = no line or no banner;
// 1 = a banner of another version. The boxes of -1 and 1 go to `owner`.
int CheckBanner(HWND owner);

#endif
