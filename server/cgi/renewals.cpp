// The renewal batch of a long-lived process: held in memory, written by its thread.
#include "cgi/renewals.h"
#include "cgi/report.h"

#include <climits>
#include <cstdio>
#include <map>

// Keeps renewals in memory and has one background thread write them in batches, so that requests
// need not wait for those writes. RenewIfHeard records into pending_; Run swaps that into
// writing_, writes it with mutex_ released, then clears it, merging it back first if the write
// failed. Lookups consult both maps, so a renewal stays visible during its write. mutex_ guards
// the maps and the two flags, and the destructor sets stopping_ and joins the thread.
RenewalBatch::RenewalBatch(std::chrono::milliseconds interval, const MakeRenewalWriter& makeWriter)
    : interval_(interval), writer_(makeWriter(writeTurn_)) {  // the writer opens at its first write
    thread_ = std::thread(&RenewalBatch::Run, this);
}

RenewalBatch::~RenewalBatch() {
    {
        std::lock_guard<std::mutex> lock(mutex_);
        stopping_ = true;
    }
    wake_.notify_one();
    thread_.join();  // the thread writes what is held before it ends
}

long long RenewalBatch::HeardLocked(const std::string& id) const {
    long long heard = LLONG_MIN;
    auto p = pending_.find(id);
    if (p != pending_.end()) heard = p->second;
    auto w = writing_.find(id);
    if (w != writing_.end() && w->second > heard) heard = w->second;
    return heard;
}

bool RenewalBatch::RenewIfHeard(const std::string& id, long long stored, long long since, long long now) {
    bool wake;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        // Either source is enough. With since 150, stored 100 and a held renewal at 170, the id is
        // renewed; with the held one at 140 it is refused and nothing is recorded.
        if (stored < since && HeardLocked(id) < since) return false;
        long long& heard = pending_.emplace(id, now).first->second;
        // emplace leaves an existing entry alone, so the later time is chosen here; threads may
        // arrive out of order, and a time must not move back.
        if (heard < now) heard = now;
        wake = pending_.size() == kRenewalBatchSize;
    }
    if (wake) wake_.notify_one();
    return true;
}

long long RenewalBatch::Heard(const std::string& id) {
    std::lock_guard<std::mutex> lock(mutex_);
    return HeardLocked(id);
}

void RenewalBatch::RequestCheckpoint() {
    {
        std::lock_guard<std::mutex> lock(mutex_);
        if (checkpoint_) return;
        checkpoint_ = true;
    }
    wake_.notify_one();
}

Renewals RenewalBatch::Copy() {
    std::lock_guard<std::mutex> lock(mutex_);
    // Renewals being written are included because that write may still fail.
    Renewals all = writing_;
    for (const auto& p : pending_) {
        long long& heard = all.emplace(p.first, p.second).first->second;
        if (heard < p.second) heard = p.second;
    }
    return all;
}

void RenewalBatch::Run() {
    std::unique_lock<std::mutex> lock(mutex_);
    bool failed = false;
    for (;;) {
        // After a failed write, the next waits the whole interval however many are held.
        wake_.wait_for(lock, interval_, [&] {
            return stopping_ || checkpoint_ || (!failed && pending_.size() >= kRenewalBatchSize);
        });
        // Read before the lock is released: if the stop comes during the write below, the loop
        // goes round once more and writes what arrived meanwhile.
        const bool last = stopping_;
        if (checkpoint_) {
            checkpoint_ = false;
            lock.unlock();
            writer_->Checkpoint();
            lock.lock();
        }
        if (!pending_.empty()) {
            writing_.swap(pending_);  // writing_ is empty here
            lock.unlock();
            // Only this thread changes writing_, so it reads it unlocked; the others look in it.
            const bool written = writer_->WriteRenewals(writing_);
            lock.lock();
            failed = !written;
            if (!written) {
                // The failed renewals go back for the next try. If an id written as 100 was
                // renewed at 130 during the write, 130 stays.
                for (const auto& w : writing_) {
                    long long& heard = pending_.emplace(w.first, w.second).first->second;
                    if (heard < w.second) heard = w.second;
                }
            }
            writing_.clear();
        }
        if (last) {
            if (!pending_.empty())
                ReportLine("%zu renewals could not be written before the end", pending_.size());
            return;
        }
    }
}

std::shared_ptr<RenewalBatch> SharedRenewalBatch(const std::string& path, std::chrono::milliseconds interval,
                                                 const MakeRenewalWriter& makeWriter) {
    static std::mutex mutex;
    static auto* batches = new std::map<std::string, std::weak_ptr<RenewalBatch>>;  // never destroyed
    std::lock_guard<std::mutex> lock(mutex);
    // The map holds weak pointers, so a batch ends with its last store. lock() then gives null, as
    // for a new path, and a new batch is made; `interval` and `makeWriter` count only in that
    // case.
    std::shared_ptr<RenewalBatch> batch = (*batches)[path].lock();
    if (!batch) {
        batch = std::make_shared<RenewalBatch>(interval, makeWriter);
        (*batches)[path] = batch;
    }
    return batch;
}
