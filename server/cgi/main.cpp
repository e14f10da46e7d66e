// ranvcgi: the news server's program. Answers one request per run as a CGI program, or many as a
// long-lived FastCGI process.
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <memory>
#include <string>

#include "cgi/address.h"
#include "cgi/answer.h"
#include "cgi/channelsource.h"
#include "cgi/config.h"
#include "cgi/fastcgi.h"
#include "cgi/metrics.h"
#include "cgi/query.h"
#include "cgi/store.h"
#include "common/platform.h"

namespace {

int AnswerOneRequest(const Config& config) {
    platform::SetBinaryOutput();
    const Query query = ParseQuery(std::getenv("QUERY_STRING"));
    std::unique_ptr<ClientStore> store;
    if (UsesStore(query)) {
        std::string error;
        store = OpenStore(config, error);
        if (!store) {
            metrics::CountDatabaseError();
            std::fprintf(stderr, "ranvcgi: %s\n", error.c_str());
        }
    }
    ChannelSource channels(config.channelFolder);
    Services services{config, store.get(), channels,
                      ClientAddress(std::getenv("REMOTE_ADDR"), std::getenv("HTTP_X_FORWARDED_FOR"), config.trustedProxies)};
    const std::string out = kAnswerHeader + Answer(query, services, static_cast<long long>(std::time(nullptr)));
    std::fwrite(out.data(), 1, out.size(), stdout);
    std::fflush(stdout);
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
