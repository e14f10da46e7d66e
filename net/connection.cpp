// The connection to the news server (or the proxy) and the checks of a response's status line and banner.
#include "net/connection.h"

#include <stdio.h>
#include <string.h>

#include "core/messages.h"
#include "core/text.h"
#include "net/receive.h"
#include "resource.h"
#include "settings/settings.h"

const char BANNER_WORD[] = "RANVISTA";
const char BANNER[] = "RANVISTA 50";

enum {
    STATUS_BOX_TEXT_MAX = 512,   // the reason-phrase box's text, with its NUL
    BANNER_WORD_LENGTH = sizeof BANNER_WORD - 1
};

// The status-line faults, shown as the detail number of the header box.
enum {
    STATUS_NOT_HTTP = 0,
    STATUS_BAD_VERSION = 1,
    STATUS_NO_CODE = 2,
    STATUS_NO_PHRASE_GAP = 3,
    STATUS_NO_PHRASE = 4
};

static void FailConnection(HWND owner, UINT messageId, long code)
{
    server.registered = 0;
    ShowErrorBox(owner, messageId, code);
}

ServerTarget ConfiguredServer()
{
    const ServerTarget target = { settings.serverHost, settings.serverPort };
    return target;
}

// Fills server.serverAddress with the address and port to connect to, the proxy's when one is
// set, else `target`'s: 1, or 0 after the box.
static int ResolveTarget(HWND owner, const ServerTarget &target)
{
    bool viaProxy = settings.proxyHost[0] != '\0';
    const char *host = viaProxy ? settings.proxyHost : target.host;
    unsigned short port = viaProxy ? settings.proxyPort : target.port;

    // A dotted address is used as it stands: asking the name service about it
    // would refuse addresses it has no entry for, and could block.
    unsigned long address = inet_addr(host);
    if (address == INADDR_NONE) {
        hostent *entry = gethostbyname(host);
        if (entry == NULL || entry->h_addr_list == NULL || entry->h_addr_list[0] == NULL) {
            FailConnection(owner, IDS_ERR_HOSTNAME, WSAGetLastError());
            return 0;
        }
        CopyBytes(entry->h_addr_list[0], &address, sizeof address);
    }

    FillZeroBytes(&server.serverAddress, sizeof server.serverAddress);
    server.serverAddress.sin_family = AF_INET;
    server.serverAddress.sin_port = htons(port);
    server.serverAddress.sin_addr.s_addr = address;
    return 1;
}

int WaitForSocket(SOCKET s, bool forWriting, DWORD deadline, bool *failed)
{
    // Signed, so that a deadline already passed (and a wrapped tick count) gives a negative rest.
    const long remaining = static_cast<long>(deadline - GetTickCount());
    if (remaining <= 0)
        return 0;
    fd_set ready;
    FD_ZERO(&ready);
    FD_SET(s, &ready);
    // A failed non-blocking connect is reported in the exception set.
    fd_set exceptions;
    FD_ZERO(&exceptions);
    FD_SET(s, &exceptions);
    timeval wait;
    wait.tv_sec = remaining / 1000;
    wait.tv_usec = (remaining % 1000) * 1000;
    const int count = select(0, forWriting ? NULL : &ready, forWriting ? &ready : NULL, &exceptions, &wait);
    if (count == SOCKET_ERROR)
        return SOCKET_ERROR;
    if (failed != NULL)
        *failed = count > 0 && FD_ISSET(s, &exceptions);
    return count > 0 ? 1 : 0;
}

bool SetReceiveTimeout(SOCKET s, long milliseconds)
{
    const DWORD timeout = static_cast<DWORD>(milliseconds);
    return setsockopt(s, SOL_SOCKET, SO_RCVTIMEO, reinterpret_cast<const char *>(&timeout), sizeof timeout) == 0;
}

// Connects `connection` to the cached address by `deadline`: 0, or the socket error.
static long ConnectBefore(SOCKET connection, DWORD deadline)
{
    // Non-blocking for the connect only, so that the deadline can end it.
    u_long nonBlocking = 1;
    if (ioctlsocket(connection, FIONBIO, &nonBlocking) == SOCKET_ERROR)
        return WSAGetLastError();
    if (connect(connection, reinterpret_cast<const sockaddr *>(&server.serverAddress),
                sizeof server.serverAddress) == SOCKET_ERROR) {
        long error = WSAGetLastError();
        if (error != WSAEWOULDBLOCK)
            return error;
        // Writable means connected; a failed connect shows in the exception set, and only then
        // is its error read.
        bool failed = false;
        const int ready = WaitForSocket(connection, true, deadline, &failed);
        if (ready == SOCKET_ERROR)
            return WSAGetLastError();
        if (ready == 0)
            return WSAETIMEDOUT;
        if (failed) {
            int soError = 0;
            int size = sizeof soError;
            if (getsockopt(connection, SOL_SOCKET, SO_ERROR, reinterpret_cast<char *>(&soError), &size) == SOCKET_ERROR)
                return WSAGetLastError();
            return soError != 0 ? soError : WSAECONNREFUSED;
        }
    }
    u_long blocking = 0;
    if (ioctlsocket(connection, FIONBIO, &blocking) == SOCKET_ERROR)
        return WSAGetLastError();
    return 0;
}

