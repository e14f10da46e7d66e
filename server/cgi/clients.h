// The clients file of older servers: read once, when a store finds one in the state folder.
#pragma once

#include <string>
#include <vector>

#include "cgi/store.h"

// Name of the old file inside the state folder; one line per client:
// "<id> <channel> <version> <last heard>".
constexpr const char* kClientsFileName = "clients";
// What the file is renamed to once its registrations are in the database.
constexpr const char* kImportedClientsFileName = "clients.imported";

// True when the state folder still holds an old clients file.
bool HasClientsFile(const std::string& stateFolder);

// Reads the old clients file of the state folder: its well-formed lines, the first of each id
// (malformed lines are dropped). False, with the cause, when it cannot be read.
bool ReadClientsFile(const std::string& stateFolder, std::vector<ClientRecord>& records, std::string& error);

// Renames the file aside once its records are stored (`back`: undoes that when the store's
// transaction failed after all). False, with the cause, when it cannot be renamed.
bool SetClientsFileAside(const std::string& stateFolder, bool back, std::string& error);
