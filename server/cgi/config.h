// The server's settings, read from the environment of its process.
#pragma once

#include <string>
#include <vector>

#include "cgi/address.h"

struct Config {
    std::string channelFolder;  // RANVCGI_CHANNELS
    std::string stateFolder;    // RANVCGI_STATE: the SQLite database and an old clients file live here
    std::string database;       // RANVCGI_DATABASE: empty for SQLite, or a postgresql:// address
    int maxClients = 100;       // RANVCGI_MAX_CLIENTS
    int databaseTimeoutMs = 5000;  // RANVCGI_DATABASE_TIMEOUT: how long a request waits for a locked
                                   // or unreachable database, in milliseconds
    bool batchRenewals = false;    // a long-lived process: SQLite renewals are written by a
                                   // thread of the process, many in one transaction
    int renewalIntervalMs = 1000;  // RANVCGI_RENEWAL_INTERVAL: how long a batched renewal may
                                   // wait to be written, in milliseconds
    int maxPerAddress = 32;        // RANVCGI_MAX_PER_ADDRESS: live registrations one client address
                                   // may hold (0: no limit)
    int maxPerMinute = 10;         // RANVCGI_MAX_PER_MINUTE: registrations one client address may
                                   // make in a minute (0: no limit)
    std::vector<Network> trustedProxies;  // RANVCGI_TRUSTED_PROXIES: whose X-Forwarded-For names the client
};

// Reads the settings; a bad value is reported on stderr and replaced by its default.
Config ReadConfig();

// The settings with the renewals batched, as a long-lived process answers.
Config WithBatchedRenewals(const Config& config);
