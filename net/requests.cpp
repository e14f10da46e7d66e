// The seven requests to the news server: their wire form, the exchange they share, and what each answer gives back.
#include "net/requests.h"

#include <stdio.h>
#include <string.h>

#include "core/messages.h"
#include "core/text.h"
#include "net/channels.h"
#include "net/connection.h"
#include "net/receive.h"
#include "resource.h"
#include "settings/settings.h"

enum { ANSWER_CODE_LENGTH = 4 };

DWORD requestDeadlineMs = REQUEST_DEADLINE_MS;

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
static void BuildRequestLine(char *out, size_t size, RequestKind kind, unsigned short channelIndex,
                             const ServerTarget &target)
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
        snprintf(out, size, "GET http://%s:%u/ranvcgi.exe?%s HTTP/1.0\r\n\r\n", target.host,
                 static_cast<unsigned>(target.port), query);
    else
        snprintf(out, size, "GET /ranvcgi.exe?%s HTTP/1.0\r\n\r\n", query);
}

// A failure of the request's own steps: the registration ends before the box opens.
static void FailRequest(HWND owner, UINT messageId, long code)
{
    server.registered = 0;
    ShowErrorBox(owner, messageId, code);
}

// How a step of the exchange ended: the next step may run, or the end and the
// box it gives (a message id of 0 shows none).
struct StepEnd {
    ExchangeEnd end;
    UINT messageId;
    long code;
};

static const StepEnd STEP_DONE = { EXCHANGE_ANSWERED, 0, 0 };

// Sends the request line. A fresh connection's send buffer is empty, so the
// few bytes go at once without waiting for the socket.
static StepEnd SendRequest(SOCKET connection, RequestKind kind, unsigned short channelIndex,
                           const ServerTarget &target)
{
    char line[REQUEST_BUFFER_MAX];
    BuildRequestLine(line, sizeof line, kind, channelIndex, target);
    if (send(connection, line, static_cast<int>(strlen(line)), 0) == SOCKET_ERROR)
        return StepEnd{ EXCHANGE_SEND_FAILED, IDS_ERR_SEND, WSAGetLastError() };
    return STEP_DONE;
}

// Receives the whole response into the receive buffer, by the deadline: each
// blocking receive may wait no longer than the time that is left.
static StepEnd ReceiveResponse(SOCKET connection, DWORD deadline)
{
    char chunk[RECEIVE_CHUNK_SIZE];
    bool armed = false;
    DWORD armedAt = 0;
    for (;;) {
        const DWORD now = GetTickCount();
        const long remaining = static_cast<long>(deadline - now);
        if (remaining <= 0)
            return StepEnd{ EXCHANGE_RECEIVE_FAILED, IDS_ERR_RECEIVE, WSAETIMEDOUT };
        // The wait is armed anew only when the one set before could outlast the deadline by a tenth of a second.
        if (!armed || now - armedAt > RECEIVE_REARM_MS) {
            if (!SetReceiveTimeout(connection, remaining))
                return StepEnd{ EXCHANGE_RECEIVE_FAILED, IDS_ERR_RECEIVE, WSAGetLastError() };
            armed = true;
            armedAt = now;
        }
        const int count = recv(connection, chunk, sizeof chunk, 0);
        if (count > 0) {
            if (AppendReceived(chunk, count) != 0)
                return StepEnd{ EXCHANGE_RECEIVE_FAILED, IDS_ERR_STORE, 0 };
            continue;
        }
        if (count == 0)
            return STEP_DONE;
        long error = WSAGetLastError();
        // A reset after the answer ends the response like a close.
        if (error == WSAECONNRESET)
            return STEP_DONE;
        if (error == WSAETIMEDOUT || static_cast<long>(deadline - GetTickCount()) <= 0)
            error = WSAETIMEDOUT;
        return StepEnd{ EXCHANGE_RECEIVE_FAILED, IDS_ERR_RECEIVE, error };
    }
}

// Checks the held response's status line, headers and banner; on success the
// read offset stands on the answer's first line. The status line is read into
// at most `lineCapacity` bytes.
static ExchangeEnd CheckResponse(HWND owner, int lineCapacity)
{
    char line[REQUEST_BUFFER_MAX];
    if (ReadLine(line, lineCapacity) < 0) {
        FailRequest(owner, IDS_ERR_HEADER, 0);
        return EXCHANGE_NO_STATUS_LINE;
    }
    if (!CheckStatusLine(owner, line))
        return EXCHANGE_BAD_STATUS;
    if (SkipHeaders() < 0) {
        FailRequest(owner, IDS_ERR_HEADER, 0);
        return EXCHANGE_NO_HEADERS_END;
    }
    if (CheckBanner(owner) != 0)
        return EXCHANGE_BAD_BANNER;
    return EXCHANGE_ANSWERED;
}

