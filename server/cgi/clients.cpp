// The registered clients: the clients file's format and the rules of expiry.
#include "cgi/clients.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>

#include "cgi/query.h"

namespace {

bool ParseNumber(const std::string& s, long long& out) {
    if (s.empty() || s.size() > 19) return false;
    std::size_t i = s[0] == '-' ? 1 : 0;
    if (i == s.size()) return false;
    for (std::size_t k = i; k < s.size(); ++k)
        if (s[k] < '0' || s[k] > '9') return false;
    out = std::strtoll(s.c_str(), nullptr, 10);
    return true;
}

bool ParseRecord(const std::string& line, ClientRecord& r) {
    std::vector<std::string> f;
    std::size_t start = 0;
    for (;;) {
        std::size_t sp = line.find(' ', start);
        f.push_back(line.substr(start, sp == std::string::npos ? std::string::npos : sp - start));
        if (sp == std::string::npos) break;
        start = sp + 1;
    }
    long long channel, heard;
    if (f.size() != 4 || !IsClientIdForm(f[0]) || !ParseNumber(f[1], channel) || channel < -1 ||
        channel > 65535 || f[2].empty() || !ParseNumber(f[3], heard))
        return false;
    r.id = f[0];
    r.channel = static_cast<int>(channel);
    r.version = f[2];
    r.lastHeard = heard;
    return true;
}

}  // namespace

bool LoadClients(const std::string& path, ClientTable& table) {
    table.records.clear();
    FILE* f = std::fopen(path.c_str(), "rb");
    if (!f) return errno == ENOENT;
    std::string data;
    char chunk[8192];
    std::size_t n;
    while ((n = std::fread(chunk, 1, sizeof chunk, f)) > 0) data.append(chunk, n);
    bool ok = !std::ferror(f);
    std::fclose(f);
    if (!ok) return false;

    std::size_t pos = 0;
    while (pos < data.size()) {
        std::size_t end = data.find('\n', pos);
        if (end == std::string::npos) end = data.size();
        ClientRecord r;
        if (ParseRecord(data.substr(pos, end - pos), r) && !FindClient(table, r.id)) table.records.push_back(r);
        pos = end + 1;
    }
    return true;
}

std::string FormatClients(const ClientTable& table) {
    std::string out;
    for (const ClientRecord& r : table.records)
        out += r.id + " " + std::to_string(r.channel) + " " + r.version + " " + std::to_string(r.lastHeard) + "\n";
    return out;
}

bool IsExpired(const ClientRecord& record, long long now) { return now - record.lastHeard > kExpirySeconds; }

void ForgetOldClients(ClientTable& table, long long now) {
    auto& v = table.records;
    v.erase(std::remove_if(v.begin(), v.end(),
                           [now](const ClientRecord& r) { return now - r.lastHeard > kForgetSeconds; }),
            v.end());
}

int CountLiveClients(const ClientTable& table, long long now) {
    int n = 0;
    for (const ClientRecord& r : table.records)
        if (!IsExpired(r, now)) ++n;
    return n;
}

ClientRecord* FindClient(ClientTable& table, const std::string& id) {
    for (ClientRecord& r : table.records)
        if (r.id == id) return &r;
    return nullptr;
}
