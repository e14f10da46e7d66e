// Operating-system services of the news server: the only file with POSIX or Windows calls.
#include "common/platform.h"

#include <cstdio>
#include <cstdlib>

#ifdef _WIN32
#include <winsock2.h>  // before windows.h, which would bring the older socket header
#include <windows.h>
#include <fcntl.h>
#include <io.h>
#include <direct.h>
#else
#include <cerrno>
#include <dirent.h>
#include <dlfcn.h>
#include <poll.h>
#include <pthread.h>
#include <signal.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

namespace platform {

bool ReadWholeFile(const std::string& path, std::string& out) {
    FILE* f = std::fopen(path.c_str(), "rb");
    if (!f) return false;
    std::string data;
    char chunk[8192];
    std::size_t n;
    while ((n = std::fread(chunk, 1, sizeof chunk, f)) > 0) data.append(chunk, n);
    bool ok = !std::ferror(f);
    std::fclose(f);
    if (ok) out.swap(data);
    return ok;
}

bool WriteFileIfChanged(const std::string& path, const std::string& data, bool& written, bool othersMayRead) {
    written = false;
    std::string old;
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
    std::string temp = path + ".new";
    FILE* f = std::fopen(temp.c_str(), "wb");
    if (!f) return false;
    bool ok = std::fwrite(data.data(), 1, data.size(), f) == data.size();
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
    bool ok = gen && gen(out, static_cast<ULONG>(count));
    FreeLibrary(lib);
    return ok;
}

bool MakeFolder(const std::string& path, bool) {
    if (CreateDirectoryA(path.c_str(), nullptr)) return true;
    DWORD attr = GetFileAttributesA(path.c_str());
    return attr != INVALID_FILE_ATTRIBUTES && (attr & FILE_ATTRIBUTE_DIRECTORY);
}

std::string DefaultStateFolder() {
    char temp[MAX_PATH + 1];
    DWORD n = GetTempPathA(sizeof temp, temp);
    if (n == 0 || n >= sizeof temp) return "ranvcgi-state";
    return std::string(temp, n) + "ranvcgi-state";
}

std::string JoinPath(const std::string& folder, const std::string& name) {
    if (!folder.empty() && (folder.back() == '\\' || folder.back() == '/')) return folder + name;
    return folder + "\\" + name;
}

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

namespace {
HANDLE stopEvent = nullptr;
BOOL WINAPI OnConsoleStop(DWORD) { return SetEvent(stopEvent); }
}  // namespace

void PrepareLongLivedProcess() {
    stopEvent = CreateEventA(nullptr, TRUE, FALSE, nullptr);
    SetConsoleCtrlHandler(OnConsoleStop, TRUE);
}

int WaitForStopSignal() {
    if (stopEvent) WaitForSingleObject(stopEvent, INFINITE);
    else Sleep(INFINITE);
    return 2;  // SIGINT's number
}

void StopListening(int socket) { closesocket(static_cast<SOCKET>(socket)); }

bool RemoveFile(const std::string& path) {
    if (DeleteFileA(path.c_str())) return true;
    DWORD e = GetLastError();
    return e == ERROR_FILE_NOT_FOUND || e == ERROR_PATH_NOT_FOUND;
}

bool ListFolder(const std::string& folder, std::vector<std::string>& names) {
    WIN32_FIND_DATAA found;
    HANDLE h = FindFirstFileA(JoinPath(folder, "*").c_str(), &found);
    if (h == INVALID_HANDLE_VALUE) return false;
    names.clear();
    do {
        if (!(found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY)) names.push_back(found.cFileName);
    } while (FindNextFileA(h, &found));
    FindClose(h);
    return true;
}

bool TryLockFolder(const std::string& folder, FileLock& lock) {
    // A folder cannot be locked as a file here: a named mutex per full path stands for it.
    char full[MAX_PATH + 1];
    DWORD n = GetFullPathNameA(folder.c_str(), sizeof full, full, nullptr);
    if (n == 0 || n >= sizeof full) return false;
    unsigned long long h = 14695981039346656037ull;
    for (DWORD i = 0; i < n; ++i) {
        h ^= static_cast<unsigned char>(full[i] >= 'A' && full[i] <= 'Z' ? full[i] + 32 : full[i]);
        h *= 1099511628211ull;
    }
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
    flock(fd, LOCK_UN);
    close(fd);
    lock.handle = -1;
}

bool WriteFileAtomically(const std::string& path, const std::string& data, bool othersMayRead) {
    std::string temp = path + ".new";
    int fd = open(temp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, othersMayRead ? 0644 : 0600);
    if (fd < 0) return false;
    bool ok = true;
    std::size_t done = 0;
    while (ok && done < data.size()) {
        ssize_t n = write(fd, data.data() + done, data.size() - done);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) ok = false;
        else done += static_cast<std::size_t>(n);
    }
    ok = fsync(fd) == 0 && ok;
    ok = close(fd) == 0 && ok;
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
        if (n <= 0) break;
        done += static_cast<std::size_t>(n);
    }
    close(fd);
    return done == count;
}

bool MakeFolder(const std::string& path, bool othersMayRead) {
    if (mkdir(path.c_str(), othersMayRead ? 0755 : 0700) == 0) return true;
    struct stat st;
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
    out.file = static_cast<unsigned long long>(st.st_ino);
    out.size = static_cast<unsigned long long>(st.st_size);
    out.modifiedNs = static_cast<long long>(st.st_mtim.tv_sec) * 1000000000LL + st.st_mtim.tv_nsec;
    out.changedNs = static_cast<long long>(st.st_ctim.tv_sec) * 1000000000LL + st.st_ctim.tv_nsec;
    return true;
}

namespace {
void StopSignals(sigset_t& set) {
    sigemptyset(&set);
    sigaddset(&set, SIGTERM);
    sigaddset(&set, SIGINT);
}
}  // namespace

void PrepareLongLivedProcess() {
    sigset_t set;
    StopSignals(set);
    pthread_sigmask(SIG_BLOCK, &set, nullptr);
    signal(SIGPIPE, SIG_IGN);
}

int WaitForStopSignal() {
    sigset_t set;
    StopSignals(set);
    int number = 0;
    while (sigwait(&set, &number) != 0) {
    }
    return number;
}

void StopListening(int socket) { shutdown(socket, SHUT_RDWR); }

bool RemoveFile(const std::string& path) { return unlink(path.c_str()) == 0 || errno == ENOENT; }

bool ListFolder(const std::string& folder, std::vector<std::string>& names) {
    DIR* dir = opendir(folder.c_str());
    if (!dir) return false;
    names.clear();
    while (struct dirent* entry = readdir(dir)) {
        std::string name = entry->d_name;
        if (name == "." || name == "..") continue;
        struct stat st;
        if (lstat(JoinPath(folder, name).c_str(), &st) == 0 && S_ISREG(st.st_mode)) names.push_back(name);
    }
    closedir(dir);
    return true;
}

bool TryLockFolder(const std::string& folder, FileLock& lock) {
    int fd = open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return false;
    if (flock(fd, LOCK_EX | LOCK_NB) != 0) {
        close(fd);
        return false;
    }
    lock.handle = fd;
    return true;
}

void* OpenLibrary(const std::string& name, std::string& error) {
    void* lib = dlopen(name.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (!lib) {
        const char* cause = dlerror();
        error = cause ? cause : "cannot load " + name;
    }
    return lib;
}

void* LibrarySymbol(void* library, const char* name) { return dlsym(library, name); }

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
