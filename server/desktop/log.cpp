// The log file with its rotation.
#include "desktop/log.h"

#include <windows.h>

#include <cstdio>
#include <mutex>

namespace {

constexpr unsigned long kRotateBytes = 1024 * 1024;

struct LogState {
    std::mutex mutex;  // guards what follows
    std::string path;
    HANDLE file = INVALID_HANDLE_VALUE;
    unsigned long size = 0;
};

LogState& Log() {
    static LogState* state = new LogState;  // never destroyed: a thread may log while the process ends
    return *state;
}

void OpenFileLocked(LogState& log) {
    log.file = CreateFileA(log.path.c_str(), FILE_APPEND_DATA, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                           nullptr, OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (log.file == INVALID_HANDLE_VALUE) return;
    DWORD high = 0;
    DWORD low = GetFileSize(log.file, &high);
    // A size that cannot be told is taken as full: the next line turns the log over.
    bool unknown = low == INVALID_FILE_SIZE && GetLastError() != NO_ERROR;
    log.size = high || unknown ? kRotateBytes : low;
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
        (void)CloseHandle(log.file);  // ignored: the handle is given up either way
        log.file = INVALID_HANDLE_VALUE;
        // Ignored on purpose: a log that cannot be turned over goes on in the same file.
        (void)MoveFileExA(log.path.c_str(), (log.path + ".1").c_str(), MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH);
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
