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

}  // namespace

int main(int argc, char** argv) {
    const Config config = ReadConfig();
    FastCgiOptions options;
    std::string error;
    if (!ParseFastCgiOptions(argc, argv, options, error)) {
        std::fprintf(stderr, "ranvcgi: %s\n", error.c_str());
        return 2;
    }
    if (options.listen.empty() && !StartedAsFastCgi()) return AnswerOneRequest(config);
    return ServeFastCgi(config, options);
}
