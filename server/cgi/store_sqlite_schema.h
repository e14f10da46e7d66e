// The tables of the registrations in SQLite, created in a new file or brought up from an older one.
#pragma once

#include <sqlite3.h>

#include <string>

// Brings the database open in `db` (the file at `path`) to the current schema, in WAL mode,
// waiting up to `timeoutMs` for the other processes that start at the same moment. False, with
// the cause in `error`, when it cannot.
bool CreateSqliteSchema(sqlite3* db, const std::string& path, int timeoutMs, std::string& error);
