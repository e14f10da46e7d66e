// The connection to the news server (or the proxy) and the checks of a response's status line and banner.
#ifndef RANVISTA_CONNECTION_H
#define RANVISTA_CONNECTION_H

#include <windows.h>
#include <winsock.h>

#include "net/channels.h"

// One deadline bounds a request's whole exchange, from connect to close.
enum { REQUEST_DEADLINE_MS = 60000 };

// The banner that begins every answer's body: the product word and the protocol version.
extern const char BANNER_WORD[];   // "RANVISTA"
extern const char BANNER[];        // "RANVISTA 50"

// A news server by host name (or dotted address) and port.
struct ServerTarget {
    const char *host;
    unsigned short port;
};

// The news server of the settings.
ServerTarget ConfiguredServer();

// Resolves the target while unregistered (the proxy when settings.proxyHost
// is set, else the news server) and connects a blocking TCP socket to it by
// the tick count `deadline` (GetTickCount). On failure clears `registered`,
// shows the box on `owner` (a missed deadline as WSAETIMEDOUT), and gives
// INVALID_SOCKET.
SOCKET ConnectToServer(HWND owner, DWORD deadline);
// The same for the news server `target` in place of the configured one.
SOCKET ConnectToServer(HWND owner, DWORD deadline, const ServerTarget &target);
// The same with a deadline of REQUEST_DEADLINE_MS from now.
SOCKET ConnectToServer(HWND owner);

// Waits until `s` can be read (or written) or the tick count `deadline` is
// reached: 1 ready, 0 the deadline passed, SOCKET_ERROR on failure. When
// `failed` is given it tells whether the socket showed in the exception set
// (a failed non-blocking connect).
int WaitForSocket(SOCKET s, bool forWriting, DWORD deadline, bool *failed = NULL);

// Bounds each blocking receive on `s` to `milliseconds`; false on failure.
bool SetReceiveTimeout(SOCKET s, long milliseconds);

// The status line without its line end: 1 for a 2xx status; 0 when it is
// another status or malformed, after the box on `owner`.
int CheckStatusLine(HWND owner, const char *line);

// Reads the body's first line: 0 = the banner; -1 = no line or no banner;
// 1 = a banner of another version. The boxes of -1 and 1 go to `owner`.
int CheckBanner(HWND owner);

#endif
