// The registrations in PostgreSQL, shared by every server that names the same database.
#include <algorithm>
#include <chrono>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "cgi/clients.h"
#include "cgi/gate.h"
#include "cgi/libpq.h"
#include "cgi/metrics.h"
#include "cgi/report.h"
#include "cgi/store_engines.h"
#include "cgi/store_policy.h"
#include "common/platform.h"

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
// the same transaction, the index that finds newly expired and long-expired rows, the one that
// finds an address's live registrations, and when each address's refusals were last reported.
// A database made before the limits per address gains their columns.
const char* const kSchema =
    "CREATE TABLE IF NOT EXISTS clients ("
    " id text PRIMARY KEY,"
    " channel integer NOT NULL DEFAULT -1,"
    " version text NOT NULL DEFAULT '-',"
    " last_heard bigint NOT NULL,"
    " live boolean NOT NULL DEFAULT true);"
    "ALTER TABLE clients ADD COLUMN IF NOT EXISTS address text NOT NULL DEFAULT '';"
    "ALTER TABLE clients ADD COLUMN IF NOT EXISTS registered bigint NOT NULL DEFAULT 0;"
    "CREATE INDEX IF NOT EXISTS clients_address ON clients (address, live, registered);"
    "CREATE TABLE IF NOT EXISTS address_notes (address text PRIMARY KEY, told bigint NOT NULL);"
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

// True when the database holds every table and index of the schema (an older one lacks some).
const char* const kSchemaPresent =
    "SELECT to_regclass('clients') IS NOT NULL AND to_regclass('client_counts') IS NOT NULL"
    " AND to_regclass('clients_address') IS NOT NULL AND to_regclass('address_notes') IS NOT NULL";

enum Stmt {
    kTouch,
    kSelect,
    kVersion,
    kCancel,
    kSweep,
    kForget,
    kCount,
    kInsert,
    kImport,
    kRead,
    kAddress,
    kTell,
    kForgetNotes,
    kLive,
    kStatements
};

struct Statement {
    const char* name;
    const char* sql;
};

const Statement kSql[kStatements] = {
    // Renews a live registration (live again should a clock have gone back) and reads it, when its
    // channel is from $4 to $5.
    {"ranvcgi_touch",
     "UPDATE clients SET last_heard = $2, live = true WHERE id = $1 AND last_heard >= $3"
     " AND channel BETWEEN $4 AND $5 RETURNING channel, version"},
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
    {"ranvcgi_insert",
     "INSERT INTO clients (id, last_heard, address, registered) VALUES ($1, $2, $3, $2) ON CONFLICT (id) DO NOTHING"},
    {"ranvcgi_import",
     "INSERT INTO clients (id, channel, version, last_heard)"
     " SELECT * FROM unnest($1::text[], $2::integer[], $3::text[], $4::bigint[]) ON CONFLICT (id) DO NOTHING"},
    {"ranvcgi_read", "SELECT last_heard FROM clients WHERE id = $1"},
    // The live registrations of an address (swept just before), and those of them made since $2.
    {"ranvcgi_address",
     "SELECT count(*), count(*) FILTER (WHERE registered > $2) FROM clients WHERE address = $1 AND live"},
    // Records a report of the address's refusals, unless one was made since $3: a row changed means report.
    {"ranvcgi_tell",
     "INSERT INTO address_notes (address, told) VALUES ($1, $2)"
     " ON CONFLICT (address) DO UPDATE SET told = excluded.told WHERE address_notes.told <= $3"},
    {"ranvcgi_forget_notes", "DELETE FROM address_notes WHERE told <= $1"},
    // The live count less the rows that expired since the last sweep, found through the index.
    {"ranvcgi_live",
     "SELECT (SELECT value FROM client_counts WHERE name = 'live')"
     " - (SELECT count(*) FROM clients WHERE live AND last_heard < $1)"},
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
    // True for a result that reports an error.
    static bool Failed(PGresult* r) {
        ExecStatusType s = Pq().PQresultStatus(r);
        return s != PGRES_COMMAND_OK && s != PGRES_TUPLES_OK;
    }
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

using Clock = std::chrono::steady_clock;

enum class Wait { Ready, Deadline, Failed };

// What the connection's socket cannot be waited on for, in the words of the messages.
constexpr const char* kUnwaitable = "the connection's socket cannot be waited on";

// Waits until the socket can be read (or written) or the deadline passes.
Wait WaitForSocket(int socket, bool write, Clock::time_point deadline) {
    if (socket < 0) return Wait::Failed;  // libpq has no connection open
    for (;;) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
        if (left <= 0) return Wait::Deadline;
        const int n = platform::WaitForSocketReady(socket, write, static_cast<int>(std::min<long long>(left, INT_MAX)));
        if (n > 0) return Wait::Ready;  // ready, or an error that the next libpq call reports
        if (n < 0) return Wait::Failed;
    }
}

