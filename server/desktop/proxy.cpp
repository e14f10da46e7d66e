// The proxy of the feeds' transfers, handed to libcurl through the variables it reads.
#include "desktop/proxy.h"

#include <windows.h>
#include <winhttp.h>

#include <cstdlib>
#include <vector>

namespace {

struct Chosen {
    std::string http, https, bypass;
};

// Whether the process was started with proxy variables of its own: those are kept.
bool StartedWithProxyVariables() {
    static const bool started = [] {
        for (const char* name : {"http_proxy", "https_proxy", "all_proxy", "HTTPS_PROXY", "ALL_PROXY"})
            if (const char* v = std::getenv(name))
                if (*v) return true;
        return false;
    }();
    return started;
}

std::string Narrow(const wchar_t* w) {
    if (!w) return "";
    int n = WideCharToMultiByte(CP_ACP, 0, w, -1, nullptr, 0, nullptr, nullptr);
    if (n <= 1) return "";
    std::string s(static_cast<std::size_t>(n), '\0');
    WideCharToMultiByte(CP_ACP, 0, w, -1, &s[0], n, nullptr, nullptr);
    s.resize(static_cast<std::size_t>(n - 1));
    return s;
}

// The entries of one of the system's lists, separated by semicolons or blanks.
std::vector<std::string> Entries(const std::string& list) {
    std::vector<std::string> out;
    std::size_t pos = 0;
    while (pos <= list.size()) {
        std::size_t end = list.find_first_of("; \t", pos);
        if (end == std::string::npos) end = list.size();
        if (end > pos) out.push_back(list.substr(pos, end - pos));
        pos = end + 1;
    }
    return out;
}

// "host:port" for every scheme, or "http=host:port;https=host:port".
Chosen FromSystemList(const std::string& list) {
    Chosen c;
    std::string all;
    for (const std::string& item : Entries(list)) {
        std::size_t eq = item.find('=');
        if (eq == std::string::npos) {
            if (all.empty()) all = item;
        } else {
            std::string scheme = item.substr(0, eq), where = item.substr(eq + 1);
            if (scheme == "http" && c.http.empty()) c.http = where;
            if (scheme == "https" && c.https.empty()) c.https = where;
        }
    }
    if (c.http.empty()) c.http = all;
    if (c.https.empty()) c.https = all;
    return c;
}

// "*.local;<local>;10.*" as libcurl's no_proxy: host names and domains separated by commas.
std::string FromSystemBypass(const std::string& list) {
    std::string out;
    for (std::string item : Entries(list)) {
        if (item == "<local>") item = "localhost,127.0.0.1";
        else if (item.compare(0, 2, "*.") == 0) item = item.substr(1);
        // libcurl takes no other wild cards.
        if (item.find('*') != std::string::npos) continue;
        out += (out.empty() ? "" : ",") + item;
    }
    return out;
}

Chosen SystemProxy() {
    Chosen c;
    WINHTTP_CURRENT_USER_IE_PROXY_CONFIG config = {};
    if (!WinHttpGetIEProxyConfigForCurrentUser(&config)) return c;
    if (config.lpszProxy && *config.lpszProxy) {
        c = FromSystemList(Narrow(config.lpszProxy));
        c.bypass = FromSystemBypass(Narrow(config.lpszProxyBypass));
    }
    for (wchar_t* p : {config.lpszAutoConfigUrl, config.lpszProxy, config.lpszProxyBypass})
        if (p) GlobalFree(p);
    return c;
}

void SetVariable(const char* name, const std::string& value) {
    SetEnvironmentVariableA(name, value.empty() ? nullptr : value.c_str());
    // The C library's copy, for code that reads it with getenv.
    std::string assignment = std::string(name) + "=" + value;
    _putenv(assignment.c_str());
}

}  // namespace

std::string ApplyProxy(const std::string& configured) {
    if (configured.empty() && StartedWithProxyVariables()) {
        const char* v = std::getenv("http_proxy");
        return v ? v : "";
    }
    Chosen c;
    if (!configured.empty()) c.http = c.https = configured;
    else c = SystemProxy();
    SetVariable("http_proxy", c.http);
    SetVariable("https_proxy", c.https);
    SetVariable("no_proxy", c.bypass);
    return c.http == c.https ? c.http : c.http + " " + c.https;
}
