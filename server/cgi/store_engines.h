// The engines behind ClientStore.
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
