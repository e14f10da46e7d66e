// ranvcgi: the news server's program. Answers one request per run as a CGI program, or many as a
// long-lived FastCGI process.
#include <cstdio>
#include <cstdlib>
#include <string>

#include "cgi/channelsource.h"
#include "cgi/config.h"
#include "cgi/fastcgi.h"
#include "cgi/front.h"
#include "common/platform.h"

namespace {

int AnswerOneRequest(const Config& config) {
    platform::SetBinaryOutput();
    ChannelSource channels(config.channelFolder);
    StoreHolder store(config);
    Peer peer;
    peer.remoteAddress = std::getenv("REMOTE_ADDR");
    // The web server joins the header's lines into one variable.
    if (const char* forwarded = std::getenv("HTTP_X_FORWARDED_FOR")) peer.forwardedFor = forwarded;
    const std::string out = AnswerQuery(std::getenv("QUERY_STRING"), peer, config, channels, store);
    // A web server that went away loses the answer (what the request did is kept): said, and the
    // exit status says so.
    if (std::fwrite(out.data(), 1, out.size(), stdout) != out.size() || std::fflush(stdout) != 0) {
        std::fprintf(stderr, "ranvcgi: cannot write the answer to the web server\n");
        return 1;
    }
    return 0;
}

// --help: what the program is and how it is started.
int PrintHelp() {
    std::printf(
        "%s\n\n"
        "Answers the ranvista news ticker's protocol. Started by a web server as a CGI program (no\n"
        "arguments), or as a FastCGI server: on standard input as the web server's FastCGI socket, on\n"
        "the socket a service manager hands over (LISTEN_FDS), or on --listen's own.\n\n"
        "  --listen ADDRESS  HOST:PORT, :PORT or the path of a Unix socket, when none is handed over\n"
        "  --threads N       worker threads, %d to %d (each with its own database connection)\n"
        "  --status          the live registrations and the limits, read from the store the\n"
        "                    settings name; status 1 when it cannot be read\n"
        "  --help            this text\n"
        "  --version         the version\n\n"
        "The settings are environment variables (RANVCGI_CHANNELS, RANVCGI_STATE, RANVCGI_DATABASE,\n"
        "RANVCGI_MAX_CLIENTS, ...): see ranvcgi(1). SIGTERM, SIGINT and SIGHUP end a FastCGI server\n"
        "after the requests being answered, with the renewals it holds written; a service manager\n"
        "starts it again after SIGHUP, with the settings as they are then.\n",
        FastCgiUsage(), kMinThreads, kMaxThreads);
    return 0;
}

int PrintVersion() {
    std::printf("ranvcgi %s\n", RANVCGI_VERSION);
    return 0;
}

// --status: the figures an operator asks for, from the store itself (the database of every
// process that shares it), with the limits of these settings.
int PrintStatus(const Config& config) {
    std::string error;
    std::unique_ptr<ClientStore> store = OpenStore(config, error);
    if (!store) {
        std::fprintf(stderr, "ranvcgi: %s\n", error.c_str());
        return 1;
    }
    StoreStatus status;
    if (ReadStoreStatus(*store, config, platform::Now(), status) != StoreResult::Ok) {
        std::fprintf(stderr, "ranvcgi: cannot count the live registrations\n");
        return 1;
    }
    auto limit = [](int n) { return n == 0 ? std::string("no limit") : std::to_string(n); };
    std::printf("store: %s\n", config.database.empty() ? ("SQLite in " + config.stateFolder).c_str() : "PostgreSQL");
    std::printf("live registrations: %lld\n", status.live);
    std::printf("most live registrations: %d\n", status.limits.maxClients);
    std::printf("most live registrations of one address: %s\n", limit(status.limits.maxPerAddress).c_str());
    std::printf("most registrations of one address in a minute: %s\n", limit(status.limits.maxPerMinute).c_str());
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    FastCgiOptions options;
    std::string error;
    if (!ParseFastCgiOptions(argc, argv, options, error)) {
        std::fprintf(stderr, "ranvcgi: %s\n", error.c_str());
        return 2;
    }
    if (options.command == Command::Help) return PrintHelp();
    if (options.command == Command::Version) return PrintVersion();
    const Config config = ReadConfig();
    if (options.command == Command::Status) return PrintStatus(config);
    options.handedSocket = platform::TakeHandedListeningSocket(error);
    if (!error.empty()) std::fprintf(stderr, "ranvcgi: %s\n", error.c_str());
    if (options.handedSocket < 0 && options.listen.empty() && !StartedAsFastCgi()) return AnswerOneRequest(config);
    return ServeFastCgi(config, options);
}
