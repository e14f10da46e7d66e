// The server's settings: the environment of the CGI or FastCGI process.
#include "cgi/config.h"
#include "cgi/report.h"

#include <cstdio>
#include <cstdlib>

#include "common/platform.h"

namespace {

constexpr int kLargestMaxClients = 1000000;
constexpr int kLongestWaitMs = 600000;

// Reads the number setting `name` into `value` when it is a number from `low` to `high`; any
// other value is reported, and `value` keeps its default. `what` names the kind of number.
void ReadNumber(const char* name, const char* what, long low, long high, int& value) {
    const char* text = std::getenv(name);
    if (!text) return;
    char* end = nullptr;
    long v = std::strtol(text, &end, 10);
    if (*text && end && *end == '\0' && v >= low && v <= high)
        value = static_cast<int>(v);
    else
        ReportLine("%s=%.40s is not %s from %ld to %ld; using %d", name, text, what, low, high,
                   value);
}

}  // namespace

Config ReadConfig() {
    Config c;
    const char* channels = std::getenv("RANVCGI_CHANNELS");
    c.channelFolder = channels && *channels ? channels : RANVCGI_DEFAULT_CHANNELS;
    const char* state = std::getenv("RANVCGI_STATE");
    c.stateFolder = state && *state ? state : platform::DefaultStateFolder();
    if (const char* database = std::getenv("RANVCGI_DATABASE")) c.database = database;
    ReadNumber("RANVCGI_MAX_CLIENTS", "a number", 1, kLargestMaxClients, c.maxClients);
    ReadNumber("RANVCGI_DATABASE_TIMEOUT", "a number of milliseconds", 1, kLongestWaitMs, c.databaseTimeoutMs);
    ReadNumber("RANVCGI_RENEWAL_INTERVAL", "a number of milliseconds", 10, kLongestWaitMs, c.renewalIntervalMs);
    ReadNumber("RANVCGI_MAX_PER_ADDRESS", "a number", 0, kLargestMaxClients, c.maxPerAddress);
    ReadNumber("RANVCGI_MAX_PER_MINUTE", "a number", 0, kLargestMaxClients, c.maxPerMinute);
    if (const char* proxies = std::getenv("RANVCGI_TRUSTED_PROXIES")) {
        std::string bad;
        // A list with a mistake trusts none of it: a proxy trusted by mistake could name any client.
        if (!ParseNetworks(proxies, c.trustedProxies, bad)) {
            ReportLine("RANVCGI_TRUSTED_PROXIES: %.60s is no address or network; trusting no proxy",
                       bad.c_str());
            c.trustedProxies.clear();
        }
    }
    return c;
}

Config WithBatchedRenewals(const Config& config) {
    Config c = config;
    c.batchRenewals = true;
    return c;
}
