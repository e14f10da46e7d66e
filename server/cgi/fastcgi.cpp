// The FastCGI server: worker threads taking requests from one listening socket, each with a
// database connection of its own, all sharing the cached channels.
#include "cgi/fastcgi.h"

#include <fcgiapp.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <thread>
#include <vector>

#include "cgi/channelsource.h"
#include "cgi/front.h"
#include "cgi/metrics.h"
#include "common/platform.h"

namespace {

// Connections the listening socket of --listen holds while every worker is busy.
constexpr int kListenBacklog = 1024;
// A failed accept (no descriptors left, say) is tried again after this pause.
constexpr std::chrono::milliseconds kAcceptRetryPause{100};
// Longest socket path a Unix socket address holds, less its terminating zero.
constexpr std::size_t kMaxSocketPath = 107;

const char kUsage[] =
    "usage: ranvcgi [--listen ADDRESS] [--threads N]\n"
    "       ranvcgi --status | --help | --version";

// The location of the metrics, which the web server serves only to the addresses it allows.
constexpr const char* kMetricsPath = "/metrics";

// The request's path, as the web server names it: the script's name, nginx's document URI, or
// the request's URI up to its query.
std::string RequestPath(FCGX_ParamArray envp) {
    for (const char* name : {"SCRIPT_NAME", "DOCUMENT_URI"}) {
        const char* v = FCGX_GetParam(name, envp);
        if (v && *v) return v;
    }
    const char* uri = FCGX_GetParam("REQUEST_URI", envp);
    if (!uri) return std::string();
    std::string path = uri;
    return path.substr(0, path.find('?'));
}

bool ParseThreads(const std::string& text, int& threads) {
    char* end = nullptr;
    long v = std::strtol(text.c_str(), &end, 10);
    if (text.empty() || *end != '\0' || v < kMinThreads || v > kMaxThreads) return false;
    threads = static_cast<int>(v);
    return true;
}

// HOST:PORT (or :PORT for every address) with a port from 1 to 65535, or the path of a Unix socket.
bool IsListenAddress(const std::string& a) {
    if (a.empty()) return false;
    if (a[0] == '/' || a[0] == '.') return a.size() <= kMaxSocketPath;
    std::size_t colon = a.rfind(':');
    if (colon == std::string::npos || colon + 1 == a.size() || a.size() - colon > 6) return false;
    long port = 0;
    for (std::size_t i = colon + 1; i < a.size(); ++i) {
        if (a[i] < '0' || a[i] > '9') return false;
        port = port * 10 + (a[i] - '0');
    }
    return port >= 1 && port <= 65535;
}

// Every X-Forwarded-For of the request in the order received, joined by ", ": a web server that
// passes the request's headers on gives a parameter for each of the header's lines, and
// FCGX_GetParam would see only the first (the one the client wrote, behind a proxy).
std::string ForwardedFor(FCGX_ParamArray envp) {
    static const char kName[] = "HTTP_X_FORWARDED_FOR=";
    std::string joined;
    for (char** p = envp; p && *p; ++p) {
        if (std::strncmp(*p, kName, sizeof kName - 1) != 0) continue;
        if (!joined.empty()) joined += ", ";
        joined += *p + sizeof kName - 1;
    }
    return joined;
}

// One worker thread's own things: its request and its connection to the registrations.
struct Worker {
    const Config& config;
    ChannelSource& channels;
    int socket;
    const std::atomic<bool>& stopping;
    StoreHolder store;

    void AnswerRequest(FCGX_Request& request) {
        if (RequestPath(request.envp) == kMetricsPath) return AnswerMetrics(request);
        Peer peer;
        peer.remoteAddress = FCGX_GetParam("REMOTE_ADDR", request.envp);
        peer.forwardedFor = ForwardedFor(request.envp);
        const std::string out =
            AnswerQuery(FCGX_GetParam("QUERY_STRING", request.envp), peer, config, channels, store);
        // A web server that has gone away loses the answer; the registration is kept all the same.
        FCGX_PutStr(out.data(), static_cast<int>(out.size()), request.out);
    }

    void AnswerMetrics(FCGX_Request& request) {
        metrics::Snapshot s;
        s.maxClients = config.maxClients;
        s.maxPerAddress = config.maxPerAddress;
        s.maxPerMinute = config.maxPerMinute;
        s.channelFolder = config.channelFolder;
        s.liveKnown = CountLiveNow(config, store, s.live);
        const std::string out = std::string("Content-Type: ") + metrics::kContentType +
                                "\r\nCache-Control: no-cache\r\n\r\n" + metrics::Render(s);
        FCGX_PutStr(out.data(), static_cast<int>(out.size()), request.out);
    }

