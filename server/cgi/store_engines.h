// The engines behind ClientStore and what they share: new ids, the rules of expiry.
#pragma once

#include <memory>
#include <string>

#include "cgi/config.h"
#include "cgi/store.h"

// The registrations in one SQLite database file in the state folder.
std::unique_ptr<ClientStore> OpenSqliteStore(const Config& config, std::string& error);
// The registrations in the PostgreSQL database that config.database names.
std::unique_ptr<ClientStore> OpenPostgresStore(const Config& config, std::string& error);

// Name of the SQLite database inside the state folder.
constexpr const char* kDatabaseFileName = "clients.db";

// A new client id: kClientIdLength letters and digits from the system's random source.
bool NewClientId(std::string& id);

// How many times register draws a new id when the database already holds the one drawn.
constexpr int kIdAttempts = 8;
