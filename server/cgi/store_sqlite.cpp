// The registrations in SQLite: one database file in the state folder, in WAL mode.
#include <sqlite3.h>

#include <algorithm>
#include <chrono>
#include <climits>
#include <cstdio>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "cgi/clients.h"
#include "cgi/metrics.h"
#include "cgi/renewals.h"
#include "cgi/report.h"
#include "cgi/store_engines.h"
#include "cgi/store_policy.h"
#include "cgi/store_sqlite_schema.h"
#include "common/platform.h"

namespace {

// A lock held by another connection is tried again this often, up to the time-out: SQLite's own
// waits grow to 100 ms, far longer than any transaction here holds it.
constexpr std::chrono::microseconds kBusyPause{50};
// The page cache of each connection, in KiB, taken only as pages are read: it holds the whole
// database of several hundred thousand clients (some 10 MiB for 100,000).
constexpr int kCacheKiB = 65536;
// The write-ahead log is copied back once it holds this much, and emptied by a CGI process:
// every process that opens the database first reads the whole log, so its size is what a CGI
// request pays for.
constexpr int kWalLimitBytes = 1 << 20;
// What the log's file is cut back to when it restarts without being emptied: the most it holds
// between the restarts of a long-lived process.
constexpr int kJournalSizeLimitBytes = 2 << 20;
// A long-lived process restarts the log once it holds this much, short of kJournalSizeLimitBytes
// so that the commits made while the restart waits for the log's readers still fit in the file.
constexpr int kLongLivedRestartBytes = 3 << 19;
// What each page takes in the log besides the page itself.
constexpr int kWalFrameHeaderBytes = 24;
// How long a long-lived process's checkpoint waits for the readers of the log to move on; a CGI
// process does not wait at all (the next commit past the limit tries again).
constexpr std::chrono::milliseconds kLongLivedCheckpointWait{20};

enum Stmt {
    kBegin,
    kCommit,
    kRollback,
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
    kRenew,
    kAddress,
    kTell,
    kForgetNotes,
    kLive,
    kStatements
};

const char* const kSql[kStatements] = {
    "BEGIN IMMEDIATE",
    "COMMIT",
    "ROLLBACK",
    // Renews a live registration (live again should the clock have gone back) and reads it, when
    // its channel is from ?4 to ?5.
    "UPDATE clients SET last_heard = ?2, live = 1 WHERE id = ?1 AND last_heard >= ?3 AND channel BETWEEN ?4 AND ?5"
    " RETURNING channel, version",
    "UPDATE clients SET last_heard = ?2, live = 1, channel = ?3, version = '-' WHERE id = ?1 AND last_heard >= ?4",
    // A version already recorded is not written again: no page changes, nothing to checkpoint.
    "UPDATE clients SET version = ?3 WHERE id = ?1 AND channel = ?2 AND version <> ?3",
    "DELETE FROM clients WHERE id = ?1 AND last_heard >= ?2",
    "UPDATE clients SET live = 0 WHERE live = 1 AND last_heard < ?1",
    "DELETE FROM clients WHERE live = 0 AND last_heard < ?1",
    "SELECT value FROM client_counts WHERE name = 'live'",
    "INSERT INTO clients (id, last_heard, address, registered) VALUES (?1, ?2, ?3, ?2) ON CONFLICT (id) DO NOTHING",
    "INSERT INTO clients (id, channel, version, last_heard) VALUES (?1, ?2, ?3, ?4) ON CONFLICT (id) DO NOTHING",
    "SELECT channel, version, last_heard FROM clients WHERE id = ?1",
    // Writes a batched renewal: one answered while the registration was live, so live again
    // should a sweep have found it expired in the meantime (the triggers count it back).
    "UPDATE clients SET last_heard = max(last_heard, ?2), live = 1 WHERE id = ?1",
    // The live registrations of an address (swept just before), and those of them made since ?2.
    "SELECT count(*), count(CASE WHEN registered > ?2 THEN 1 END) FROM clients WHERE address = ?1 AND live = 1",
    // Records a report of the address's refusals, unless one was made since ?3: a change means report.
    "INSERT INTO address_notes (address, told) VALUES (?1, ?2)"
    " ON CONFLICT (address) DO UPDATE SET told = excluded.told WHERE told <= ?3",
    "DELETE FROM address_notes WHERE told <= ?1",
    // The live count less the rows that expired since the last sweep, found through the index.
    "SELECT (SELECT value FROM client_counts WHERE name = 'live')"
    " - (SELECT count(*) FROM clients WHERE live = 1 AND last_heard < ?1)",
};

// Resets a statement after its use, whatever way the use ends. A parameter that cannot be bound
// fails the statement's step with the binding's own error, which the connection's message names.
class Use {
public:
    explicit Use(sqlite3_stmt* s) : s_(s) {}
    ~Use() {
        if (s_) {
            sqlite3_reset(s_);  // repeats the last step's error, already reported
            sqlite3_clear_bindings(s_);  // SQLITE_OK always
        }
    }
    Use(const Use&) = delete;
    Use& operator=(const Use&) = delete;
    sqlite3_stmt* get() const { return s_; }
    Use& Text(int i, const std::string& v) {
        if (s_ && bound_ == SQLITE_OK)
            bound_ = v.size() > INT_MAX ? SQLITE_TOOBIG
                                        : sqlite3_bind_text(s_, i, v.data(), static_cast<int>(v.size()), SQLITE_STATIC);
        return *this;
    }
    Use& Int(int i, long long v) {
        if (s_ && bound_ == SQLITE_OK) bound_ = sqlite3_bind_int64(s_, i, v);
        return *this;
    }
    // Steps once: SQLITE_ROW with a row to read, SQLITE_DONE at the end, or an error.
    int Step() {
        if (!s_) return SQLITE_ERROR;
        return bound_ != SQLITE_OK ? bound_ : sqlite3_step(s_);
    }
    // Runs the statement to its end.
    bool Run() {
        int rc;
        while ((rc = Step()) == SQLITE_ROW) {
        }
        return rc == SQLITE_DONE;
    }

private:
    sqlite3_stmt* s_;
    int bound_ = SQLITE_OK;  // the first binding's failure
};

class SqliteStore final : public ClientStore, public StoreSteps, public RenewalWriter {
public:
    // `turn`: the write turn of the process's connections to this database, when it has others.
    explicit SqliteStore(const Config& config, std::timed_mutex* turn = nullptr)
        : folder_(config.stateFolder),
          path_(platform::JoinPath(config.stateFolder, kDatabaseFileName)),
          timeoutMs_(config.databaseTimeoutMs),
          checkpointWait_(0),
          turn_(turn) {
        if (config.batchRenewals) {
            Config own = config;
            own.batchRenewals = false;
            batch_ = SharedRenewalBatch(path_, std::chrono::milliseconds(config.renewalIntervalMs),
                                        [own](std::timed_mutex& writeTurn) -> std::unique_ptr<RenewalWriter> {
                                            return std::make_unique<SqliteStore>(own, &writeTurn);
                                        });
            turn_ = &batch_->WriteTurn();
        }
    }
    ~SqliteStore() override {
        Close();
        batch_.reset();  // the last store of a process writes the renewals held
    }

