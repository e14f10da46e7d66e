// One pass of the feed gateway: fetch every feed of the list, make each channel, write what changed.
#include "feed/gateway.h"

#include <algorithm>
#include <cstdio>
#include <iterator>
#include <map>
#include <set>
#include <vector>

#include "common/channelfolder.h"
#include "common/platform.h"
#include "feed/channeltext.h"
#include "feed/dates.h"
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

// The lines a channel of the feeds file shows at most.
std::size_t MaxLines(const FeedLine& line, std::size_t maxItems) {
    return line.options.maxItems ? line.options.maxItems : maxItems;
}

// What the channels of one feed address need of it: the keywords fields of the channels that show
// it, each with the most lines any of them shows, and whether they need to know when each undated
// item was first seen (a channel that shows times or has a maximum age, or a gathered channel).
struct Needs {
    std::map<std::string, std::size_t> keywords;
    bool sightings = false;
};

// Whether a channel of the line tells the age of undated items.
bool NeedsSightings(const FeedLine& line) { return line.options.time || line.options.maxAge; }

// Per feed address.
using Wanted = std::map<std::string, Needs>;

// Whether the lines kept of a feed serve every channel that shows it, so that a 304 suffices.
bool ServesAll(const FeedState& kept, const Needs& needs) {
    for (const auto& [k, count] : needs.keywords) {
        auto lines = kept.lines.find(k);
        if (lines == kept.lines.end() || (!lines->second.complete && lines->second.lines.size() < count))
            return false;
    }
    return true;
}

// When the gateway first saw each line of a feed, by its text (a line is its item's identity).
std::map<std::string, long long> SeenBefore(const FeedState* old) {
    std::map<std::string, long long> seen;
    if (old)
        for (const auto& [k, kept] : old->lines)
            for (const KeptLine& l : kept.lines)
                if (l.seen) seen.emplace(l.text, l.seen);
    return seen;
}

// What the channels of one address need of a feed just read. When sightings are needed, an
// undated line seen in `old` keeps when it was first seen, a new one is seen `now`; otherwise
// none is kept, so that the state of a list without options stays as it was.
FeedState StateOf(const Feed& feed, const FetchResult& r, const Needs& needs, const FeedState* old, long long now) {
    FeedState s;
    s.etag = r.etag;
    s.lastModified = r.lastModified;
    s.title = feed.title;
    s.link = feed.link;
    const std::map<std::string, long long> seen = SeenBefore(needs.sightings ? old : nullptr);
    for (const auto& [k, count] : needs.keywords) {
        KeptLines& kept = s.lines[k];
        for (ChannelLine& l : ChannelLines(feed, ParseKeywords(k), count, kept.complete)) {
            auto before = seen.find(l.text);
            long long sighting = !needs.sightings || l.published ? 0 : before != seen.end() ? before->second : now;
            kept.lines.push_back(KeptLine{std::move(l.text), l.published, sighting});
        }
    }
    return s;
}

