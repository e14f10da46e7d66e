// The renewals a long-lived process answers and writes later, in batches, from a thread of its own.
#pragma once

#include <chrono>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <unordered_map>

// Renewals by client id: when each was last heard.
using Renewals = std::unordered_map<std::string, long long>;

// A long-lived process writes its renewals as soon as it holds this many, even before the interval.
constexpr std::size_t kRenewalBatchSize = 5000;

// What the batch's thread writes through: a connection of the batch's own.
class RenewalWriter {
public:
    virtual ~RenewalWriter() = default;
    // Writes the renewals in one transaction of their own; false when nothing was written.
    virtual bool WriteRenewals(const Renewals& renewals) = 0;
    // Copies the database's log back, off the requests' threads.
    virtual void Checkpoint() = 0;
};

// Makes the batch's writer, which takes `turn` (the batch's WriteTurn) for each of its writes.
using MakeRenewalWriter = std::function<std::unique_ptr<RenewalWriter>(std::timed_mutex& turn)>;

// The renewals a long-lived process has answered and not yet written, shared by the stores of
// its threads. A thread of its own writes them every interval, or sooner when they are many, in
// one transaction, and once more when the last store closes. A killed process loses them; its
// registrations, selections and cancels were written by their requests.
class RenewalBatch {
public:
    RenewalBatch(std::chrono::milliseconds interval, const MakeRenewalWriter& makeWriter);
    ~RenewalBatch();
    RenewalBatch(const RenewalBatch&) = delete;
    RenewalBatch& operator=(const RenewalBatch&) = delete;

    // When the registration was last heard, counting the renewals held here: the later of
    // `stored` (the database's) and those. When that is at or after `since`, the renewal at
    // `now` is recorded and true given.
    bool RenewIfHeard(const std::string& id, long long stored, long long since, long long now);
    // The latest renewal held for the id, or LLONG_MIN.
    long long Heard(const std::string& id);
    // All the renewals held, for a transaction that writes them along with its own work.
    Renewals Copy();
    // Has the thread copy the log back, so that no request waits for that.
    void RequestCheckpoint();
    // The process's turn to write: its connections write one at a time, each waiting here to be
    // woken as soon as the one before it is done, rather than all trying SQLite's lock every few
    // microseconds (a sleep and a round of system calls each time, while the one that holds it
    // shares the processor with them). Only the other processes' writers are left to SQLite.
    std::timed_mutex& WriteTurn() { return writeTurn_; }

private:
    long long HeardLocked(const std::string& id) const;
    void Run();

    std::chrono::milliseconds interval_;
    std::timed_mutex writeTurn_;             // before writer_: it outlives writer_'s last use
    std::unique_ptr<RenewalWriter> writer_;  // a connection of its own
    std::mutex mutex_;
    std::condition_variable wake_;
    Renewals pending_;   // answered, not yet taken by a write
    Renewals writing_;   // being written now: still counted until the write has committed
    bool stopping_ = false;
    bool checkpoint_ = false;  // the log passed its limit since the thread last copied it back
    std::thread thread_;
};

// The batch of the process for the database at `path`, made with the first store that asks.
std::shared_ptr<RenewalBatch> SharedRenewalBatch(const std::string& path, std::chrono::milliseconds interval,
                                                 const MakeRenewalWriter& makeWriter);