    bool Open(std::string& error);

    // For the thread of a long-lived process: copies the log back without holding up the
    // writers, so that the next writer can restart it from its beginning (the file cut back to
    // kJournalSizeLimitBytes). Under a steady stream of commits it never catches up, each one
    // adding to the log while it is copied; the commit that takes it past kLongLivedRestartBytes
    // then restarts it (AfterCommit), and copies only what was added since this copy.
    void Checkpoint() override {
        if (Ready()) CopyBack();
    }

    bool WriteRenewals(const Renewals& renewals) override {
        if (!Ready()) return false;
        Turn turn(*this);
        if (!turn.held()) return Busy("write the renewals"), false;
        if (!Exec(kBegin) || !Renew(renewals) || !Exec(kCommit)) return Fail("write the renewals"), false;
        return true;
    }

    StoreResult Register(long long now, const RegisterLimits& limits, std::string& id, bool& report) override {
        report = false;
        if (!Ready()) return StoreResult::Failed;
        Turn turn(*this);
        if (!turn.held()) return Busy("register");
        what_ = "register";
        return RegisterClient(*this, now, limits, id, report);
    }

    StoreResult Touch(const std::string& id, long long now, int channels, ClientRecord& out) override {
        if (!Ready()) return StoreResult::Failed;
        if (batch_) return ReadAndRenew(id, now, channels, out);
        Use touch(Get(kTouch));
        touch.Text(1, id).Int(2, now).Int(3, now - kExpirySeconds).Int(4, channels < 0 ? -1 : 0);
        touch.Int(5, channels < 0 ? INT_MAX : channels - 1);
        int rc = touch.Step();
        if (rc == SQLITE_DONE) return channels < 0 ? StoreResult::NotFound : Unselected(id, now);
        if (rc != SQLITE_ROW) return Fail("renew");
        out.id = id;
        out.channel = sqlite3_column_int(touch.get(), 0);
        const unsigned char* version = sqlite3_column_text(touch.get(), 1);
        out.version = version ? reinterpret_cast<const char*>(version) : "-";
        out.lastHeard = now;
        if (!touch.Run()) return Fail("renew");  // the update is done when the statement ends
        return StoreResult::Ok;
    }