// The requests of a pass, each address once however many channels show it; conditional when
// the lines kept serve every channel of the address. The gathered channels fetch nothing.
std::vector<FetchRequest> PlanRequests(const std::vector<FeedLine>& lines, const GatewayState& old,
                                       std::size_t maxItems, Wanted& wanted) {
    std::vector<FetchRequest> requests;
    bool gathered = false;
    for (const FeedLine& line : lines) {
        gathered = gathered || line.Gathered();
        if (line.Gathered()) continue;
        bool first = wanted.find(line.address) == wanted.end();
        Needs& needs = wanted[line.address];
        std::size_t& count = needs.keywords[line.keywords];
        count = std::max(count, MaxLines(line, maxItems));
        needs.sightings = needs.sightings || NeedsSightings(line);
        if (!first) continue;
        FetchRequest request;
        request.address = line.address;
        requests.push_back(request);
    }
    for (FetchRequest& request : requests) {
        wanted[request.address].sightings = wanted[request.address].sightings || gathered;
        auto kept = old.find(request.address);
        if (kept != old.end() && ServesAll(kept->second, wanted[request.address])) {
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

    // Each body is read as soon as it is complete, so that only the running transfers' are held.
    std::vector<std::string> causes(requests.size());
    const long long now = platform::Now();
    auto read = [&](std::size_t i, FetchResult& r) {
        if (r.outcome != FetchResult::kBody) return;
        Feed feed;
        if (ParseFeed(r.body, r.charset, r.address.empty() ? requests[i].address : r.address, feed, causes[i])) {
            auto before = old.find(requests[i].address);
            FeedState& s = state[requests[i].address];
            s = StateOf(feed, r, wanted.at(requests[i].address), before != old.end() ? &before->second : nullptr, now);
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
    // What no channel shows any more is forgotten; undated lines kept from before their sightings
    // were needed are seen now, and forgotten when they are needed no more.
    for (auto& [address, s] : state) {
        const Needs& needs = wanted.at(address);
        for (auto k = s.lines.begin(); k != s.lines.end();)
            k = needs.keywords.count(k->first) ? std::next(k) : s.lines.erase(k);
        for (auto& [k, kept] : s.lines)
            for (KeptLine& l : kept.lines)
                l.seen = !needs.sightings || l.published ? 0 : l.seen ? l.seen : now;
    }
    return allRead;
}

// A line a channel shows, with what may go before it.
struct ShownLine {
    std::string text;
    long long when = 0;  // the item's date, else when it was first seen
    std::string source;  // the short name of its feed
};

// The item's time as the channel shows it, in the user's zone.
std::string LocalTime(long long when, const PassSettings& settings, long long now) {
    auto offset = [&](long long t) { return settings.localOffset ? settings.localOffset(t) : 0LL; };
    return ItemTime(when, offset(when), now, offset(now));
}

// The lines the channel of a feed line shows, before their prefixes: those kept for its keywords,
// no older than its maximum age, at most its maximum count. Empty when the feed was never read
// for these keywords (`read` then false).
std::vector<ShownLine> ShownLines(const FeedLine& line, const GatewayState& state, const PassSettings& settings,
                                  long long now, bool& read) {
    std::vector<ShownLine> shown;
    read = false;
    auto s = state.find(line.address);
    if (s == state.end()) return shown;
    auto kept = s->second.lines.find(line.keywords);
    if (kept == s->second.lines.end()) return shown;
    read = true;
    const std::string source = SourceName(line.title, s->second.title, line.address);
    for (const KeptLine& l : kept->second.lines) {
        if (shown.size() == MaxLines(line, settings.maxItems)) break;
        long long when = l.published ? l.published : l.seen;
        if (line.options.maxAge && now - when > line.options.maxAge) continue;
        shown.push_back(ShownLine{l.text, when, source});
    }
    return shown;
}

// The newest lines of every other channel of the file, newest first, for a gathered channel: each
// item once however many channels show it, kept by the gathered channel's own keywords, age and
// count. A line undated and not seen before counts as new.
std::vector<ShownLine> GatheredLines(const FeedLine& gathered, const std::vector<FeedLine>& lines,
                                     const GatewayState& state, const PassSettings& settings, long long now) {
    std::vector<ShownLine> all;
    std::set<std::pair<std::string, std::string>> taken;  // feed address and line
    const KeywordFilter filter = ParseKeywords(gathered.keywords);
    for (const FeedLine& line : lines) {
        if (line.Gathered()) continue;
        bool read = false;
        for (ShownLine& l : ShownLines(line, state, settings, now, read)) {
            FeedItem item;
            item.title = l.text;
            if (!KeepItem(filter, item) || (gathered.options.maxAge && now - l.when > gathered.options.maxAge) ||
                !taken.insert({line.address, l.text}).second)
                continue;
            all.push_back(std::move(l));
        }
    }
    std::stable_sort(all.begin(), all.end(), [](const ShownLine& a, const ShownLine& b) { return a.when > b.when; });
    if (all.size() > MaxLines(gathered, settings.maxItems)) all.resize(MaxLines(gathered, settings.maxItems));
    return all;
}

// The text of the lines, each with the prefixes its channel's options ask for.
std::string ShownText(const std::vector<ShownLine>& shown, const FeedOptions& options, bool withSource,
                      const PassSettings& settings, long long now) {
    std::vector<std::string> lines;
    for (const ShownLine& l : shown)
        lines.push_back(PrefixedLine(options.time ? LocalTime(l.when, settings, now) : std::string(),
                                     withSource ? l.source : std::string(), l.text));
    return ChannelText(lines, lines.size());
}

// The channel at each line of the feeds file, with its text.
Channel MakeChannel(const std::vector<FeedLine>& lines, std::size_t position, const GatewayState& state,
                    const PassSettings& settings, long long now, std::string& text) {
    const FeedLine& line = lines[position - 1];
    Channel c;
    c.file = ChannelFileName(position);
    if (line.Gathered()) {
        c.title = ChannelTitle(line.title, "", "");
        text = ShownText(GatheredLines(line, lines, state, settings, now), line.options, true, settings, now);
        return c;
    }
    auto s = state.find(line.address);
    if (s == state.end()) {
        c.title = ChannelTitle(line.title, "", line.address);
        text = NeverReadText();
        return c;
    }
    c.title = ChannelTitle(line.title, s->second.title, line.address);
    c.address = ChannelAddress(s->second.link);
    bool read = false;
    std::vector<ShownLine> shown = ShownLines(line, state, settings, now, read);
    // Read before, but never for these keywords: the channel's news has not come yet.
    text = read ? ShownText(shown, line.options, line.options.source, settings, now) : NeverReadText();
    return c;
}

// Writes what changed: the texts, then the index, then removes what the index no longer names,
// then the state; then tells the sink the channels made. False when anything could not be written.
bool WriteFolder(const std::string& folder, const std::vector<FeedLine>& lines, const GatewayState& state,
                 const PassSettings& settings, PassSink& sink) {
    bool ok = true;
    std::vector<Channel> channels;
    const long long now = platform::Now();
    for (std::size_t i = 0; i < lines.size(); ++i) {
        std::string text;
        channels.push_back(MakeChannel(lines, i + 1, state, settings, now, text));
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
    if (!stopped) ok = WriteFolder(folder, lines, state, settings, sink) && ok;
    platform::ReleaseLock(lock);
    if (stopped) return kPassInterrupted;
    return ok ? kPassAllRead : kPassSomeFailed;
}
