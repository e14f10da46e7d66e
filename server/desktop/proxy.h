// The proxy for the feeds: the one the settings name, else the one the environment names, else
// the system's (the user's Internet settings).
#pragma once

#include <string>

// Sets the proxy variables that libcurl reads (http_proxy, https_proxy, no_proxy) for this
// process. `configured`: the settings' proxy (host:port), empty for none. Gives what was chosen,
// for the log ("" for a direct connection).
std::string ApplyProxy(const std::string& configured);