    StoreResult SelectChannel(const std::string& id, int channel, long long now) override {
        if (!Ready()) return StoreResult::Failed;
        Turn turn(*this);
        if (!turn.held()) return Busy("select a channel");
        Use select(Get(kSelect));
        // A renewal this process holds and has not yet written keeps the registration live.
        const long long since =
            batch_ && batch_->Heard(id) >= now - kExpirySeconds ? LLONG_MIN : now - kExpirySeconds;
        if (!select.Text(1, id).Int(2, now).Int(3, channel).Int(4, since).Run())
            return Fail("select a channel");
        return sqlite3_changes(db_) == 1 ? StoreResult::Ok : StoreResult::NotFound;
    }

    StoreResult SetVersion(const std::string& id, int channel, const std::string& version) override {
        if (!Ready()) return StoreResult::Failed;
        Turn turn(*this);
        if (!turn.held()) return Busy("record a text");
        if (!Use(Get(kVersion)).Text(1, id).Int(2, channel).Text(3, version).Run()) return Fail("record a text");
        return StoreResult::Ok;
    }

    StoreResult Cancel(const std::string& id, long long now) override {
        if (!Ready()) return StoreResult::Failed;
        Turn turn(*this);
        if (!turn.held()) return Busy("cancel");
        if (!Use(Get(kCancel)).Text(1, id).Int(2, now - kForgetSeconds).Run()) return Fail("cancel");
        return sqlite3_changes(db_) == 1 ? StoreResult::Ok : StoreResult::NotFound;
    }

    StoreResult CountLive(long long now, long long& live) override {
        if (!Ready()) return StoreResult::Failed;
        Use count(Get(kLive));
        if (count.Int(1, now - kExpirySeconds).Step() != SQLITE_ROW) return Fail("count the registrations");
        live = sqlite3_column_int64(count.get(), 0);
        return StoreResult::Ok;
    }

private:
    // This connection's turn to write among its process's connections (see
    // RenewalBatch::WriteTurn), held for one transaction; at once where there is no other.
    // The time waited for it counts towards the time-out, as the wait for SQLite's lock after it.
    class Turn {
    public:
        explicit Turn(SqliteStore& store) : store_(store) {
            store.turnSince_ = std::chrono::steady_clock::now();
            if (!store.turn_) return;
            held_ = store.turn_->try_lock_for(std::chrono::milliseconds(store.timeoutMs_));
            store.inTurn_ = held_;
        }
        ~Turn() {
            if (!store_.turn_ || !held_) return;
            store_.inTurn_ = false;
            store_.turn_->unlock();
        }
        Turn(const Turn&) = delete;
        Turn& operator=(const Turn&) = delete;
        bool held() const { return held_ || !store_.turn_; }

