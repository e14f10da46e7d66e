// The proxy for the feeds: the one the settings name, else the one the environment names, else
// the system's (the user's Internet settings).
#pragma once

#include <string>

#include "feed/fetch.h"

// The proxy of the feeds' transfers, for the pass's settings. `configured`: the settings' proxy
// (host:port), empty for none. False, with the cause in `error`, when the system's settings
// cannot be read: `out` is then a direct connection.
bool ChooseProxy(const std::string& configured, ProxyChoice& out, std::string& error);

