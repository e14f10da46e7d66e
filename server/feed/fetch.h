// Fetching feeds over HTTP, HTTPS and from local files, several at once.
#pragma once

#include <cstddef>
#include <functional>
#include <string>
#include <vector>

struct FetchRequest {
    std::string address;
    // Validators of the copy already held, sent as a conditional request; empty when none.
    std::string etag;
    std::string lastModified;
};

struct FetchResult {
    enum Outcome { kBody, kNotModified, kFailed } outcome = kFailed;
    // kFailed: why. kTimedOut when a time limit struck (connecting or transferring).
    enum Failure { kUnreachable, kTimedOut, kInterrupted } failure = kUnreachable;
    std::string body;          // kBody: the decoded body
    std::string charset;       // kBody: the charset of the Content-Type, when given
    std::string address;       // kBody: where the body came from, after any redirects; relative
                               // links in it are read against this address
    std::string etag;          // kBody: validators for the next request
    std::string lastModified;
    std::string error;         // kFailed: one line
    long long milliseconds = 0;  // from the transfer's start to its end
};

// The proxy of the transfers. When not `given`, libcurl's own choice stands (it reads the
// environment's http_proxy, https_proxy, all_proxy and no_proxy); when given, these alone count:
// an empty proxy is a direct connection, and `noProxy` is libcurl's list of hosts and domains
// reached directly (comma-separated, "*" for all).
struct ProxyChoice {
    bool given = false;
    std::string http;   // host:port, for http:// feeds
    std::string https;  // host:port, for https:// feeds
    std::string noProxy;
};

struct FetchSettings {
    long connectTimeoutMs = 10000;
    long transferTimeoutMs = 30000;
    std::size_t maxBodyBytes = 8u << 20;  // counted on the decoded bytes
    int maxRedirects = 5;
    int parallel = 16;                    // transfers at once
    std::string userAgent;
    ProxyChoice proxy;
};

// A time limit shortened to `value` (seconds, as text: a program's test setting named `name`);
// only a shorter limit is taken. Null or empty `value` leaves `ms` as it is; a bad one too, with
// the cause added to `warning`.
void ShortenTimeLimit(const char* name, const char* value, long& ms, std::string& warning);

// Called as each transfer ends, with the request's index; the body may be taken from the result.
using FetchDone = std::function<void(std::size_t index, FetchResult& result)>;

// Fetches every request, handing each result to `done` as soon as it is complete (so that only the
// bodies of the transfers running are held at once); returns the results in the same order, their
// bodies released. `stopRequested`, when given, is asked while transfers run; once it says true,
// the transfers still running fail as interrupted (and are not handed to `done`).
std::vector<FetchResult> FetchAll(const std::vector<FetchRequest>& requests, const FetchSettings& settings,
                                  bool (*stopRequested)(), const FetchDone& done);
