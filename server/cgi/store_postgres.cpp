// The registrations in PostgreSQL, shared by every server that names the same database.
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "cgi/clients.h"
#include "cgi/libpq.h"
#include "cgi/store_engines.h"

namespace {

// libpq's functions; a store exists only once they were loaded.
const LibPq& Pq() {
    std::string unused;
    return *LoadLibPq(unused);
}

// Keys of the advisory locks that let one process at a time create the schema or import.
constexpr const char* kSchemaLockKey = "7236150001";
constexpr const char* kImportLockKey = "7236150002";

// The same tables as in SQLite: one row per client, the count of live rows kept by triggers in
// the same transaction, and the index that finds newly expired and long-expired rows.
const char* const kSchema =
    "CREATE TABLE IF NOT EXISTS clients ("
    " id text PRIMARY KEY,"
    " channel integer NOT NULL DEFAULT -1,"
    " version text NOT NULL DEFAULT '-',"
    " last_heard bigint NOT NULL,"
    " live boolean NOT NULL DEFAULT true);"
    "CREATE INDEX IF NOT EXISTS clients_expiry ON clients (live, last_heard);"
    "CREATE TABLE IF NOT EXISTS client_counts (name text PRIMARY KEY, value bigint NOT NULL);"
    "INSERT INTO client_counts (name, value) VALUES ('live', 0) ON CONFLICT (name) DO NOTHING;"
    "CREATE OR REPLACE FUNCTION clients_count_live() RETURNS trigger LANGUAGE plpgsql AS $$ BEGIN"
    " IF TG_OP = 'INSERT' THEN UPDATE client_counts SET value = value + 1 WHERE name = 'live';"
    " ELSIF TG_OP = 'DELETE' THEN UPDATE client_counts SET value = value - 1 WHERE name = 'live';"
    " ELSE UPDATE client_counts SET value = value + NEW.live::int - OLD.live::int WHERE name = 'live';"
    " END IF; RETURN NULL; END $$;"
    "CREATE OR REPLACE TRIGGER clients_live_added AFTER INSERT ON clients"
    " FOR EACH ROW WHEN (NEW.live) EXECUTE FUNCTION clients_count_live();"
    "CREATE OR REPLACE TRIGGER clients_live_removed AFTER DELETE ON clients"
    " FOR EACH ROW WHEN (OLD.live) EXECUTE FUNCTION clients_count_live();"
    "CREATE OR REPLACE TRIGGER clients_live_changed AFTER UPDATE OF live ON clients"
    " FOR EACH ROW WHEN (OLD.live IS DISTINCT FROM NEW.live) EXECUTE FUNCTION clients_count_live();";

enum Stmt { kTouch, kSelect, kVersion, kCancel, kSweep, kForget, kCount, kInsert, kImport, kStatements };

struct Statement {
    const char* name;
    const char* sql;
};

const Statement kSql[kStatements] = {
    // Renews a live registration (live again should a clock have gone back) and reads it.
    {"ranvcgi_touch",
     "UPDATE clients SET last_heard = $2, live = true WHERE id = $1 AND last_heard >= $3 RETURNING channel, version"},
    {"ranvcgi_select",
     "UPDATE clients SET last_heard = $2, live = true, channel = $3, version = '-' WHERE id = $1 AND last_heard >= $4"},
    {"ranvcgi_version", "UPDATE clients SET version = $3 WHERE id = $1 AND channel = $2"},
    {"ranvcgi_cancel", "DELETE FROM clients WHERE id = $1 AND last_heard >= $2"},
    // At most kSweepBatch rows at a time, found through the index whatever plan the statement
    // keeps; rows another transaction holds are left to the next sweep, so that no register
    // waits on a renewal.
    {"ranvcgi_sweep",
     "UPDATE clients SET live = false WHERE id = ANY (ARRAY(SELECT id FROM clients"
     " WHERE live = true AND last_heard < $1 ORDER BY last_heard LIMIT 1000 FOR UPDATE SKIP LOCKED))"},
    {"ranvcgi_forget",
     "DELETE FROM clients WHERE id = ANY (ARRAY(SELECT id FROM clients"
     " WHERE live = false AND last_heard < $1 ORDER BY last_heard LIMIT 1000 FOR UPDATE SKIP LOCKED))"},
    // Locked until the commit, so that registrations on every server take the places one by one.
    {"ranvcgi_count", "SELECT value FROM client_counts WHERE name = 'live' FOR UPDATE"},
    {"ranvcgi_insert", "INSERT INTO clients (id, last_heard) VALUES ($1, $2) ON CONFLICT (id) DO NOTHING"},
    {"ranvcgi_import",
     "INSERT INTO clients (id, channel, version, last_heard)"
     " SELECT * FROM unnest($1::text[], $2::integer[], $3::text[], $4::bigint[]) ON CONFLICT (id) DO NOTHING"},
};

// The LIMIT of the sweep's statements.
constexpr int kSweepBatch = 1000;

// Rows of an old clients file sent in one statement.
constexpr std::size_t kImportBatch = 1000;

// A result that is cleared whatever way its use ends.
class Result {
public:
    explicit Result(PGresult* r = nullptr) : r_(r) {}
    ~Result() { Pq().PQclear(r_); }
    Result(const Result&) = delete;
    Result& operator=(const Result&) = delete;
    Result(Result&& o) noexcept : r_(o.r_) { o.r_ = nullptr; }
    PGresult* get() const { return r_; }
    bool Ok() const {
        ExecStatusType s = r_ ? Pq().PQresultStatus(r_) : PGRES_FATAL_ERROR;
        return s == PGRES_COMMAND_OK || s == PGRES_TUPLES_OK;
    }
    bool Changed() const { return Ok() && std::string(Pq().PQcmdTuples(r_)) == "1"; }
    int Rows() const { return r_ ? Pq().PQntuples(r_) : 0; }
    std::string Value(int row, int column) const { return Pq().PQgetvalue(r_, row, column); }

private:
    PGresult* r_;
};

// An element of an array literal, quoted.
void AppendArrayElement(std::string& out, const std::string& v) {
    out += out.size() == 1 ? "\"" : ",\"";
    for (char c : v) {
        if (c == '"' || c == '\\') out += '\\';
        out += c;
    }
    out += '"';
}

class PostgresStore final : public ClientStore {
public:
    explicit PostgresStore(const Config& config)
        : address_(config.database), folder_(config.stateFolder), timeoutMs_(config.databaseTimeoutMs) {}
    ~PostgresStore() override { Close(); }

