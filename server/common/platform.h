// Operating-system services of the news server: lock files, atomic file replacement, random bytes, folders.
#pragma once

#include <cstddef>
#include <string>

namespace platform {

// An exclusive lock held on a lock file; released by ReleaseLock or at process end.
struct FileLock {
    long long handle = -1;
};

// Blocks until the lock on the file at `path` is held (the file is created when missing).
bool AcquireLock(const std::string& path, FileLock& lock);
void ReleaseLock(FileLock& lock);

// Writes `data` to `path` so that readers see either the old file or the whole new one.
bool WriteFileAtomically(const std::string& path, const std::string& data);

// Fills `out` with bytes from the system's cryptographic random source.
bool RandomBytes(unsigned char* out, std::size_t count);

// Creates the folder (one level) unless it exists already.
bool MakeFolder(const std::string& path);

// The state folder used when none is configured.
std::string DefaultStateFolder();

// Joins a folder and a plain file name.
std::string JoinPath(const std::string& folder, const std::string& name);

// Switches standard output to binary, so that the body's bytes leave unchanged.
void SetBinaryOutput();

}  // namespace platform
