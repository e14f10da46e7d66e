// Operating-system services of the news server: locks, atomic files, random bytes, folders, file stamps, signals, shared libraries.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

namespace platform {

// An exclusive lock (TryLockFolder); released by ReleaseLock or at process end.
struct FileLock {
    long long handle = -1;
};

void ReleaseLock(FileLock& lock);

// Writes `data` to `path` so that readers see either the old file or the whole new one. The file
// is private to its owner unless `othersMayRead` (for files that a web server's user reads).
bool WriteFileAtomically(const std::string& path, const std::string& data, bool othersMayRead = false);

// Reads the file at `path` whole; false when it cannot be read.
bool ReadWholeFile(const std::string& path, std::string& out);

// Writes `data` as WriteFileAtomically does, but only when the file does not hold these bytes
// already, so that an unchanged file keeps its time stamp. `written` tells whether it was written.
bool WriteFileIfChanged(const std::string& path, const std::string& data, bool& written,
                        bool othersMayRead = false);

// Removes the file at `path`; true when it is gone (or was never there).
bool RemoveFile(const std::string& path);

// The names of the plain files in `folder` (no folders, no "." or "..").
bool ListFolder(const std::string& folder, std::vector<std::string>& names);

// Holds an exclusive lock on the folder itself, without creating a file in it; false at once
// when another process holds it. Released by ReleaseLock or at process end.
bool TryLockFolder(const std::string& folder, FileLock& lock);

// Fills `out` with bytes from the system's cryptographic random source.
bool RandomBytes(unsigned char* out, std::size_t count);

// Creates the folder (one level) unless it exists already; private to its owner unless `othersMayRead`.
bool MakeFolder(const std::string& path, bool othersMayRead = false);

// The state folder used when none is configured.
std::string DefaultStateFolder();

// Joins a folder and a plain file name.
std::string JoinPath(const std::string& folder, const std::string& name);

// Switches standard output to binary, so that the body's bytes leave unchanged.
void SetBinaryOutput();

// What tells one version of a file from another without reading it: the file's identity (its
// device and file number; 0 on Windows, where an open file cannot be replaced and asking costs an
// open), its size, its modification time and the time its inode last changed (on Windows its
// creation time, which a file renamed over it brings along; nanoseconds since 1970).
struct FileStamp {
    unsigned long long device = 0;
    unsigned long long file = 0;
    unsigned long long size = 0;
    long long modifiedNs = 0;
    long long changedNs = 0;

    bool operator==(const FileStamp& o) const {
        return device == o.device && file == o.file && size == o.size && modifiedNs == o.modifiedNs &&
               changedNs == o.changedNs;
    }
    bool operator!=(const FileStamp& o) const { return !(*this == o); }
};

// The stamp of the file at `path` as it is now; false when there is no such file.
bool StampFile(const std::string& path, FileStamp& out);

// For a long-lived server, before it starts any thread: the stop signals (SIGTERM, SIGINT) are
// held back from every thread, to be taken by WaitForStopSignal only, and a write to a connection
// that its peer has closed fails instead of ending the process.
void PrepareLongLivedProcess();

// Waits until the process is told to stop; gives the signal's number.
int WaitForStopSignal();

// Wakes every thread that waits for a connection on the listening socket `socket`: their accepts
// fail from now on.
void StopListening(int socket);

// Loads a shared library by its file name (found as the system finds libraries); null, with the
// cause in `error`, when it cannot be loaded. It stays loaded until the process ends.
void* OpenLibrary(const std::string& name, std::string& error);

// The address of a function the library exports; null when it has none of that name.
void* LibrarySymbol(void* library, const char* name);

// ---- The PostgreSQL client of the registrations: its library's name, waiting on its socket ----

// The file name of libpq as the system's loader finds it.
const char* PostgresClientLibrary();

// Waits up to `waitMs` for the socket to be readable (or writable): 1 when it is, or has an
// error that the next call on it reports; 0 when the time passed (or a signal cut the wait
// short); -1 when it cannot be waited for.
int WaitForSocketReady(int socket, bool write, int waitMs);

}  // namespace platform