    bool Connect(std::string& error);

    StoreResult Register(long long now, int maxClients, std::string& id) override {
        return Call("register", [&]() {
            if (!Begin()) return Fail();
            // The registrations that expired since the last sweep no longer count; those
            // expired a day ago are forgotten. Both are found through the index, each row once:
            // the sweep goes on until it has found every newly expired row, the forgetting does
            // one batch (each registration adds one row and may forget a thousand).
            for (;;) {
                Result sweep = Run(kSweep, {std::to_string(now - kExpirySeconds)});
                if (!sweep.Ok()) return Fail();
                if (std::atoi(Pq().PQcmdTuples(sweep.get())) < kSweepBatch) break;
            }
            if (!Run(kForget, {std::to_string(now - kForgetSeconds)}).Ok()) return Fail();
            Result count = Run(kCount, {});
            if (!count.Ok() || count.Rows() != 1) return Fail();
            if (std::strtoll(count.Value(0, 0).c_str(), nullptr, 10) >= maxClients)
                return Commit() ? StoreResult::Full : Fail();
            for (int attempt = 0; attempt < kIdAttempts; ++attempt) {
                if (!NewClientId(id)) {
                    Rollback();
                    std::fprintf(stderr, "ranvcgi: no random source for a client id\n");
                    return StoreResult::Failed;
                }
                // The database decides: an id another server has just handed out is drawn again.
                Result insert = Run(kInsert, {id, std::to_string(now)});
                if (!insert.Ok()) return Fail();
                if (insert.Changed()) return Commit() ? StoreResult::Ok : Fail();
            }
            Rollback();
            std::fprintf(stderr, "ranvcgi: no free client id after %d attempts\n", kIdAttempts);
            return StoreResult::Failed;
        });
    }

