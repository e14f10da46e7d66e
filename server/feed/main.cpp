// ranvfeed: turns a list of feeds into the channel folder that ranvcgi reads.
#include <cctype>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <sys/stat.h>
#include <time.h>
#include <vector>

#include "common/platform.h"
#include "feed/gateway.h"

namespace {

// Reads the command line, then runs one pass or, with --every, a pass per interval until a stop
// signal. Each platform branch supplies the same three functions: PrepareSignals must run before
// the first pass, RunPass is handed StopRequested to ask while fetching, and WaitUnlessStopped
// fills the time between passes. A stop, once seen, stays seen, so the loop can ask repeatedly and
// still end.
constexpr long kMinEvery = 60;
constexpr long kMaxEvery = 7 * 24 * 3600;
constexpr long kMaxItems = 1000;

const char kUsage[] =
    "usage: ranvfeed [--every SECONDS] [--items N] FEEDS_FILE CHANNEL_FOLDER\n"
    "       --zone ZONE: the zone of the times the feeds file's time option shows, a name of the\n"
    "       zone database (Asia/Tokyo) or a TZ rule (JST-9); by default TZ's, else the machine's";

struct CommandLine {
    long every = 0;  // 0: one pass
    long items = 30;
    std::string zone;  // empty: TZ's, else the machine's
    std::string feedsFile;
    std::string folder;
};

bool ParseNumber(const char* text, long low, long high, long& out) {
    // strtol would accept leading blanks and a sign; asking for a digit first refuses " 60" and
    // "+60". A null text is an option given last without its value.
    if (!text || !*text || !std::isdigit(static_cast<unsigned char>(text[0]))) return false;
    // strtol reports overflow through errno and does not clear it on success, so an old value must
    // be removed first.
    errno = 0;
    char* end = nullptr;
    long value = std::strtol(text, &end, 10);
    // The end check refuses trailing text such as "60s". On failure `out` keeps its earlier value.
    if (errno != 0 || *end != '\0' || value < low || value > high) return false;
    out = value;
    return true;
}

// Whether the C library can read `zone` as TZ: a name of the zone database that exists, or a
// rule that begins with a zone's abbreviation and its offset ("JST-9", "<+09>-9", "EST5EDT,...").
// The C library takes anything else for UTC without a word, so it is refused here.
bool KnownZone(const std::string& zone) {
    if (zone.empty() || zone.find("..") != std::string::npos) return false;
    std::string name = zone[0] == ':' ? zone.substr(1) : zone;
    const char* folder = std::getenv("TZDIR");
    struct stat st;
    if (!name.empty() && name[0] != '/' &&
        stat(((folder && *folder ? std::string(folder) : std::string("/usr/share/zoneinfo")) + "/" + name).c_str(),
             &st) == 0 &&
        S_ISREG(st.st_mode))
        return true;
    std::size_t i = 0;
    if (zone[0] == '<') {
        i = zone.find('>');
        if (i == std::string::npos || i < 4) return false;
        ++i;
    } else {
        while (i < zone.size() && std::isalpha(static_cast<unsigned char>(zone[i]))) ++i;
        if (i < 3) return false;
    }
    if (i < zone.size() && (zone[i] == '+' || zone[i] == '-')) ++i;
    return i < zone.size() && std::isdigit(static_cast<unsigned char>(zone[i]));
}

// Fails with the cause in `error`; "--help" and "--version" are answered by the caller.
bool ParseCommandLine(int argc, char** argv, CommandLine& cl, std::string& error) {
    int positional = 0;
    bool options = true;
    for (int i = 1; i < argc; ++i) {
        std::string arg = argv[i];
        if (options && arg == "--") {
            options = false;
        } else if (options && (arg == "--every" || arg.compare(0, 8, "--every=") == 0 || arg == "--items" ||
                               arg.compare(0, 8, "--items=") == 0)) {
            bool every = arg.compare(0, 7, "--every") == 0;
            std::size_t eq = arg.find('=');
            const char* value = eq != std::string::npos ? argv[i] + eq + 1 : (i + 1 < argc ? argv[++i] : nullptr);
            bool ok = every ? ParseNumber(value, kMinEvery, kMaxEvery, cl.every)
                            : ParseNumber(value, 1, kMaxItems, cl.items);
            if (!ok) {
                error = every ? "--every takes seconds from " + std::to_string(kMinEvery) + " to " +
                                    std::to_string(kMaxEvery)
                              : "--items takes a number from 1 to " + std::to_string(kMaxItems);
                return false;
            }
        } else if (options && (arg == "--zone" || arg.compare(0, 7, "--zone=") == 0)) {
            std::size_t eq = arg.find('=');
            const char* value = eq != std::string::npos ? argv[i] + eq + 1 : (i + 1 < argc ? argv[++i] : nullptr);
            if (!value || !KnownZone(value)) {
                error = "--zone takes a zone's name (Asia/Tokyo) or a TZ rule (JST-9)";
                return false;
            }
            cl.zone = value;
        } else if (options && arg.size() > 1 && arg[0] == '-') {
            error = "unknown option " + arg;
            return false;
        } else {
            if (positional == 0) cl.feedsFile = arg;
            else if (positional == 1) cl.folder = arg;
            ++positional;
        }
    }
    if (positional != 2 || cl.feedsFile.empty() || cl.folder.empty()) {
        error = positional > 2 ? "too many arguments" : "FEEDS_FILE and CHANNEL_FOLDER are needed";
        return false;
    }
    return true;
}

// Prints what a pass tells on standard error, one line each, as "ranvfeed: ...".
class StderrSink : public PassSink {
public:
    void Feed(const FeedReport& report) override { Print(ReportText(report)); }
    void Problem(const PassProblem& problem) override { Print(ProblemText(problem)); }
    void Channels(const std::vector<ChannelMade>&) override {}  // the folder's index says them

private:
    static void Print(const std::string& line) {
        if (!line.empty()) std::fprintf(stderr, "ranvfeed: %s\n", line.c_str());
    }
};

// Asked between the steps of a pass: a stop signal ends the fetching, never a write half done.
bool StopRequested() { return platform::StopRequested(); }

}  // namespace

