// A scriptable news server on loopback for the network tests: per connection it answers, closes, resets, stalls or sends garbage, and records each request.
#include "support/test_server.h"

// One thread accepts connections and serves each to its end before taking the next, so a stalled
// one holds up those behind it. Meanwhile the test can add script entries and read the results;
// `lock` guards the script, its position, the requests and the accept count. Waits are cut into
// short slices that look at the `stop` event, which lets the destructor end the thread in the
// middle of a wait.
enum {
    POLL_MS = 50,                 // how often the thread looks for a stop
    REQUEST_WAIT_MS = 10000,      // a client that sends nothing more is given up on after this
    REQUEST_MAX = 64 * 1024
};

// A failed step leaves the listener at INVALID_SOCKET, which Listening() reports; the destructor
// then releases just what was made.
TestServer::TestServer(const char *address)
    : listener(INVALID_SOCKET), port(0), thread(NULL), stop(NULL), nextAction(0), accepted(0), started(false)
{
    InitializeCriticalSection(&lock);
    if (WSAStartup(0x0101, &sockets) != 0)
        return;
    started = true;
    SOCKET s = socket(AF_INET, SOCK_STREAM, 0);
    if (s == INVALID_SOCKET)
        return;
    sockaddr_in local = {};
    local.sin_family = AF_INET;
    local.sin_addr.s_addr = inet_addr(address);
    // Port 0 lets the system pick a free port; getsockname below reads back which.
    local.sin_port = 0;
    int size = sizeof local;
    if (bind(s, reinterpret_cast<sockaddr *>(&local), sizeof local) == SOCKET_ERROR
        || listen(s, 8) == SOCKET_ERROR
        || getsockname(s, reinterpret_cast<sockaddr *>(&local), &size) == SOCKET_ERROR) {
        closesocket(s);
        return;
    }
    stop = CreateEventA(NULL, TRUE, FALSE, NULL);
    // The listener and the stop event must be set before the thread starts, since Run uses both at
    // once.
    listener = s;
    port = ntohs(local.sin_port);
    thread = CreateThread(NULL, 0, Run, this, 0, NULL);
    if (thread == NULL) {
        closesocket(listener);
        listener = INVALID_SOCKET;
    }
}

TestServer::~TestServer()
{
    // The thread uses the socket, the event and the lock, so it must have ended before they go.
    if (thread != NULL) {
        SetEvent(stop);
        WaitForSingleObject(thread, INFINITE);
        CloseHandle(thread);
    }
    if (listener != INVALID_SOCKET)
        closesocket(listener);
    if (stop != NULL)
        CloseHandle(stop);
    if (started)
        WSACleanup();
    DeleteCriticalSection(&lock);
}

void TestServer::Add(const ServerAction &action)
{
    EnterCriticalSection(&lock);
    script.push_back(action);
    LeaveCriticalSection(&lock);
}

std::vector<std::string> TestServer::Requests()
{
    EnterCriticalSection(&lock);
    // A copy lets the caller go through the list while the thread adds to the original.
    std::vector<std::string> copy = requests;
    LeaveCriticalSection(&lock);
    return copy;
}

int TestServer::Accepted()
{
    EnterCriticalSection(&lock);
    int count = accepted;
    LeaveCriticalSection(&lock);
    return count;
}

std::string TestServer::HttpAnswer(const std::string &body, const char *status)
{
    return std::string(status) + "\r\nContent-Type: text/plain\r\n\r\n" + body;
}

bool TestServer::Stopping()
{
    return WaitForSingleObject(stop, 0) == WAIT_OBJECT_0;
}

// Waits until `s` is readable: true, or false on a stop or after `ms`.
static bool WaitReadable(SOCKET s, DWORD ms, HANDLE stop)
{
    // Time is counted in slices: 10000 ms makes up to 200 selects of 50 ms.
    for (DWORD waited = 0; waited < ms; waited += POLL_MS) {
        if (WaitForSingleObject(stop, 0) == WAIT_OBJECT_0)
            return false;
        fd_set readable;
        FD_ZERO(&readable);
        FD_SET(s, &readable);
        timeval wait = {0, POLL_MS * 1000};
        int ready = select(0, &readable, NULL, NULL, &wait);
        if (ready == SOCKET_ERROR)
            return false;
        // A connection the client has closed counts as readable too; recv then returns 0.
        if (ready > 0)
            return true;
    }
    return false;
}

