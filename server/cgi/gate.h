// Whether this process finds its database answering. After a failure one request at a time tries
// it again, at most once a retry interval counted from the end of the last try; the others are
// refused at once rather than each waiting the whole time-out behind it.
#pragma once

#include <chrono>

namespace gate {

// The least time between the end of a failed try and the start of the next.
constexpr std::chrono::seconds kRetryInterval{1};

// What a request may do with the database now.
enum class Turn {
    Open,     // the database answered last: go ahead (many at once)
    Retry,    // it failed, and this request is the one that tries it again
    Refused,  // it failed, and another request tries it or one tried it less than kRetryInterval ago
};

// How a request that went ahead found the database.
enum class Outcome {
    Answered,    // it answered: every request goes ahead again
    Unanswered,  // it could not be reached or ran out of time: one request at a time from now on
    Other,       // it answered with an error of the request's own: nothing changes
};

// Takes a turn; a Retry must be given back with Leave.
Turn Enter();

// Gives back the turn `turn` (of Enter) with what the request found.
void Leave(Turn turn, Outcome outcome);

// The one deadline of the request this thread answers, which every database call it makes (the
// store's first open included) ends by; RequestEnded lifts it.
void RequestBegins(std::chrono::steady_clock::time_point deadline);
void RequestEnded();

// When a database call of this thread that would end at `own` ends: the earlier of `own` and the
// request's deadline.
std::chrono::steady_clock::time_point CallDeadline(std::chrono::steady_clock::time_point own);

}  // namespace gate