    StoreResult Touch(const std::string& id, long long now, ClientRecord& out) override {
        return Call("renew a registration", [&]() {
            Result r = Run(kTouch, {id, std::to_string(now), std::to_string(now - kExpirySeconds)});
            if (!r.Ok()) return Fail();
            if (r.Rows() != 1) return StoreResult::NotFound;
            out.id = id;
            out.channel = std::atoi(r.Value(0, 0).c_str());
            out.version = r.Value(0, 1);
            out.lastHeard = now;
            return StoreResult::Ok;
        });
    }

    StoreResult SelectChannel(const std::string& id, int channel, long long now) override {
        return Call("select a channel", [&]() {
            if (!Begin()) return Fail();
            Result r = Run(kSelect, {id, std::to_string(now), std::to_string(channel),
                                     std::to_string(now - kExpirySeconds)});
            if (!r.Ok()) return Fail();
            if (!r.Changed()) return Rollback(), StoreResult::NotFound;
            return Commit() ? StoreResult::Ok : Fail();
        });
    }

    StoreResult SetVersion(const std::string& id, int channel, const std::string& version) override {
        return Call("record a text sent", [&]() {
            return Run(kVersion, {id, std::to_string(channel), version}).Ok() ? StoreResult::Ok : Fail();
        });
    }

    StoreResult Cancel(const std::string& id, long long now) override {
        return Call("cancel a registration", [&]() {
            if (!Begin()) return Fail();
            Result r = Run(kCancel, {id, std::to_string(now - kForgetSeconds)});
            if (!r.Ok()) return Fail();
            if (!r.Changed()) return Rollback(), StoreResult::NotFound;
            return Commit() ? StoreResult::Ok : Fail();
        });
    }

private:
    // Runs one operation on a working connection. A connection found broken at the operation's
    // first exchange (the server restarted since the last request) is opened again and the
    // operation repeated once: nothing of it can have been done.
    template <typename Body>
    StoreResult Call(const char* what, Body body) {
        what_ = what;
        for (int attempt = 0;; ++attempt) {
            if (!Ready()) return StoreResult::Failed;
            exchanges_ = 0;
            stale_ = false;
            StoreResult result = body();
            if (result != StoreResult::Failed || !stale_ || attempt > 0) return result;
        }
    }

    bool Ready() {
        if (conn_ && Pq().PQstatus(conn_) == CONNECTION_OK) return true;
        std::string error;
        if (Connect(error)) return true;
        std::fprintf(stderr, "ranvcgi: %s\n", error.c_str());
        return false;
    }

    // One prepared statement, prepared on this connection at its first use.
    Result Run(Stmt s, const std::vector<std::string>& params) {
        if (!prepared_[s]) {
            Result p(Pq().PQprepare(conn_, kSql[s].name, kSql[s].sql, 0, nullptr));
            if (!p.Ok()) return Exchanged(std::move(p));
            prepared_[s] = true;
        }
        std::vector<const char*> values;
        for (const std::string& p : params) values.push_back(p.c_str());
        return Exchanged(Result(Pq().PQexecPrepared(conn_, kSql[s].name, static_cast<int>(values.size()), values.data(),
                                               nullptr, nullptr, 0)));
    }

    Result Simple(const char* sql) { return Exchanged(Result(Pq().PQexec(conn_, sql))); }

