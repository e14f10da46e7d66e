// The one-request-retries gate of the process's database, shared by every worker thread.
#include "cgi/gate.h"

#include <mutex>

namespace gate {
namespace {

using Clock = std::chrono::steady_clock;

struct GateState {
    std::mutex mutex;
    bool failed = false;     // the last try found the database unanswering
    bool trying = false;     // a request with the Retry turn is out
    Clock::time_point ended; // when the last failed try ended
};

GateState state;

// The deadline of the request this thread answers; none outside a request.
thread_local bool inRequest = false;
thread_local Clock::time_point requestDeadline;

}  // namespace

Turn Enter() {
    std::lock_guard<std::mutex> lock(state.mutex);
    if (!state.failed) return Turn::Open;
    if (state.trying || Clock::now() - state.ended < kRetryInterval) return Turn::Refused;
    state.trying = true;
    return Turn::Retry;
}

void Leave(Turn turn, Outcome outcome) {
    if (turn == Turn::Refused) return;
    std::lock_guard<std::mutex> lock(state.mutex);
    // The time is taken after the try: one that used the whole time-out is not followed by another at once.
    if (outcome == Outcome::Unanswered) {
        state.failed = true;
        state.ended = Clock::now();
    } else if (outcome == Outcome::Answered) {
        state.failed = false;
    } else if (turn == Turn::Retry) {
        state.ended = Clock::now();
    }
    if (turn == Turn::Retry) state.trying = false;
}

void RequestBegins(Clock::time_point deadline) {
    inRequest = true;
    requestDeadline = deadline;
}

void RequestEnded() { inRequest = false; }

Clock::time_point CallDeadline(Clock::time_point own) {
    return inRequest && requestDeadline < own ? requestDeadline : own;
}

}  // namespace gate
