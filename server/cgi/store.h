// The registrations: each client's id, selected channel, the version of the text it last
// received and when it was last heard from, kept in SQLite or PostgreSQL.
#pragma once

#include <memory>
#include <string>

#include "cgi/config.h"

// A registration not heard from for this long has expired.
constexpr long long kExpirySeconds = 3600;
// An expired registration is remembered this long, so that its cancel still succeeds.
constexpr long long kForgetSeconds = 24 * 3600;

struct ClientRecord {
    std::string id;
    int channel = -1;           // selected channel index, -1 before any selection
    std::string version = "-";  // version of the text last sent, "-" when none was sent for the channel
    long long lastHeard = 0;    // seconds since the epoch
};

enum class StoreResult {
    Ok,
    NotFound,  // no live registration with this id
    Full,      // register: as many live registrations as the server takes
    Failed,    // the database could not answer (the cause is on stderr)
};

// One connection to the registrations. Every call is one short transaction of its own.
// A store is used by one thread at a time; a FastCGI process keeps one per worker thread.
class ClientStore {
public:
    virtual ~ClientStore() = default;

    // Adds a registration with a new id that no other registration holds.
    virtual StoreResult Register(long long now, int maxClients, std::string& id) = 0;
    // Renews a live registration and gives its record.
    virtual StoreResult Touch(const std::string& id, long long now, ClientRecord& out) = 0;
    // Renews a live registration and selects a channel, forgetting the version last sent.
    virtual StoreResult SelectChannel(const std::string& id, int channel, long long now) = 0;
    // Records the version of the text just sent for the channel (when it is still the selected one).
    virtual StoreResult SetVersion(const std::string& id, int channel, const std::string& version) = 0;
    // Ends a registration, live or expired but not yet forgotten.
    virtual StoreResult Cancel(const std::string& id, long long now) = 0;
};

// Opens the store that the settings name (SQLite in the state folder unless RANVCGI_DATABASE
// names PostgreSQL), creating its schema and importing an old clients file on first use.
// Null, with the cause in `error` (no password in it), when it cannot be opened.
std::unique_ptr<ClientStore> OpenStore(const Config& config, std::string& error);
