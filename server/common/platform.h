// Operating-system services of the news server: locks, atomic files, random bytes, folders, file stamps, signals and listening sockets, shared libraries, code page converters, addresses, the clock.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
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

// --- Signals and listening sockets of a long-lived server ---------------------------------

// For a long-lived server, before it starts any thread: the stop signals (SIGTERM, SIGINT and
// SIGHUP) are held back from every thread, to be taken by WaitForStopSignal only, and a write to a
// connection that its peer has closed fails instead of ending the process.
void PrepareLongLivedProcess();

// Waits until the process is told to stop; gives the signal's number.
int WaitForStopSignal();

// The number of SIGHUP, which asks the server to end as SIGTERM does so that its service manager
// starts it again with the settings as they are now (POSIX; 0 on Windows, which has none).
int HangUpSignal();

// Whether the process has been told to stop (after PrepareLongLivedProcess); once true, it stays true.
bool StopRequested();

// Waits up to `ms` milliseconds; false as soon as the process is told to stop (at once when it
// was told before), true when the time passed.
bool WaitUnlessStopped(long long ms);

// The listening socket the service manager handed over (the LISTEN_PID and LISTEN_FDS protocol:
// descriptor 3), taken once: -1 when none was handed over, or what was handed is not a listening
// stream socket (`error` then tells why). The variables are removed, so that nothing started by
// this process takes the socket for its own.
int TakeHandedListeningSocket(std::string& error);

// Stops taking connections on the listening socket `socket`: closes this process's descriptor of
// it, without shutting the socket down, so that a socket shared with a service manager (or other
// processes) goes on listening and keeps the connections that wait, for the next process. Then
// wakes the threads, at most `waiting`, that wait in accept on it: each is handed a connection of
// its own that ends at once, and its next accept fails.
void StopListening(int socket, int waiting);

// A hash of the full path of `path`, as a name that stands for it among the system's named
// objects: on Windows its case ignored, as the file system ignores it. False when the path has no
// full form.
bool FullPathHash(const std::string& path, unsigned long long& hash);

// Loads a shared library by its file name (found as the system finds libraries); null, with the
// cause in `error`, when it cannot be loaded. It stays loaded until the process ends.
void* OpenLibrary(const std::string& name, std::string& error);

// The address of a function the library exports; null when it has none of that name.
void* LibrarySymbol(void* library, const char* name);

// ---- Code pages: the system's converters to UTF-8 ----

// A character encoding as the system's converters know it.
struct CodePage {
    const char* name;        // its canonical name (as common/convert.h gives them)
    unsigned windowsNumber;  // Windows' code page
    const char* iconvName;   // the C library's converter
    bool multiByte;          // codes of two or more bytes
    unsigned char trailLow;  // multi-byte: the lowest byte that follows a lead byte in a pair
    // How many bytes one invalid sequence at `in` spans, for it to become one U+FFFD; null for one.
    std::size_t (*invalidSpan)(const CodePage& page, const char* in, std::size_t left);
};

// Appends the UTF-8 of `bytes` in that code page: each invalid sequence (as `invalidSpan` counts
// it) and an incomplete one at the end become one U+FFFD, counted in `replaced`. False when the
// system has no converter for it (some of it may have been appended).
bool DecodeCodePage(const CodePage& page, std::string_view bytes, std::string& utf8, std::size_t& replaced);

// --- Internet addresses and the clock ----------------------------------------------------------

// Reads an IPv4 address ("192.0.2.1") or an IPv6 address ("2001:db8::1") in its text form, in
// network order; false when the text is none.
bool ParseIpv4(const char* text, unsigned char out[4]);
bool ParseIpv6(const char* text, unsigned char out[16]);

// The text form of an address in network order; empty when it cannot be written.
std::string Ipv4Text(const unsigned char bytes[4]);
std::string Ipv6Text(const unsigned char bytes[16]);

// The time now in seconds since 1970: the one clock the server stamps registrations with.
long long Now();

// Seconds east of UTC of the machine's local time at `utc` (seconds since 1970), daylight time
// included: on Windows the zone of the system's settings, elsewhere the C library's (TZ, else
// the system's zone). 0 when it cannot be told.
long long LocalOffset(long long utc);

// ---- The PostgreSQL client of the registrations: its library's name, waiting on its socket ----

// The file name of libpq as the system's loader finds it.
const char* PostgresClientLibrary();

// Waits up to `waitMs` for the socket to be readable (or writable): 1 when it is, or has an
// error that the next call on it reports; 0 when the time passed (or a signal cut the wait
// short); -1 when it cannot be waited for.
int WaitForSocketReady(int socket, bool write, int waitMs);

}  // namespace platform
