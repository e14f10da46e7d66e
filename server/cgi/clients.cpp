// The clients file of older servers: its format, read once for the import into a store.
#include "cgi/clients.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <unordered_set>

#include "cgi/query.h"
#include "common/platform.h"

namespace {

// Takes an optional minus sign and digits, nothing else. The limit of 19 characters admits
// 9223372036854775807; 19 digits beyond that, such as 9999999999999999999, come out of strtoll as
// that largest value.
bool ParseNumber(const std::string& s, long long& out) {
    if (s.empty() || s.size() > 19) return false;
    std::size_t i = s[0] == '-' ? 1 : 0;
    if (i == s.size()) return false;
    for (std::size_t k = i; k < s.size(); ++k)
        if (s[k] < '0' || s[k] > '9') return false;
    out = std::strtoll(s.c_str(), nullptr, 10);
    return true;
}

// A version as the old server wrote it: "-" or a hash, printable ASCII without blanks.
bool IsVersionForm(const std::string& s) {
    if (s.empty() || s.size() > 64) return false;
    for (char c : s)
        if (c <= ' ' || c > '~') return false;
    return true;
}

// Splits at each blank, so two blanks in a row make an empty field and a trailing one adds a
// field; either drops the line, as does a carriage return at its end. `r` is written only after
// all four fields have passed.
bool ParseRecord(const std::string& line, ClientRecord& r) {
    std::vector<std::string> f;
    std::size_t start = 0;
    for (;;) {
        std::size_t sp = line.find(' ', start);
        f.push_back(line.substr(start, sp == std::string::npos ? std::string::npos : sp - start));
        if (sp == std::string::npos || f.size() > 4) break;
        start = sp + 1;
    }
    long long channel, heard;
    // A channel of -1 is let through besides the 16-bit indexes 0 to 65535, so the cast to int
    // below loses nothing.
    if (f.size() != 4 || !IsClientIdForm(f[0]) || !ParseNumber(f[1], channel) || channel < -1 ||
        channel > 65535 || !IsVersionForm(f[2]) || !ParseNumber(f[3], heard))
        return false;
    r.id = f[0];
    r.channel = static_cast<int>(channel);
    r.version = f[2];
    r.lastHeard = heard;
    return true;
}

}  // namespace

bool HasClientsFile(const std::string& stateFolder) {
    platform::FileStamp stamp;
    return platform::StampFile(platform::JoinPath(stateFolder, kClientsFileName), stamp);
}

bool ReadClientsFile(const std::string& stateFolder, std::vector<ClientRecord>& records, std::string& error) {
    records.clear();
    const std::string path = platform::JoinPath(stateFolder, kClientsFileName);
    std::string data;
    if (!platform::ReadWholeFile(path, data)) {
        error = "cannot read " + path;
        return false;
    }
    std::unordered_set<std::string> seen;
    std::size_t pos = 0;
    while (pos < data.size()) {
        std::size_t end = data.find('\n', pos);
        if (end == std::string::npos) end = data.size();
        ClientRecord r;
        // An id counts as seen only once its line has parsed, so a malformed line does not shut
        // out a good one with the same id further down. Empty lines fail to parse and are skipped.
        if (ParseRecord(data.substr(pos, end - pos), r) && seen.insert(r.id).second) records.push_back(r);
        pos = end + 1;
    }
    return true;
}

bool SetClientsFileAside(const std::string& stateFolder, bool back, std::string& error) {
    std::string from = platform::JoinPath(stateFolder, kClientsFileName);
    std::string to = platform::JoinPath(stateFolder, kImportedClientsFileName);
    // Undoing is the same rename with the names exchanged; the remove below then clears the old
    // name instead.
    if (back) std::swap(from, to);
    std::remove(to.c_str());  // an earlier import's file: rename does not replace one on every system
    if (std::rename(from.c_str(), to.c_str()) == 0) return true;
    error = "cannot rename " + from + " to " + to + ": " + std::strerror(errno);
    return false;
}
