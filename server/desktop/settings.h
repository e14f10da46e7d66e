// The desktop server's settings: ranvserve.ini in the user's folder.
#pragma once

#include <string>
#include <vector>

struct DesktopSettings {
    std::string address = "127.0.0.1";  // where the server listens: loopback unless named
    unsigned port = 8765;
    int everyMinutes = 10;  // from the start of one pass to the next
    int items = 30;         // lines per channel
    int maxClients = 100;
    std::string proxy;      // for the feeds; empty: the system's
};

// Reads the settings file; a missing one gives the defaults, a bad value its default with a
// line in `warnings`.
DesktopSettings ReadSettings(const std::string& path, std::vector<std::string>& warnings);

// What a new settings file holds: each setting commented out at its default.
std::string DefaultSettingsText();
