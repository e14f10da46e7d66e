// The request front: the store holder with its retry gate, the client's address, the clock, the
// answer and its counting, the same for every way a request comes in.
#include "cgi/front.h"

#include <atomic>
#include <chrono>
#include <cstdio>

#include "cgi/address.h"
#include "cgi/answer.h"
#include "cgi/gate.h"
#include "cgi/metrics.h"
#include "cgi/query.h"
#include "cgi/report.h"
#include "common/platform.h"

namespace {

// Whether answering the query uses the registrations: a query that names no operation, or a
// malformed one, is refused without them.
bool UsesStore(const Query& query) { return query.verb != Verb::Unknown && query.wellFormed; }

// The key the limits per address count the peer by. A REMOTE_ADDR that is no address (a web
// server listening on a Unix socket gives "unix:") is one group for the limits, said once.
std::string PeerKey(const Peer& peer, const Config& config, const Query& query) {
    const char* forwarded = peer.forwardedFor.empty() ? nullptr : peer.forwardedFor.c_str();
    std::string key = ClientAddress(peer.remoteAddress, forwarded, config.trustedProxies);
    if (!key.empty() || !peer.remoteAddress || !*peer.remoteAddress) return key;
    key = UnaddressedGroup(peer.remoteAddress);
    static std::atomic<bool> told{false};
    // Not through ReportFailure, whose bound could hold back the process's only line about it.
    if (query.verb == Verb::Register && !told.exchange(true))
        ReportLine("REMOTE_ADDR %s is no address: the limits per address count all its clients as one"
                   " (RANVCGI_MAX_PER_ADDRESS, RANVCGI_MAX_PER_MINUTE); a web server listening on TCP tells"
                   " each client apart",
                   key.c_str());
    return key;
}

// One deadline, RANVCGI_DATABASE_TIMEOUT from the start, for every database call of a request.
struct RequestDeadline {
    RequestDeadline(const Config& config, std::chrono::steady_clock::time_point started) {
        gate::RequestBegins(started + std::chrono::milliseconds(config.databaseTimeoutMs));
    }
    ~RequestDeadline() { gate::RequestEnded(); }
};

}  // namespace

StoreHolder::StoreHolder(const Config& config) : config_(config) {}

StoreHolder::~StoreHolder() = default;

ClientStore* StoreHolder::Get() {
    if (store_) return store_.get();
    const gate::Turn turn = gate::Enter();
    if (turn == gate::Turn::Refused) {
        metrics::CountDatabaseError();
        ReportFailure((error_.empty() ? std::string("the registrations cannot be reached") : error_) +
                      " (trying again shortly)");
        return nullptr;
    }
    store_ = OpenStore(config_, error_);
    gate::Leave(turn, store_ ? gate::Outcome::Answered : gate::Outcome::Unanswered);
    if (!store_) {
        metrics::CountDatabaseError();
        ReportFailure(error_);
    } else if (failed_) {
        metrics::CountReconnect();
    }
    failed_ = !store_;
    return store_.get();
}

std::string AnswerQuery(const char* queryText, const Peer& peer, const Config& config, ChannelSource& channels,
                        StoreHolder& store) {
    const auto started = std::chrono::steady_clock::now();
    const Query query = ParseQuery(queryText);
    const RequestDeadline deadline(config, started);
    Services services{config, UsesStore(query) ? store.Get() : nullptr, channels, PeerKey(peer, config, query)};
    const std::string out = kAnswerHeader + Answer(query, services, platform::Now());
    metrics::ObserveDuration(std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count());
    return out;
}

bool CountLiveNow(const Config& config, StoreHolder& store, long long& live) {
    const RequestDeadline deadline(config, std::chrono::steady_clock::now());
    ClientStore* s = store.Get();
    return s && s->CountLive(platform::Now(), live) == StoreResult::Ok;
}
