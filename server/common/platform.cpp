// Operating-system services of the news server: the only file with POSIX or Windows calls.
#include "common/platform.h"

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>

#ifdef _WIN32
#include <winsock2.h>  // before windows.h, which would bring the older winsock.h
#include <ws2tcpip.h>
#include <windows.h>
#include <fcntl.h>
#include <io.h>
#include <direct.h>
#else
#include <arpa/inet.h>
#include <cerrno>
#include <dirent.h>
#include <dlfcn.h>
#include <iconv.h>
#include <pthread.h>
#include <signal.h>
#include <fcntl.h>
#include <poll.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>
#endif

#include "common/ascii.h"
#include "common/utf8.h"

namespace platform {

// `out` changes only on success; an empty file succeeds with an empty string.
bool ReadWholeFile(const std::string& path, std::string& out) {
    FILE* f = std::fopen(path.c_str(), "rb");
    if (!f) return false;
    std::string data;
    char chunk[8192];
    std::size_t n;
    while ((n = std::fread(chunk, 1, sizeof chunk, f)) > 0) data.append(chunk, n);
    // fread returns 0 both at the end and on an error, so only ferror tells a whole file from a
    // broken read.
    bool ok = !std::ferror(f);
    std::fclose(f);
    if (ok) out.swap(data);
    return ok;
}

bool WriteFileIfChanged(const std::string& path, const std::string& data, bool& written, bool othersMayRead) {
    written = false;
    std::string old;
    // A missing or unreadable old file counts as changed. Equal bytes skip the write, which leaves
    // the file's modification time and its StampFile result alone.
    if (ReadWholeFile(path, old) && old == data) return true;
    if (!WriteFileAtomically(path, data, othersMayRead)) return false;
    written = true;
    return true;
}

#ifdef _WIN32

void ReleaseLock(FileLock& lock) {
    if (lock.handle == -1) return;
    // The folder's lock is a named mutex: closing its one handle ends it.
    CloseHandle(reinterpret_cast<HANDLE>(lock.handle));
    lock.handle = -1;
}

bool WriteFileAtomically(const std::string& path, const std::string& data, bool) {
    // The new data goes to a file beside the target, so the final move stays within one folder and
    // the target is not touched until the data is complete.
    std::string temp = path + ".new";
    FILE* f = std::fopen(temp.c_str(), "wb");
    if (!f) return false;
    bool ok = std::fwrite(data.data(), 1, data.size(), f) == data.size();
    // Each step stands left of `&& ok`, so it runs even after a failure and the file is closed in
    // every case. The flush must precede _commit, which sees only what has left the stdio buffer.
    ok = std::fflush(f) == 0 && ok;
    ok = _commit(_fileno(f)) == 0 && ok;
    ok = std::fclose(f) == 0 && ok;
    if (ok) ok = MoveFileExA(temp.c_str(), path.c_str(), MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH) != 0;
    if (!ok) DeleteFileA(temp.c_str());
    return ok;
}

bool RandomBytes(unsigned char* out, std::size_t count) {
    // RtlGenRandom: in advapi32 since Windows XP, exported as SystemFunction036.
    HMODULE lib = LoadLibraryA("advapi32.dll");
    if (!lib) return false;
    typedef BOOLEAN(WINAPI * GenRandom)(PVOID, ULONG);
    GenRandom gen = reinterpret_cast<GenRandom>(reinterpret_cast<void*>(GetProcAddress(lib, "SystemFunction036")));
    // A missing export leaves gen null, and the result is then false without a call.
    bool ok = gen && gen(out, static_cast<ULONG>(count));
    FreeLibrary(lib);
    return ok;
}

bool MakeFolder(const std::string& path, bool) {
    if (CreateDirectoryA(path.c_str(), nullptr)) return true;
    // Creation also fails when the name exists. An existing folder counts as success, a file of
    // that name does not; parent folders are not created.
    DWORD attr = GetFileAttributesA(path.c_str());
    return attr != INVALID_FILE_ATTRIBUTES && (attr & FILE_ATTRIBUTE_DIRECTORY);
}

std::string DefaultStateFolder() {
    char temp[MAX_PATH + 1];
    DWORD n = GetTempPathA(sizeof temp, temp);
    // A buffer that is too small makes GetTempPathA return the size needed, so both ends of the
    // range mean no usable path; the fallback is relative to the current folder.
    if (n == 0 || n >= sizeof temp) return "ranvcgi-state";
    return std::string(temp, n) + "ranvcgi-state";
}

std::string JoinPath(const std::string& folder, const std::string& name) {
    if (!folder.empty() && (folder.back() == '\\' || folder.back() == '/')) return folder + name;
    return folder + "\\" + name;
}

// In text mode the C runtime would turn each LF written into CR LF.
void SetBinaryOutput() { _setmode(_fileno(stdout), _O_BINARY); }

bool StampFile(const std::string& path, FileStamp& out) {
    // The attributes by the file's name: one query, where opening the file to ask for its
    // identity costs several times as much (and is on the path of every request). A file
    // renamed over this one shows in its own creation time.
    WIN32_FILE_ATTRIBUTE_DATA info;
    if (!GetFileAttributesExA(path.c_str(), GetFileExInfoStandard, &info) ||
        (info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY))
        return false;
    // FILETIME counts 100 ns from 1601; 11644473600 s lie between 1601 and 1970.
    auto ns = [](const FILETIME& t) {
        unsigned long long v = (static_cast<unsigned long long>(t.dwHighDateTime) << 32) | t.dwLowDateTime;
        return static_cast<long long>(v - 116444736000000000ull) * 100;
    };
    out.device = 0;
    out.file = 0;
    out.size = (static_cast<unsigned long long>(info.nFileSizeHigh) << 32) | info.nFileSizeLow;
    out.modifiedNs = ns(info.ftLastWriteTime);
    out.changedNs = ns(info.ftCreationTime);
    return true;
}

bool RemoveFile(const std::string& path) {
    if (DeleteFileA(path.c_str())) return true;
    DWORD e = GetLastError();
    // A file that is already gone counts as removed.
    return e == ERROR_FILE_NOT_FOUND || e == ERROR_PATH_NOT_FOUND;
}

bool ListFolder(const std::string& folder, std::vector<std::string>& names) {
    WIN32_FIND_DATAA found;
    HANDLE h = FindFirstFileA(JoinPath(folder, "*").c_str(), &found);
    if (h == INVALID_HANDLE_VALUE) return false;
    names.clear();
    do {
        // The attribute test also drops "." and "..". Names are stored bare, without the folder.
        if (!(found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY)) names.push_back(found.cFileName);
    } while (FindNextFileA(h, &found));
    FindClose(h);
    return true;
}

bool FullPathHash(const std::string& path, unsigned long long& hash) {
    char full[MAX_PATH + 1];
    DWORD n = GetFullPathNameA(path.c_str(), sizeof full, full, nullptr);
    if (n == 0 || n >= sizeof full) return false;
    hash = 14695981039346656037ull;  // FNV-1a
    for (DWORD i = 0; i < n; ++i) {
        hash ^= static_cast<unsigned char>(ascii::Lower(full[i]));
        hash *= 1099511628211ull;
    }
    return true;
}

bool TryLockFolder(const std::string& folder, FileLock& lock) {
    // A folder cannot be locked as a file here: a named mutex per full path stands for it.
    unsigned long long h = 0;
    if (!FullPathHash(folder, h)) return false;
    char name[64];
    std::snprintf(name, sizeof name, "ranvserver-folder-%016llx", h);
    HANDLE m = CreateMutexA(nullptr, TRUE, name);
    if (!m) return false;
    if (GetLastError() == ERROR_ALREADY_EXISTS) {
        CloseHandle(m);
        return false;
    }
    lock.handle = reinterpret_cast<long long>(m);
    return true;
}


void* OpenLibrary(const std::string& name, std::string& error) {
    HMODULE lib = LoadLibraryA(name.c_str());
    if (!lib) error = "cannot load " + name + " (error " + std::to_string(GetLastError()) + ")";
    return reinterpret_cast<void*>(lib);
}

void* LibrarySymbol(void* library, const char* name) {
    return reinterpret_cast<void*>(GetProcAddress(static_cast<HMODULE>(library), name));
}

#else

void ReleaseLock(FileLock& lock) {
    if (lock.handle == -1) return;
    int fd = static_cast<int>(lock.handle);
    // A forked child may hold a copy of the descriptor, and closing ours alone would leave the
    // lock in place; LOCK_UN frees it at once.
    flock(fd, LOCK_UN);
    close(fd);
    lock.handle = -1;
}

bool WriteFileAtomically(const std::string& path, const std::string& data, bool othersMayRead) {
    std::string temp = path + ".new";
    // The mode applies when the file is created and is cut by the umask: 0644 under umask 077
    // becomes 0600.
    int fd = open(temp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, othersMayRead ? 0644 : 0600);
    if (fd < 0) return false;
    bool ok = true;
    std::size_t done = 0;
    while (ok && done < data.size()) {
        // write may take only part of the data. If it takes 4096 of 10000 bytes, the next call
        // starts at offset 4096 with 5904 left; an interrupted call is simply repeated.
        ssize_t n = write(fd, data.data() + done, data.size() - done);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) ok = false;
        else done += static_cast<std::size_t>(n);
    }
    // The data must reach the disk before the rename, or a crash could leave the final name on an
    // incomplete file.
    ok = fsync(fd) == 0 && ok;
    ok = close(fd) == 0 && ok;
    // rename replaces the target in one step: whoever opens the path finds the old file or the new
    // one, whole.
    if (ok) ok = rename(temp.c_str(), path.c_str()) == 0;
    if (!ok) unlink(temp.c_str());
    return ok;
}

