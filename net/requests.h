// The seven requests to the news server: their wire form, the exchange they share, and what each answer gives back.
#ifndef RANVISTA_REQUESTS_H
#define RANVISTA_REQUESTS_H

#include <windows.h>

#include "net/connection.h"

enum {
    REQUEST_BUFFER_MAX = 1024,          // the request line and the status line
    REQUEST_URL_BUFFER_MAX = 512,       // the status line of requesttexturl
    RECEIVE_CHUNK_SIZE = 16 * 1024,     // what one receive may take
    RECEIVE_REARM_MS = 100              // a receive's wait may outlast the deadline by no more
};

// The deadline of each exchange, from the connect to the close:
// REQUEST_DEADLINE_MS unless a test shortens it.
extern DWORD requestDeadlineMs;

// Each request shows its own boxes on `owner` and clears `registered` on
// every failure. 1 = success as below, 0 = failure or a negative answer.

// "ROK " stores the client id; any answer but "NOMO" and "RERR" counts as success.
int RequestRegister(HWND owner);
// Any answer but "LERR" counts as success; the parsed list replaces `channels`.
int RequestChannelInfo(HWND owner);
// 1 on "SCOK".
int RequestSelectChannel(HWND owner, unsigned short channelIndex);
// The text an answer brought: a movable block, locked at `bytes`, holding the
// bytes after the banner and a NUL; the receiver owns it.
struct ReceivedText {
    HGLOBAL block;
    char *bytes;
};
// 1 when the answer's text was taken into `*text`; both fields are null otherwise.
int RequestText(HWND owner, ReceivedText *text);
// Any answer but "TUER" counts as success; its line is stored in `address`
// (WEB_ADDRESS_MAX bytes), an empty line as the home page; no line leaves it.
int RequestTextUrl(HWND owner, char *address);
// 1 on "UPDT", 0 on "NTUD"; -1 on another answer and on a failure to connect,
// send, receive or find the headers' end; 0 on a failure of the status line or banner.
int RequestIsUpdate(HWND owner);
// Clears `registered` first; 1 on "COK ". The configured news server, or `target`.
int RequestCancel(HWND owner);
int RequestCancelAt(HWND owner, const ServerTarget &target);

#endif
