// The server's lines to its sink, and at most one failure line a second with a count of those held back.
#include "cgi/report.h"

#include <chrono>
#include <cstdarg>
#include <cstdio>
#include <mutex>

namespace {

constexpr std::chrono::seconds kReportInterval{1};
// Longest line a report writes; a longer one is cut (the causes in it come from outside).
constexpr std::size_t kMaxLine = 1024;

struct ReportState {
    ReportSink sink = nullptr;
    std::mutex mutex;  // guards the failures' counts below
    bool written = false;
    std::chrono::steady_clock::time_point last;
    unsigned long long held = 0;  // lines not written since the last one
};

ReportState reports;

void Write(const std::string& text) {
    const std::string line = "ranvcgi: " + text;
    if (reports.sink) reports.sink(line);
    else std::fprintf(stderr, "%s\n", line.c_str());
}

}  // namespace

void SetReportSink(ReportSink sink) { reports.sink = sink; }

void ReportLine(const char* format, ...) {
    char text[kMaxLine];
    va_list args;
    va_start(args, format);
    const int n = std::vsnprintf(text, sizeof text, format, args);
    va_end(args);
    if (n < 0) return;  // nothing a line could say
    Write(text);
}

void ReportFailure(const std::string& line) {
    std::lock_guard<std::mutex> lock(reports.mutex);
    const auto now = std::chrono::steady_clock::now();
    if (reports.written && now - reports.last < kReportInterval) {
        ++reports.held;
        return;
    }
    if (reports.held)
        Write(line + " (and " + std::to_string(reports.held) + " more failures since the last line)");
    else
        Write(line);
    reports.written = true;
    reports.last = now;
    reports.held = 0;
}
