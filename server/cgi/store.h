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
    NotFound,     // no live registration with this id
    NoChannel,    // Touch with channels: live, but none of the channels selected (not renewed)
    Full,         // register: as many live registrations as the server takes
    AddressFull,  // register: as many live registrations as one address may hold
    AddressRate,  // register: as many registrations in the last minute as one address may make
    Failed,       // the database could not answer (the cause is on stderr)
};

// What a registration is checked against.
struct RegisterLimits {
    int maxClients = 100;
    std::string address;    // the client's address as ClientAddress gives it; "" counts against no address
    int maxPerAddress = 0;  // live registrations of one address; 0: no limit
    int maxPerMinute = 0;   // registrations of one address in the last 60 s; 0: no limit
};

// The seconds over which RegisterLimits::maxPerMinute counts, and between two lines that report
// one address's refusals.
constexpr long long kRateSeconds = 60;

// One connection to the registrations. Every call is one short transaction of its own.
// A store is used by one thread at a time; a FastCGI process keeps one per worker thread.
class ClientStore {
public:
    virtual ~ClientStore() = default;

    // Adds a registration with a new id that no other registration holds, recording the address
    // and the time. Refused beyond a limit; `report` then tells whether this is the address's first
    // refusal in kRateSeconds (recorded in the database, so that every process sees it).
    virtual StoreResult Register(long long now, const RegisterLimits& limits, std::string& id, bool& report) = 0;
    // Renews a live registration and gives its record. With `channels` >= 0, only a registration
    // that selected one of channels 0 to `channels` - 1 is renewed: others give NoChannel (or
    // NotFound), so a refused request keeps nothing alive.
    virtual StoreResult Touch(const std::string& id, long long now, int channels, ClientRecord& out) = 0;
    // Renews a live registration and selects a channel, forgetting the version last sent.
    virtual StoreResult SelectChannel(const std::string& id, int channel, long long now) = 0;
    // Records the version of the text just sent for the channel (when it is still the selected one).
    virtual StoreResult SetVersion(const std::string& id, int channel, const std::string& version) = 0;
    // Ends a registration, live or expired but not yet forgotten.
    virtual StoreResult Cancel(const std::string& id, long long now) = 0;
    // How many registrations are live at `now`.
    virtual StoreResult CountLive(long long now, long long& live) = 0;
};

// The limits the settings give a registration from `address`.
RegisterLimits LimitsOf(const Config& config, const std::string& address);

// What an operator is shown of the store: how many registrations are live, and what a new one
// is checked against.
struct StoreStatus {
    long long live = 0;
    RegisterLimits limits;  // of no address in particular
};

// Reads the store's status at `now`; Failed (the cause on stderr) when the database cannot answer.
StoreResult ReadStoreStatus(ClientStore& store, const Config& config, long long now, StoreStatus& out);

// Opens the store that the settings name (SQLite in the state folder unless RANVCGI_DATABASE
// names PostgreSQL), creating its schema and importing an old clients file on first use.
// Null, with the cause in `error` (no password in it), when it cannot be opened.
std::unique_ptr<ClientStore> OpenStore(const Config& config, std::string& error);