    private:
        SqliteStore& store_;
        bool held_ = false;
    };

    // The other connections of the process kept writing for the whole time-out.
    StoreResult Busy(const char* what) {
        metrics::CountDatabaseError();
        ReportFailure(std::string("cannot ") + what + " in " + path_ + ": this process's other writes took longer than "
                      "the time-out");
        return StoreResult::Failed;
    }

    // Why a Touch that needed a channel found nothing to renew: the registration selected none of
    // the list (NoChannel), or there is no live one (NotFound).
    StoreResult Unselected(const std::string& id, long long now) {
        Use read(Get(kRead));
        int rc = read.Text(1, id).Step();
        if (rc == SQLITE_DONE) return StoreResult::NotFound;
        if (rc != SQLITE_ROW) return Fail("renew");
        long long heard = sqlite3_column_int64(read.get(), 2);
        if (batch_) heard = std::max(heard, batch_->Heard(id));
        return heard >= now - kExpirySeconds ? StoreResult::NoChannel : StoreResult::NotFound;
    }

    // Touch with the renewals batched: reads the registration (beside the writer, as WAL lets
    // it), and records the renewal in the batch when the registration is live.
    StoreResult ReadAndRenew(const std::string& id, long long now, int channels, ClientRecord& out) {
        for (int attempt = 0;; ++attempt) {
            long long stored;
            {
                Use read(Get(kRead));
                int rc = read.Text(1, id).Step();
                if (rc == SQLITE_DONE) return StoreResult::NotFound;
                if (rc != SQLITE_ROW) return Fail("renew");
                out.id = id;
                out.channel = sqlite3_column_int(read.get(), 0);
                const unsigned char* version = sqlite3_column_text(read.get(), 1);
                out.version = version ? reinterpret_cast<const char*>(version) : "-";
                stored = sqlite3_column_int64(read.get(), 2);
                out.lastHeard = now;
            }
            if (channels >= 0 && (out.channel < 0 || out.channel >= channels))
                return std::max(stored, batch_->Heard(id)) >= now - kExpirySeconds ? StoreResult::NoChannel
                                                                                   : StoreResult::NotFound;
            if (batch_->RenewIfHeard(id, stored, now - kExpirySeconds, now)) return StoreResult::Ok;
            // The row may have been read just before the batch's renewal of it was written and
            // the batch let it go: read once more, after that.
            if (attempt == 1) return StoreResult::NotFound;
        }
    }

    // Writes renewals in the transaction open.
    bool Renew(const Renewals& renewals) {
        for (const auto& r : renewals)
            if (!Use(Get(kRenew)).Text(1, r.first).Int(2, r.second).Run()) return false;
        return true;
    }

    // Waits for a lock another connection holds, in short steps up to the time-out.
    static int WaitForLock(void* self, int tries) {
        auto* store = static_cast<SqliteStore*>(self);
        const auto now = std::chrono::steady_clock::now();
        if (tries == 0) store->busySince_ = store->inTurn_ && !store->checkpointing_ ? store->turnSince_ : now;
        const auto limit = store->checkpointing_ ? store->checkpointWait_ : std::chrono::milliseconds(store->timeoutMs_);
        if (now - store->busySince_ >= limit) return 0;
        std::this_thread::sleep_for(kBusyPause);
        return 1;
    }