// Connects, sends the request, receives the whole response by one deadline,
// and checks it. The socket is closed before any box opens. The response is
// held until the request that asked for it returns (HeldResponse), whatever
// its end.
static ExchangeEnd Exchange(HWND owner, RequestKind kind, unsigned short channelIndex,
                            const ServerTarget &target = ConfiguredServer())
{
    const DWORD deadline = GetTickCount() + requestDeadlineMs;
    ResetReceiveBuffer();
    SOCKET connection = ConnectToServer(owner, deadline, target);
    if (connection == INVALID_SOCKET)
        return EXCHANGE_NO_CONNECTION;
    StepEnd step = SendRequest(connection, kind, channelIndex, target);
    if (step.end == EXCHANGE_ANSWERED)
        step = ReceiveResponse(connection, deadline);
    closesocket(connection);

    if (step.end != EXCHANGE_ANSWERED) {
        FailRequest(owner, step.messageId, step.code);
        return step.end;
    }
    return CheckResponse(owner, kind == REQUEST_TEXTURL ? REQUEST_URL_BUFFER_MAX : REQUEST_BUFFER_MAX);
}

// Releases the held response when a request returns, whatever its answer.
struct HeldResponse {
    HeldResponse() = default;
    HeldResponse(const HeldResponse &) = delete;
    HeldResponse &operator=(const HeldResponse &) = delete;
    ~HeldResponse() { ResetReceiveBuffer(); }
};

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
    HeldResponse held;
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
    HeldResponse held;
    if (Exchange(owner, REQUEST_CHANNELINFO, 0) != EXCHANGE_ANSWERED)
        return 0;
    if (CompareRest("LERR") == 0) {
        server.registered = 0;
        return 0;
    }
    // A list that does not parse leaves the table as it was.
    ParseChannelTable(&server.channels);
    return 1;
}

int RequestSelectChannel(HWND owner, unsigned short channelIndex)
{
    HeldResponse held;
    if (Exchange(owner, REQUEST_SELECTCHANNEL, channelIndex) != EXCHANGE_ANSWERED)
        return 0;
    char line[RECEIVE_LINE_MAX];
    ReadAnswerLine(line, sizeof line);
    return Begins(line, "SCOK") ? 1 : 0;
}

int RequestText(HWND owner, ReceivedText *text)
{
    HeldResponse held;
    text->block = NULL;
    text->bytes = NULL;
    if (Exchange(owner, REQUEST_TEXT, 0) != EXCHANGE_ANSWERED)
        return 0;
    if (CompareRest("RQER") == 0) {
        server.registered = 0;
        return 0;
    }
    HGLOBAL block = TakeRemainder();
    char *bytes = block != NULL ? static_cast<char *>(GlobalLock(block)) : NULL;
    if (bytes == NULL) {
        if (block != NULL)
            GlobalFree(block);
        FailRequest(owner, IDS_ERR_TEXTMEMORY, 0);
        return 0;
    }
    text->block = block;
    text->bytes = bytes;
    return 1;
}

int RequestTextUrl(HWND owner, char *address)
{
    HeldResponse held;
    if (Exchange(owner, REQUEST_TEXTURL, 0) != EXCHANGE_ANSWERED)
        return 0;
    if (CompareRest("TUER") == 0) {
        server.registered = 0;
        return 0;
    }
    // A missing line leaves the previous address.
    ReadWebAddress(address);
    return 1;
}

int RequestIsUpdate(HWND owner)
{
    HeldResponse held;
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
    return RequestCancelAt(owner, ConfiguredServer());
}

int RequestCancelAt(HWND owner, const ServerTarget &target)
{
    HeldResponse held;
    // The cancel always resolves its target anew.
    server.registered = 0;
    if (Exchange(owner, REQUEST_CANCEL, 0, target) != EXCHANGE_ANSWERED)
        return 0;
    char line[RECEIVE_LINE_MAX];
    ReadAnswerLine(line, sizeof line);
    return Begins(line, "COK ") ? 1 : 0;
}
