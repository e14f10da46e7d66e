// The server's settings: the environment of the CGI or FastCGI process.
#include "cgi/config.h"

#include <cstdio>
#include <cstdlib>

#include "common/platform.h"

namespace {

constexpr int kDefaultMaxClients = 100;
constexpr int kLargestMaxClients = 1000000;

}  // namespace

Config ReadConfig() {
    Config c;
    const char* channels = std::getenv("RANVCGI_CHANNELS");
    c.channelFolder = channels && *channels ? channels : RANVCGI_DEFAULT_CHANNELS;
    const char* state = std::getenv("RANVCGI_STATE");
    c.stateFolder = state && *state ? state : platform::DefaultStateFolder();
    if (const char* database = std::getenv("RANVCGI_DATABASE")) c.database = database;
    c.maxClients = kDefaultMaxClients;
    if (const char* max = std::getenv("RANVCGI_MAX_CLIENTS")) {
        char* end = nullptr;
        long v = std::strtol(max, &end, 10);
        if (*max && end && *end == '\0' && v >= 1 && v <= kLargestMaxClients)
            c.maxClients = static_cast<int>(v);
        else
            std::fprintf(stderr, "ranvcgi: RANVCGI_MAX_CLIENTS=%.40s is not a number from 1 to %d; using %d\n", max,
                         kLargestMaxClients, kDefaultMaxClients);
    }
    if (const char* timeout = std::getenv("RANVCGI_DATABASE_TIMEOUT")) {
        char* end = nullptr;
        long v = std::strtol(timeout, &end, 10);
        if (*timeout && end && *end == '\0' && v >= 1 && v <= 600000)
            c.databaseTimeoutMs = static_cast<int>(v);
        else
            std::fprintf(stderr, "ranvcgi: RANVCGI_DATABASE_TIMEOUT=%.40s is not a number of milliseconds from 1 to "
                         "600000; using %d\n", timeout, c.databaseTimeoutMs);
    }
    if (const char* interval = std::getenv("RANVCGI_RENEWAL_INTERVAL")) {
        char* end = nullptr;
        long v = std::strtol(interval, &end, 10);
        if (*interval && end && *end == '\0' && v >= 10 && v <= 600000)
            c.renewalIntervalMs = static_cast<int>(v);
        else
            std::fprintf(stderr, "ranvcgi: RANVCGI_RENEWAL_INTERVAL=%.40s is not a number of milliseconds from 10 to "
                         "600000; using %d\n", interval, c.renewalIntervalMs);
    }
    return c;
}

Config WithBatchedRenewals(const Config& config) {
    Config c = config;
    c.batchRenewals = true;
    return c;
}