    // After each commit: once the log holds more than its limit, a CGI process copies it back
    // and empties it, giving up at once when readers are still in the log or another writer is
    // busy (the next commit past the limit tries again). A long-lived process has the thread
    // that writes its renewals copy it back beside the writers (Checkpoint); when it has grown to
    // kLongLivedRestartBytes all the same, the commit restarts it while it still has its process's turn
    // to write: the process's other writers wait on the turn as for any commit, and only the
    // other processes' writers and the readers are waited for, kLongLivedCheckpointWait at most.
    // The file then stays as it is, written over from its start (the first commit after the
    // restart cuts it back to kJournalSizeLimitBytes should it have grown past that while the
    // restart waited): cutting it to nothing had each commit after that grow it again, and the
    // thread's restart had to wait for the turn while the log grew.
    static int AfterCommit(void* self, sqlite3* db, const char* name, int pages) {
        auto* store = static_cast<SqliteStore*>(self);
        if (pages < store->walLimitPages_ || store->checkpointing_) return SQLITE_OK;
        store->checkpointing_ = true;
        if (!store->turn_) {
            store->checkpointWait_ = std::chrono::milliseconds(0);
            store->CheckpointLog(db, name, SQLITE_CHECKPOINT_TRUNCATE);
        } else if (pages >= store->restartPages_ && store->inTurn_) {
            store->checkpointWait_ = kLongLivedCheckpointWait;
            store->CheckpointLog(db, name, SQLITE_CHECKPOINT_RESTART);
        } else if (store->batch_) {
            store->batch_->RequestCheckpoint();
        } else {
            store->CopyBack();  // the thread's own connection, on that thread
        }
        store->checkpointing_ = false;
        return SQLITE_OK;  // the commit stands whatever the checkpoint did
    }

    // Copies the log back beside the writers (Checkpoint). Syncing the database file after it, so
    // that a restart would wait for fewer pages, was measured slower: the syncs cost the writers
    // more than they saved.
    void CopyBack() { CheckpointLog(db_, nullptr, SQLITE_CHECKPOINT_PASSIVE); }

    // A checkpoint of the log. Readers still in it or another writer give SQLITE_BUSY, which
    // only means that it did not get all the way (the next one goes on); anything else is the
    // file's own fault, reported.
    void CheckpointLog(sqlite3* db, const char* name, int mode) {
        const int rc = sqlite3_wal_checkpoint_v2(db, name, mode, nullptr, nullptr);
        if (rc != SQLITE_OK && (rc & 0xff) != SQLITE_BUSY && (rc & 0xff) != SQLITE_LOCKED) {
            metrics::CountDatabaseError();
            ReportFailure("cannot copy the log back into " + path_ + ": " + sqlite3_errstr(rc));
        }
    }

    // The database is open, and its file is the one opened: when the file went away (the state
    // folder emptied), or an error closed the connection, it is opened again.
    bool Ready() {
        if (db_ && !broken_) {
            platform::FileStamp now;
            if (platform::StampFile(path_, now) && now.device == opened_.device && now.file == opened_.file)
                return true;
        }
        const bool again = db_ != nullptr || everOpened_;
        Close();
        std::string error;
        if (Open(error)) {
            if (again) metrics::CountReconnect();
            return true;
        }
        metrics::CountDatabaseError();
        ReportFailure(error);
        return false;
    }

    // A statement, prepared at its first use and kept for the connection's life; null (with the
    // cause in the connection's error) when it cannot be prepared.
    sqlite3_stmt* Get(Stmt s) {
        if (!stmts_[s] &&
            sqlite3_prepare_v3(db_, kSql[s], -1, SQLITE_PREPARE_PERSISTENT, &stmts_[s], nullptr) != SQLITE_OK)
            stmts_[s] = nullptr;
        return stmts_[s];
    }

    bool Exec(Stmt s) { return Use(Get(s)).Run(); }

    // Reports the database's error on one line, undoes the transaction, and gives Failed. A
    // damaged or vanished file is opened again by the next call.
    StoreResult Fail(const char* what) {
        int code = sqlite3_extended_errcode(db_);
        metrics::CountDatabaseError();
        ReportFailure(std::string("cannot ") + what + " in " + path_ + ": " + sqlite3_errmsg(db_));
        Rollback();
        int primary = code & 0xff;
        if (primary == SQLITE_CORRUPT || primary == SQLITE_IOERR || primary == SQLITE_NOTADB ||
            primary == SQLITE_CANTOPEN || primary == SQLITE_READONLY || primary == SQLITE_FULL)
            broken_ = true;  // not closed here: the statement in use is still to be reset
        return StoreResult::Failed;
    }

