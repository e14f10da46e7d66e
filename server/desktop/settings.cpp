// The desktop server's settings, read from a private profile file.
#include "desktop/settings.h"

#include <windows.h>

#include <cstdlib>

namespace {

// Builds a DesktopSettings from the defaults of the struct and one section of a profile file. Text
// keys are taken as ReadString returns them, while number keys go through ReadNumber, which keeps
// the default and adds a warning when a value is bad. Nothing is cached, so a change to the file
// is seen by the next call of ReadSettings.
constexpr const char* kSection = "ranvserve";

std::string ReadString(const std::string& path, const char* key, const std::string& fallback) {
    char value[512];
    DWORD n = GetPrivateProfileStringA(kSection, key, fallback.c_str(), value, sizeof value, path.c_str());
    return std::string(value, n);
}

template <typename Number>
void ReadNumber(const std::string& path, const char* key, long low, long high, Number& value,
                std::vector<std::string>& warnings) {
    std::string text = ReadString(path, key, "");
    if (text.empty()) return;
    char* end = nullptr;
    long v = std::strtol(text.c_str(), &end, 10);
    // The whole text must be a number in range: "10x" stops at the x and is refused. A number too
    // large for a long comes back as LONG_MAX, which is above each `high` given here.
    if (end && *end == '\0' && v >= low && v <= high) {
        value = static_cast<Number>(v);
        return;
    }
    warnings.push_back(std::string("setting ") + key + "=" + text.substr(0, 40) + " is not a number from " +
                       std::to_string(low) + " to " + std::to_string(high) + "; using " + std::to_string(value));
}

}  // namespace

DesktopSettings ReadSettings(const std::string& path, std::vector<std::string>& warnings) {
    DesktopSettings s;
    s.address = ReadString(path, "address", s.address);
    // A key that is present but empty returns empty text and not the fallback, so loopback is put
    // back here.
    if (s.address.empty()) s.address = "127.0.0.1";
    ReadNumber(path, "port", 1, 65535, s.port, warnings);
    // The limit is 10080 minutes, one week. The pass thread multiplies it by 60000 into a DWORD,
    // and 604800000 still fits.
    ReadNumber(path, "every", 1, 7 * 24 * 60, s.everyMinutes, warnings);
    ReadNumber(path, "items", 1, 1000, s.items, warnings);
    ReadNumber(path, "maxclients", 1, 1000000, s.maxClients, warnings);
    s.proxy = ReadString(path, "proxy", "");
    return s;
}

std::string DefaultSettingsText() {
    return "; Settings of ranvserve, the news server of this desktop. Remove the ; before a line to\r\n"
           "; change its value; they are read at each start (every and proxy at each pass).\r\n"
           "[ranvserve]\r\n"
           "; The address and port the client connects to (only this machine, unless changed).\r\n"
           ";address=127.0.0.1\r\n"
           ";port=8765\r\n"
           "; Minutes from one reading of the feeds to the next (at least 1).\r\n"
           ";every=10\r\n"
           "; News items per channel.\r\n"
           ";items=30\r\n"
           "; How many clients may register at once.\r\n"
           ";maxclients=100\r\n"
           "; The proxy for the feeds, as host:port; empty: the system's proxy settings.\r\n"
           ";proxy=\r\n";
}
