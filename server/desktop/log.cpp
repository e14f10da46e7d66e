// The log file with its rotation, and the capture of standard error into it.
#include "desktop/log.h"

#include <windows.h>
#include <fcntl.h>
#include <io.h>

#include <condition_variable>
#include <cstdio>
#include <mutex>
#include <thread>

namespace {

constexpr unsigned long kRotateBytes = 1024 * 1024;
// Ends the lines of one BeginReports/EndReports span; the shared code never writes control bytes.
constexpr const char kReportsEnd[] = "\x1d" "end of reports";

struct LogState {
    std::mutex mutex;  // guards what follows
    std::string path;
    HANDLE file = INVALID_HANDLE_VALUE;
    unsigned long size = 0;
    // Reports being gathered.
    bool gathering = false;
    std::string prefix;
    std::vector<std::string> reports;
    bool endSeen = false;
    std::condition_variable ended;
    bool capturing = false;
};

LogState& Log() {
    static LogState* state = new LogState;  // lives as long as the capture's thread
    return *state;
}

void OpenFileLocked(LogState& log) {
    log.file = CreateFileA(log.path.c_str(), FILE_APPEND_DATA, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                           nullptr, OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (log.file == INVALID_HANDLE_VALUE) return;
    DWORD high = 0;
    DWORD low = GetFileSize(log.file, &high);
    log.size = high ? kRotateBytes : low;
    if (log.size == 0) {
        // Notepad then reads the file as UTF-8.
        DWORD done = 0;
        if (WriteFile(log.file, "\xEF\xBB\xBF", 3, &done, nullptr)) log.size = done;
    }
}

void WriteLocked(LogState& log, const std::string& line) {
    if (log.file == INVALID_HANDLE_VALUE && !log.path.empty()) OpenFileLocked(log);
    if (log.file == INVALID_HANDLE_VALUE) return;
    if (log.size + line.size() > kRotateBytes) {
        CloseHandle(log.file);
        log.file = INVALID_HANDLE_VALUE;
        MoveFileExA(log.path.c_str(), (log.path + ".1").c_str(), MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH);
        OpenFileLocked(log);
        if (log.file == INVALID_HANDLE_VALUE) return;
    }
    DWORD done = 0;
    if (WriteFile(log.file, line.data(), static_cast<DWORD>(line.size()), &done, nullptr)) log.size += done;
}

std::string Dated(const std::string& text) {
    SYSTEMTIME t;
    GetLocalTime(&t);
    char stamp[32];
    std::snprintf(stamp, sizeof stamp, "%04u-%02u-%02u %02u:%02u:%02u ", t.wYear, t.wMonth, t.wDay, t.wHour,
                  t.wMinute, t.wSecond);
    std::string line = stamp;
    for (char c : text) line += static_cast<unsigned char>(c) < 0x20 ? ' ' : c;
    return line + "\r\n";
}

// One line that reached standard error.
void Reported(const std::string& line) {
    LogState& log = Log();
    std::lock_guard<std::mutex> hold(log.mutex);
    if (line == kReportsEnd) {
        log.endSeen = true;
        log.ended.notify_all();
        return;
    }
    if (log.gathering && line.compare(0, log.prefix.size(), log.prefix) == 0) log.reports.push_back(line);
    WriteLocked(log, Dated(line));
}

void ReadStandardError(HANDLE pipe) {
    std::string pending;
    char chunk[4096];
    DWORD n = 0;
    while (ReadFile(pipe, chunk, sizeof chunk, &n, nullptr) && n > 0) {
        pending.append(chunk, n);
        std::size_t end;
        while ((end = pending.find('\n')) != std::string::npos) {
            std::string line = pending.substr(0, end);
            if (!line.empty() && line.back() == '\r') line.pop_back();
            pending.erase(0, end + 1);
            Reported(line);
        }
    }
}

}  // namespace

void OpenLog(const std::string& path) {
    LogState& log = Log();
    std::lock_guard<std::mutex> hold(log.mutex);
    if (log.file != INVALID_HANDLE_VALUE) CloseHandle(log.file);
    log.file = INVALID_HANDLE_VALUE;
    log.path = path;
    OpenFileLocked(log);
}

void LogLine(const std::string& text) {
    LogState& log = Log();
    std::lock_guard<std::mutex> hold(log.mutex);
    WriteLocked(log, Dated(text));
}

void CloseLog() {
    LogState& log = Log();
    std::lock_guard<std::mutex> hold(log.mutex);
    if (log.file != INVALID_HANDLE_VALUE) CloseHandle(log.file);
    log.file = INVALID_HANDLE_VALUE;
    log.path.clear();
}

bool CaptureStandardError() {
    HANDLE readEnd = nullptr, writeEnd = nullptr;
    if (!CreatePipe(&readEnd, &writeEnd, nullptr, 64 * 1024)) return false;
    int fd = _open_osfhandle(reinterpret_cast<intptr_t>(writeEnd), _O_BINARY | _O_WRONLY);
    if (fd < 0 || _dup2(fd, 2) != 0) {
        CloseHandle(readEnd);
        if (fd >= 0) _close(fd);
        else CloseHandle(writeEnd);
        return false;
    }
    // fd 2 holds its own duplicate of the pipe now.
    _close(fd);
    SetStdHandle(STD_ERROR_HANDLE, reinterpret_cast<HANDLE>(_get_osfhandle(2)));
    std::setvbuf(stderr, nullptr, _IONBF, 0);
    std::thread(ReadStandardError, readEnd).detach();
    std::lock_guard<std::mutex> hold(Log().mutex);
    Log().capturing = true;
    return true;
}

void BeginReports(const std::string& prefix) {
    LogState& log = Log();
    std::lock_guard<std::mutex> hold(log.mutex);
    log.gathering = true;
    log.prefix = prefix;
    log.reports.clear();
}

std::vector<std::string> EndReports() {
    LogState& log = Log();
    std::unique_lock<std::mutex> hold(log.mutex);
    if (log.capturing) {
        log.endSeen = false;
        hold.unlock();
        std::fprintf(stderr, "%s\n", kReportsEnd);
        hold.lock();
        // A broken pipe would never bring the mark: wait a bounded time.
        log.ended.wait_for(hold, std::chrono::seconds(5), [&] { return log.endSeen; });
    }
    log.gathering = false;
    std::vector<std::string> out;
    out.swap(log.reports);
    return out;
}