SOCKET ConnectToServer(HWND owner, DWORD deadline)
{
    return ConnectToServer(owner, deadline, ConfiguredServer());
}

SOCKET ConnectToServer(HWND owner, DWORD deadline, const ServerTarget &target)
{
    if (!server.registered && !ResolveTarget(owner, target))
        return INVALID_SOCKET;

    SOCKET connection = socket(AF_INET, SOCK_STREAM, 0);
    if (connection == INVALID_SOCKET) {
        FailConnection(owner, IDS_ERR_SOCKET, WSAGetLastError());
        return INVALID_SOCKET;
    }
    long error = ConnectBefore(connection, deadline);
    if (error != 0) {
        closesocket(connection);
        FailConnection(owner, IDS_ERR_CONNECT, error);
        return INVALID_SOCKET;
    }
    return connection;
}

SOCKET ConnectToServer(HWND owner)
{
    return ConnectToServer(owner, GetTickCount() + REQUEST_DEADLINE_MS);
}

static bool IsDigit(char c)
{
    return c >= '0' && c <= '9';
}

// The box of a non-2xx status: the server's or the proxy's own reason phrase below text 6023.
static void ShowReasonPhrase(HWND owner, const char *phrase)
{
    char *caption = LoadResString(IDS_APPNAME);
    char *message = LoadResString(IDS_ERR_SERVERMESSAGE);
    // Composed in full, then cut before a character so no double-byte one is split.
    char composed[RESSTRING_MAX + RECEIVE_LINE_MAX + 4];
    snprintf(composed, sizeof composed, "%s\n\n%s", message != NULL ? message : "", phrase);
    char text[STATUS_BOX_TEXT_MAX];
    CopyTextBounded(text, sizeof text, composed);
    MessageBoxA(owner, text, caption, MB_ICONINFORMATION);
    if (message != NULL)
        LocalFree(message);
    if (caption != NULL)
        LocalFree(caption);
}

int CheckStatusLine(HWND owner, const char *line)
{
    if (CompareBytes(line, "HTTP/", 5) != 0) {
        FailConnection(owner, IDS_ERR_BADHEADER, STATUS_NOT_HTTP);
        return 0;
    }
    // Checked in order, so a short line is never read past its NUL.
    if (!(IsDigit(line[5]) && line[6] == '.' && IsDigit(line[7]))) {
        FailConnection(owner, IDS_ERR_BADHEADER, STATUS_BAD_VERSION);
        return 0;
    }
    const char *p = line + 8;
    while (*p == ' ')
        ++p;
    if (*p == '\0') {
        FailConnection(owner, IDS_ERR_BADHEADER, STATUS_NO_CODE);
        return 0;
    }
    if (*p == '2')
        return 1;

    server.registered = 0;
    p = strchr(p, ' ');
    if (p == NULL) {
        ShowErrorBox(owner, IDS_ERR_BADHEADER, STATUS_NO_PHRASE_GAP);
        return 0;
    }
    while (*p == ' ')
        ++p;
    if (*p == '\0') {
        ShowErrorBox(owner, IDS_ERR_BADHEADER, STATUS_NO_PHRASE);
        return 0;
    }
    ShowReasonPhrase(owner, p);
    return 0;
}

int CheckBanner(HWND owner)
{
    char line[RECEIVE_LINE_MAX];
    if (ReadLine(line, sizeof line) < 0) {
        FailConnection(owner, IDS_ERR_VERSIONEOF, 0);
        return -1;
    }
    if (CompareBytes(line, BANNER_WORD, BANNER_WORD_LENGTH) != 0) {
        FailConnection(owner, IDS_ERR_VERSIONCHECK, 0);
        return -1;
    }
    if (strcmp(line, BANNER) != 0) {
        FailConnection(owner, IDS_ERR_VERSION, 0);
        return 1;
    }
    return 0;
}
