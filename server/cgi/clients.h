// The registered clients, kept in the state folder between requests.
#pragma once

#include <ctime>
#include <string>
#include <vector>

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

struct ClientTable {
    std::vector<ClientRecord> records;
};

// Name of the clients file inside the state folder; one line per client:
// "<id> <channel> <version> <last heard>".
constexpr const char* kClientsFileName = "clients";
constexpr const char* kLockFileName = "lock";

// Reads the clients file; a missing file is an empty table, malformed lines are dropped.
bool LoadClients(const std::string& path, ClientTable& table);
std::string FormatClients(const ClientTable& table);

bool IsExpired(const ClientRecord& record, long long now);
// Drops the registrations expired longer than kForgetSeconds.
void ForgetOldClients(ClientTable& table, long long now);
int CountLiveClients(const ClientTable& table, long long now);
// The record with this id, expired or not; null when there is none.
ClientRecord* FindClient(ClientTable& table, const std::string& id);