    void Close() {
        for (sqlite3_stmt*& s : stmts_) {
            sqlite3_finalize(s);  // repeats the last step's error, already reported
            s = nullptr;
        }
        // Every statement is finalized, so only an error of the file itself is left to report.
        if (db_ && sqlite3_close(db_) != SQLITE_OK)
            ReportFailure("cannot close " + path_ + ": " + sqlite3_errmsg(db_));
        db_ = nullptr;
        broken_ = false;
    }

    // The steps of register and of the import (store_policy.h), in this engine's SQL.
    bool Begin() override {
        // The renewals this process holds first, so that the sweep finds none of them expired.
        return Exec(kBegin) && (!batch_ || Renew(batch_->Copy()));
    }
    bool Commit() override { return Exec(kCommit); }
    void Rollback() override {
        // A rollback that fails leaves the connection to the next call, which reports what it finds.
        if (db_ && !sqlite3_get_autocommit(db_)) Exec(kRollback);
    }
    bool SweepExpired(long long before) override { return Use(Get(kSweep)).Int(1, before).Run(); }
    bool ForgetExpired(long long before) override { return Use(Get(kForget)).Int(1, before).Run(); }
    bool LiveCount(long long& live) override {
        Use count(Get(kCount));
        if (count.Step() != SQLITE_ROW) return false;
        live = sqlite3_column_int64(count.get(), 0);
        return true;
    }
    bool CountByAddress(const std::string& address, long long since, long long& live, long long& recent) override {
        Use held(Get(kAddress));
        if (held.Text(1, address).Int(2, since).Step() != SQLITE_ROW) return false;
        live = sqlite3_column_int64(held.get(), 0);
        recent = sqlite3_column_int64(held.get(), 1);
        return true;
    }
    bool NoteRefusal(const std::string& address, long long now, long long since, bool& report) override {
        if (!Use(Get(kForgetNotes)).Int(1, since).Run() ||
            !Use(Get(kTell)).Text(1, address).Int(2, now).Int(3, since).Run())
            return false;
        report = sqlite3_changes(db_) == 1;
        return true;
    }
    bool Insert(const std::string& id, long long now, const std::string& address, bool& inserted) override {
        if (!Use(Get(kInsert)).Text(1, id).Int(2, now).Text(3, address).Run()) return false;
        inserted = sqlite3_changes(db_) == 1;
        return true;
    }
    bool BeginImport() override { return Exec(kBegin); }
    bool InsertRecords(const std::vector<ClientRecord>& records) override {
        for (const ClientRecord& r : records)
            if (!Use(Get(kImport)).Text(1, r.id).Int(2, r.channel).Text(3, r.version).Int(4, r.lastHeard).Run())
                return false;
        return true;
    }
    bool CommitImport() override { return Exec(kCommit); }
    StoreResult Fail() override { return Fail(what_); }
    std::string LastError() override { return db_ ? sqlite3_errmsg(db_) : "out of memory"; }
    std::string StoreName() override { return path_; }

    const char* what_ = "";  // what the policy's steps are doing, for Fail

