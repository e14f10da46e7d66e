// The pass scheduler of the desktop server: the same passes as ranvfeed's, on a timer.
#include "desktop/passes.h"

#include <malloc.h>

#include <atomic>
#include <map>
#include <mutex>
#include <thread>

#include "common/channelfolder.h"
#include "common/platform.h"
#include "desktop/log.h"
#include "desktop/proxy.h"
#include "desktop/settings.h"
#include "feed/gateway.h"

namespace {

// The log's lines of the gateway start as the command-line gateway's do.
constexpr const char* kReportPrefix = "ranvfeed: ";

struct Scheduler {
    PassFiles files;
    FetchSettings fetch;
    HWND window = nullptr;
    UINT message = 0;
    HANDLE wake = nullptr;  // auto-reset: a pass is asked for, or the thread is to stop
    std::atomic<bool> stopping{false};
    std::thread thread;
    std::mutex mutex;  // guards `status`
    PassStatus status;
};

Scheduler scheduler;

bool StopRequested() { return scheduler.stopping; }

void Notify() {
    // Ignored on purpose: a full queue loses only a refresh of the icon's tip.
    if (scheduler.window) (void)PostMessageA(scheduler.window, scheduler.message, 0, 0);
}

// What one pass tells: each line goes to the log as it comes, and is kept for the menu.
class PassRecord : public PassSink {
public:
    std::map<std::string, FeedReport> feeds;  // by address
    std::vector<PassProblem> problems;
    std::vector<ChannelMade> channels;
    bool channelsMade = false;

    void Feed(const FeedReport& report) override {
        feeds[report.address] = report;
        Log(ReportText(report));
    }
    void Problem(const PassProblem& problem) override {
        problems.push_back(problem);
        Log(ProblemText(problem));
    }
    void Channels(const std::vector<ChannelMade>& made) override {
        channels = made;
        channelsMade = true;
    }

private:
    static void Log(const std::string& line) {
        if (!line.empty()) LogLine(kReportPrefix + line);
    }
};

// What a pass left: each channel's attempt and its result, and the problems of the pass that
// name no feed (the feeds file, a file not written). A pass that made no channels (not run,
// stopped, skipped) leaves the channels' lines as the last one that made them.
void Record(PassResult result, const PassRecord& record, std::time_t end) {
    std::lock_guard<std::mutex> hold(scheduler.mutex);
    PassStatus& s = scheduler.status;
    s.running = false;
    s.lastEnd = end;
    s.lastFailed = result != kPassAllRead;
    s.problem.clear();
    if (record.channelsMade) {
        std::vector<ChannelStatus> now(record.channels.size());
        for (std::size_t i = 0; i < record.channels.size(); ++i) {
            ChannelStatus& c = now[i];
            c.title = record.channels[i].title;
            auto fed = record.feeds.find(record.channels[i].feedAddress);
            if (fed == record.feeds.end()) continue;
            c.when = static_cast<std::time_t>(fed->second.attempted);
            c.failed = Failed(fed->second);
            c.cause = fed->second.cause;
        }
        s.channels.swap(now);
    }
    for (const PassProblem& p : record.problems) {
        if (AboutFeed(p)) continue;
        if (!s.problem.empty()) s.problem += "; ";
        s.problem += ProblemText(p);
    }
    if (s.problem.empty() && result == kPassInterrupted) s.problem = "stopped";
}

void Summarise(PassResult result, DWORD milliseconds) {
    PassStatus s = CurrentPassStatus();
    std::size_t failed = 0;
    for (const ChannelStatus& c : s.channels) failed += c.failed ? 1 : 0;
    char line[160];
    if (result == kPassNotRun)
        std::snprintf(line, sizeof line, "pass not run: nothing written, the channels stay as they were");
    else if (result == kPassInterrupted)
        std::snprintf(line, sizeof line, "pass stopped while fetching: nothing written");
    else
        std::snprintf(line, sizeof line, "pass: %zu channels, %zu feeds not read%s, %lu ms", s.channels.size(),
                      failed, result == kPassSomeFailed && failed == 0 ? ", a file not written" : "",
                      static_cast<unsigned long>(milliseconds));
    LogLine(line);
}

void OnePass(int& everyMinutes) {
    std::vector<std::string> warnings;
    DesktopSettings settings = ReadSettings(scheduler.files.settings, warnings);
    for (const std::string& w : warnings) LogLine(w);
    everyMinutes = settings.everyMinutes;
    PassSettings passSettings;
    passSettings.maxItems = static_cast<std::size_t>(settings.items);
    passSettings.fetch = scheduler.fetch;
    passSettings.localOffset = platform::LocalOffset;  // the user's zone, as Windows has it
    std::string error;
    if (!ChooseProxy(settings.proxy, passSettings.fetch.proxy, error)) LogLine(error);
    {
        std::lock_guard<std::mutex> hold(scheduler.mutex);
        scheduler.status.running = true;
    }
    Notify();
    DWORD start = GetTickCount();
    PassRecord record;
    PassResult result =
        RunPass(scheduler.files.feedsFile, scheduler.files.channels, passSettings, record, StopRequested);
    Record(result, record, static_cast<std::time_t>(platform::Now()));
    Summarise(result, GetTickCount() - start);
    // The bodies and documents of the pass are freed: give their memory back until the next one.
    // Ignored on purpose: a heap that cannot shrink keeps its memory, and nothing else changes.
    (void)_heapmin();
    (void)HeapCompact(GetProcessHeap(), 0);
    Notify();
}

void Run() {
    for (;;) {
        int everyMinutes = 10;
        DWORD start = GetTickCount();
        OnePass(everyMinutes);
        if (scheduler.stopping) return;
        DWORD span = static_cast<DWORD>(everyMinutes) * 60000u;
        DWORD spent = GetTickCount() - start;
        DWORD wait = spent < span ? span - spent : 0;
        if (!scheduler.wake || WaitForSingleObject(scheduler.wake, wait) == WAIT_FAILED) {
            // Without its event the wait still ends for a stop, within a second.
            for (DWORD waited = 0; waited < wait && !scheduler.stopping; waited += 1000) Sleep(1000);
        }
        if (scheduler.stopping) return;
    }
}

}  // namespace

void StartPasses(const PassFiles& files, const FetchSettings& fetch, HWND window, UINT message) {
    scheduler.files = files;
    scheduler.fetch = fetch;
    scheduler.window = window;
    scheduler.message = message;
    scheduler.wake = CreateEventA(nullptr, FALSE, FALSE, nullptr);
    if (!scheduler.wake) LogLine("cannot make the event of the passes: a pass cannot be asked for before its time");
    // The channels of the folder as an earlier run left them, until the first pass ends.
    std::vector<Channel> channels;
    std::string error;
    if (LoadChannels(files.channels, channels, error))
        for (const Channel& c : channels) {
            ChannelStatus s;
            s.title = c.title;
            scheduler.status.channels.push_back(s);
        }
    scheduler.thread = std::thread(Run);
}

void RunPassNow() {
    if (scheduler.wake && !SetEvent(scheduler.wake)) LogLine("cannot ask for a pass: it runs at its time");
}

void StopPasses() {
    if (!scheduler.thread.joinable()) return;
    scheduler.stopping = true;
    // A wait that the event cannot end ends with its span: the pass thread looks at `stopping` then.
    if (scheduler.wake && !SetEvent(scheduler.wake)) LogLine("cannot wake the passes' thread: it stops after its wait");
    scheduler.thread.join();
}

PassStatus CurrentPassStatus() {
    std::lock_guard<std::mutex> hold(scheduler.mutex);
    return scheduler.status;
}
