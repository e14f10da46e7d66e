// The server's counters for /metrics: requests by query and answer, refusals by cause, the
// duration of requests, database errors and reconnects. Counted by any thread at once; the
// counts are those of this process since it started.
#pragma once

#include <string>

namespace metrics {

// A request answered: `query` is the operation's name ("register", ..., "unknown"), `answer`
// its code ("ROK ", "NOMO", ...; "list", "text" or "address" for the answers without a code).
void CountRequest(const char* query, const char* answer);

// Why a request was refused, each shown by Render under its own label.
enum class Refusal {
    Malformed,     // the query has not the form its operation takes
    Database,      // the registrations could not be reached or failed
    Unregistered,  // an unknown or expired id
    NoChannel,     // no channel (of the list as it is now) selected
    ChannelIndex,  // selectchannel beyond the list
    ChannelList,   // the channel index cannot be read
    Text,          // the selected channel's text cannot be read
    ServerFull,    // register: RANVCGI_MAX_CLIENTS live registrations
    AddressFull,   // register: the address holds RANVCGI_MAX_PER_ADDRESS
    AddressRate,   // register: the address made RANVCGI_MAX_PER_MINUTE in the last minute
};

void CountRefusal(Refusal cause);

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