    Result Exchanged(Result r) {
        if (r.Ok()) {
            ++exchanges_;
        } else {
            error_ = Pq().PQerrorMessage(conn_);
            if (r.get() && Pq().PQresultErrorMessage(r.get())[0]) error_ = Pq().PQresultErrorMessage(r.get());
            if (exchanges_ == 0 && Pq().PQstatus(conn_) == CONNECTION_BAD) stale_ = true;
        }
        return r;
    }

    // Registrations, selections and cancels wait until their commit is on disk; renewals and
    // the versions of texts sent need not (the session's default).
    bool Begin() { return Simple("BEGIN; SET LOCAL synchronous_commit = on").Ok(); }
    bool Commit() { return Simple("COMMIT").Ok(); }
    void Rollback() {
        PGTransactionStatusType s = Pq().PQtransactionStatus(conn_);
        if (s == PQTRANS_INTRANS || s == PQTRANS_INERROR) Pq().PQclear(Pq().PQexec(conn_, "ROLLBACK"));
    }

    // Reports the last error on one line (unless the operation is to be repeated on a new
    // connection), undoes the transaction, and gives Failed.
    StoreResult Fail() {
        if (!stale_)
            std::fprintf(stderr, "ranvcgi: cannot %s in %s: %s\n", what_, Where().c_str(), Clean(error_).c_str());
        if (Pq().PQstatus(conn_) == CONNECTION_OK) Rollback();
        return StoreResult::Failed;
    }

    // Host, port and database: never the password.
    std::string Where() const {
        if (!conn_) return "PostgreSQL";
        auto field = [](const char* v) { return std::string(v && *v ? v : "?"); };
        return "PostgreSQL (host " + field(Pq().PQhost(conn_)) + " port " + field(Pq().PQport(conn_)) + " database " +
               field(Pq().PQdb(conn_)) + ")";
    }

    // A message of the server or of libpq on one line, with no password in it.
    std::string Clean(std::string message) const {
        const char* pass = conn_ ? Pq().PQpass(conn_) : nullptr;
        if (pass && *pass)
            for (std::size_t at; (at = message.find(pass)) != std::string::npos;)
                message.replace(at, std::string(pass).size(), "***");
        for (char& c : message)
            if (c == '\n' || c == '\r' || c == '\t') c = ' ';
        while (!message.empty() && message.back() == ' ') message.pop_back();
        return message;
    }

    void Close() {
        if (conn_) Pq().PQfinish(conn_);
        conn_ = nullptr;
        std::fill(std::begin(prepared_), std::end(prepared_), false);
    }

    bool CreateSchema(std::string& error);
    bool Import(std::string& error);

