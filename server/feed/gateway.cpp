// One pass of the feed gateway: fetch every feed of the list, make each channel, write what changed.
#include "feed/gateway.h"

#include <cstdio>
#include <iterator>
#include <map>
#include <set>
#include <vector>

#include "common/channelfolder.h"
#include "common/platform.h"
#include "feed/channeltext.h"
#include "feed/feedlist.h"
#include "feed/fetch.h"
#include "feed/feed.h"
#include "feed/filter.h"
#include "feed/parse.h"
#include "feed/state.h"

namespace {

// One line, whatever a cause from outside holds.
std::string Blanked(std::string text) {
    for (char& c : text)
        if (static_cast<unsigned char>(c) < 0x20) c = ' ';
    return text;
}

void Tell(PassSink& sink, PassProblem::Kind kind, const std::string& subject, const std::string& cause,
          std::size_t line = 0) {
    PassProblem p;
    p.kind = kind;
    p.subject = subject;
    p.line = line;
    p.cause = Blanked(cause);
    sink.Problem(p);
}

// How a feed that was not read fared, by what the fetch gave.
FeedReport::Outcome FailureOf(const FetchResult& r) {
    if (r.outcome != FetchResult::kFailed) return FeedReport::kRefused;  // an answer, but no feed
    switch (r.failure) {
    case FetchResult::kTimedOut: return FeedReport::kStalled;
    case FetchResult::kInterrupted: return FeedReport::kInterrupted;
    default: return FeedReport::kUnreachable;
    }
}

// A channel's file is named by its position only, never by anything a feed says.
std::string ChannelFileName(std::size_t position) {
    char name[48];
    std::snprintf(name, sizeof name, "channel-%03zu.txt", position);
    return name;
}

// Whether `name` is a file this program writes that the current list does not use: a channel
// file beyond `count`, or a temporary file left by an interrupted write.
bool IsLeftOver(const std::string& name, std::size_t count) {
    const std::string temp = ".new";
    if (name.size() > temp.size() && name.compare(name.size() - temp.size(), temp.size(), temp) == 0) {
        std::string base = name.substr(0, name.size() - temp.size());
        return base == kChannelIndexName || base == kStateFileName || IsLeftOver(base, 0);
    }
    const std::string head = "channel-", tail = ".txt";
    if (name.size() <= head.size() + tail.size() || name.compare(0, head.size(), head) != 0 ||
        name.compare(name.size() - tail.size(), tail.size(), tail) != 0)
        return false;
    std::string digits = name.substr(head.size(), name.size() - head.size() - tail.size());
    if (digits.size() > 9 || digits.find_first_not_of("0123456789") != std::string::npos) return false;
    std::size_t position = std::stoul(digits);
    return ChannelFileName(position) != name || position == 0 || position > count;
}

// The keywords fields of the channels that show each feed address.
using Wanted = std::map<std::string, std::set<std::string>>;

// Whether the lines kept of a feed serve every channel that shows it, so that a 304 suffices.
bool ServesAll(const FeedState& kept, const std::set<std::string>& keywords, std::size_t maxItems) {
    for (const std::string& k : keywords) {
        auto lines = kept.lines.find(k);
        if (lines == kept.lines.end() || (!lines->second.complete && lines->second.lines.size() < maxItems))
            return false;
    }
    return true;
}

// What the channels of one address need of a feed just read.
FeedState StateOf(const Feed& feed, const FetchResult& r, const std::set<std::string>& keywords,
                  std::size_t maxItems) {
    FeedState s;
    s.etag = r.etag;
    s.lastModified = r.lastModified;
    s.title = feed.title;
    s.link = feed.link;
    for (const std::string& k : keywords) {
        KeptLines& kept = s.lines[k];
        kept.lines = ChannelLines(feed, ParseKeywords(k), maxItems, kept.complete);
    }
    return s;
}

// The requests of a pass, each address once however many channels show it; conditional when
// the lines kept serve every channel of the address.
std::vector<FetchRequest> PlanRequests(const std::vector<FeedLine>& lines, const GatewayState& old,
                                       std::size_t maxItems, Wanted& wanted) {
    std::vector<FetchRequest> requests;
    for (const FeedLine& line : lines) {
        bool first = wanted.find(line.address) == wanted.end();
        wanted[line.address].insert(line.keywords);
        if (!first) continue;
        FetchRequest request;
        request.address = line.address;
        requests.push_back(request);
    }
    for (FetchRequest& request : requests) {
        auto kept = old.find(request.address);
        if (kept != old.end() && ServesAll(kept->second, wanted[request.address], maxItems)) {
            request.etag = kept->second.etag;
            request.lastModified = kept->second.lastModified;
        }
    }
    return requests;
}

// Fetches and reads every feed into `state`; a feed not read keeps what `old` held of it. Each
// feed is reported to `sink`. False when any feed was not read, or when stopped (`stopped` then
// says so).
bool ReadFeeds(const std::vector<FetchRequest>& requests, const Wanted& wanted, GatewayState& old,
               const PassSettings& settings, PassSink& sink, bool (*stopRequested)(), GatewayState& state,
               bool& stopped) {
    FetchSettings fetchSettings = settings.fetch;
    if (fetchSettings.userAgent.empty()) fetchSettings.userAgent = std::string("ranvfeed/") + kRanvfeedVersion;
    const std::size_t maxItems = settings.maxItems;

    // Each body is read as soon as it is complete, so that only the running transfers' are held.
    std::vector<std::string> causes(requests.size());
    const long long now = platform::Now();
    auto read = [&](std::size_t i, FetchResult& r) {
        if (r.outcome != FetchResult::kBody) return;
        Feed feed;
        if (ParseFeed(r.body, r.charset, r.address.empty() ? requests[i].address : r.address, feed, causes[i])) {
            FeedState& s = state[requests[i].address];
            s = StateOf(feed, r, wanted.at(requests[i].address), maxItems);
            s.lastAttempt = s.lastSuccess = now;
            s.items = static_cast<long long>(feed.items.size());
        } else if (causes[i].empty()) {
            causes[i] = "not a feed";
        }
        if (!feed.encodingNotice.empty())
            Tell(sink, PassProblem::kEncodingNotice, requests[i].address, feed.encodingNotice);
        if (!feed.recoveredFrom.empty())
            Tell(sink, PassProblem::kRecoveryNotice, requests[i].address,
                 "not well-formed, items recovered (" + feed.recoveredFrom + ")");
    };
    std::vector<FetchResult> results = FetchAll(requests, fetchSettings, stopRequested, read);
    stopped = stopRequested && stopRequested();

    bool allRead = true;
    for (std::size_t i = 0; i < requests.size(); ++i) {
        const std::string& address = requests[i].address;
        const FetchResult& r = results[i];
        auto kept = old.find(address);
        FeedReport report;
        report.address = address;
        report.attempted = now;
        report.milliseconds = r.milliseconds;
        if (stopped) {
            // Nothing of the pass is kept: the feed stands as the last pass left it.
            report.outcome = FeedReport::kInterrupted;
            report.cause = "interrupted";
            if (kept != old.end()) {
                report.items = kept->second.items;
                report.lastSuccess = kept->second.lastSuccess;
            }
            sink.Feed(report);
            continue;
        }
        bool conditional = !requests[i].etag.empty() || !requests[i].lastModified.empty();
        if (r.outcome == FetchResult::kBody && causes[i].empty()) {
            report.outcome = FeedReport::kRead;
        } else if (r.outcome == FetchResult::kNotModified && conditional && kept != old.end()) {
            FeedState& s = state[address] = std::move(kept->second);
            s.lastAttempt = s.lastSuccess = now;
            s.lastError.clear();
            report.outcome = FeedReport::kUnchanged;
        } else {
            std::string cause = r.outcome == FetchResult::kBody      ? causes[i]
                                : r.outcome == FetchResult::kFailed  ? r.error
                                                                     : "not modified, although nothing was asked";
            report.outcome = FailureOf(r);
            report.cause = Blanked(cause);
            allRead = false;
            // A feed that fails keeps what its channels showed; one never read is remembered only
            // for how it fared.
            FeedState& s = state[address];
            if (kept != old.end()) s = std::move(kept->second);
            s.lastAttempt = now;
            s.lastError = cause;
        }
        const FeedState& s = state[address];
        report.items = s.items;
        report.lastSuccess = s.lastSuccess;
        sink.Feed(report);
    }
    if (stopped) return false;
    // What no channel shows any more is forgotten.
    for (auto& [address, s] : state) {
        const std::set<std::string>& used = wanted.at(address);
        for (auto k = s.lines.begin(); k != s.lines.end();) k = used.count(k->first) ? std::next(k) : s.lines.erase(k);
    }
    return allRead;
}

// The channel at each line of the feeds file, with its text.
Channel MakeChannel(const FeedLine& line, std::size_t position, const GatewayState& state, std::size_t maxItems,
                    std::string& text) {
    Channel c;
    c.file = ChannelFileName(position);
    auto s = state.find(line.address);
    if (s == state.end()) {
        c.title = ChannelTitle(line.title, "", line.address);
        text = NeverReadText();
        return c;
    }
    c.title = ChannelTitle(line.title, s->second.title, line.address);
    c.address = ChannelAddress(s->second.link);
    auto kept = s->second.lines.find(line.keywords);
    // Read before, but never for these keywords: the channel's news has not come yet.
    text = kept != s->second.lines.end() ? ChannelText(kept->second.lines, maxItems) : NeverReadText();
    return c;
}

// Writes what changed: the texts, then the index, then removes what the index no longer names,
// then the state; then tells the sink the channels made. False when anything could not be written.
bool WriteFolder(const std::string& folder, const std::vector<FeedLine>& lines, const GatewayState& state,
                 std::size_t maxItems, PassSink& sink) {
    bool ok = true;
    std::vector<Channel> channels;
    for (std::size_t i = 0; i < lines.size(); ++i) {
        std::string text;
        channels.push_back(MakeChannel(lines[i], i + 1, state, maxItems, text));
        std::string path = platform::JoinPath(folder, channels.back().file);
        bool written = false;
        if (!platform::WriteFileIfChanged(path, text, written, true)) {
            Tell(sink, PassProblem::kNotWritten, path, "cannot write " + path);
            ok = false;
        }
    }
    bool written = false;
    std::string error;
    if (!SaveChannels(folder, channels, written, error)) {
        Tell(sink, PassProblem::kNotWritten, platform::JoinPath(folder, kChannelIndexName), error);
        ok = false;
    } else {
        std::vector<std::string> names;
        if (!platform::ListFolder(folder, names)) {
            Tell(sink, PassProblem::kNotRemoved, folder, "cannot list " + folder + " for the files it no longer uses");
            ok = false;
        }
        for (const std::string& name : names)
            if (IsLeftOver(name, channels.size()) && !platform::RemoveFile(platform::JoinPath(folder, name))) {
                Tell(sink, PassProblem::kNotRemoved, platform::JoinPath(folder, name),
                     "cannot remove " + platform::JoinPath(folder, name));
                ok = false;
            }
    }
    if (!SaveState(folder, state, error)) {
        Tell(sink, PassProblem::kNotWritten, platform::JoinPath(folder, kStateFileName), error);
        ok = false;
    }
    std::vector<ChannelMade> made;
    for (std::size_t i = 0; i < lines.size(); ++i) made.push_back(ChannelMade{channels[i].title, lines[i].address});
    sink.Channels(made);
    return ok;
}

}  // namespace

