// Register's limits and sweep, and the import of an old clients file, over an engine's steps.
#include "cgi/store_policy.h"

#include <cstdio>

#include "cgi/clients.h"
#include "cgi/query.h"
#include "cgi/report.h"
#include "common/platform.h"

namespace {

// How many times register draws a new id when the database already holds the one drawn.
constexpr int kIdAttempts = 8;

// A new client id: kClientIdLength letters and digits from the system's random source.
bool NewClientId(std::string& id) {
    static const char kAlphabet[] = "0123456789ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz";
    id.clear();
    while (id.size() < kClientIdLength) {
        unsigned char bytes[32];
        if (!platform::RandomBytes(bytes, sizeof bytes)) return false;
        for (unsigned char b : bytes) {
            if (b >= 248) continue;  // 248 = 4 × 62: keeps the letters equally likely
            if (id.size() < kClientIdLength) id += kAlphabet[b % 62];
        }
    }
    return true;
}

// Which of the address's limits a registration from it would pass, if any.
StoreResult AddressVerdict(const RegisterLimits& limits, long long live, long long recent) {
    if (limits.maxPerAddress > 0 && live >= limits.maxPerAddress) return StoreResult::AddressFull;
    if (limits.maxPerMinute > 0 && recent >= limits.maxPerMinute) return StoreResult::AddressRate;
    return StoreResult::Ok;
}

}  // namespace

StoreResult RegisterClient(StoreSteps& steps, long long now, const RegisterLimits& limits, std::string& id,
                           bool& report) {
    report = false;
    if (!steps.Begin()) return steps.Fail();
    // The registrations that expired since the last sweep no longer count; those expired a day
    // ago are forgotten. Both are found through the index, each row once.
    if (!steps.SweepExpired(now - kExpirySeconds) || !steps.ForgetExpired(now - kForgetSeconds)) return steps.Fail();
    long long live = 0;
    if (!steps.LiveCount(live)) return steps.Fail();
    if (live >= limits.maxClients) return steps.Commit() ? StoreResult::Full : steps.Fail();
    if (!limits.address.empty() && (limits.maxPerAddress > 0 || limits.maxPerMinute > 0)) {
        long long held = 0, recent = 0;
        if (!steps.CountByAddress(limits.address, now - kRateSeconds, held, recent)) return steps.Fail();
        const StoreResult refused = AddressVerdict(limits, held, recent);
        if (refused != StoreResult::Ok) {
            bool told = false;
            if (!steps.NoteRefusal(limits.address, now, now - kRateSeconds, told) || !steps.Commit())
                return steps.Fail();
            report = told;
            return refused;
        }
    }
    for (int attempt = 0; attempt < kIdAttempts; ++attempt) {
        if (!NewClientId(id)) {
            steps.Rollback();
            ReportLine("no random source for a client id");
            return StoreResult::Failed;
        }
        // The database decides: an id another process has just handed out is drawn again.
        bool inserted = false;
        if (!steps.Insert(id, now, limits.address, inserted)) return steps.Fail();
        if (inserted) return steps.Commit() ? StoreResult::Ok : steps.Fail();
    }
    steps.Rollback();
    ReportLine("no free client id after %d attempts", kIdAttempts);
    return StoreResult::Failed;
}

bool ImportClientsFile(StoreSteps& steps, const std::string& folder, std::string& error) {
    auto failed = [&]() {
        error = "cannot import the clients file into " + steps.StoreName() + ": " + steps.LastError();
        steps.Rollback();
        return false;
    };
    if (!steps.BeginImport()) return failed();
    if (!HasClientsFile(folder)) {  // another process was first
        if (!steps.Commit()) steps.Rollback();  // nothing was written: either ends the transaction
        return true;
    }
    std::vector<ClientRecord> records;
    if (!ReadClientsFile(folder, records, error)) return steps.Rollback(), false;
    if (!steps.InsertRecords(records)) return failed();
    if (!SetClientsFileAside(folder, false, error)) return steps.Rollback(), false;
    if (!steps.CommitImport()) {
        failed();
        std::string ignored;  // the file is read again at the next start either way
        SetClientsFileAside(folder, true, ignored);
        return false;
    }
    ReportLine("imported %zu registrations from the clients file into %s; the file is now %s",
               records.size(), steps.StoreName().c_str(), kImportedClientsFileName);
    return true;
}
