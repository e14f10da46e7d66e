// The server's counters for /metrics: requests by query and answer, refusals by cause, the
// duration of requests, database errors and reconnects. Counted by any thread at once; the
// counts are those of this process since it started.
#pragma once

#include <string>

namespace metrics {

// A request answered: `query` is the operation's name ("register", ..., "unknown"), `answer`
// its code ("ROK ", "NOMO", ...; "list", "text" or "address" for the answers without a code).
void CountRequest(const char* query, const char* answer);

// Why a request was refused; one of the causes Render lists ("database", "no_channel", ...).
void CountRefusal(const char* cause);

// A failed call to the database, and a connection opened again after one was lost.
void CountDatabaseError();
void CountReconnect();

// How long answering one request took, in seconds.
void ObserveDuration(double seconds);

// What Render reads from elsewhere at the moment of the scrape.
struct Snapshot {
    bool liveKnown = false;  // the store answered
    long long live = 0;      // live registrations
    int maxClients = 0;
    int maxPerAddress = 0;   // 0: no limit
    int maxPerMinute = 0;
    std::string channelFolder;  // where the feed gateway keeps its state, if it feeds it
};

// Everything in the Prometheus text format (version 0.0.4).
std::string Render(const Snapshot& snapshot);

// The content type of what Render gives.
constexpr const char* kContentType = "text/plain; version=0.0.4; charset=utf-8";

}  // namespace metrics
