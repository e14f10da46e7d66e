// The pass scheduler of the desktop server: the same passes as ranvfeed's, on a timer.
#include "desktop/passes.h"

#include <malloc.h>

#include <atomic>
#include <cstring>
#include <mutex>
#include <thread>

#include "common/channelfolder.h"
#include "desktop/log.h"
#include "desktop/proxy.h"
#include "desktop/settings.h"
#include "feed/feedlist.h"
#include "feed/gateway.h"
#include "feed/state.h"

namespace {

constexpr const char* kReportPrefix = "ranvfeed: ";

struct Scheduler {
    PassFiles files;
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
    if (scheduler.window) PostMessageA(scheduler.window, scheduler.message, 0, 0);
}

// What a pass left: each channel's last attempt and its result as the gateway's state keeps
// them; the reports that name no feed of the list (the feeds file, a file not written) to the pass.
void Record(PassResult result, const std::vector<std::string>& reports, std::time_t end) {
    std::vector<FeedLine> lines;
    std::string error;
    bool listed = result != kPassNotRun && result != kPassInterrupted &&
                  LoadFeedList(scheduler.files.feedsFile, lines, error);
    std::vector<Channel> channels;
    if (!LoadChannels(scheduler.files.channels, channels, error)) channels.clear();
    GatewayState state;
    std::string warning;
    if (listed) LoadState(scheduler.files.channels, state, warning);

    std::lock_guard<std::mutex> hold(scheduler.mutex);
    PassStatus& s = scheduler.status;
    s.running = false;
    s.lastEnd = end;
    s.lastFailed = result != kPassAllRead;
    s.problem.clear();
    if (listed) {
        std::vector<ChannelStatus> now(lines.size());
        for (std::size_t i = 0; i < lines.size(); ++i) {
            ChannelStatus& c = now[i];
            c.title = i < channels.size() ? channels[i].title : "";
            auto fed = state.find(lines[i].address);
            if (fed == state.end()) continue;
            c.when = static_cast<std::time_t>(fed->second.lastAttempt);
            c.failed = !fed->second.lastError.empty();
            c.cause = fed->second.lastError;
        }
        s.channels.swap(now);
    }
    for (const std::string& report : reports) {
        bool aboutFeed = false;
        for (const FeedLine& line : lines)
            aboutFeed = aboutFeed || report.compare(0, std::strlen(kReportPrefix) + line.address.size() + 2,
                                                    kReportPrefix + line.address + ": ") == 0;
        if (aboutFeed) continue;
        if (!s.problem.empty()) s.problem += "; ";
        s.problem += report.substr(std::strlen(kReportPrefix));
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
    ApplyProxy(settings.proxy);
    {
        std::lock_guard<std::mutex> hold(scheduler.mutex);
        scheduler.status.running = true;
    }
    Notify();
    PassSettings passSettings;
    passSettings.maxItems = static_cast<std::size_t>(settings.items);
    DWORD start = GetTickCount();
    BeginReports(kReportPrefix);
    PassResult result = RunPass(scheduler.files.feedsFile, scheduler.files.channels, passSettings, StopRequested);
    std::vector<std::string> reports = EndReports();
    Record(result, reports, std::time(nullptr));
    Summarise(result, GetTickCount() - start);
    // The bodies and documents of the pass are freed: give their memory back until the next one.
    _heapmin();
    HeapCompact(GetProcessHeap(), 0);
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
        if (scheduler.wake) {
            WaitForSingleObject(scheduler.wake, wait);
        } else {
            // Without its event the wait still ends for a stop, within a second.
            for (DWORD waited = 0; waited < wait && !scheduler.stopping; waited += 1000) Sleep(1000);
        }
        if (scheduler.stopping) return;
    }
}

}  // namespace

void StartPasses(const PassFiles& files, HWND window, UINT message) {
    scheduler.files = files;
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
    if (scheduler.wake) SetEvent(scheduler.wake);
}

void StopPasses() {
    if (!scheduler.thread.joinable()) return;
    scheduler.stopping = true;
    if (scheduler.wake) SetEvent(scheduler.wake);
    scheduler.thread.join();
}

PassStatus CurrentPassStatus() {
    std::lock_guard<std::mutex> hold(scheduler.mutex);
    return scheduler.status;
}