int main(int argc, char** argv) {
    for (int i = 1; i < argc && std::strcmp(argv[i], "--") != 0; ++i) {
        if (std::strcmp(argv[i], "--help") == 0) {
            std::printf("%s\n", kUsage);
            return 0;
        }
        if (std::strcmp(argv[i], "--version") == 0) {
            std::printf("ranvfeed %s\n", kRanvfeedVersion);
            return 0;
        }
    }
    CommandLine cl;
    std::string error;
    if (!ParseCommandLine(argc, argv, cl, error)) {
        std::fprintf(stderr, "ranvfeed: %s\n%s\n", error.c_str(), kUsage);
        return 2;
    }
    // SIGTERM and SIGINT are held back and looked for between the steps of a pass, so that a pass
    // never ends half-written and the wait between passes ends at once.
    platform::PrepareLongLivedProcess();
    // The zone is the C library's from here on: the pass asks it through the settings.
    if (!cl.zone.empty() && setenv("TZ", cl.zone.c_str(), 1) != 0) {
        std::fprintf(stderr, "ranvfeed: cannot take the zone %s\n", cl.zone.c_str());
        return 2;
    }
    tzset();
    PassSettings settings;
    settings.maxItems = static_cast<std::size_t>(cl.items);
    settings.localOffset = platform::LocalOffset;
    // Shorter time limits, for tests.
    std::string warning;
    ShortenTimeLimit("RANVFEED_CONNECT_TIMEOUT", std::getenv("RANVFEED_CONNECT_TIMEOUT"),
                     settings.fetch.connectTimeoutMs, warning);
    ShortenTimeLimit("RANVFEED_TRANSFER_TIMEOUT", std::getenv("RANVFEED_TRANSFER_TIMEOUT"),
                     settings.fetch.transferTimeoutMs, warning);
    if (!warning.empty()) std::fprintf(stderr, "ranvfeed: %s\n", warning.c_str());
    StderrSink sink;

    if (cl.every == 0) {
        PassResult r = RunPass(cl.feedsFile, cl.folder, settings, sink, StopRequested);
        if (r == kPassInterrupted) {
            std::fprintf(stderr, "ranvfeed: stopped before the pass was written\n");
            return 1;
        }
        return r;
    }
    bool first = true;
    for (;;) {
        auto start = std::chrono::steady_clock::now();
        PassResult r = RunPass(cl.feedsFile, cl.folder, settings, sink, StopRequested);
        // A feeds file or folder unusable from the start is a mistake to show at once; later it
        // may be mid-edit, and the next pass reads it again.
        if (r == kPassNotRun && first) return 2;
        first = false;
        if (r == kPassInterrupted || StopRequested()) return 0;
        auto next = start + std::chrono::seconds(cl.every);
        auto left = std::chrono::duration_cast<std::chrono::milliseconds>(next - std::chrono::steady_clock::now());
        if (!platform::WaitUnlessStopped(left.count())) return 0;
    }
}