std::string ReportText(const FeedReport& report) {
    if (!Failed(report) || report.outcome == FeedReport::kInterrupted) return "";
    return Blanked(report.address + ": " + report.cause);
}

std::string ProblemText(const PassProblem& problem) {
    if (AboutFeed(problem)) return Blanked(problem.subject + ": " + problem.cause);
    if (problem.kind == PassProblem::kFeedsFileUnusable && problem.line != 0)
        return Blanked(problem.subject + ":" + std::to_string(problem.line) + ": " + problem.cause);
    return Blanked(problem.cause);
}

PassResult RunPass(const std::string& feedsFile, const std::string& folder, const PassSettings& settings,
                   PassSink& sink, bool (*stopRequested)()) {
    std::vector<FeedLine> lines;
    std::size_t badLine = 0;
    std::string cause;
    if (!LoadFeedList(feedsFile, lines, badLine, cause)) {
        Tell(sink, PassProblem::kFeedsFileUnusable, feedsFile, cause, badLine);
        return kPassNotRun;
    }
    if (!platform::MakeFolder(folder, true)) {
        Tell(sink, PassProblem::kFolderUnusable, folder, "cannot make or use the channel folder " + folder);
        return kPassNotRun;
    }
    platform::FileLock lock;
    if (!platform::TryLockFolder(folder, lock)) {
        Tell(sink, PassProblem::kLockHeld, folder, "another ranvfeed is writing " + folder + "; this pass is skipped");
        return kPassSomeFailed;
    }
    GatewayState old, state;
    std::string warning;
    LoadState(folder, old, warning);
    if (!warning.empty()) Tell(sink, PassProblem::kStateDamaged, platform::JoinPath(folder, kStateFileName), warning);

    Wanted wanted;
    std::vector<FetchRequest> requests = PlanRequests(lines, old, settings.maxItems, wanted);
    bool stopped = false;
    bool ok = ReadFeeds(requests, wanted, old, settings, sink, stopRequested, state, stopped);
    if (!stopped) ok = WriteFolder(folder, lines, state, settings.maxItems, sink) && ok;
    platform::ReleaseLock(lock);
    if (stopped) return kPassInterrupted;
    return ok ? kPassAllRead : kPassSomeFailed;
}
