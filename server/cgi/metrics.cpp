// The server's counters and their text for Prometheus; the feed gateway's state read at each scrape.
#include "cgi/metrics.h"

#include <atomic>
#include <cinttypes>
#include <cstdint>
#include <cstdio>
#include <cstring>

#include <nlohmann/json.hpp>

#include "common/platform.h"

namespace metrics {
namespace {

// Every answer each query can get, in the order they are shown.
struct AnswerKind {
    const char* query;
    const char* answer;
};
const AnswerKind kAnswers[] = {
    {"register", "ROK "},     {"register", "NOMO"},      {"register", "RERR"},     {"channelinfo", "list"},
    {"channelinfo", "LERR"},  {"selectchannel", "SCOK"}, {"selectchannel", "SCER"}, {"requesttext", "text"},
    {"requesttext", "RQER"},  {"requesttexturl", "address"}, {"requesttexturl", "TUER"}, {"isupdate", "UPDT"},
    {"isupdate", "NTUD"},     {"isupdate", "UPER"},      {"cancel", "COK "},       {"cancel", "CNER"},
    {"unknown", "QERR"},
};
constexpr std::size_t kAnswerKinds = sizeof kAnswers / sizeof kAnswers[0];

const char* const kCauses[] = {
    "malformed",      // the query has not the form its operation takes
    "database",       // the registrations could not be reached or failed
    "unregistered",   // an unknown or expired id
    "no_channel",     // no channel (of the list as it is now) selected
    "channel_index",  // selectchannel beyond the list
    "channel_list",   // the channel index cannot be read
    "text",           // the selected channel's text cannot be read
    "server_full",    // register: RANVCGI_MAX_CLIENTS live registrations
    "address_full",   // register: the address holds RANVCGI_MAX_PER_ADDRESS
    "address_rate",   // register: the address made RANVCGI_MAX_PER_MINUTE in the last minute
};
constexpr std::size_t kCauseCount = sizeof kCauses / sizeof kCauses[0];

// Upper bounds of the duration histogram's buckets, in seconds.
const double kBuckets[] = {0.0005, 0.001, 0.0025, 0.005, 0.01, 0.025, 0.05, 0.1, 0.25, 0.5, 1, 2.5, 5, 10};
constexpr std::size_t kBucketCount = sizeof kBuckets / sizeof kBuckets[0];

struct MetricsState {
    std::atomic<std::uint64_t> answers[kAnswerKinds + 1] = {};  // the last: any other pair
    std::atomic<std::uint64_t> refusals[kCauseCount] = {};
    std::atomic<std::uint64_t> databaseErrors{0};
    std::atomic<std::uint64_t> reconnects{0};
    std::atomic<std::uint64_t> buckets[kBucketCount + 1] = {};  // not cumulative; the last: +Inf
    std::atomic<std::uint64_t> durationNs{0};
};

MetricsState state;

void Add(std::atomic<std::uint64_t>& counter, std::uint64_t n = 1) { counter.fetch_add(n, std::memory_order_relaxed); }

std::uint64_t Get(const std::atomic<std::uint64_t>& counter) { return counter.load(std::memory_order_relaxed); }

// A label's value as the text format quotes it.
std::string Escape(const std::string& v) {
    std::string out;
    for (char c : v) {
        if (c == '\\') out += "\\\\";
        else if (c == '"') out += "\\\"";
        else if (c == '\n') out += "\\n";
        else out += c;
    }
    return out;
}

// The answer code as a label: no trailing blank ("ROK ", "COK " are four bytes on the wire).
std::string AnswerLabel(const char* answer) {
    std::string s = answer;
    while (!s.empty() && s.back() == ' ') s.pop_back();
    return s;
}

void Head(std::string& out, const char* name, const char* type, const char* help) {
    out += std::string("# HELP ") + name + " " + help + "\n# TYPE " + name + " " + type + "\n";
}

void Line(std::string& out, const std::string& name, const std::string& labels, double value) {
    char number[32];
    std::snprintf(number, sizeof number, "%.17g", value);
    out += name + (labels.empty() ? "" : "{" + labels + "}") + " " + number + "\n";
}

void Count(std::string& out, const std::string& name, const std::string& labels, std::uint64_t value) {
    out += name + (labels.empty() ? "" : "{" + labels + "}") + " " + std::to_string(value) + "\n";
}

// The feed gateway's record of each feed, from the state it keeps in the channel folder (the
// name is the gateway's own). Fields it does not write yet read as their defaults.
void RenderFeeds(std::string& out, const std::string& folder) {
    if (folder.empty()) return;
    std::string text;
    if (!platform::ReadWholeFile(platform::JoinPath(folder, ".ranvfeed-state"), text)) return;
    nlohmann::json doc = nlohmann::json::parse(text, nullptr, false);
    if (doc.is_discarded() || !doc.is_object() || doc.value("format", 0) != 2) return;
    auto feeds = doc.find("feeds");
    if (feeds == doc.end() || !feeds->is_object()) return;
    auto number = [](const nlohmann::json& entry, const char* key) -> long long {
        auto v = entry.find(key);
        return v != entry.end() && v->is_number() ? v->get<long long>() : 0;
    };
    auto string = [](const nlohmann::json& entry, const char* key) -> std::string {
        auto v = entry.find(key);
        return v != entry.end() && v->is_string() ? v->get<std::string>() : std::string();
    };
    struct Series {
        const char* name;
        const char* help;
        const char* key;  // the field shown; null for the error
    };
    const Series series[] = {
        {"ranvcgi_feed_last_attempt_timestamp_seconds", "When the feed gateway last fetched the feed (0: never).",
         "lastAttempt"},
        {"ranvcgi_feed_last_success_timestamp_seconds", "When the feed was last read whole (0: never).", "lastSuccess"},
        {"ranvcgi_feed_items", "Items the feed gave at its last success.", "items"},
        {"ranvcgi_feed_error", "1 when the feed's last attempt failed, the cause in the label error.", nullptr},
    };
    for (const Series& s : series) {
        Head(out, s.name, "gauge", s.help);
        for (const auto& [address, entry] : feeds->items()) {
            if (!entry.is_object()) continue;
            const std::string feed = "feed=\"" + Escape(address) + "\"";
            if (s.key) {
                Line(out, s.name, feed, static_cast<double>(number(entry, s.key)));
            } else {
                const std::string error = string(entry, "lastError");
                Line(out, s.name, feed + ",error=\"" + Escape(error) + "\"", error.empty() ? 0 : 1);
            }
        }
    }
}

}  // namespace

void CountRequest(const char* query, const char* answer) {
    for (std::size_t i = 0; i < kAnswerKinds; ++i) {
        if (std::strcmp(kAnswers[i].query, query) == 0 && std::strcmp(kAnswers[i].answer, answer) == 0) {
            Add(state.answers[i]);
            return;
        }
    }
    Add(state.answers[kAnswerKinds]);
}

void CountRefusal(const char* cause) {
    for (std::size_t i = 0; i < kCauseCount; ++i) {
        if (std::strcmp(kCauses[i], cause) == 0) {
            Add(state.refusals[i]);
            return;
        }
    }
}

void CountDatabaseError() { Add(state.databaseErrors); }

void CountReconnect() { Add(state.reconnects); }

void ObserveDuration(double seconds) {
    std::size_t i = 0;
    while (i < kBucketCount && seconds > kBuckets[i]) ++i;
    Add(state.buckets[i]);
    Add(state.durationNs, static_cast<std::uint64_t>(seconds > 0 ? seconds * 1e9 : 0));
}

std::string Render(const Snapshot& snapshot) {
    std::string out;
    if (snapshot.liveKnown) {
        Head(out, "ranvcgi_registrations_live", "gauge", "Registrations live now.");
        Count(out, "ranvcgi_registrations_live", "", static_cast<std::uint64_t>(snapshot.live < 0 ? 0 : snapshot.live));
    }
    Head(out, "ranvcgi_registrations_limit", "gauge", "The most live registrations the server takes (RANVCGI_MAX_CLIENTS).");
    Count(out, "ranvcgi_registrations_limit", "", static_cast<std::uint64_t>(snapshot.maxClients));
    Head(out, "ranvcgi_address_registrations_limit", "gauge",
         "The most live registrations one client address may hold (0: no limit).");
    Count(out, "ranvcgi_address_registrations_limit", "", static_cast<std::uint64_t>(snapshot.maxPerAddress));
    Head(out, "ranvcgi_address_registrations_per_minute_limit", "gauge",
         "The most registrations one client address may make a minute (0: no limit).");
    Count(out, "ranvcgi_address_registrations_per_minute_limit", "", static_cast<std::uint64_t>(snapshot.maxPerMinute));

    Head(out, "ranvcgi_registrations_total", "counter", "Registrations made (register answered ROK).");
    Count(out, "ranvcgi_registrations_total", "", Get(state.answers[0]));
    Head(out, "ranvcgi_refusals_total", "counter", "Requests refused, by cause.");
    for (std::size_t i = 0; i < kCauseCount; ++i)
        Count(out, "ranvcgi_refusals_total", std::string("cause=\"") + kCauses[i] + "\"", Get(state.refusals[i]));
    Head(out, "ranvcgi_requests_total", "counter", "Requests answered, by query and answer.");
    for (std::size_t i = 0; i < kAnswerKinds; ++i)
        Count(out, "ranvcgi_requests_total",
              std::string("query=\"") + kAnswers[i].query + "\",answer=\"" + AnswerLabel(kAnswers[i].answer) + "\"",
              Get(state.answers[i]));
    Count(out, "ranvcgi_requests_total", "query=\"other\",answer=\"other\"", Get(state.answers[kAnswerKinds]));

    Head(out, "ranvcgi_request_duration_seconds", "histogram", "Time to answer a request of the protocol.");
    std::uint64_t cumulative = 0;
    char bound[32];
    for (std::size_t i = 0; i < kBucketCount; ++i) {
        cumulative += Get(state.buckets[i]);
        std::snprintf(bound, sizeof bound, "%g", kBuckets[i]);
        Count(out, "ranvcgi_request_duration_seconds_bucket", std::string("le=\"") + bound + "\"", cumulative);
    }
    cumulative += Get(state.buckets[kBucketCount]);
    Count(out, "ranvcgi_request_duration_seconds_bucket", "le=\"+Inf\"", cumulative);
    Line(out, "ranvcgi_request_duration_seconds_sum", "", static_cast<double>(Get(state.durationNs)) / 1e9);
    Count(out, "ranvcgi_request_duration_seconds_count", "", cumulative);

    Head(out, "ranvcgi_database_errors_total", "counter", "Calls to the database that failed.");
    Count(out, "ranvcgi_database_errors_total", "", Get(state.databaseErrors));
    Head(out, "ranvcgi_database_reconnects_total", "counter", "Connections to the database opened again after one was lost.");
    Count(out, "ranvcgi_database_reconnects_total", "", Get(state.reconnects));

    RenderFeeds(out, snapshot.channelFolder);
    return out;
}

}  // namespace metrics
