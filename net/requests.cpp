// The seven requests to the news server: their wire form, the exchange they share, and what each answer stores.
#include "net/requests.h"

#include <stdio.h>
#include <string.h>

#include "app/messages.h"
#include "app/text.h"
#include "browser/dde.h"
#include "display/display.h"
#include "display/ticker.h"
#include "net/channels.h"
#include "net/connection.h"
#include "net/receive.h"
#include "net/registration.h"
#include "resource.h"
#include "settings/settings.h"

static_assert(static_cast<int>(WEB_ADDRESS_MAX) == static_cast<int>(CURRENT_WEB_ADDRESS_SIZE), "the address reader fills currentWebAddress");

enum { ANSWER_CODE_LENGTH = 4 };

// The operations, in the order of their query words.
enum RequestKind {
    REQUEST_REGISTER,
    REQUEST_CHANNELINFO,
    REQUEST_SELECTCHANNEL,
    REQUEST_TEXT,
    REQUEST_TEXTURL,
    REQUEST_ISUPDATE,
    REQUEST_CANCEL
};

static const char *const QUERY_WORDS[] = {
    "register", "channelinfo", "selectchannel", "requesttext", "requesttexturl", "isupdate", "cancel"
};

// Where the shared exchange ended: the answer is held, or the step that failed.
enum ExchangeEnd {
    EXCHANGE_ANSWERED,
    EXCHANGE_NO_CONNECTION,     // connect, send, receive and headers: isupdate gives -1
    EXCHANGE_SEND_FAILED,
    EXCHANGE_RECEIVE_FAILED,
    EXCHANGE_NO_HEADERS_END,
    EXCHANGE_NO_STATUS_LINE,    // status line and banner: isupdate gives 0
    EXCHANGE_BAD_STATUS,
    EXCHANGE_BAD_BANNER
};

// The bytes of the client id that may travel in a query: up to the first
// that is not printable ASCII or would change the query's structure.
static size_t UsableIdLength(const char *id)
{
    size_t length = 0;
    for (; id[length] != '\0'; ++length) {
        const unsigned char c = static_cast<unsigned char>(id[length]);
        if (c < 0x21 || c > 0x7E || strchr("+/?#%", c) != NULL)
            break;
    }
    return length;
}

// The request line and the empty line after it, in direct or proxy form.
static void BuildRequestLine(char *out, size_t size, RequestKind kind, unsigned short channelIndex)
{
    char id[CLIENT_ID_MAX];
    size_t idLength = UsableIdLength(server.clientId);
    if (idLength > sizeof id - 1)
        idLength = sizeof id - 1;
    CopyBytes(server.clientId, id, static_cast<long>(idLength));
    id[idLength] = '\0';

    char query[64];
    if (kind == REQUEST_REGISTER)
        snprintf(query, sizeof query, "%s", QUERY_WORDS[kind]);
    else if (kind == REQUEST_SELECTCHANNEL)
        snprintf(query, sizeof query, "%s+%s+%u", QUERY_WORDS[kind], id, static_cast<unsigned>(channelIndex));
    else
        snprintf(query, sizeof query, "%s+%s", QUERY_WORDS[kind], id);

    if (settings.proxyHost[0] != '\0')
        snprintf(out, size, "GET http://%s:%u/ranvcgi.exe?%s HTTP/1.0\r\n\r\n", settings.serverHost,
                 static_cast<unsigned>(settings.serverPort), query);
    else
        snprintf(out, size, "GET /ranvcgi.exe?%s HTTP/1.0\r\n\r\n", query);
}

// A failure of the request's own steps: the registration ends before the box opens.
static void FailRequest(HWND owner, UINT messageId, long code)
{
    server.registered = 0;
    ShowErrorBox(owner, messageId, code);
}

// Connects, sends the request, receives the whole response by one deadline,
// checks its status line, headers and banner. On EXCHANGE_ANSWERED the read
// offset stands on the answer's first line.
static ExchangeEnd Exchange(HWND owner, RequestKind kind, unsigned short channelIndex)
{
    const DWORD deadline = GetTickCount() + REQUEST_DEADLINE_MS;
    char buffer[REQUEST_BUFFER_MAX];
    const int capacity = kind == REQUEST_TEXTURL ? REQUEST_URL_BUFFER_MAX : REQUEST_BUFFER_MAX;

    SOCKET connection = ConnectToServer(owner, deadline);
    if (connection == INVALID_SOCKET)
        return EXCHANGE_NO_CONNECTION;

    BuildRequestLine(buffer, capacity, kind, channelIndex);
    int ready = WaitForSocket(connection, true, deadline);
    if (ready != 1 || send(connection, buffer, static_cast<int>(strlen(buffer)), 0) == SOCKET_ERROR) {
        const long error = ready == 0 ? WSAETIMEDOUT : WSAGetLastError();
        closesocket(connection);
        FailRequest(owner, IDS_ERR_SEND, error);
        return EXCHANGE_SEND_FAILED;
    }

    ResetReceiveBuffer();
    for (;;) {
        ready = WaitForSocket(connection, false, deadline);
        const int count = ready == 1 ? recv(connection, buffer, capacity, 0) : SOCKET_ERROR;
        if (count > 0) {
            if (AppendReceived(buffer, count) != 0) {
                ResetReceiveBuffer();
                closesocket(connection);
                FailRequest(owner, IDS_ERR_STORE, 0);
                return EXCHANGE_RECEIVE_FAILED;
            }
            continue;
        }
        if (count == 0)
            break;
        const long error = ready == 0 ? WSAETIMEDOUT : WSAGetLastError();
        // A reset after the answer ends the response like a close.
        if (error == WSAECONNRESET)
            break;
        ResetReceiveBuffer();
        closesocket(connection);
        FailRequest(owner, IDS_ERR_RECEIVE, error);
        return EXCHANGE_RECEIVE_FAILED;
    }
    closesocket(connection);

    if (ReadLine(buffer, capacity) < 0) {
        ResetReceiveBuffer();
        FailRequest(owner, IDS_ERR_HEADER, 0);
        return EXCHANGE_NO_STATUS_LINE;
    }
    if (!CheckStatusLine(buffer)) {
        ResetReceiveBuffer();
        return EXCHANGE_BAD_STATUS;
    }
    if (SkipHeaders() < 0) {
        ResetReceiveBuffer();
        FailRequest(owner, IDS_ERR_HEADER, 0);
        return EXCHANGE_NO_HEADERS_END;
    }
    if (CheckBanner(owner) != 0)
        return EXCHANGE_BAD_BANNER;
    return EXCHANGE_ANSWERED;
}