    std::string folder_;
    std::string path_;
    int timeoutMs_;
    std::chrono::milliseconds checkpointWait_;
    int walLimitPages_ = kWalLimitBytes / 4096;
    int restartPages_ = kLongLivedRestartBytes / (4096 + kWalFrameHeaderBytes);
    bool checkpointing_ = false;
    bool everOpened_ = false;
    std::timed_mutex* turn_;  // the process's write turn (RenewalBatch::WriteTurn), or none
    bool inTurn_ = false;     // a Turn is held: the busy handler's wait began with turnSince_
    std::chrono::steady_clock::time_point turnSince_;
    sqlite3* db_ = nullptr;
    sqlite3_stmt* stmts_[kStatements] = {};
    platform::FileStamp opened_;  // the database file's identity when it was opened
    bool broken_ = false;  // an error left the connection unusable: Ready opens it again
    std::chrono::steady_clock::time_point busySince_;
    std::shared_ptr<RenewalBatch> batch_;  // a long-lived process's renewals not yet written
};

bool SqliteStore::Open(std::string& error) {
    Close();
    if (!platform::MakeFolder(folder_)) {
        error = "cannot create the state folder " + folder_;
        return false;
    }
    auto failed = [&](const std::string& what) {
        error = "cannot " + what + " " + path_ + ": " + (db_ ? sqlite3_errmsg(db_) : "out of memory");
        Close();
        return false;
    };
    if (sqlite3_open_v2(path_.c_str(), &db_, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_NOMUTEX,
                        nullptr) != SQLITE_OK)
        return failed("open");
    if (sqlite3_extended_result_codes(db_, 1) != SQLITE_OK ||
        sqlite3_busy_handler(db_, &SqliteStore::WaitForLock, this) != SQLITE_OK)
        return failed("set up");
    // The write-ahead log stays when a process ends: a CGI process, often the only one with the
    // database open, would otherwise copy the log into the file and wait for the disk each time.
    // Nor does SQLite's own checkpoint after a commit serve: a process that opens the database
    // alone finds no record of what was copied back, so the log would never restart. Instead the
    // commit that takes the log past kWalLimitBytes copies it back and empties it (AfterCommit).
    if (sqlite3_db_config(db_, SQLITE_DBCONFIG_NO_CKPT_ON_CLOSE, 1, nullptr) != SQLITE_OK) return failed("set up");
    sqlite3_wal_hook(db_, &SqliteStore::AfterCommit, this);  // gives the hook it replaces: none
    // A commit is in the write-ahead log when it returns, so a killed process loses nothing;
    // only the checkpoints wait for the disk.
    if (sqlite3_exec(db_, "PRAGMA synchronous = NORMAL", nullptr, nullptr, nullptr) != SQLITE_OK ||
        sqlite3_exec(db_, ("PRAGMA cache_size = -" + std::to_string(kCacheKiB)).c_str(), nullptr, nullptr,
                     nullptr) != SQLITE_OK ||
        sqlite3_exec(db_, ("PRAGMA journal_size_limit = " + std::to_string(kJournalSizeLimitBytes)).c_str(), nullptr,
                     nullptr, nullptr) != SQLITE_OK)
        return failed("set up");
    {
        // The log's limit in pages; kept at SQLite's default page size should this not answer.
        sqlite3_stmt* s = nullptr;
        if (sqlite3_prepare_v2(db_, "PRAGMA page_size", -1, &s, nullptr) == SQLITE_OK && sqlite3_step(s) == SQLITE_ROW &&
            sqlite3_column_int(s, 0) > 0) {
            walLimitPages_ = kWalLimitBytes / sqlite3_column_int(s, 0);
            restartPages_ = kLongLivedRestartBytes / (sqlite3_column_int(s, 0) + kWalFrameHeaderBytes);
        }
        sqlite3_finalize(s);
    }
    if (!CreateSqliteSchema(db_, path_, timeoutMs_, error)) {
        Close();
        return false;
    }
    if (!platform::StampFile(path_, opened_)) return failed("find");
    everOpened_ = true;
    if (HasClientsFile(folder_)) {
        std::string importError;
        // The registrations work without it; the file stays, and the next start tries again.
        if (!ImportClientsFile(*this, folder_, importError)) ReportLine("%s", importError.c_str());
    }
    return true;
}

}  // namespace

std::unique_ptr<ClientStore> OpenSqliteStore(const Config& config, std::string& error) {
    auto store = std::make_unique<SqliteStore>(config);
    if (!store->Open(error)) return nullptr;
    return store;
}
