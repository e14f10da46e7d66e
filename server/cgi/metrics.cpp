// The server's counters and their text for Prometheus; the feed gateway's state read at each scrape.
#include "cgi/metrics.h"

#include <atomic>
#include <cinttypes>
#include <cstdint>
#include <cstdio>
#include <cstring>

#include "feed/state.h"

namespace metrics {
namespace {

// Every answer each query can get, in the order they are shown.
struct AnswerKind {
    const char* query;
    const char* answer;
};
// The pair of register and "ROK " must stay first: Render takes the number of registrations made
// from slot 0. CountRequest compares whole strings, so "ROK " and "COK " match only with their
// trailing blank.
const AnswerKind kAnswers[] = {
    {"register", "ROK "},     {"register", "NOMO"},      {"register", "RERR"},     {"channelinfo", "list"},
    {"channelinfo", "LERR"},  {"selectchannel", "SCOK"}, {"selectchannel", "SCER"}, {"requesttext", "text"},
    {"requesttext", "RQER"},  {"requesttexturl", "address"}, {"requesttexturl", "TUER"}, {"isupdate", "UPDT"},
    {"isupdate", "NTUD"},     {"isupdate", "UPER"},      {"cancel", "COK "},       {"cancel", "CNER"},
    {"unknown", "QERR"},
};
constexpr std::size_t kAnswerKinds = sizeof kAnswers / sizeof kAnswers[0];

// The label of each refusal cause, in the order of the enumeration.
const char* const kCauses[] = {
    "malformed", "database", "unregistered", "no_channel", "channel_index",
    "channel_list", "text", "server_full", "address_full", "address_rate",
};
constexpr std::size_t kCauseCount = sizeof kCauses / sizeof kCauses[0];
// This relies on AddressRate being the last enumerator. It compares counts only, so a cause
// inserted in the middle needs its label at the same place in kCauses.
static_assert(kCauseCount == static_cast<std::size_t>(Refusal::AddressRate) + 1, "a label for every cause");

// Upper bounds of the duration histogram's buckets, in seconds.
const double kBuckets[] = {0.0005, 0.001, 0.0025, 0.005, 0.01, 0.025, 0.05, 0.1, 0.25, 0.5, 1, 2.5, 5, 10};
constexpr std::size_t kBucketCount = sizeof kBuckets / sizeof kBuckets[0];

// Any thread adds to these without a lock. Each counter is exact by itself, but they are not read
// as of one moment: a scrape during traffic may show a request in one total and not yet in
// another.
struct MetricsState {
    std::atomic<std::uint64_t> answers[kAnswerKinds + 1] = {};  // the last: any other pair
    std::atomic<std::uint64_t> refusals[kCauseCount] = {};
    std::atomic<std::uint64_t> databaseErrors{0};
    std::atomic<std::uint64_t> reconnects{0};
    std::atomic<std::uint64_t> buckets[kBucketCount + 1] = {};  // not cumulative; the last: +Inf
    // Whole nanoseconds, so that the sum is an integer added to like the other counters; 64 bits
    // hold about 584 years of summed time.
    std::atomic<std::uint64_t> durationNs{0};
};

MetricsState state;

// Relaxed order is enough: no addition is lost, and no thread relies on a counter to tell it that
// other data is ready.
void Add(std::atomic<std::uint64_t>& counter, std::uint64_t n = 1) { counter.fetch_add(n, std::memory_order_relaxed); }

std::uint64_t Get(const std::atomic<std::uint64_t>& counter) { return counter.load(std::memory_order_relaxed); }

// A label's value as the text format quotes it.
std::string Escape(const std::string& v) {
    // A feed's address or error text may hold these characters, and a bare quote would end the
    // label early: a"b becomes a\"b.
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
    // The format wants these two lines once for a metric, ahead of its samples, so callers write
    // the head outside their loops.
    out += std::string("# HELP ") + name + " " + help + "\n# TYPE " + name + " " + type + "\n";
}

void Line(std::string& out, const std::string& name, const std::string& labels, double value) {
    char number[32];
    // 17 significant digits let a double be read back exactly, and a whole number such as
    // 1700000000 still prints without a fraction. The longest result fits the 32 bytes.
    std::snprintf(number, sizeof number, "%.17g", value);
    out += name + (labels.empty() ? "" : "{" + labels + "}") + " " + number + "\n";
}

void Count(std::string& out, const std::string& name, const std::string& labels, std::uint64_t value) {
    // The integer is printed as it is, not through Line, because a double is no longer exact for
    // every count above 2^53.
    out += name + (labels.empty() ? "" : "{" + labels + "}") + " " + std::to_string(value) + "\n";
}

// The feed gateway's record of each feed, from the state it keeps in the channel folder, read
// by the gateway's own reader. A damaged state shows no feed.
void RenderFeeds(std::string& out, const std::string& folder) {
    if (folder.empty()) return;
    GatewayState feeds;
    std::string warning;
    LoadState(folder, feeds, warning);
    // Leaving before the loop avoids heads with no samples under them.
    if (feeds.empty()) return;
    struct Series {
        const char* name;
        const char* help;
        long long FeedState::*field;  // the field shown; null for the error
    };
    const Series series[] = {
        {"ranvcgi_feed_last_attempt_timestamp_seconds", "When the feed gateway last fetched the feed (0: never).",
         &FeedState::lastAttempt},
        {"ranvcgi_feed_last_success_timestamp_seconds", "When the feed was last read whole (0: never).",
         &FeedState::lastSuccess},
        {"ranvcgi_feed_items", "Items the feed gave at its last success.", &FeedState::items},
        {"ranvcgi_feed_error", "1 when the feed's last attempt failed, the cause in the label error.", nullptr},
    };
    // The series are the outer loop because the format keeps all samples of one metric together
    // under its head; the feeds are walked again for each series.
    for (const Series& s : series) {
        Head(out, s.name, "gauge", s.help);
        for (const auto& [address, entry] : feeds) {
            const std::string feed = "feed=\"" + Escape(address) + "\"";
            // The error series has a sample for a healthy feed too: value 0 with an empty error
            // label. A failed feed gets 1 and its text, so a new cause shows up as a new label
            // set.
            if (s.field)
                Line(out, s.name, feed, static_cast<double>(entry.*s.field));
            else
                Line(out, s.name, feed + ",error=\"" + Escape(entry.lastError) + "\"", entry.lastError.empty() ? 0 : 1);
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
    // A pair that no row of kAnswers has is still counted, in the extra slot that Render shows as
    // "other", so the requests add up to the full number.
    Add(state.answers[kAnswerKinds]);
}

// The enumerator's value is the index, the same one Render uses to pick the label from kCauses.
void CountRefusal(Refusal cause) { Add(state.refusals[static_cast<std::size_t>(cause)]); }

void CountDatabaseError() { Add(state.databaseErrors); }

void CountReconnect() { Add(state.reconnects); }

void ObserveDuration(double seconds) {
    std::size_t i = 0;
    while (i < kBucketCount && seconds > kBuckets[i]) ++i;
    // Bounds are inclusive: 0.003 s passes the first three and stops at 0.005, index 3, and so
    // does exactly 0.005. A time of 12 s passes all 14 and lands in the last slot, +Inf.
    Add(state.buckets[i]);
    // A negative time adds 0, since converting a negative double to an unsigned integer is
    // undefined. 0.25 s adds 250000000.
    Add(state.durationNs, static_cast<std::uint64_t>(seconds > 0 ? seconds * 1e9 : 0));
}

std::string Render(const Snapshot& snapshot) {
    std::string out;
    // When the store did not answer, the gauge is left out rather than shown as 0, which would
    // read as a server with no registrations.
    if (snapshot.liveKnown) {
        Head(out, "ranvcgi_registrations_live", "gauge", "Registrations live now.");
        // Without the clamp a negative count would turn into a huge unsigned number.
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
    // The stored buckets each count their own range, while the format wants every bucket to
    // include those below it. Stored counts of 2, 1 and 0 are shown as 2, 3 and 3.
    std::uint64_t cumulative = 0;
    char bound[32];
    for (std::size_t i = 0; i < kBucketCount; ++i) {
        cumulative += Get(state.buckets[i]);
        // %g writes the bounds in short form, as 0.0005, 2.5 and 10. The text is part of the
        // series' identity, so another format would start new series.
        std::snprintf(bound, sizeof bound, "%g", kBuckets[i]);
        Count(out, "ranvcgi_request_duration_seconds_bucket", std::string("le=\"") + bound + "\"", cumulative);
    }
    cumulative += Get(state.buckets[kBucketCount]);
    Count(out, "ranvcgi_request_duration_seconds_bucket", "le=\"+Inf\"", cumulative);
    Line(out, "ranvcgi_request_duration_seconds_sum", "", static_cast<double>(Get(state.durationNs)) / 1e9);
    // The count is the same running sum as the +Inf bucket, not a counter of its own, so the two
    // agree even when requests finish during the scrape.
    Count(out, "ranvcgi_request_duration_seconds_count", "", cumulative);

    Head(out, "ranvcgi_database_errors_total", "counter", "Calls to the database that failed.");
    Count(out, "ranvcgi_database_errors_total", "", Get(state.databaseErrors));
    Head(out, "ranvcgi_database_reconnects_total", "counter", "Connections to the database opened again after one was lost.");
    Count(out, "ranvcgi_database_reconnects_total", "", Get(state.reconnects));

    RenderFeeds(out, snapshot.channelFolder);
    return out;
}

}  // namespace metrics
