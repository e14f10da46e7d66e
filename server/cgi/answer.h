// Answers one request of the client's protocol: the body after the banner line.
#pragma once

#include <string>

#include "cgi/channelsource.h"
#include "cgi/config.h"
#include "cgi/query.h"
#include "cgi/store.h"

// The CGI header of every answer: the answers are about this moment, so no proxy keeps one.
constexpr const char* kAnswerHeader =
    "Content-Type: text/plain\r\n"
    "Cache-Control: no-cache\r\n"
    "Pragma: no-cache\r\n"
    "\r\n";

// What answering a request uses. `store` is null when the registrations cannot be reached;
// every operation is then refused with its own code.
struct Services {
    const Config& config;
    ClientStore* store;
    ChannelSource& channels;
    std::string clientAddress;  // as ClientAddress gives it: what the limits per address count
};

// The answer to the query at time `now` (seconds since the epoch), from "RANVISTA 50" on; counted
// in the metrics by its query, its answer and, for a refusal, its cause.
std::string Answer(const Query& query, Services& services, long long now);
