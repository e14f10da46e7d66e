// The news server's protocol over HTTP/1.0 on one address: a small listener over Winsock, since
// every exchange is one short GET from the client on this machine.
#pragma once

#include <string>

#include "cgi/config.h"

// What the first line and the headers of a request asked for.
struct RequestHead {
    int status = 400;    // 200 when the request is one the server answers
    bool head = false;   // HEAD: the answer without its body
    bool program = false;  // the path names the news server's program
    std::string query;   // after '?', exactly as sent
};

// Limits of one request: the request line and its headers, their number, and the time they take.
constexpr std::size_t kMaxRequestHead = 8192;
constexpr int kMaxHeaderLines = 64;
constexpr int kRequestTimeMs = 5000;

// Reads a complete request head (up to and including its empty line).
RequestHead ParseRequestHead(const std::string& head);

// The bytes sent for a request: the status line, the headers a web server sends with a CGI
// program's answer (`cgiAnswer`: its header and body), and the body unless it is a HEAD request.
std::string HttpAnswer(const RequestHead& request, const std::string& cgiAnswer);

enum class ListenResult { Listening, AddressInUse, Failed };

// Starts answering on `address`:`port` with the channels and registrations `config` names;
// the cause in `error` when it cannot.
ListenResult StartListener(const Config& config, const std::string& address, unsigned port, std::string& error);

// Stops taking connections, lets those being answered finish, and closes the registrations.
void StopListener();
