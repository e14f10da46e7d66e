// The seven requests to the news server: their wire form, the exchange they share, and what each answer stores.
#ifndef RANVISTA_REQUESTS_H
#define RANVISTA_REQUESTS_H

#include <windows.h>

enum {
    REQUEST_BUFFER_MAX = 1024,          // the request line, the chunks and the status line
    REQUEST_URL_BUFFER_MAX = 512        // the same for requesttexturl
};

// Each request shows its own boxes on `owner` and clears `registered` on
// every failure. 1 = success as below, 0 = failure or a negative answer.

// "ROK " stores the client id; any answer but "NOMO" and "RERR" counts as success.
int RequestRegister(HWND owner);
// Any answer but "LERR" counts as success; the parsed list replaces `channels`.
int RequestChannelInfo(HWND owner);
// 1 on "SCOK".
int RequestSelectChannel(HWND owner, unsigned short channelIndex);
// 1 when the answer became the displayed text.
int RequestText(HWND owner);
// Any answer but "TUER" counts as success; its line becomes currentWebAddress.
int RequestTextUrl(HWND owner);
// 1 on "UPDT", 0 on "NTUD"; -1 on another answer and on a failure to connect,
// send, receive or find the headers' end; 0 on a failure of the status line or banner.
int RequestIsUpdate(HWND owner);
// Clears `registered` first; 1 on "COK ".
int RequestCancel(HWND owner);

#endif
