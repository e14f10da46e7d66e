// The rules of registering and of importing an old clients file, written once over the steps
// each engine takes in its own SQL, so that a limit holds alike whichever engine keeps them.
#pragma once

#include <string>
#include <vector>

#include "cgi/store.h"

// One engine's steps, each inside the transaction that Begin (or BeginImport) opened. A step
// that fails gives false and leaves its cause for Fail or LastError.
class StoreSteps {
public:
    virtual ~StoreSteps() = default;

    // Opens a register's transaction, holding what makes its counts exact until the commit.
    virtual bool Begin() = 0;
    virtual bool Commit() = 0;
    virtual void Rollback() = 0;
    // Marks every live registration not heard from since `before` expired.
    virtual bool SweepExpired(long long before) = 0;
    // Deletes expired registrations not heard from since `before` (some at least: what is left
    // is found by the next register).
    virtual bool ForgetExpired(long long before) = 0;
    // The live registrations, as the triggers count them.
    virtual bool LiveCount(long long& live) = 0;
    // The live registrations of `address`, and how many of them were made after `since`.
    virtual bool CountByAddress(const std::string& address, long long since, long long& live, long long& recent) = 0;
    // Records that the address's refusal is reported at `now` unless one was reported after
    // `since` (`report` tells which), forgetting the reports made before `since`.
    virtual bool NoteRefusal(const std::string& address, long long now, long long since, bool& report) = 0;
    // Adds a registration with this id unless one holds it already (`inserted` false).
    virtual bool Insert(const std::string& id, long long now, const std::string& address, bool& inserted) = 0;

    // Opens the import's transaction, which no other process's import runs beside.
    virtual bool BeginImport() = 0;
    virtual bool InsertRecords(const std::vector<ClientRecord>& records) = 0;
    virtual bool CommitImport() = 0;

    // Reports the failed step's cause, undoes the transaction, and gives StoreResult::Failed.
    virtual StoreResult Fail() = 0;
    // The failed step's cause on one line, and the store's name (never with a password).
    virtual std::string LastError() = 0;
    virtual std::string StoreName() = 0;
};

// Register, in one transaction: the expired registrations swept first so that they no longer
// count, then the server's limit, the address's share and rate, and a new id drawn until one is
// free.
StoreResult RegisterClient(StoreSteps& steps, long long now, const RegisterLimits& limits, std::string& id,
                           bool& report);

// Moves the registrations of the old clients file in `folder` into the store, in one transaction,
// and renames the file aside before that commits: no other process imports it twice. False, with
// the cause in `error`, when it was not imported (the file then stays for the next start).
bool ImportClientsFile(StoreSteps& steps, const std::string& folder, std::string& error);
