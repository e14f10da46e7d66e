// The floor under a request to a small HTTP server: a responder that does nothing but the socket
// work of one exchange. Two threads accept on 127.0.0.1:PORT, each answering one connection at a
// time: each reads the request head (up to its blank line), writes the bytes of ANSWER_FILE as they
// are, shuts down its sending side, reads what the peer still sends until it closes, and closes.
// These are the steps of ranvserve's listener for every answer (with as many workers), without the
// command table, the store or the files.
//
//   bench_responder PORT ANSWER_FILE [timeouts]
//
// With "timeouts" it also sets a receive time-out on the connection before each read, as
// ranvserve's listener does. A request for /quit is answered and ends the program.
//
// The same source builds for Windows (Winsock; the bench CMake, run under Wine) and for Linux
// (bench/run.sh builds it with the host compiler): the two sides' floor under the same exchange.
#ifdef _WIN32
#include <winsock2.h>
#include <ws2tcpip.h>
typedef int socklen_t;
#else
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>
typedef int SOCKET;
#define INVALID_SOCKET (-1)
#define SD_SEND SHUT_WR
#define closesocket close
#endif

#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <string>
#include <thread>
#include <vector>

namespace {

const size_t kMaxHead = 8192;
const int kWorkers = 2;

bool timeouts = false;

void SetReceiveTime(SOCKET s, unsigned ms)
{
#ifdef _WIN32
    DWORD value = ms;
#else
    timeval value = {static_cast<time_t>(ms / 1000), static_cast<suseconds_t>(ms % 1000 * 1000)};
#endif
    setsockopt(s, SOL_SOCKET, SO_RCVTIMEO, reinterpret_cast<const char *>(&value), sizeof value);
}

// Answers one connection; true when it asked for /quit.
bool Answer(SOCKET s, const std::string &answer)
{
    std::string head;
    char chunk[2048];
    while (head.find("\r\n\r\n") == std::string::npos && head.size() < kMaxHead) {
        if (timeouts)
            SetReceiveTime(s, 5000);
        int n = recv(s, chunk, sizeof chunk, 0);
        if (n <= 0)
            break;
        head.append(chunk, static_cast<size_t>(n));
    }
    size_t done = 0;
    while (done < answer.size()) {
        int n = send(s, answer.data() + done, static_cast<int>(answer.size() - done), 0);
        if (n <= 0)
            break;
        done += static_cast<size_t>(n);
    }
    shutdown(s, SD_SEND);
    if (timeouts)
        SetReceiveTime(s, 1000);
    while (recv(s, chunk, sizeof chunk, 0) > 0) {
    }
    closesocket(s);
    return head.compare(0, 10, "GET /quit ") == 0;
}

}  // namespace

int main(int argc, char **argv)
{
    if (argc < 3 || argc > 4 || (argc == 4 && strcmp(argv[3], "timeouts") != 0)) {
        fputs("usage: bench_responder PORT ANSWER_FILE [timeouts]\n", stderr);
        return 2;
    }
    timeouts = argc == 4;
    FILE *f = fopen(argv[2], "rb");
    if (f == NULL) {
        fprintf(stderr, "bench_responder: cannot read %s\n", argv[2]);
        return 1;
    }
    std::string answer;
    char buffer[4096];
    size_t n;
    while ((n = fread(buffer, 1, sizeof buffer, f)) > 0)
        answer.append(buffer, n);
    fclose(f);
#ifdef _WIN32
    WSADATA wsa;
    if (WSAStartup(MAKEWORD(2, 2), &wsa) != 0)
        return 1;
#endif
    SOCKET listening = socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
    sockaddr_in where = {};
    where.sin_family = AF_INET;
    where.sin_port = htons(static_cast<unsigned short>(atoi(argv[1])));
    where.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (listening == INVALID_SOCKET || bind(listening, reinterpret_cast<sockaddr *>(&where), sizeof where) != 0 ||
        listen(listening, SOMAXCONN) != 0) {
        fprintf(stderr, "bench_responder: cannot listen on port %s\n", argv[1]);
        return 1;
    }
    // While one worker waits for its peer to close, the other accepts the next connection.
    std::vector<std::thread> workers;
    for (int i = 0; i < kWorkers; ++i)
        workers.emplace_back([listening, &answer] {
            for (;;) {
                SOCKET s = accept(listening, NULL, NULL);
                if (s != INVALID_SOCKET && Answer(s, answer))
                    exit(0);
            }
        });
    for (std::thread &worker : workers)
        worker.join();
    return 0;
}