class PostgresStore final : public ClientStore, public StoreSteps {
public:
    explicit PostgresStore(const Config& config)
        : address_(config.database),
          folder_(config.stateFolder),
          timeoutMs_(config.databaseTimeoutMs),
          deadline_(gate::CallDeadline(Clock::now() + std::chrono::milliseconds(timeoutMs_))) {}
    ~PostgresStore() override { Close(); }

    bool Connect(std::string& error);

    StoreResult Register(long long now, const RegisterLimits& limits, std::string& id, bool& report) override {
        report = false;
        return Call("register", [&]() { return RegisterClient(*this, now, limits, id, report); });
    }

    StoreResult Touch(const std::string& id, long long now, int channels, ClientRecord& out) override {
        return Call("renew a registration", [&]() {
            const std::string since = std::to_string(now - kExpirySeconds);
            Result r = Run(kTouch, {id, std::to_string(now), since, channels < 0 ? "-1" : "0",
                                    std::to_string(channels < 0 ? INT_MAX : channels - 1)});
            if (!r.Ok()) return Fail();
            if (r.Rows() != 1) {
                if (channels < 0) return StoreResult::NotFound;
                // Live but with none of the channels selected, or not live at all.
                Result read = Run(kRead, {id});
                if (!read.Ok()) return Fail();
                return read.Rows() == 1 && std::strtoll(read.Value(0, 0).c_str(), nullptr, 10) >= now - kExpirySeconds
                           ? StoreResult::NoChannel
                           : StoreResult::NotFound;
            }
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

    StoreResult CountLive(long long now, long long& live) override {
        return Call("count the registrations", [&]() {
            Result r = Run(kLive, {std::to_string(now - kExpirySeconds)});
            if (!r.Ok() || r.Rows() != 1) return Fail();
            live = std::strtoll(r.Value(0, 0).c_str(), nullptr, 10);
            return StoreResult::Ok;
        });
    }

private:
    // Runs one operation on a working connection, all of it within the time-out. A connection
    // found broken at the operation's first exchange (the server restarted since the last
    // request) is opened again and the operation repeated once: nothing of it can have been done.
    template <typename Body>
    StoreResult Call(const char* what, Body body) {
        what_ = what;
        // Within the one deadline of the request this call is part of.
        deadline_ = gate::CallDeadline(Clock::now() + std::chrono::milliseconds(timeoutMs_));
        timedOut_ = false;
        // While the database is not answering, one request at a time finds out whether it does again
        // (the process's one gate, which the opening of a store passes as well).
        const gate::Turn turn = gate::Enter();
        if (turn == gate::Turn::Refused) {
            metrics::CountDatabaseError();
            ReportFailure(std::string("cannot ") + what_ + " in " + where_ +
                          ": the database did not answer in time; trying again");
            return StoreResult::Failed;
        }
        StoreResult result = StoreResult::Failed;
        for (int attempt = 0;; ++attempt) {
            if (!Ready()) break;
            exchanges_ = 0;
            stale_ = false;
            result = body();
            if (result != StoreResult::Failed || !stale_ || attempt > 0) break;
        }
        gate::Leave(turn, timedOut_ ? gate::Outcome::Unanswered
                          : result != StoreResult::Failed ? gate::Outcome::Answered
                                                          : gate::Outcome::Other);
        return result;
    }

    bool Ready() {
        if (conn_ && Pq().PQstatus(conn_) == CONNECTION_OK) return true;
        const bool again = conn_ != nullptr || connected_;
        std::string error;
        if (Connect(error)) {
            if (again) metrics::CountReconnect();
            return true;
        }
        metrics::CountDatabaseError();
        ReportFailure(error);
        return false;
    }

    // The result of what was sent, waited for until the deadline: the first error among the
    // results of its statements, or the last. At the deadline the connection is dropped (the
    // server ends what it was doing when it sees it gone): the next call connects again.
    Result Await(bool sent) {
        if (!sent) return Exchanged(Result());
        for (;;) {
            const int flushed = Pq().PQflush(conn_);
            if (flushed == 0) break;
            if (flushed < 0) return Exchanged(Result());
            const Wait w = WaitForSocket(Pq().PQsocket(conn_), true, deadline_);
            if (w != Wait::Ready) return w == Wait::Deadline ? Expired() : Unwaitable();
        }
        PGresult* kept = nullptr;
        for (;;) {
            while (!Pq().PQisBusy(conn_)) {
                PGresult* r = Pq().PQgetResult(conn_);
                if (!r) return Exchanged(Result(kept));
                if (kept && !Result::Failed(kept)) {
                    Pq().PQclear(kept);
                    kept = nullptr;
                }
                if (!kept) kept = r;
                else Pq().PQclear(r);
            }
            const Wait w = WaitForSocket(Pq().PQsocket(conn_), false, deadline_);
            if (w != Wait::Ready) {
                Pq().PQclear(kept);
                return w == Wait::Deadline ? Expired() : Unwaitable();
            }
            if (!Pq().PQconsumeInput(conn_)) {
                Pq().PQclear(kept);
                return Exchanged(Result());
            }
        }
    }

    Result Unwaitable() {
        Result r = Exchanged(Result());
        error_ = kUnwaitable;
        Close();
        return r;
    }

    Result Expired() {
        error_ = "no answer within " + std::to_string(timeoutMs_) + " ms (RANVCGI_DATABASE_TIMEOUT)";
        timedOut_ = true;
        Close();
        return Exchanged(Result());
    }

    // One prepared statement, prepared on this connection at its first use.
    Result Run(Stmt s, const std::vector<std::string>& params) {
        if (!conn_) return Exchanged(Result());
        if (!prepared_[s]) {
            Result p = Await(Pq().PQsendPrepare(conn_, kSql[s].name, kSql[s].sql, 0, nullptr) == 1);
            if (!p.Ok()) return p;
            prepared_[s] = true;
        }
        std::vector<const char*> values;
        for (const std::string& p : params) values.push_back(p.c_str());
        return Await(Pq().PQsendQueryPrepared(conn_, kSql[s].name, static_cast<int>(values.size()), values.data(),
                                              nullptr, nullptr, 0) == 1);
    }

    Result Simple(const char* sql) {
        if (!conn_) return Exchanged(Result());
        return Await(Pq().PQsendQuery(conn_, sql) == 1);
    }

    Result Exchanged(Result r) {
        if (r.Ok()) {
            ++exchanges_;
        } else {
            if (!timedOut_) {
                error_ = conn_ ? Pq().PQerrorMessage(conn_) : "no connection";
                if (r.get() && Pq().PQresultErrorMessage(r.get())[0]) error_ = Pq().PQresultErrorMessage(r.get());
            }
            if (exchanges_ == 0 && !timedOut_ && Pq().PQstatus(conn_) == CONNECTION_BAD) stale_ = true;
        }
        return r;
    }

    // Reports the last error (unless the operation is to be repeated on a new connection),
    // undoes the transaction, and gives Failed.
    StoreResult Fail() override {
        if (!stale_) {
            metrics::CountDatabaseError();
            ReportFailure(std::string("cannot ") + what_ + " in " + where_ + ": " + Clean(error_));
        }
        if (conn_ && Pq().PQstatus(conn_) == CONNECTION_OK) Rollback();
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
        if (!password_.empty())
            for (std::size_t at; (at = message.find(password_)) != std::string::npos;)
                message.replace(at, password_.size(), "***");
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

    // A notice or warning of the server or of libpq, as one line of the program's.
    static void Notice(void* self, const char* message) {
        ReportLine("PostgreSQL: %s", static_cast<PostgresStore*>(self)->Clean(message).c_str());
    }

    // The steps of register and of the import (store_policy.h), in this engine's SQL.
    // Registrations, selections and cancels wait until their commit is on disk; renewals and
    // the versions of texts sent need not (the session's default).
    bool Begin() override { return Simple("BEGIN; SET LOCAL synchronous_commit = on").Ok(); }
    bool Commit() override { return Simple("COMMIT").Ok(); }
    void Rollback() override;
    bool SweepExpired(long long before) override {
        // Until it has found every newly expired row, a batch at a time.
        for (;;) {
            Result sweep = Run(kSweep, {std::to_string(before)});
            if (!sweep.Ok()) return false;
            if (std::atoi(Pq().PQcmdTuples(sweep.get())) < kSweepBatch) return true;
        }
    }
    // One batch: each registration adds one row and may forget a thousand.
    bool ForgetExpired(long long before) override { return Run(kForget, {std::to_string(before)}).Ok(); }
    bool LiveCount(long long& live) override {
        // The count's row stays locked to the commit: registrations on every server sharing the
        // database are counted one after the other, the address's as well.
        Result count = Run(kCount, {});
        if (!count.Ok() || count.Rows() != 1) return false;
        live = std::strtoll(count.Value(0, 0).c_str(), nullptr, 10);
        return true;
    }
    bool CountByAddress(const std::string& address, long long since, long long& live, long long& recent) override {
        Result held = Run(kAddress, {address, std::to_string(since)});
        if (!held.Ok() || held.Rows() != 1) return false;
        live = std::strtoll(held.Value(0, 0).c_str(), nullptr, 10);
        recent = std::strtoll(held.Value(0, 1).c_str(), nullptr, 10);
        return true;
    }
    bool NoteRefusal(const std::string& address, long long now, long long since, bool& report) override {
        if (!Run(kForgetNotes, {std::to_string(since)}).Ok()) return false;
        Result tell = Run(kTell, {address, std::to_string(now), std::to_string(since)});
        if (!tell.Ok()) return false;
        report = tell.Changed();
        return true;
    }
    bool Insert(const std::string& id, long long now, const std::string& address, bool& inserted) override {
        Result insert = Run(kInsert, {id, std::to_string(now), address});
        if (!insert.Ok()) return false;
        inserted = insert.Changed();
        return true;
    }
    // Each statement of the import has the time-out of its own.
    bool BeginImport() override {
        what_ = "import the clients file";
        RenewDeadline();
        return Simple((std::string("BEGIN; SET LOCAL synchronous_commit = on; SELECT pg_advisory_xact_lock(") +
                       kImportLockKey + ")").c_str()).Ok();
    }
    bool InsertRecords(const std::vector<ClientRecord>& records) override;
    bool CommitImport() override {
        RenewDeadline();
        return Commit();
    }
    std::string LastError() override { return Clean(error_); }
    std::string StoreName() override { return where_; }

    // The time of one operation (or of one statement of the import) begins.
    void RenewDeadline() { deadline_ = Clock::now() + std::chrono::milliseconds(timeoutMs_); }

    std::string address_;
    std::string folder_;
    int timeoutMs_;
    PGconn* conn_ = nullptr;
    bool connected_ = false;    // a connection was made once: the next one is a reconnect
    std::string where_ = "PostgreSQL";  // Where() of the last connection, for messages without one
    std::string password_;      // the last connection's, to keep out of messages
    bool prepared_[kStatements] = {};
    const char* what_ = "";
    std::string error_;
    int exchanges_ = 0;  // exchanges of the current operation that succeeded
    bool stale_ = false; // the operation found the connection broken before its first exchange
    bool timedOut_ = false;  // the operation ran out of time (and dropped the connection)
    Clock::time_point deadline_;  // the end of the current operation's time
};

void PostgresStore::Rollback() {
    if (!conn_) return;
    PGTransactionStatusType s = Pq().PQtransactionStatus(conn_);
    if (s != PQTRANS_INTRANS && s != PQTRANS_INERROR) return;
    // With no time left (a lock waited for up to the time-out), the connection is dropped
    // instead: the server undoes the transaction of a connection that went away.
    if (Clock::now() >= deadline_) return Close();
    const std::string error = error_;
    Simple("ROLLBACK");  // should it fail too, the operation's own error is the one reported
    error_ = error;
}

// Rows of an old clients file sent in one statement: arrays of kImportBatch.
bool PostgresStore::InsertRecords(const std::vector<ClientRecord>& records) {
    for (std::size_t from = 0; from < records.size(); from += kImportBatch) {
        std::string ids = "{", channels = "{", versions = "{", heard = "{";
        for (std::size_t i = from; i < std::min(records.size(), from + kImportBatch); ++i) {
            AppendArrayElement(ids, records[i].id);
            AppendArrayElement(channels, std::to_string(records[i].channel));
            AppendArrayElement(versions, records[i].version);
            AppendArrayElement(heard, std::to_string(records[i].lastHeard));
        }
        RenewDeadline();
        if (!Run(kImport, {ids + "}", channels + "}", versions + "}", heard + "}"}).Ok()) return false;
    }
    return true;
}

bool PostgresStore::Connect(std::string& error) {
    Close();
    // The address's own settings come last and so win over these defaults. Keep-alives find a
    // host that went silent on an idle connection, the user time-out one that stops taking
    // what is sent; connect_timeout backs up the deadline while connecting.
    const std::string seconds = std::to_string(std::max(2, (timeoutMs_ + 999) / 1000));
    const std::string idle = std::to_string(std::max(1, timeoutMs_ / 1000));
    const std::string userTimeout = std::to_string(timeoutMs_);
    const char* keys[] = {"connect_timeout", "application_name", "keepalives", "keepalives_idle",
                          "keepalives_interval", "keepalives_count", "tcp_user_timeout", "dbname", nullptr};
    const char* values[] = {seconds.c_str(), "ranvcgi", "1", idle.c_str(), "1", "3", userTimeout.c_str(),
                            address_.c_str(), nullptr};
    conn_ = Pq().PQconnectStartParams(keys, values, 1);
    auto failed = [&](const std::string& what, const std::string& cause) {
        error = what + " " + Where() + ": " + Clean(cause);
        Close();
        return false;
    };
    if (!conn_) return failed("cannot connect to the registrations in", "out of memory");
    const char* pass = Pq().PQpass(conn_);  // known from the address already: kept out of every message
    password_ = pass ? pass : "";
    if (Pq().PQstatus(conn_) == CONNECTION_BAD)
        return failed("cannot connect to the registrations in", Pq().PQerrorMessage(conn_));
    for (PostgresPollingStatusType polled = PGRES_POLLING_WRITING; polled != PGRES_POLLING_OK;) {
        if (polled == PGRES_POLLING_FAILED)
            return failed("cannot connect to the registrations in", Pq().PQerrorMessage(conn_));
        const Wait w = WaitForSocket(Pq().PQsocket(conn_), polled == PGRES_POLLING_WRITING, deadline_);
        if (w == Wait::Failed) return failed("cannot connect to the registrations in", kUnwaitable);
        if (w == Wait::Deadline) {
            timedOut_ = true;
            return failed("cannot connect to the registrations in",
                          "no answer within " + std::to_string(timeoutMs_) + " ms (RANVCGI_DATABASE_TIMEOUT)");
        }
        polled = Pq().PQconnectPoll(conn_);
    }
    if (Pq().PQsetnonblocking(conn_, 1) != 0)
        return failed("cannot set up the connection to", Pq().PQerrorMessage(conn_));
    connected_ = true;
    where_ = Where();
    // Waiting for a lock ends after the time-out, and so does a statement; the deadline of the
    // whole call backs them up.
    // The server's notices (a schema statement that finds its object there) are not the
    // operator's business; its warnings still come, through Notice, with the program's name.
    Pq().PQsetNoticeProcessor(conn_, &PostgresStore::Notice, this);  // gives the processor it replaces
    const std::string setup = "SET synchronous_commit = off; SET client_min_messages = warning; SET lock_timeout = " +
                              std::to_string(timeoutMs_) + "; SET statement_timeout = " + std::to_string(timeoutMs_) +
                              "; " + kSchemaPresent;
    Result r = Simple(setup.c_str());
    if (!r.Ok() || r.Rows() != 1) return failed("cannot set up the connection to", error_);
    if (r.Value(0, 0) != "t" && !CreateSchema(error)) {
        Close();
        return false;
    }
    if (!folder_.empty() && HasClientsFile(folder_)) {
        std::string importError;
        // The registrations work without it; the file stays, and the next start tries again.
        if (!ImportClientsFile(*this, folder_, importError)) ReportLine("%s", importError.c_str());
    }
    return conn_ != nullptr;
}

// Creates the tables when the first server starts; servers that start at the same moment wait
// for each other on the advisory lock, and then find the tables there and leave them be.
bool PostgresStore::CreateSchema(std::string& error) {
    const std::string lock = std::string("BEGIN; SET LOCAL synchronous_commit = on; SELECT pg_advisory_xact_lock(") +
                             kSchemaLockKey + "); " + kSchemaPresent;
    Result present = Simple(lock.c_str());
    if (present.Ok() && present.Rows() == 1) {
        const std::string rest = present.Value(0, 0) == "t" ? "COMMIT" : std::string(kSchema) + " COMMIT";
        if (Simple(rest.c_str()).Ok()) return true;
    }
    error = "cannot create the tables in " + where_ + ": " + Clean(error_);
    Rollback();
    return false;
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
