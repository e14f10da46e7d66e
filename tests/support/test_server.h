// A scriptable news server on loopback for the network tests: per connection it answers, closes, resets, stalls or sends garbage, and records each request.
#ifndef RANVISTA_TEST_SERVER_H
#define RANVISTA_TEST_SERVER_H

#include <windows.h>
#include <winsock.h>

#include <string>
#include <vector>

// What the server does with one accepted connection, after it has read the
// whole request (up to its empty line, or until the client stops sending).
struct ServerAction {
    enum Kind {
        ANSWER,     // send `bytes`, then close
        CLOSE,      // close without sending
        RESET,      // send `bytes`, then reset the connection (SO_LINGER 0)
        STALL,      // send `bytes`, hold the connection for `stallMs`, then close
        GARBAGE     // send `bytes` if given, else bytes that are no HTTP answer, then close
    };
    Kind kind;
    std::string bytes;
    DWORD stallMs;

    static ServerAction Answer(const std::string &bytes) { return {ANSWER, bytes, 0}; }
    static ServerAction Close() { return {CLOSE, std::string(), 0}; }
    static ServerAction Reset(const std::string &bytes) { return {RESET, bytes, 0}; }
    static ServerAction Stall(DWORD ms, const std::string &bytes = std::string()) { return {STALL, bytes, ms}; }
    static ServerAction Garbage(const std::string &bytes = std::string()) { return {GARBAGE, bytes, 0}; }
};

// A listening thread on `address` (127.0.0.1 unless given) and a free port.
// Connections take the script's entries in turn; past its end they are closed.
// A loopback port on which nothing listens: a connect there is refused.
unsigned short ClosedPort();

class TestServer {
public:
    explicit TestServer(const char *address = "127.0.0.1");
    ~TestServer();

    bool Listening() const { return listener != INVALID_SOCKET; }
    unsigned short Port() const { return port; }

    void Add(const ServerAction &action);
    // The exact bytes of each request received so far, in order.
    std::vector<std::string> Requests();
    int Accepted();

    // A full HTTP answer whose body is `body`.
    static std::string HttpAnswer(const std::string &body, const char *status = "HTTP/1.0 200 OK");

private:
    static DWORD WINAPI Run(LPVOID self);
    void Serve(SOCKET connection);
    bool Stopping();

    SOCKET listener;
    unsigned short port;
    HANDLE thread;
    HANDLE stop;
    CRITICAL_SECTION lock;
    std::vector<ServerAction> script;
    size_t nextAction;
    std::vector<std::string> requests;
    int accepted;
    WSADATA sockets;
    bool started;
};

#endif