static void SendAll(SOCKET s, const std::string &bytes)
{
    size_t sent = 0;
    while (sent < bytes.size()) {
        // send may take only part of the bytes, so the loop goes on from there.
        int n = send(s, bytes.data() + sent, static_cast<int>(bytes.size() - sent), 0);
        if (n == SOCKET_ERROR)
            return;
        sent += n;
    }
}

void TestServer::Serve(SOCKET connection)
{
    // The whole request first: answering or closing earlier could destroy the answer.
    std::string request;
    // The wait starts afresh for each chunk. A request cut short is still recorded and still uses
    // up a script entry.
    while (request.find("\r\n\r\n") == std::string::npos && request.size() < REQUEST_MAX) {
        if (!WaitReadable(connection, REQUEST_WAIT_MS, stop))
            break;
        char chunk[1024];
        int n = recv(connection, chunk, sizeof chunk, 0);
        if (n == SOCKET_ERROR || n == 0)
            break;
        request.append(chunk, n);
    }

    // Recorded before the answer goes out, so a test that has its answer finds the request in
    // Requests().
    EnterCriticalSection(&lock);
    requests.push_back(request);
    ServerAction action = nextAction < script.size() ? script[nextAction] : ServerAction::Close();
    ++nextAction;
    LeaveCriticalSection(&lock);

    switch (action.kind) {
    case ServerAction::ANSWER:
        SendAll(connection, action.bytes);
        break;
    case ServerAction::CLOSE:
        break;
    case ServerAction::RESET: {
        SendAll(connection, action.bytes);
        // Lingering for zero seconds makes the closesocket below reset the connection instead of
        // ending it in order.
        linger abort = {1, 0};
        setsockopt(connection, SOL_SOCKET, SO_LINGER, reinterpret_cast<const char *>(&abort), sizeof abort);
        break;
    }
    case ServerAction::STALL:
        SendAll(connection, action.bytes);
        // Held in whole slices: a stallMs of 120 sleeps three times, about 150 ms.
        for (DWORD held = 0; held < action.stallMs && !Stopping(); held += POLL_MS)
            Sleep(POLL_MS);
        break;
    case ServerAction::GARBAGE:
        // The length is given because the bytes contain a zero, which would otherwise end the
        // string.
        SendAll(connection, action.bytes.empty() ? std::string("\x01\xFF\r\x00garbage\n\x7F\x80", 14) : action.bytes);
        break;
    }
    closesocket(connection);
}

DWORD WINAPI TestServer::Run(LPVOID self)
{
    TestServer *server = static_cast<TestServer *>(self);
    while (!server->Stopping()) {
        // Accepting only when a connection is pending keeps accept from blocking past a stop.
        if (!WaitReadable(server->listener, POLL_MS, server->stop))
            continue;
        SOCKET connection = accept(server->listener, NULL, NULL);
        if (connection == INVALID_SOCKET)
            continue;
        EnterCriticalSection(&server->lock);
        ++server->accepted;
        LeaveCriticalSection(&server->lock);
        server->Serve(connection);
    }
    return 0;
}

// Binds to a free port, notes its number and closes the socket without ever listening. Winsock
// must already be started, as it is while a TestServer that started it lives.
unsigned short ClosedPort()
{
    SOCKET s = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in local = {};
    local.sin_family = AF_INET;
    local.sin_addr.s_addr = inet_addr("127.0.0.1");
    int size = sizeof local;
    bind(s, reinterpret_cast<sockaddr *>(&local), sizeof local);
    getsockname(s, reinterpret_cast<sockaddr *>(&local), &size);
    closesocket(s);
    return ntohs(local.sin_port);
}
