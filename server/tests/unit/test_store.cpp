// One store kept for many requests, as a FastCGI worker keeps it: it finds its database again after losing it.
#include <gtest/gtest.h>
#include <libpq-fe.h>

#include <chrono>
#include <climits>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <mutex>
#include <string>
#include <system_error>

#include "cgi/renewals.h"
#include "cgi/store.h"
#include "common/platform.h"
#include "tests/unit/tempfolder.h"

namespace {

// Runs client stores and a renewal batch through loss and recovery. Two SQLite tests register a
// client, empty or damage the state folder while the store stays open, then go on with the same
// store; the PostgreSQL test does likewise by ending the store's session from a second one. They
// share a helper that makes a registration and reads it back, so calling it after the damage shows
// that the store works again. The batch test puts a fake writer in place of a database and follows
// it through a log guarded by a mutex.
long long Now() { return static_cast<long long>(std::time(nullptr)); }

// Limits that a few registrations of the tests never reach.
RegisterLimits Limits() {
    RegisterLimits l;
    l.maxClients = 1000;
    return l;
}

// A registration made, selected, sent a text and read back through one store.
std::string RegisterAndFollow(ClientStore& store) {
    // Register fills the id that the later calls need, so the order matters. A failed EXPECT does
    // not stop the helper: the remaining steps still run and the id is returned.
    std::string id;
    bool report = false;
    EXPECT_EQ(store.Register(Now(), Limits(), id, report), StoreResult::Ok);
    EXPECT_EQ(store.SelectChannel(id, 2, Now()), StoreResult::Ok);
    EXPECT_EQ(store.SetVersion(id, 2, "v1"), StoreResult::Ok);
    ClientRecord r;
    EXPECT_EQ(store.Touch(id, Now(), -1, r), StoreResult::Ok);
    EXPECT_EQ(r.channel, 2);
    EXPECT_EQ(r.version, "v1");
    return id;
}

TEST(SqliteStore, OpensItsDatabaseAgainWhenTheStateFolderWasEmptied) {
    TempFolder folder("ranvcgi-store-unit");
    Config config;
    config.stateFolder = folder.path() + "/state";
    std::string error;
    auto store = OpenStore(config, error);
    ASSERT_TRUE(store) << error;
    const std::string id = RegisterAndFollow(*store);

    // The folder is listed instead of naming its files, so whatever the store put beside its
    // database goes too. On POSIX systems an open file outlives its name, so a store that merely
    // kept its old handle would still find the registration.
    std::vector<std::string> names;
    ASSERT_TRUE(platform::ListFolder(config.stateFolder, names));
    for (const std::string& name : names) platform::RemoveFile(platform::JoinPath(config.stateFolder, name));

    ClientRecord r;
    EXPECT_EQ(store->Touch(id, Now(), -1, r), StoreResult::NotFound) << "every registration ended with the folder";
    RegisterAndFollow(*store);
    EXPECT_EQ(store->Cancel(id, Now()), StoreResult::NotFound);
}

TEST(SqliteStore, RefusesWhileItsFileIsNoDatabaseAndRecoversAfter) {
    TempFolder folder("ranvcgi-store-unit");
    Config config;
    config.stateFolder = folder.path() + "/state";
    std::string error;
    auto store = OpenStore(config, error);
    ASSERT_TRUE(store) << error;
    std::string id = RegisterAndFollow(*store);
    const std::string path = platform::JoinPath(config.stateFolder, "clients.db");
    // The side files go with the database, or SQLite could apply a leftover write-ahead log to the
    // file put in its place.
    for (const char* suffix : {"", "-wal", "-shm"}) platform::RemoveFile(path + suffix);
    // The file must have content: SQLite takes an empty file for a new database, but refuses one
    // without its header.
    ASSERT_TRUE(platform::WriteFileAtomically(path, std::string(8192, 'x')));

    ClientRecord r;
    // Failed, not NotFound: an unreadable database says nothing about whether the registration
    // exists.
    EXPECT_EQ(store->Touch(id, Now(), -1, r), StoreResult::Failed);
    std::string other;
    bool report = false;
    EXPECT_EQ(store->Register(Now(), Limits(), other, report), StoreResult::Failed);
    EXPECT_EQ(store->Cancel(id, Now()), StoreResult::Failed);

    ASSERT_TRUE(platform::RemoveFile(path));
    RegisterAndFollow(*store);
}

TEST(SqliteStore, ItsStatusIsTheLiveCountAndTheLimitsOfTheSettings) {
    TempFolder folder("ranvcgi-store-unit");
    Config config;
    config.stateFolder = folder.path() + "/state";
    // These differ from the 1000 that Limits() passes to Register, so the status can only match if
    // it reads the configuration.
    config.maxClients = 7;
    config.maxPerAddress = 3;
    config.maxPerMinute = 2;
    std::string error;
    auto store = OpenStore(config, error);
    ASSERT_TRUE(store) << error;
    RegisterAndFollow(*store);
    const std::string ended = RegisterAndFollow(*store);
    // Two registrations less this one leave the live count of 1 expected below.
    ASSERT_EQ(store->Cancel(ended, Now()), StoreResult::Ok);
    StoreStatus status;
    ASSERT_EQ(ReadStoreStatus(*store, config, Now(), status), StoreResult::Ok);
    EXPECT_EQ(status.live, 1);
    EXPECT_EQ(status.limits.maxClients, 7);
    EXPECT_EQ(status.limits.maxPerAddress, 3);
    EXPECT_EQ(status.limits.maxPerMinute, 2);
}

// What a batch's writer was given, and how many of its writes are still to fail.
struct WriterLog {
    // Guards the fields below while a batch is running, since its writes can come from another
    // thread.
    std::mutex mutex;
    std::condition_variable changed;
    int failuresLeft = 0;
    // Counts attempts, failed ones included.
    int writes = 0;
    Renewals written;
};

class LoggingWriter : public RenewalWriter {
public:
    // Keeps a reference, so the log must outlive the writer; the results stay readable after the
    // writer is gone.
    explicit LoggingWriter(WriterLog& log) : log_(log) {}
    bool WriteRenewals(const Renewals& renewals) override {
        std::lock_guard<std::mutex> lock(log_.mutex);
        ++log_.writes;
        // Notifying before the outcome is settled is harmless: the waiter needs the mutex, which
        // is held until this method returns.
        log_.changed.notify_all();
        // Uses up one failure and leaves the written renewals untouched. Starting from 2, the
        // first two writes fail and the third is stored.
        if (log_.failuresLeft > 0) return --log_.failuresLeft, false;
        for (const auto& r : renewals) log_.written[r.first] = r.second;
        return true;
    }
    void Checkpoint() override {}

private:
    WriterLog& log_;
};

MakeRenewalWriter WriterTo(WriterLog& log) {
    return [&log](std::timed_mutex&) { return std::make_unique<LoggingWriter>(log); };
}

TEST(RenewalBatch, KeepsWhatAWriteFailedForTheNextAndWritesWhatItHoldsAtTheEnd) {
    WriterLog log;
    log.failuresLeft = 2;
    {
        // Declared before the lock, so the lock is released first at the end of the block. In the
        // other order the batch would end with the mutex held, and a write would wait for it
        // forever.
        RenewalBatch batch(std::chrono::milliseconds(10), WriterTo(log));
        // Held while renewing: a write that begins meanwhile waits (its renewals still count).
        std::unique_lock<std::mutex> lock(log.mutex);
        // A's 100 is above 50, so 200 is held for it. B's 10 is below 50 with nothing held, so it
        // is refused. A then passes with 10 because the held 200 counts, and 210 replaces it.
        EXPECT_TRUE(batch.RenewIfHeard("A", 100, 50, 200));
        EXPECT_FALSE(batch.RenewIfHeard("B", 10, 50, 200)) << "expired, and no renewal of it held";
        EXPECT_TRUE(batch.RenewIfHeard("A", 10, 50, 210)) << "the renewal held keeps it live";
        EXPECT_EQ(batch.Heard("A"), 210);
        // Waiting releases the mutex, which lets the writes proceed. The 30 seconds are only an
        // upper bound; the wait ends as soon as the third write is counted.
        ASSERT_TRUE(log.changed.wait_for(lock, std::chrono::seconds(30), [&] { return log.writes >= 3; }));
        EXPECT_EQ(log.written, (Renewals{{"A", 210}})) << "written by the third write, after two failed";
    }
    EXPECT_EQ(log.writes, 3) << "nothing left to write at the end";

    log.written.clear();
    {
        // The interval is far longer than the test, so only the end of the batch can cause the
        // write.
        RenewalBatch batch(std::chrono::minutes(10), WriterTo(log));
        EXPECT_TRUE(batch.RenewIfHeard("C", 100, 50, 300));
        EXPECT_EQ(batch.Copy(), (Renewals{{"C", 300}}));
    }
    EXPECT_EQ(log.written, (Renewals{{"C", 300}})) << "held past the interval, written when the batch ends";
}

// Runs when RANVCGI_TEST_DATABASE names a PostgreSQL database the test may use (test_store.py
// starts one and runs this test against it).
TEST(PostgresStore, ReconnectsAfterItsConnectionWasCut) {
    const char* url = std::getenv("RANVCGI_TEST_DATABASE");
    if (!url || !*url) GTEST_SKIP() << "RANVCGI_TEST_DATABASE names no PostgreSQL database";
    Config config;
    config.database = url;
    TempFolder folder("ranvcgi-store-unit");
    config.stateFolder = folder.path();
    std::string error;
    auto store = OpenStore(config, error);
    ASSERT_TRUE(store) << error;
    const std::string id = RegisterAndFollow(*store);

    // Another session ends the store's connection, as a restart of the server would.
    PGconn* admin = PQconnectdb(url);
    ASSERT_EQ(PQstatus(admin), CONNECTION_OK) << PQerrorMessage(admin);
    for (int round = 0; round < 3; ++round) {
        // The timeout makes the call wait up to 10000 ms for the session to end, so the next
        // request meets a connection already closed. The admin session leaves itself out.
        PGresult* cut = PQexec(admin,
                               "SELECT count(pg_terminate_backend(pid, 10000)) FROM pg_stat_activity"
                               " WHERE application_name = 'ranvcgi' AND pid <> pg_backend_pid()");
        ASSERT_EQ(PQresultStatus(cut), PGRES_TUPLES_OK) << PQerrorMessage(admin);
        EXPECT_EQ(std::string(PQgetvalue(cut, 0, 0)), "1");
        PQclear(cut);

        // The next request is answered on a new connection, its statements prepared again.
        ClientRecord r;
        // Each round lets a different request be the first to meet the cut connection. The
        // registration outlives the cuts, as the database itself is kept, until the last round
        // cancels it.
        switch (round) {
        case 0: EXPECT_EQ(store->Touch(id, Now(), -1, r), StoreResult::Ok); EXPECT_EQ(r.version, "v1"); break;
        case 1: RegisterAndFollow(*store); break;
        default: EXPECT_EQ(store->Cancel(id, Now()), StoreResult::Ok); break;
        }
    }
    ClientRecord r;
    EXPECT_EQ(store->Touch(id, Now(), -1, r), StoreResult::NotFound);
    PQfinish(admin);
}

}  // namespace
