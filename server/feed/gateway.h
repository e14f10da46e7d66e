// One pass of the feed gateway: the feeds file read, every feed fetched, the channel folder written.
// The caller gives the settings and a sink; the pass tells the sink how each feed fared and what
// went wrong with the pass itself, as data, and writes nothing else anywhere.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

#include "feed/fetch.h"

constexpr const char* kRanvfeedVersion = "1.0";

struct PassSettings {
    std::size_t maxItems = 30;  // lines per channel, unless its line in the feeds file says otherwise
    FetchSettings fetch;        // an empty user agent is the gateway's own ("ranvfeed/VERSION")
    // The user's zone, for the times the "time" option puts before the lines: seconds east of UTC
    // of the local time at an instant (seconds since 1970). None: UTC.
    long long (*localOffset)(long long utc) = nullptr;
};

enum PassResult {
    kPassAllRead = 0,     // every feed was read (or not modified)
    kPassSomeFailed = 1,  // a feed failed or a file could not be written; the sink has the causes
    kPassNotRun = 2,      // the feeds file or the channel folder is unusable; nothing was written
    kPassInterrupted = 3  // stopped while fetching; nothing was written
};

// How one feed address of the list fared in a pass (however many channels show it).
struct FeedReport {
    enum Outcome {
        kRead,         // read and parsed
        kUnchanged,    // not modified since the copy kept (304 to a conditional request)
        kRefused,      // an answer came, but not one that is a feed
        kUnreachable,  // no answer: the fetch failed
        kStalled,      // a time limit struck
        kInterrupted   // the pass was stopped before the feed's result was kept
    };
    std::string address;
    Outcome outcome = kRead;
    std::string cause;          // one line (UTF-8, no control bytes); empty for kRead and kUnchanged
    long long items = 0;        // items of the feed as last parsed (kept from before when not read now)
    long long attempted = 0;    // seconds since 1970: this pass's attempt, as the state keeps it
    long long lastSuccess = 0;  // seconds since 1970 of the last read or 304; 0: never
    long long milliseconds = 0; // the transfer's span
};

// Whether the feed's channels got what they needed from this pass.
inline bool Failed(const FeedReport& r) { return r.outcome != FeedReport::kRead && r.outcome != FeedReport::kUnchanged; }

// A problem of the pass itself, or a notice about a feed that was read.
struct PassProblem {
    enum Kind {
        kFeedsFileUnusable,  // nothing written
        kFolderUnusable,     // nothing written
        kLockHeld,           // another gateway writes the folder: the pass was skipped
        kStateDamaged,       // the state was ignored: every request is unconditional
        kNotWritten,         // a file of the folder could not be written; the old one stays
        kNotRemoved,         // a file the folder no longer uses could not be removed
        kEncodingNotice,     // a feed read with an encoding other than it declared
        kRecoveryNotice      // a feed that is not well-formed, its items recovered
    };
    Kind kind = kNotWritten;
    std::string subject;   // the file or folder concerned, or the feed's address for a notice
    std::size_t line = 0;  // kFeedsFileUnusable: the malformed line's number; 0: the file as a whole
    std::string cause;     // one line
};

// Whether the problem is about one feed rather than the pass.
inline bool AboutFeed(const PassProblem& p) {
    return p.kind == PassProblem::kEncodingNotice || p.kind == PassProblem::kRecoveryNotice;
}

// A channel as the pass made it, in the order of the feeds file.
struct ChannelMade {
    std::string title;        // code page 932, as the index names it
    std::string feedAddress;  // the address whose FeedReport tells how it fared
};

// What the caller does with what a pass tells; called on the pass's thread, in order: the problems
// as they come, each feed's report once the fetching is over (in the order of the list), then the
// channels once the folder is written.
class PassSink {
public:
    virtual ~PassSink() = default;
    virtual void Feed(const FeedReport& report) = 0;
    virtual void Problem(const PassProblem& problem) = 0;
    virtual void Channels(const std::vector<ChannelMade>& channels) = 0;
};

// The gateway's one line for a report ("ADDRESS: cause"); empty for a feed that did not fail or
// whose pass was interrupted (nothing of it was kept, and the pass says so once).
std::string ReportText(const FeedReport& report);

// The gateway's one line for a problem.
std::string ProblemText(const PassProblem& problem);

// Runs one pass. `stopRequested`, when given, is asked while the feeds are fetched.
PassResult RunPass(const std::string& feedsFile, const std::string& folder, const PassSettings& settings,
                   PassSink& sink, bool (*stopRequested)());
