// The request front: one function answers a query for a peer, whichever way the request came
// (CGI, FastCGI or the desktop's listener), with one holder of the registrations' store.
#pragma once

#include <memory>
#include <string>

#include "cgi/channelsource.h"
#include "cgi/config.h"
#include "cgi/store.h"

// Who sent a request, as the front that took it knows.
struct Peer {
    const char* remoteAddress = nullptr;  // REMOTE_ADDR or the connection's peer; null when unknown
    std::string forwardedFor;             // every X-Forwarded-For line in the order received, joined by ", "
};

// One connection to the registrations, opened at its first use and kept; used by one thread at a
// time. While the database cannot be reached, one request of the process at a time tries to open
// it, at most once a second (see gate.h); the others are refused at once.
class StoreHolder {
public:
    explicit StoreHolder(const Config& config);
    ~StoreHolder();

    // The store, or null while it cannot be opened (the cause is reported, and counted as a
    // database error, for each request refused).
    ClientStore* Get();

private:
    Config config_;
    std::unique_ptr<ClientStore> store_;
    std::string error_;  // why the last open failed
    bool failed_ = false;
};

// The whole answer, CGI header and body, to the query string `query` from `peer` at this moment;
// counted in the metrics with its duration. Every database call it makes, the store's opening
// included, ends within RANVCGI_DATABASE_TIMEOUT of its start.
std::string AnswerQuery(const char* query, const Peer& peer, const Config& config, ChannelSource& channels,
                        StoreHolder& store);

// The live registrations for /metrics; false when the store cannot tell.
bool CountLiveNow(const Config& config, StoreHolder& store, long long& live);