bool RandomBytes(unsigned char* out, std::size_t count) {
    int fd = open("/dev/urandom", O_RDONLY | O_CLOEXEC);
    if (fd < 0) return false;
    std::size_t done = 0;
    while (done < count) {
        ssize_t n = read(fd, out + done, count - done);
        if (n < 0 && errno == EINTR) continue;
        // End of file or an error leaves done short of count, so the result is false even though
        // `out` may be partly filled.
        if (n <= 0) break;
        done += static_cast<std::size_t>(n);
    }
    close(fd);
    return done == count;
}

bool MakeFolder(const std::string& path, bool othersMayRead) {
    if (mkdir(path.c_str(), othersMayRead ? 0755 : 0700) == 0) return true;
    struct stat st;
    // stat follows links, so a link to a folder is accepted. An existing folder keeps its mode.
    return errno == EEXIST && stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

std::string DefaultStateFolder() { return "/tmp/ranvcgi-state"; }

std::string JoinPath(const std::string& folder, const std::string& name) {
    if (!folder.empty() && folder.back() == '/') return folder + name;
    return folder + "/" + name;
}

void SetBinaryOutput() {}

bool StampFile(const std::string& path, FileStamp& out) {
    struct stat st;
    if (stat(path.c_str(), &st) != 0) return false;
    out.device = static_cast<unsigned long long>(st.st_dev);
    // A file replaced through WriteFileAtomically gets another inode number, since old and new
    // exist side by side until the rename.
    out.file = static_cast<unsigned long long>(st.st_ino);
    out.size = static_cast<unsigned long long>(st.st_size);
    out.modifiedNs = static_cast<long long>(st.st_mtim.tv_sec) * 1000000000LL + st.st_mtim.tv_nsec;
    // The change time also moves when the modification time is set back by hand, so such an edit
    // still alters the stamp.
    out.changedNs = static_cast<long long>(st.st_ctim.tv_sec) * 1000000000LL + st.st_ctim.tv_nsec;
    return true;
}

bool RemoveFile(const std::string& path) { return unlink(path.c_str()) == 0 || errno == ENOENT; }

bool FullPathHash(const std::string& path, unsigned long long& hash) {
    char* full = realpath(path.c_str(), nullptr);
    if (!full) return false;
    hash = 14695981039346656037ull;  // FNV-1a
    for (const char* c = full; *c; ++c) {
        hash ^= static_cast<unsigned char>(*c);
        hash *= 1099511628211ull;
    }
    std::free(full);
    return true;
}

bool ListFolder(const std::string& folder, std::vector<std::string>& names) {
    DIR* dir = opendir(folder.c_str());
    if (!dir) return false;
    names.clear();
    while (struct dirent* entry = readdir(dir)) {
        std::string name = entry->d_name;
        if (name == "." || name == "..") continue;
        struct stat st;
        // lstat does not follow links, so a link to a file is left out. It needs the joined path
        // because d_name is relative to the folder.
        if (lstat(JoinPath(folder, name).c_str(), &st) == 0 && S_ISREG(st.st_mode)) names.push_back(name);
    }
    closedir(dir);
    return true;
}

bool TryLockFolder(const std::string& folder, FileLock& lock) {
    int fd = open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return false;
    // LOCK_NB makes a held lock fail at once instead of waiting. The lock belongs to this opening
    // of the folder, so a second try within the same process fails too.
    if (flock(fd, LOCK_EX | LOCK_NB) != 0) {
        close(fd);
        return false;
    }
    // The descriptor must stay open until ReleaseLock, since closing it drops the lock.
    lock.handle = fd;
    return true;
}

void* OpenLibrary(const std::string& name, std::string& error) {
    // RTLD_NOW makes unresolved symbols fail here rather than at a later call; RTLD_LOCAL keeps
    // the library's names from serving libraries loaded afterwards.
    void* lib = dlopen(name.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (!lib) {
        // dlerror clears its message when read, so it is called once and the result kept.
        const char* cause = dlerror();
        error = cause ? cause : "cannot load " + name;
    }
    return lib;
}

void* LibrarySymbol(void* library, const char* name) { return dlsym(library, name); }

#endif

// --- Signals and listening sockets of a long-lived server ---------------------------------

#ifdef _WIN32

namespace {
HANDLE stopEvent = nullptr;
// Windows calls this on a thread of its own. Returning nonzero marks Ctrl+C as handled, so the
// process is not ended before WaitForStopSignal returns.
BOOL WINAPI OnConsoleStop(DWORD) { return SetEvent(stopEvent); }
}  // namespace

void PrepareLongLivedProcess() {
    // The event is manual-reset and so stays set: a stop that comes before WaitForStopSignal is
    // not lost. It must exist before the handler that sets it is registered.
    stopEvent = CreateEventA(nullptr, TRUE, FALSE, nullptr);
    SetConsoleCtrlHandler(OnConsoleStop, TRUE);
}

int WaitForStopSignal() {
    // Without an event OnConsoleStop returns FALSE and the default handler ends the process, so
    // sleeping for good is enough.
    if (stopEvent) WaitForSingleObject(stopEvent, INFINITE);
    else Sleep(INFINITE);
    return 2;  // SIGINT's number
}

int HangUpSignal() { return 0; }

bool StopRequested() { return stopEvent && WaitForSingleObject(stopEvent, 0) == WAIT_OBJECT_0; }

bool WaitUnlessStopped(long long ms) {
    if (ms <= 0) return !StopRequested();
    // Waits of more than INFINITE - 1 milliseconds are made of several.
    while (ms > 0) {
        DWORD span = ms >= static_cast<long long>(INFINITE) ? INFINITE - 1 : static_cast<DWORD>(ms);
        if (stopEvent) {
            if (WaitForSingleObject(stopEvent, span) != WAIT_TIMEOUT) return false;
        } else {
            Sleep(span);
        }
        ms -= span;
    }
    return true;
}

int TakeHandedListeningSocket(std::string&) { return -1; }

// Winsock wakes the accepts on a socket that is closed.
void StopListening(int socket, int) { closesocket(static_cast<SOCKET>(socket)); }

#else

namespace {

// The first descriptor a service manager hands over (SD_LISTEN_FDS_START).
constexpr int kFirstHandedDescriptor = 3;
// How long a wake-up connection over TCP may take to be queued before it is given up.
constexpr int kWakeConnectMs = 200;

// A stop signal taken by WaitForStopSignal or WaitUnlessStopped, for StopRequested.
std::atomic<bool> stopSeen{false};

void StopSignals(sigset_t& set) {
    sigemptyset(&set);
    sigaddset(&set, SIGTERM);
    sigaddset(&set, SIGINT);
    sigaddset(&set, SIGHUP);
}

enum class Wake { Queued, Full, Unreachable };

// Queues one connection to the listening socket at `address`, and ends it: a thread waiting in
// accept takes it and finds it closed. With the queue full, connections that wait there wake the
// threads all the same.
Wake ConnectAndEnd(const sockaddr_storage& address, socklen_t length) {
    int s = ::socket(address.ss_family, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    if (s < 0) return Wake::Unreachable;
    Wake result = Wake::Queued;
    if (connect(s, reinterpret_cast<const sockaddr*>(&address), length) != 0) {
        if (errno == EAGAIN) {
            result = Wake::Full;  // a Unix socket's queue
        } else if (errno == EINPROGRESS) {
            pollfd p{s, POLLOUT, 0};
            int error = 0;
            socklen_t size = sizeof error;
            const int ready = poll(&p, 1, kWakeConnectMs);
            if (ready == 0) result = Wake::Full;  // a TCP queue drops what it cannot hold
            else if (ready < 0 || getsockopt(s, SOL_SOCKET, SO_ERROR, &error, &size) != 0 || error != 0)
                result = Wake::Unreachable;
        } else {
            result = Wake::Unreachable;
        }
    }
    close(s);
    return result;
}

}  // namespace

void PrepareLongLivedProcess() {
    sigset_t set;
    StopSignals(set);
    // Call this before starting threads, as they inherit the mask. A blocked signal stays pending,
    // so one that comes early is still there for WaitForStopSignal.
    pthread_sigmask(SIG_BLOCK, &set, nullptr);
    // Writing to a connection the peer has closed then fails with EPIPE instead of ending the
    // process.
    signal(SIGPIPE, SIG_IGN);
}

int WaitForStopSignal() {
    sigset_t set;
    StopSignals(set);
    int number = 0;
    while (sigwait(&set, &number) != 0) {
    }
    stopSeen = true;
    return number;
}

int HangUpSignal() { return SIGHUP; }

bool StopRequested() {
    if (stopSeen) return true;
    sigset_t pending, stops;
    sigemptyset(&pending);
    StopSignals(stops);
    if (sigpending(&pending) == 0)
        for (int number : {SIGTERM, SIGINT, SIGHUP})
            if (sigismember(&stops, number) == 1 && sigismember(&pending, number) == 1) stopSeen = true;
    return stopSeen;
}

bool WaitUnlessStopped(long long ms) {
    auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
    sigset_t set;
    StopSignals(set);
    while (!StopRequested()) {
        auto left = std::chrono::duration_cast<std::chrono::milliseconds>(end - std::chrono::steady_clock::now());
        if (left.count() <= 0) return true;
        struct timespec wait;
        wait.tv_sec = static_cast<time_t>(left.count() / 1000);
        wait.tv_nsec = static_cast<long>(left.count() % 1000) * 1000000L;
        // Taken here, the signal is no longer pending: it is remembered instead.
        if (sigtimedwait(&set, nullptr, &wait) >= 0) stopSeen = true;
    }
    return false;
}

int TakeHandedListeningSocket(std::string& error) {
    const char* pid = std::getenv("LISTEN_PID");
    const char* fds = std::getenv("LISTEN_FDS");
    if (!pid || !fds) return -1;
    char* end = nullptr;
    const long forPid = std::strtol(pid, &end, 10);
    const bool ours = *pid && *end == '\0' && forPid == static_cast<long>(getpid());
    const long count = std::strtol(fds, &end, 10);
    const bool counted = *fds && *end == '\0' && count >= 1;
    unsetenv("LISTEN_PID");
    unsetenv("LISTEN_FDS");
    unsetenv("LISTEN_FDNAMES");
    if (!ours) return -1;  // meant for another process (a parent's)
    if (!counted) {
        error = "LISTEN_FDS=" + std::string(fds).substr(0, 20) + " hands over no socket";
        return -1;
    }
    const int fd = kFirstHandedDescriptor;
    int listening = 0, type = 0;
    socklen_t size = sizeof listening;
    if (getsockopt(fd, SOL_SOCKET, SO_ACCEPTCONN, &listening, &size) != 0 || !listening) {
        error = "the descriptor handed over is not a listening socket";
        return -1;
    }
    size = sizeof type;
    if (getsockopt(fd, SOL_SOCKET, SO_TYPE, &type, &size) != 0 || type != SOCK_STREAM) {
        error = "the socket handed over is not a stream socket";
        return -1;
    }
    if (count > 1) error = "LISTEN_FDS=" + std::to_string(count) + ": taking the first socket only";
    fcntl(fd, F_SETFD, FD_CLOEXEC);  // deliberately unchecked: only what this process starts would inherit it
    return fd;
}

void StopListening(int socket, int waiting) {
    // Only close: shutdown() would stop the socket itself for every process that holds it, and
    // reset the connections waiting in its queue. A thread blocked in accept stays blocked on a
    // closed descriptor, so each is handed a connection; its next accept finds the descriptor gone.
    sockaddr_storage address{};
    socklen_t length = sizeof address;
    const bool named = getsockname(socket, reinterpret_cast<sockaddr*>(&address), &length) == 0;
    const int kept = fcntl(socket, F_DUPFD_CLOEXEC, 0);  // for a socket no one can connect to any more (its file is gone)
    close(socket);
    Wake wake = named ? Wake::Queued : Wake::Unreachable;
    for (int i = 0; wake == Wake::Queued && i < waiting; ++i) wake = ConnectAndEnd(address, length);
    // Unreachable by its name, the socket takes no new connection: shutting it down loses only
    // those already waiting, and wakes every accept.
    if (wake == Wake::Unreachable && kept >= 0) shutdown(kept, SHUT_RDWR);
    if (kept >= 0) close(kept);
}

#endif

// ---- Code pages: the system's converters to UTF-8 ----

namespace {

constexpr std::string_view kReplacementUtf8 = "\xEF\xBF\xBD";

std::size_t InvalidSpan(const CodePage& page, const char* in, std::size_t left) {
    return page.invalidSpan ? page.invalidSpan(page, in, left) : 1;
}

void Replace(std::string& out, std::size_t& replaced) {
    out += kReplacementUtf8;
    ++replaced;
}

}  // namespace

#ifdef _WIN32
// The Windows converters, by code page: one code at a time where a code may be invalid, so that
// each invalid sequence becomes one U+FFFD as it does with the C library's converters.
namespace {

void AppendWide(std::string& out, const wchar_t* w, int n) {
    for (int i = 0; i < n; ++i) {
        char32_t c = static_cast<char16_t>(w[i]);
        if (c >= 0xD800 && c <= 0xDBFF && i + 1 < n && w[i + 1] >= 0xDC00 && w[i + 1] <= 0xDFFF) {
            c = 0x10000 + ((c - 0xD800) << 10) + (static_cast<char16_t>(w[i + 1]) - 0xDC00);
            ++i;
        } else if (c >= 0xD800 && c <= 0xDFFF) {
            c = utf8::kReplacement;
        }
        utf8::Append(out, c);
    }
}

// Decodes one code of `length` bytes strictly; false when the code page has no such code.
bool DecodeCode(unsigned codePage, const char* in, int length, std::string& out) {
    wchar_t w[4];
    int n = MultiByteToWideChar(codePage, MB_ERR_INVALID_CHARS, in, length, w, 4);
    if (n <= 0) return false;
    AppendWide(out, w, n);
    return true;
}

// The whole text at once; false when any of it is invalid (then nothing is appended).
bool DecodeAll(unsigned codePage, std::string_view bytes, std::string& out) {
    if (bytes.empty()) return true;
    if (bytes.size() > 0x7FFFFFFF / 2) return false;
    int length = static_cast<int>(bytes.size());
    int n = MultiByteToWideChar(codePage, MB_ERR_INVALID_CHARS, bytes.data(), length, nullptr, 0);
    if (n <= 0) return false;
    std::wstring w(static_cast<std::size_t>(n), L'\0');
    n = MultiByteToWideChar(codePage, MB_ERR_INVALID_CHARS, bytes.data(), length, &w[0], n);
    if (n <= 0) return false;
    AppendWide(out, w.data(), n);
    return true;
}

// UTF-16 in either byte order; a lone surrogate or an odd byte at the end is one U+FFFD.
void DecodeUtf16(std::string_view bytes, bool bigEndian, std::string& out, std::size_t& replaced) {
    auto unit = [&](std::size_t i) -> char32_t {
        unsigned a = static_cast<unsigned char>(bytes[i]), b = static_cast<unsigned char>(bytes[i + 1]);
        return bigEndian ? (a << 8) | b : (b << 8) | a;
    };
    std::size_t i = 0;
    for (; i + 1 < bytes.size(); i += 2) {
        char32_t c = unit(i);
        if (c >= 0xD800 && c <= 0xDBFF && i + 3 < bytes.size() && unit(i + 2) >= 0xDC00 && unit(i + 2) <= 0xDFFF) {
            utf8::Append(out, 0x10000 + ((c - 0xD800) << 10) + (unit(i + 2) - 0xDC00));
            i += 2;
        } else if (c >= 0xD800 && c <= 0xDFFF) {
            Replace(out, replaced);
        } else {
            utf8::Append(out, c);
        }
    }
    if (i < bytes.size()) Replace(out, replaced);
}

// A code page of one byte per character: each byte on its own.
void DecodeSingleBytes(unsigned codePage, std::string_view bytes, std::string& out, std::size_t& replaced) {
    std::string table[256];
    bool known[256] = {};
    bool valid[256] = {};
    for (char b : bytes) {
        unsigned char u = static_cast<unsigned char>(b);
        if (u < 0x80) {
            out += b;
            continue;
        }
        if (!known[u]) {
            known[u] = true;
            valid[u] = DecodeCode(codePage, &b, 1, table[u]);
        }
        if (valid[u]) out += table[u];
        else Replace(out, replaced);
    }
}

// Appends the byte at `i` and moves past it when it is ASCII, which these code pages read as itself.
bool CopiedAscii(std::string_view bytes, std::size_t& i, std::string& out) {
    if (static_cast<unsigned char>(bytes[i]) >= 0x80) return false;
    out += bytes[i++];
    return true;
}

// A double-byte code page (932, 936, 949, 950): a lead byte and the byte after it are one code.
void DecodeDoubleBytes(const CodePage& page, std::string_view bytes, std::string& out, std::size_t& replaced) {
    unsigned codePage = page.windowsNumber;
    if (DecodeAll(codePage, bytes, out)) return;
    std::size_t i = 0;
    while (i < bytes.size()) {
        if (CopiedAscii(bytes, i, out)) continue;
        unsigned char b = static_cast<unsigned char>(bytes[i]);
        if (IsDBCSLeadByteEx(codePage, b)) {
            if (i + 1 >= bytes.size()) {  // incomplete at the end
                Replace(out, replaced);
                break;
            }
            if (DecodeCode(codePage, bytes.data() + i, 2, out)) {
                i += 2;
                continue;
            }
        } else if (DecodeCode(codePage, bytes.data() + i, 1, out)) {
            ++i;
            continue;
        }
        Replace(out, replaced);
        i += InvalidSpan(page, bytes.data() + i, bytes.size() - i);
    }
}

// A four-byte GB18030 code beyond the Basic Multilingual Plane, which maps by arithmetic alone.
bool DecodeGb18030Supplementary(const char* in, std::string& out) {
    unsigned b[4];
    for (int i = 0; i < 4; ++i) b[i] = static_cast<unsigned char>(in[i]);
    if (b[0] < 0x90 || b[0] > 0xE3 || b[2] < 0x81 || b[2] > 0xFE || b[3] < 0x30 || b[3] > 0x39) return false;
    unsigned long linear = (((b[0] - 0x90) * 10 + (b[1] - 0x30)) * 126 + (b[2] - 0x81)) * 10 + (b[3] - 0x30);
    if (linear > 0xFFFFF) return false;
    utf8::Append(out, static_cast<char32_t>(0x10000 + linear));
    return true;
}

// GB18030: codes of one, two or four bytes. Where the system lacks its code page (Wine), its
// two-byte codes are read as code page 936 (GBK, which they extend) and its four-byte codes
// beyond the Basic Multilingual Plane by arithmetic; the others become U+FFFD.
void DecodeGb18030(const CodePage& page, std::string_view bytes, std::string& out, std::size_t& replaced) {
    unsigned codePage = page.windowsNumber;
    bool full = IsValidCodePage(codePage) != FALSE;
    if (!full) codePage = 936;
    else if (DecodeAll(codePage, bytes, out)) return;
    std::size_t i = 0;
    while (i < bytes.size()) {
        if (CopiedAscii(bytes, i, out)) continue;
        unsigned char b = static_cast<unsigned char>(bytes[i]);
        std::size_t left = bytes.size() - i;
        unsigned char next = left > 1 ? static_cast<unsigned char>(bytes[i + 1]) : 0;
        std::size_t length = next >= 0x30 && next <= 0x39 ? 4 : 2;
        if (b >= 0x81 && b <= 0xFE && left < length) {
            Replace(out, replaced);
            break;
        }
        if (b >= 0x81 && b <= 0xFE && (full || length == 2) &&
            DecodeCode(codePage, bytes.data() + i, static_cast<int>(length), out)) {
            i += length;
            continue;
        }
        if (b >= 0x81 && b <= 0xFE && !full && length == 4 && DecodeGb18030Supplementary(bytes.data() + i, out)) {
            i += length;
            continue;
        }
        Replace(out, replaced);
        i += InvalidSpan(page, bytes.data() + i, left);
    }
}

// The Japanese encodings of JIS codes, read as code page 932 reads the same characters: their
// codes are gathered as Shift_JIS codes and decoded a run at a time.
class ShiftJisRun {
public:
    ShiftJisRun(const CodePage& page, std::string& out, std::size_t& replaced)
        : shiftJis_{"shift_jis", 932, "CP932", true, 0x40, page.invalidSpan}, out_(out), replaced_(replaced) {}
    ~ShiftJisRun() { Flush(); }
    ShiftJisRun(const ShiftJisRun&) = delete;
    ShiftJisRun& operator=(const ShiftJisRun&) = delete;

    void Byte(unsigned char b) { sjis_ += static_cast<char>(b); }

    // A JIS X 0208 code (both bytes 0x21 to 0x7E) as Shift_JIS.
    void Jis(unsigned first, unsigned second) {
        Byte(static_cast<unsigned char>(((first + 1) >> 1) + (first <= 0x5E ? 0x70 : 0xB0)));
        Byte(static_cast<unsigned char>(second + ((first & 1) ? (second >= 0x60 ? 0x20 : 0x1F) : 0x7E)));
    }

    // Decodes the codes gathered, before anything else is appended.
    void Flush() {
        DecodeDoubleBytes(shiftJis_, sjis_, out_, replaced_);
        sjis_.clear();
    }

    void Replace() {
        Flush();
        platform::Replace(out_, replaced_);
    }

private:
    const CodePage shiftJis_;
    std::string sjis_;
    std::string& out_;
    std::size_t& replaced_;
};

// EUC-JP: its codes become Shift_JIS ones. A three-byte code (JIS X 0212) goes to the system's
// EUC-JP converter on its own.
void DecodeEucJp(const CodePage& page, std::string_view bytes, std::string& out, std::size_t& replaced) {
    ShiftJisRun sjis(page, out, replaced);
    std::size_t i = 0;
    while (i < bytes.size()) {
        unsigned char b = static_cast<unsigned char>(bytes[i]);
        std::size_t left = bytes.size() - i;
        unsigned char n1 = left > 1 ? static_cast<unsigned char>(bytes[i + 1]) : 0;
        if (b < 0x80) {
            sjis.Byte(b);
            ++i;
        } else if (b >= 0xA1 && b <= 0xFE && n1 >= 0xA1 && n1 <= 0xFE) {
            sjis.Jis(b - 0x80, n1 - 0x80);
            i += 2;
        } else if (b == 0x8E && n1 >= 0xA1 && n1 <= 0xDF) {
            sjis.Byte(n1);
            i += 2;
        } else if (b == 0x8F && left >= 3 && n1 >= 0xA1 && static_cast<unsigned char>(bytes[i + 2]) >= 0xA1) {
            sjis.Flush();
            if (!DecodeCode(20932, bytes.data() + i, 3, out)) Replace(out, replaced);
            i += 3;
        } else {
            sjis.Replace();
            if (left < 2 && b >= 0xA1) break;
            i += InvalidSpan(page, bytes.data() + i, left);
        }
    }
}

// ISO-2022-JP: its escapes switch between ASCII, JIS X 0201 Roman and katakana, and JIS X 0208;
// each code becomes its Shift_JIS code.
void DecodeIso2022Jp(const CodePage& page, std::string_view bytes, std::string& out, std::size_t& replaced) {
    enum Mode { kAscii, kRoman, kKatakana, kKanji } mode = kAscii;
    ShiftJisRun sjis(page, out, replaced);
    std::size_t i = 0;
    while (i < bytes.size()) {
        unsigned char b = static_cast<unsigned char>(bytes[i]);
        if (b == 0x1B && i + 2 < bytes.size()) {
            std::string_view e = bytes.substr(i + 1, 2);
            Mode m = e == "(B" ? kAscii : e == "(J" ? kRoman : e == "(I" ? kKatakana
                     : (e == "$@" || e == "$B") ? kKanji : mode;
            if (m != mode || e == "(B" || e == "(J" || e == "(I" || e == "$@" || e == "$B") {
                mode = m;
                i += 3;
                continue;
            }
        }
        if (b >= 0x80 || b == 0x1B) {
            sjis.Replace();
            ++i;
        } else if (mode == kKanji && b >= 0x21 && b <= 0x7E) {
            unsigned char n1 = i + 1 < bytes.size() ? static_cast<unsigned char>(bytes[i + 1]) : 0;
            if (n1 >= 0x21 && n1 <= 0x7E) {
                sjis.Jis(b, n1);
                i += 2;
            } else {
                sjis.Replace();
                ++i;
            }
        } else if (mode == kKatakana && b >= 0x21 && b <= 0x5F) {
            sjis.Byte(static_cast<unsigned char>(b + 0x80));
            ++i;
        } else {
            sjis.Byte(b);
            ++i;
        }
    }
}

}  // namespace

bool DecodeCodePage(const CodePage& page, std::string_view bytes, std::string& out, std::size_t& replaced) {
    std::string_view name = page.name;
    if (name == "utf-16le" || name == "utf-16be") {
        DecodeUtf16(bytes, name == "utf-16be", out, replaced);
    } else if (name == "euc-jp") {
        DecodeEucJp(page, bytes, out, replaced);
    } else if (name == "iso-2022-jp") {
        DecodeIso2022Jp(page, bytes, out, replaced);
    } else if (name == "gb18030") {
        DecodeGb18030(page, bytes, out, replaced);
    } else if (page.multiByte) {
        if (!IsValidCodePage(page.windowsNumber)) return false;
        DecodeDoubleBytes(page, bytes, out, replaced);
    } else {
        // Logical Hebrew is visual Hebrew's code page with another direction.
        unsigned codePage = name == "iso-8859-8-i" ? 28598 : page.windowsNumber;
        if (!IsValidCodePage(codePage)) return false;
        DecodeSingleBytes(codePage, bytes, out, replaced);
    }
    return true;
}

#else

namespace {

// The few bytes of 0x80 to 0x9F that windows-874 and windows-125x leave unassigned are read as
// the C1 control of the same number, as browsers and Windows itself read them.
bool HasC1Holes(const CodePage& page) {
    return !page.multiByte && std::string_view(page.name).substr(0, 8) == "windows-";
}

}  // namespace

bool DecodeCodePage(const CodePage& page, std::string_view bytes, std::string& out, std::size_t& replaced) {
    iconv_t cd = iconv_open("UTF-8", page.iconvName);
    if (cd == reinterpret_cast<iconv_t>(-1)) return false;
    std::string buffer(64 * 1024, '\0');
    char* in = const_cast<char*>(bytes.data());
    std::size_t inLeft = bytes.size();
    while (inLeft > 0) {
        char* outPtr = &buffer[0];
        std::size_t outLeft = buffer.size();
        std::size_t result = iconv(cd, &in, &inLeft, &outPtr, &outLeft);
        int cause = errno;
        out.append(buffer.data(), buffer.size() - outLeft);
        if (result != static_cast<std::size_t>(-1)) break;
        if (cause == E2BIG) continue;
        if (cause == EILSEQ && HasC1Holes(page) && static_cast<unsigned char>(*in) >= 0x80 &&
            static_cast<unsigned char>(*in) <= 0x9F) {
            utf8::Append(out, static_cast<unsigned char>(*in));
            ++in, --inLeft;
            continue;
        }
        Replace(out, replaced);
        if (cause == EINVAL) break;  // incomplete at the end
        std::size_t skip = InvalidSpan(page, in, inLeft);
        in += skip;
        inLeft -= skip;
    }
    iconv_close(cd);
    return true;
}

#endif

// --- Internet addresses and the clock ----------------------------------------------------------

bool ParseIpv4(const char* text, unsigned char out[4]) { return inet_pton(AF_INET, text, out) == 1; }

bool ParseIpv6(const char* text, unsigned char out[16]) { return inet_pton(AF_INET6, text, out) == 1; }

std::string Ipv4Text(const unsigned char bytes[4]) {
    char text[INET_ADDRSTRLEN];
    return inet_ntop(AF_INET, bytes, text, sizeof text) ? std::string(text) : std::string();
}

std::string Ipv6Text(const unsigned char bytes[16]) {
    char text[INET6_ADDRSTRLEN];
    return inet_ntop(AF_INET6, bytes, text, sizeof text) ? std::string(text) : std::string();
}

// The precise clock of the system: glibc's time() reads the kernel's coarse clock, which can still
// show the last second for a few milliseconds after another reader saw the next one.
long long Now() {
    return std::chrono::duration_cast<std::chrono::seconds>(std::chrono::system_clock::now().time_since_epoch())
        .count();
}

#ifdef _WIN32

long long LocalOffset(long long utc) {
    // FILETIME counts 100-nanosecond ticks since 1601.
    const unsigned long long ticks = (static_cast<unsigned long long>(utc) + 11644473600ULL) * 10000000ULL;
    FILETIME universal{static_cast<DWORD>(ticks), static_cast<DWORD>(ticks >> 32)}, local;
    SYSTEMTIME u, l;
    if (utc < 0 || !FileTimeToSystemTime(&universal, &u) || !SystemTimeToTzSpecificLocalTime(nullptr, &u, &l) ||
        !SystemTimeToFileTime(&l, &local))
        return 0;
    const unsigned long long localTicks =
        (static_cast<unsigned long long>(local.dwHighDateTime) << 32) | local.dwLowDateTime;
    return (static_cast<long long>(localTicks) - static_cast<long long>(ticks)) / 10000000LL;
}

#else

long long LocalOffset(long long utc) {
    const time_t t = static_cast<time_t>(utc);
    struct tm local;
    if (!localtime_r(&t, &local)) return 0;
    return local.tm_gmtoff;
}

#endif

// ---- The PostgreSQL client of the registrations: its library's name, waiting on its socket ----

#ifdef _WIN32

const char* PostgresClientLibrary() { return "libpq.dll"; }

int WaitForSocketReady(int socket, bool write, int waitMs) {
    WSAPOLLFD p{static_cast<SOCKET>(socket), static_cast<SHORT>(write ? POLLWRNORM : POLLRDNORM), 0};
    const int n = WSAPoll(&p, 1, waitMs);
    return n == SOCKET_ERROR ? -1 : n > 0 ? 1 : 0;
}

#else

const char* PostgresClientLibrary() { return "libpq.so.5"; }

int WaitForSocketReady(int socket, bool write, int waitMs) {
    pollfd p{socket, static_cast<short>(write ? POLLOUT : POLLIN), 0};
    const int n = poll(&p, 1, waitMs);
    if (n < 0) return errno == EINTR ? 0 : -1;
    return n > 0 ? 1 : 0;
}

#endif

}  // namespace platform
