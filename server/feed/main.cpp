// ranvfeed: turns a list of feeds into the channel folder that ranvcgi reads.
#include <cctype>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#ifdef _WIN32
#include <csignal>
#include <thread>
#else
#include <signal.h>
#include <time.h>
#endif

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

const char kUsage[] = "usage: ranvfeed [--every SECONDS] [--items N] FEEDS_FILE CHANNEL_FOLDER";

struct CommandLine {
    long every = 0;  // 0: one pass
    long items = 30;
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
            // Only the two options in either spelling get here, so the first seven characters tell
            // them apart.
            bool every = arg.compare(0, 7, "--every") == 0;
            std::size_t eq = arg.find('=');
            // For "--every=90" eq is 7 and the value starts at "90". Without '=' the next argument
            // is consumed, whatever it looks like.
            const char* value = eq != std::string::npos ? argv[i] + eq + 1 : (i + 1 < argc ? argv[++i] : nullptr);
            bool ok = every ? ParseNumber(value, kMinEvery, kMaxEvery, cl.every)
                            : ParseNumber(value, 1, kMaxItems, cl.items);
            if (!ok) {
                error = every ? "--every takes seconds from " + std::to_string(kMinEvery) + " to " +
                                    std::to_string(kMaxEvery)
                              : "--items takes a number from 1 to " + std::to_string(kMaxItems);
                return false;
            }
        } else if (options && arg.size() > 1 && arg[0] == '-') {
            error = "unknown option " + arg;
            return false;
        } else {
            if (positional == 0) cl.feedsFile = arg;
            else if (positional == 1) cl.folder = arg;
            // Counting goes on past two so that a surplus argument can be told from a missing one
            // below.
            ++positional;
        }
    }
    if (positional != 2 || cl.feedsFile.empty() || cl.folder.empty()) {
        error = positional > 2 ? "too many arguments" : "FEEDS_FILE and CHANNEL_FOLDER are needed";
        return false;
    }
    return true;
}

#ifdef _WIN32

// The type a signal handler may portably write; the handler does nothing else.
volatile std::sig_atomic_t stopSignal = 0;
void OnStopSignal(int) { stopSignal = 1; }
void PrepareSignals() {
    std::signal(SIGINT, OnStopSignal);
    std::signal(SIGTERM, OnStopSignal);
}
bool StopRequested() { return stopSignal != 0; }
bool WaitUnlessStopped(std::chrono::milliseconds span) {
    auto end = std::chrono::steady_clock::now() + span;
    // Polls in steps of 200 ms, so a stop is noticed within about that time.
    while (!StopRequested() && std::chrono::steady_clock::now() < end)
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
    return !StopRequested();
}

#else

// SIGTERM and SIGINT are held back and looked for between the steps of a pass, so that a pass
// never ends half-written and the wait between passes ends at once.
sigset_t stopSignals;
// Remembers the stop, because sigtimedwait takes the signal off the pending set and sigpending
// would not show it again.
bool stopSeen = false;

void PrepareSignals() {
    sigemptyset(&stopSignals);
    sigaddset(&stopSignals, SIGTERM);
    sigaddset(&stopSignals, SIGINT);
    // Blocked signals stay pending instead of ending the process, which is what both functions
    // below rely on.
    sigprocmask(SIG_BLOCK, &stopSignals, nullptr);
}

bool StopRequested() {
    if (stopSeen) return true;
    sigset_t pending;
    sigemptyset(&pending);
    if (sigpending(&pending) == 0 && (sigismember(&pending, SIGTERM) == 1 || sigismember(&pending, SIGINT) == 1))
        stopSeen = true;
    return stopSeen;
}

// Waits for the span; false when a stop signal came first.
bool WaitUnlessStopped(std::chrono::milliseconds span) {
    auto end = std::chrono::steady_clock::now() + span;
    while (!StopRequested()) {
        auto left = std::chrono::duration_cast<std::chrono::milliseconds>(end - std::chrono::steady_clock::now());
        // A span that is zero or negative returns at once, after the one check for a stop.
        if (left.count() <= 0) return true;
        struct timespec wait;
        // 1500 ms becomes 1 s and 500000000 ns; tv_nsec has to stay below one second.
        wait.tv_sec = static_cast<time_t>(left.count() / 1000);
        wait.tv_nsec = static_cast<long>(left.count() % 1000) * 1000000L;
        // A timeout or an interruption gives -1, and the loop then works out the remaining time
        // again.
        if (sigtimedwait(&stopSignals, nullptr, &wait) >= 0) stopSeen = true;
    }
    return false;
}

#endif

}  // namespace

int main(int argc, char** argv) {
    // Looked for ahead of the real parsing, so help is given even when other arguments are wrong.
    // After "--" the same words are file names.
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
    PrepareSignals();
    PassSettings settings;
    settings.maxItems = static_cast<std::size_t>(cl.items);

    if (cl.every == 0) {
        PassResult r = RunPass(cl.feedsFile, cl.folder, settings, StopRequested);
        if (r == kPassInterrupted) {
            std::fprintf(stderr, "ranvfeed: stopped before the pass was written\n");
            return 1;
        }
        // The remaining results serve as exit codes directly, so the enum's numbers are visible to
        // callers of the program.
        return r;
    }
    bool first = true;
    for (;;) {
        // Taken before the pass, so intervals run from start to start: with 60 s and a pass of 10
        // s the wait is 50 s, and after a pass of 70 s the next begins at once.
        auto start = std::chrono::steady_clock::now();
        PassResult r = RunPass(cl.feedsFile, cl.folder, settings, StopRequested);
        // A feeds file or folder unusable from the start is a mistake to show at once; later it
        // may be mid-edit, and the next pass reads it again.
        if (r == kPassNotRun && first) return 2;
        first = false;
        if (r == kPassInterrupted || StopRequested()) return 0;
        auto next = start + std::chrono::seconds(cl.every);
        auto left = std::chrono::duration_cast<std::chrono::milliseconds>(next - std::chrono::steady_clock::now());
        if (!WaitUnlessStopped(left)) return 0;
    }
}
