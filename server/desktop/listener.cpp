// The listener: a few workers, each accepting connections and answering them one at a time with
// the command table of the news server, each worker with its own connection to the registrations.
#include "desktop/listener.h"

#include <winsock2.h>
#include <ws2tcpip.h>

#include <atomic>
#include <cstdio>
#include <memory>
#include <thread>
#include <vector>

#include "cgi/channelsource.h"
#include "cgi/front.h"

namespace {

// Each accepts and answers connections on its own: one desktop has one client, and a second
// worker answers it while a connection that stalls holds the first (each thread costs about a
// megabyte under Wine).
constexpr int kWorkers = 2;
constexpr const char* kProgramPath = "/ranvcgi.exe";
constexpr const char* kServerName = "ranvserve/1.0";
constexpr DWORD kDrainMs = 1000;                   // how long a closing connection is read from
constexpr std::size_t kMaxDrained = 256 * 1024;    // and at most how much

struct ListenerState {
    Config config;
    std::unique_ptr<ChannelSource> channels;
    SOCKET listening = INVALID_SOCKET;
    std::atomic<bool> stopping{false};
    std::vector<std::thread> workers;
};

ListenerState* listener = nullptr;

const char* Reason(int status) {
    switch (status) {
    case 200: return "OK";
    case 400: return "Bad Request";
    case 404: return "Not Found";
    case 408: return "Request Timeout";
    case 431: return "Request Header Fields Too Large";
    default: return "Not Implemented";
    }
}

std::string HttpDate() {
    static const char* kDays[] = {"Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"};
    static const char* kMonths[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                    "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
    SYSTEMTIME t;
    GetSystemTime(&t);
    char out[40];
    std::snprintf(out, sizeof out, "%s, %02u %s %04u %02u:%02u:%02u GMT", kDays[t.wDayOfWeek % 7], t.wDay,
                  kMonths[(t.wMonth + 11) % 12], t.wYear, t.wHour, t.wMinute, t.wSecond);
    return out;
}

// Waits at most `ms` for each receive on the socket; false when the socket takes no time limit.
bool SetReceiveTime(SOCKET s, DWORD ms) {
    return setsockopt(s, SOL_SOCKET, SO_RCVTIMEO, reinterpret_cast<const char*>(&ms), sizeof ms) != SOCKET_ERROR;
}

// Reads the request head within the time limit; false when the peer closed, stalled or sent too much.
bool ReadHead(SOCKET s, std::string& head, int& status) {
    DWORD start = GetTickCount();
    char chunk[2048];
    for (;;) {
        std::size_t end = head.find("\r\n\r\n");
        if (end == std::string::npos) end = head.find("\n\n");
        if (end != std::string::npos && end < kMaxRequestHead) return true;
        if (end != std::string::npos || head.size() > kMaxRequestHead) {
            status = 431;
            return false;
        }
        DWORD spent = GetTickCount() - start;
        if (spent >= static_cast<DWORD>(kRequestTimeMs)) {
            status = 408;
            return false;
        }
        // Without its time limit a receive could wait for ever on a peer that sends nothing.
        if (!SetReceiveTime(s, kRequestTimeMs - spent)) return status = 0, false;
        int n = recv(s, chunk, sizeof chunk, 0);
        if (n == SOCKET_ERROR && WSAGetLastError() == WSAETIMEDOUT) continue;
        if (n == SOCKET_ERROR || n == 0) return status = 0, false;
        head.append(chunk, static_cast<std::size_t>(n));
    }
}

bool SendAll(SOCKET s, const std::string& data) {
    std::size_t done = 0;
    while (done < data.size()) {
        int n = send(s, data.data() + done, static_cast<int>(data.size() - done), 0);
        if (n == SOCKET_ERROR || n == 0) return false;
        done += static_cast<std::size_t>(n);
    }
    return true;
}

void DrainAndClose(SOCKET s) {
    DWORD start = GetTickCount();
    char chunk[4096];
    std::size_t drained = 0;
    const bool limited = SetReceiveTime(s, kDrainMs);  // without a limit, nothing is read
    while (limited && drained < kMaxDrained && GetTickCount() - start < kDrainMs) {
        int n = recv(s, chunk, sizeof chunk, 0);
        if (n == SOCKET_ERROR || n == 0) break;
        drained += static_cast<std::size_t>(n);
    }
    closesocket(s);  // ignored: the descriptor is given back whatever the close reports
}

// The peer's address in its text form; empty when it cannot be told.
std::string PeerAddress(SOCKET s) {
    sockaddr_storage peer = {};
    int length = sizeof peer;
    if (getpeername(s, reinterpret_cast<sockaddr*>(&peer), &length) == SOCKET_ERROR) return "";
    char text[INET6_ADDRSTRLEN] = "";
    const void* where = peer.ss_family == AF_INET6
                            ? static_cast<const void*>(&reinterpret_cast<sockaddr_in6*>(&peer)->sin6_addr)
                            : static_cast<const void*>(&reinterpret_cast<sockaddr_in*>(&peer)->sin_addr);
    if (!inet_ntop(peer.ss_family, where, text, sizeof text)) return "";
    return text;
}

void Serve(SOCKET s, StoreHolder& store) {
    std::string head;
    int status = 400;
    RequestHead request;
    if (ReadHead(s, head, status)) request = ParseRequestHead(head);
    else request.status = status;
    if (request.status != 0) {
        std::string cgi;
        if (request.status == 200) {
            // The peer is the client itself: no proxy stands between on this machine.
            const std::string address = PeerAddress(s);
            Peer peer;
            peer.remoteAddress = address.empty() ? nullptr : address.c_str();
            cgi = AnswerQuery(request.query.c_str(), peer, listener->config, *listener->channels, store);
        }
        // A peer that has gone away loses the answer; what the request did is kept all the same.
        SendAll(s, HttpAnswer(request, cgi));
    }
    // A failure here (the peer reset the connection) leaves nothing to drain; the close follows all the same.
    shutdown(s, SD_SEND);
    // What the peer still sends (a request refused as too long) is read and dropped for a moment,
    // so that closing does not reset the connection before the peer has read the answer.
    DrainAndClose(s);
}

void RunWorker() {
    StoreHolder store(listener->config);
    while (!listener->stopping) {
        SOCKET s = accept(listener->listening, nullptr, nullptr);
        if (s == INVALID_SOCKET) {
            if (listener->stopping) break;
            Sleep(10);  // a failed accept (resources short): try again shortly
            continue;
        }
        Serve(s, store);
    }
    // The registrations' last renewals are written as the store closes.
}

std::string SocketError(int code) {
    char text[256] = "";
    const DWORD length = FormatMessageA(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr,
                                        static_cast<DWORD>(code), 0, text, sizeof text, nullptr);
    std::string s = length == 0 ? std::string() : std::string(text, length);  // 0: no text for the code
    while (!s.empty() && (s.back() == '\n' || s.back() == '\r' || s.back() == ' ' || s.back() == '.')) s.pop_back();
    return "error " + std::to_string(code) + (s.empty() ? "" : ": " + s);
}

}  // namespace

RequestHead ParseRequestHead(const std::string& head) {
    RequestHead r;
    std::size_t lineEnd = head.find('\n');
    if (lineEnd == std::string::npos) return r;
    std::string line = head.substr(0, lineEnd);
    if (!line.empty() && line.back() == '\r') line.pop_back();
    // The header lines: only counted, the answer depends on none of them.
    int headers = 0;
    std::size_t pos = lineEnd + 1;
    while (pos < head.size()) {
        std::size_t end = head.find('\n', pos);
        if (end == std::string::npos) end = head.size();
        std::size_t length = end - pos;
        if (length > 0 && head[end - 1] == '\r') --length;
        if (length == 0) break;
        if (++headers > kMaxHeaderLines) {
            r.status = 431;
            return r;
        }
        pos = end + 1;
    }
    std::size_t sp1 = line.find(' ');
    std::size_t sp2 = sp1 == std::string::npos ? std::string::npos : line.find(' ', sp1 + 1);
    if (sp2 == std::string::npos || line.find(' ', sp2 + 1) != std::string::npos) return r;
    std::string method = line.substr(0, sp1), target = line.substr(sp1 + 1, sp2 - sp1 - 1),
                version = line.substr(sp2 + 1);
    if (version.compare(0, 5, "HTTP/") != 0 || target.empty()) return r;
    for (char c : target)
        if (static_cast<unsigned char>(c) <= 0x20 || static_cast<unsigned char>(c) >= 0x7F) return r;
    if (method != "GET" && method != "HEAD") {
        r.status = 501;
        return r;
    }
    r.head = method == "HEAD";
    // A request through a proxy names the whole address.
    if (target.compare(0, 7, "http://") == 0) {
        std::size_t slash = target.find('/', 7);
        target = slash == std::string::npos ? "/" : target.substr(slash);
    }
    if (target[0] != '/') return r;
    std::size_t mark = target.find('?');
    std::string path = target.substr(0, mark);
    r.query = mark == std::string::npos ? "" : target.substr(mark + 1);
    r.program = path == kProgramPath;
    r.status = r.program ? 200 : 404;
    return r;
}

std::string HttpAnswer(const RequestHead& request, const std::string& cgiAnswer) {
    std::string header, body;
    if (request.status == 200) {
        // The program's header lines, then what the web server adds, as lighttpd sends them.
        std::size_t split = cgiAnswer.find("\r\n\r\n");
        header = cgiAnswer.substr(0, split + 2);
        body = cgiAnswer.substr(split + 4);
    } else {
        header = "Content-Type: text/plain\r\n";
        body = std::to_string(request.status) + " " + Reason(request.status) + "\n";
    }
    std::string out = "HTTP/1.0 " + std::to_string(request.status) + " " + Reason(request.status) + "\r\n" + header +
                      "Content-Length: " + std::to_string(body.size()) + "\r\n" + "Connection: close\r\n" +
                      "Date: " + HttpDate() + "\r\n" + "Server: " + kServerName + "\r\n\r\n";
    if (!request.head) out += body;
    return out;
}

ListenResult StartListener(const Config& config, const std::string& address, unsigned port, std::string& error) {
    WSADATA wsa;
    if (WSAStartup(MAKEWORD(2, 2), &wsa) != 0) {
        error = "cannot start Winsock";
        return ListenResult::Failed;
    }
    sockaddr_in where = {};
    where.sin_family = AF_INET;
    where.sin_port = htons(static_cast<u_short>(port));
    if (inet_pton(AF_INET, address.c_str(), &where.sin_addr) != 1) {
        error = "not an IPv4 address: " + address;
        WSACleanup();
        return ListenResult::Failed;
    }
    SOCKET s = socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
    if (s == INVALID_SOCKET) {
        error = SocketError(WSAGetLastError());
        WSACleanup();
        return ListenResult::Failed;
    }
    if (bind(s, reinterpret_cast<sockaddr*>(&where), sizeof where) == SOCKET_ERROR ||
        listen(s, SOMAXCONN) == SOCKET_ERROR) {
        int code = WSAGetLastError();
        closesocket(s);
        WSACleanup();
        error = SocketError(code);
        return code == WSAEADDRINUSE || code == WSAEACCES ? ListenResult::AddressInUse : ListenResult::Failed;
    }
    listener = new ListenerState;
    listener->config = config;
    listener->channels.reset(new ChannelSource(config.channelFolder));
    listener->listening = s;
    for (int i = 0; i < kWorkers; ++i) listener->workers.emplace_back(RunWorker);
    return ListenResult::Listening;
}

void StopListener() {
    if (!listener) return;
    listener->stopping = true;
    closesocket(listener->listening);  // ends the accepts; connections being answered finish
    for (std::thread& t : listener->workers) t.join();
    delete listener;
    listener = nullptr;
    WSACleanup();  // ignored: nothing of Winsock is used after this
}