// The answer line, read as the line reader gives it (the whole rest when it has no line end).
static void ReadAnswerLine(char *line, int capacity)
{
    line[0] = '\0';
    ReadLine(line, capacity);
}

static bool Begins(const char *line, const char *code)
{
    return CompareBytes(line, code, ANSWER_CODE_LENGTH) == 0;
}

int RequestRegister(HWND owner)
{
    if (Exchange(owner, REQUEST_REGISTER, 0) != EXCHANGE_ANSWERED)
        return 0;
    char line[RECEIVE_LINE_MAX];
    ReadAnswerLine(line, sizeof line);
    if (Begins(line, "ROK ")) {
        // The id starts at the sixth byte; a shorter line gives an empty id.
        const char *id = strlen(line) > 5 ? line + 5 : "";
        lstrcpynA(server.clientId, id, sizeof server.clientId);
        return 1;
    }
    if (Begins(line, "NOMO")) {
        FailRequest(owner, IDS_ERR_SERVERBUSY, 0);
        return 0;
    }
    if (Begins(line, "RERR")) {
        server.registered = 0;
        return 0;
    }
    return 1;
}

int RequestChannelInfo(HWND owner)
{
    if (Exchange(owner, REQUEST_CHANNELINFO, 0) != EXCHANGE_ANSWERED)
        return 0;
    if (CompareRest("LERR") == 0) {
        server.registered = 0;
        return 0;
    }
    // A list that does not parse leaves the table as it was.
    ParseChannelTable(&server.channels);
    ResetReceiveBuffer();
    return 1;
}

int RequestSelectChannel(HWND owner, unsigned short channelIndex)
{
    if (Exchange(owner, REQUEST_SELECTCHANNEL, channelIndex) != EXCHANGE_ANSWERED)
        return 0;
    char line[RECEIVE_LINE_MAX];
    ReadAnswerLine(line, sizeof line);
    return Begins(line, "SCOK") ? 1 : 0;
}

// The answer after the banner becomes the displayed text: 1, or 0 after any failure.
static int InstallText(HWND owner)
{
    if (CompareRest("RQER") == 0) {
        server.registered = 0;
        return 0;
    }
    HGLOBAL block = TakeRemainder();
    ResetReceiveBuffer();
    char *text = block != NULL ? static_cast<char *>(GlobalLock(block)) : NULL;
    if (text == NULL) {
        if (block != NULL)
            GlobalFree(block);
        FailRequest(owner, IDS_ERR_TEXTMEMORY, 0);
        return 0;
    }
    ReplaceTickerText(block, text);
    return 1;
}

int RequestText(HWND owner)
{
    // The ticker keeps still while the text travels.
    display.scrollSuspended = 1;
    int result = 0;
    if (Exchange(owner, REQUEST_TEXT, 0) == EXCHANGE_ANSWERED)
        result = InstallText(owner);
    display.scrollSuspended = 0;
    return result;
}

int RequestTextUrl(HWND owner)
{
    if (Exchange(owner, REQUEST_TEXTURL, 0) != EXCHANGE_ANSWERED)
        return 0;
    if (CompareRest("TUER") == 0) {
        server.registered = 0;
        return 0;
    }
    // A missing line leaves the previous address.
    ReadWebAddress(currentWebAddress);
    ResetReceiveBuffer();
    return 1;
}

int RequestIsUpdate(HWND owner)
{
    switch (Exchange(owner, REQUEST_ISUPDATE, 0)) {
    case EXCHANGE_ANSWERED:
        break;
    case EXCHANGE_NO_STATUS_LINE:
    case EXCHANGE_BAD_STATUS:
    case EXCHANGE_BAD_BANNER:
        return 0;
    default:
        return -1;
    }
    char line[RECEIVE_LINE_MAX];
    ReadAnswerLine(line, sizeof line);
    if (Begins(line, "UPDT"))
        return 1;
    if (Begins(line, "NTUD"))
        return 0;
    return -1;
}

int RequestCancel(HWND owner)
{
    // The cancel always resolves the configured target anew.
    server.registered = 0;
    if (Exchange(owner, REQUEST_CANCEL, 0) != EXCHANGE_ANSWERED)
        return 0;
    char line[RECEIVE_LINE_MAX];
    ReadAnswerLine(line, sizeof line);
    return Begins(line, "COK ") ? 1 : 0;
}