    std::string address_;
    std::string folder_;
    int timeoutMs_;
    PGconn* conn_ = nullptr;
    bool prepared_[kStatements] = {};
    const char* what_ = "";
    std::string error_;
    int exchanges_ = 0;  // exchanges of the current operation that succeeded
    bool stale_ = false; // the operation found the connection broken before its first exchange
};

bool PostgresStore::Connect(std::string& error) {
    Close();
    // The address's own settings come last and so win over these defaults.
    const std::string timeout = std::to_string(std::max(2, (timeoutMs_ + 999) / 1000));
    const char* keys[] = {"connect_timeout", "application_name", "dbname", nullptr};
    const char* values[] = {timeout.c_str(), "ranvcgi", address_.c_str(), nullptr};
    conn_ = Pq().PQconnectdbParams(keys, values, 1);
    if (!conn_ || Pq().PQstatus(conn_) != CONNECTION_OK) {
        error = "cannot connect to the registrations in " + Where() + ": " +
                Clean(conn_ ? Pq().PQerrorMessage(conn_) : "out of memory");
        Close();
        return false;
    }
    // Waiting for a lock ends after the time-out; so does a statement, after a longer one.
    const std::string setup = "SET synchronous_commit = off; SET lock_timeout = " + std::to_string(timeoutMs_) +
                              "; SET statement_timeout = " + std::to_string(timeoutMs_ * 6) +
                              "; SELECT to_regclass('clients') IS NOT NULL"
                              " AND to_regclass('client_counts') IS NOT NULL";
    Result r(Pq().PQexec(conn_, setup.c_str()));
    if (!r.Ok() || r.Rows() != 1) {
        error = "cannot set up the connection to " + Where() + ": " + Clean(Pq().PQerrorMessage(conn_));
        Close();
        return false;
    }
    if (r.Value(0, 0) != "t" && !CreateSchema(error)) {
        Close();
        return false;
    }
    if (!folder_.empty() && HasClientsFile(folder_)) {
        std::string importError;
        // The registrations work without it; the file stays, and the next start tries again.
        if (!Import(importError)) std::fprintf(stderr, "ranvcgi: %s\n", importError.c_str());
    }
    return true;
}

// Creates the tables when the first server starts; servers that start at the same moment wait
// for each other on the advisory lock, and then find the tables there.
bool PostgresStore::CreateSchema(std::string& error) {
    const std::string sql = std::string("BEGIN; SET LOCAL synchronous_commit = on; SELECT pg_advisory_xact_lock(") +
                            kSchemaLockKey + "); " + kSchema + " COMMIT";
    Result r(Pq().PQexec(conn_, sql.c_str()));
    if (r.Ok()) return true;
    error = "cannot create the tables in " + Where() + ": " + Clean(Pq().PQerrorMessage(conn_));
    Rollback();
    return false;
}

// Moves the registrations of an old clients file into the database, in one transaction, and
// renames the file aside before that transaction commits: no other process imports it twice.
bool PostgresStore::Import(std::string& error) {
    what_ = "import the clients file";
    auto failed = [&]() {
        error = "cannot import the clients file into " + Where() + ": " + Clean(Pq().PQerrorMessage(conn_));
        Rollback();
        return false;
    };
    const std::string lock = std::string("BEGIN; SET LOCAL synchronous_commit = on; SELECT pg_advisory_xact_lock(") +
                             kImportLockKey + ")";
    if (!Result(Pq().PQexec(conn_, lock.c_str())).Ok()) return failed();
    if (!HasClientsFile(folder_)) return Commit(), true;  // another process was first
    std::vector<ClientRecord> records;
    if (!ReadClientsFile(folder_, records, error)) return Rollback(), false;
    for (std::size_t from = 0; from < records.size(); from += kImportBatch) {
        std::string ids = "{", channels = "{", versions = "{", heard = "{";
        for (std::size_t i = from; i < std::min(records.size(), from + kImportBatch); ++i) {
            AppendArrayElement(ids, records[i].id);
            AppendArrayElement(channels, std::to_string(records[i].channel));
            AppendArrayElement(versions, records[i].version);
            AppendArrayElement(heard, std::to_string(records[i].lastHeard));
        }
        if (!Run(kImport, {ids + "}", channels + "}", versions + "}", heard + "}"}).Ok()) return failed();
    }
    if (!SetClientsFileAside(folder_, false, error)) return Rollback(), false;
    if (!Commit()) {
        failed();
        std::string ignored;
        SetClientsFileAside(folder_, true, ignored);
        return false;
    }
    std::fprintf(stderr, "ranvcgi: imported %zu registrations from the clients file into %s; the file is now %s\n",
                 records.size(), Where().c_str(), kImportedClientsFileName);
    return true;
}

}  // namespace

std::unique_ptr<ClientStore> OpenPostgresStore(const Config& config, std::string& error) {
    if (!LoadLibPq(error)) {
        error = "cannot keep the registrations in PostgreSQL: " + error;
        return nullptr;
    }
    auto store = std::make_unique<PostgresStore>(config);
    if (!store->Connect(error)) return nullptr;
    return store;
}