    void Serve() {
        FCGX_Request request;
        if (FCGX_InitRequest(&request, socket, 0) != 0) {
            std::fprintf(stderr, "ranvcgi: cannot set up a FastCGI request\n");
            return;
        }
        bool reported = false;
        while (!stopping) {
            if (FCGX_Accept_r(&request) < 0) {
                if (stopping) break;
                if (!reported) std::fprintf(stderr, "ranvcgi: cannot take a FastCGI connection; trying again\n");
                reported = true;
                std::this_thread::sleep_for(kAcceptRetryPause);
                continue;
            }
            reported = false;
            AnswerRequest(request);
            FCGX_Finish_r(&request);
        }
        FCGX_Free(&request, 0);
    }
};

}  // namespace

bool ParseFastCgiOptions(int argc, char** argv, FastCgiOptions& options, std::string& error) {
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        const bool hasValue = i + 1 < argc;
        if (arg == "--listen" && hasValue && IsListenAddress(argv[i + 1])) {
            options.listen = argv[++i];
        } else if (arg == "--threads" && hasValue && ParseThreads(argv[i + 1], options.threads)) {
            ++i;
        } else if ((arg == "--help" || arg == "--version" || arg == "--status") && argc == 2) {
            options.command = arg == "--help" ? Command::Help : arg == "--version" ? Command::Version : Command::Status;
        } else {
            if (arg == "--listen")
                error = "--listen needs HOST:PORT, :PORT or the path of a socket (at most 107 bytes)";
            else if (arg == "--threads")
                error = "--threads needs a number from " + std::to_string(kMinThreads) + " to " +
                        std::to_string(kMaxThreads);
            else if (arg == "--help" || arg == "--version" || arg == "--status")
                error = arg + " stands alone";
            else
                error = "unknown argument " + arg.substr(0, 40);
            error += std::string("\n") + kUsage;
            return false;
        }
    }
    return true;
}

const char* FastCgiUsage() { return kUsage; }

bool StartedAsFastCgi() { return !FCGX_IsCGI(); }

int ServeFastCgi(const Config& config, const FastCgiOptions& options) {
    platform::PrepareLongLivedProcess();
    if (FCGX_Init() != 0) {
        std::fprintf(stderr, "ranvcgi: cannot start FastCGI\n");
        return 1;
    }
    // The socket the service manager handed over, kept by it across restarts; else one of our own
    // (--listen); else the one the web server handed over as standard input.
    int socket = options.handedSocket >= 0 ? options.handedSocket : 0;
    const bool ownSocket = options.handedSocket < 0 && !options.listen.empty();
    if (ownSocket) {
        socket = FCGX_OpenSocket(options.listen.c_str(), kListenBacklog);
        if (socket < 0) {
            std::fprintf(stderr, "ranvcgi: cannot listen on %s\n", options.listen.c_str());
            return 1;
        }
    }
    ChannelSource channels(config.channelFolder);
    std::atomic<bool> stopping{false};
    std::vector<std::unique_ptr<Worker>> workers;
    std::vector<std::thread> threads;
    for (int i = 0; i < options.threads; ++i) {
        workers.push_back(std::unique_ptr<Worker>(
            new Worker{config, channels, socket, stopping, StoreHolder(WithBatchedRenewals(config))}));
        threads.emplace_back(&Worker::Serve, workers.back().get());
    }
    if (options.handedSocket >= 0)
        std::fprintf(stderr, "ranvcgi: answering FastCGI requests on the socket of the service manager with %d threads\n",
                     options.threads);
    else
        std::fprintf(stderr, "ranvcgi: answering FastCGI requests%s%s with %d threads\n",
                     options.listen.empty() ? "" : " on ", options.listen.c_str(), options.threads);

    // SIGHUP ends the process as SIGTERM does: the settings come in its environment, which only
    // a new process reads, so its service manager starts it again (the unit's Restart=always).
    const int signal = platform::WaitForStopSignal();
    stopping = true;
    FCGX_ShutdownPending();
    platform::StopListening(socket, options.threads);
    for (std::thread& t : threads) t.join();  // a request being answered is answered first
    workers.clear();                          // the stores write the renewals they hold
    if (ownSocket && (options.listen[0] == '/' || options.listen[0] == '.')) platform::RemoveFile(options.listen);
    if (signal == platform::HangUpSignal())
        std::fprintf(stderr, "ranvcgi: stopped by signal %d (SIGHUP), to be started again with the settings as they are now\n",
                     signal);
    else
        std::fprintf(stderr, "ranvcgi: stopped by signal %d\n", signal);
    return 0;
}
