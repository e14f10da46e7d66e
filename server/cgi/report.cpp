// At most one line a second about failures, with a count of those held back.
#include "cgi/report.h"

#include <chrono>
#include <cstdio>
#include <mutex>

namespace {

constexpr std::chrono::seconds kReportInterval{1};

struct ReportState {
    std::mutex mutex;
    bool written = false;
    std::chrono::steady_clock::time_point last;
    unsigned long long held = 0;  // lines not written since the last one
};

ReportState reports;

}  // namespace

void ReportFailure(const std::string& line) {
    std::lock_guard<std::mutex> lock(reports.mutex);
    const auto now = std::chrono::steady_clock::now();
    if (reports.written && now - reports.last < kReportInterval) {
        ++reports.held;
        return;
    }
    if (reports.held)
        std::fprintf(stderr, "ranvcgi: %s (and %llu more failures since the last line)\n", line.c_str(), reports.held);
    else
        std::fprintf(stderr, "ranvcgi: %s\n", line.c_str());
    reports.written = true;
    reports.last = now;
    reports.held = 0;
}
