// The registrations' schema in SQLite and the migration of a database of the first version.
#include "cgi/store_sqlite_schema.h"

namespace {

// One row per client. `live` stays 1 until a sweep finds the row expired; client_counts holds
// how many rows are live, kept by the triggers in the same transaction as the rows, so that
// register counts the live registrations without reading them. The index on (live, last_heard)
// finds the rows that have newly expired or are to be forgotten, and nothing else; the one on
// (address, live, registered) the live registrations of one address, and which of them are
// recent. address_notes holds when each address's refusals were last reported.
const char* const kSchema =
    "CREATE TABLE IF NOT EXISTS clients ("
    " id TEXT PRIMARY KEY NOT NULL,"
    " channel INTEGER NOT NULL DEFAULT -1,"
    " version TEXT NOT NULL DEFAULT '-',"
    " last_heard INTEGER NOT NULL,"
    " live INTEGER NOT NULL DEFAULT 1,"
    " address TEXT NOT NULL DEFAULT '',"
    " registered INTEGER NOT NULL DEFAULT 0"
    ") WITHOUT ROWID;"
    "CREATE INDEX IF NOT EXISTS clients_expiry ON clients (live, last_heard);"
    "CREATE TABLE IF NOT EXISTS client_counts (name TEXT PRIMARY KEY NOT NULL, value INTEGER NOT NULL);"
    "INSERT OR IGNORE INTO client_counts (name, value) VALUES ('live', 0);"
    "CREATE TRIGGER IF NOT EXISTS clients_live_added AFTER INSERT ON clients WHEN NEW.live = 1 BEGIN"
    " UPDATE client_counts SET value = value + 1 WHERE name = 'live'; END;"
    "CREATE TRIGGER IF NOT EXISTS clients_live_removed AFTER DELETE ON clients WHEN OLD.live = 1 BEGIN"
    " UPDATE client_counts SET value = value - 1 WHERE name = 'live'; END;"
    "CREATE TRIGGER IF NOT EXISTS clients_live_changed AFTER UPDATE OF live ON clients"
    " WHEN OLD.live <> NEW.live BEGIN"
    " UPDATE client_counts SET value = value + NEW.live - OLD.live WHERE name = 'live'; END;"
    "CREATE INDEX IF NOT EXISTS clients_address ON clients (address, live, registered);"
    "CREATE TABLE IF NOT EXISTS address_notes (address TEXT PRIMARY KEY NOT NULL, told INTEGER NOT NULL)"
    " WITHOUT ROWID;"
    "PRAGMA user_version = 2;";

// A database of the first version gains what the limits per address need; its registrations
// count against no address.
const char* const kMigration =
    "ALTER TABLE clients ADD COLUMN address TEXT NOT NULL DEFAULT '';"
    "ALTER TABLE clients ADD COLUMN registered INTEGER NOT NULL DEFAULT 0;"
    "CREATE INDEX IF NOT EXISTS clients_address ON clients (address, live, registered);"
    "CREATE TABLE IF NOT EXISTS address_notes (address TEXT PRIMARY KEY NOT NULL, told INTEGER NOT NULL)"
    " WITHOUT ROWID;"
    "PRAGMA user_version = 2;";
constexpr int kSchemaVersion = 2;

// The file's schema version, or -1 (with the cause in the connection's error) when it cannot be read.
int SchemaVersion(sqlite3* db) {
    int version = -1;
    sqlite3_stmt* s = nullptr;
    if (sqlite3_prepare_v2(db, "PRAGMA user_version", -1, &s, nullptr) == SQLITE_OK && sqlite3_step(s) == SQLITE_ROW)
        version = sqlite3_column_int(s, 0);
    sqlite3_finalize(s);  // its result repeats the step's
    return version;
}

}  // namespace

// Processes that start at the same moment create the tables together; the busy errors of a file
// that changes its journal mode are not all waited for by SQLite, so this waits for them itself.
bool CreateSqliteSchema(sqlite3* db, const std::string& path, int timeoutMs, std::string& error) {
    for (int waited = 0;; waited += 10) {
        const int version = SchemaVersion(db);
        if (version >= kSchemaVersion) return true;
        if (version >= 0 &&
            (version > 0 || sqlite3_exec(db, "PRAGMA journal_mode = WAL", nullptr, nullptr, nullptr) == SQLITE_OK) &&
            sqlite3_exec(db, "BEGIN IMMEDIATE", nullptr, nullptr, nullptr) == SQLITE_OK) {
            // Read again under the write lock: another process may have just done it.
            const int locked = SchemaVersion(db);
            const char* sql = locked == 0 ? kSchema : locked == 1 ? kMigration : locked >= kSchemaVersion ? "" : nullptr;
            if (sql && sqlite3_exec(db, sql, nullptr, nullptr, nullptr) == SQLITE_OK &&
                sqlite3_exec(db, "COMMIT", nullptr, nullptr, nullptr) == SQLITE_OK)
                return true;
        }
        const int code = sqlite3_errcode(db) & 0xff;  // the primary code of an extended one
        const std::string message = sqlite3_errmsg(db);
        // A failed rollback leaves nothing to undo: the connection is closed after an error.
        if (!sqlite3_get_autocommit(db)) sqlite3_exec(db, "ROLLBACK", nullptr, nullptr, nullptr);
        if ((code != SQLITE_BUSY && code != SQLITE_LOCKED) || waited >= timeoutMs) {
            error = "cannot create the tables in " + path + ": " + message;
            return false;
        }
        sqlite3_sleep(10);
    }
}
