// The proxy of the feeds' transfers, chosen for each pass and handed to it in its settings.
#include "desktop/proxy.h"

#include <windows.h>
#include <winhttp.h>

#include <cstdlib>
#include <vector>

namespace {

std::string Variable(const char* name) {
    const char* v = std::getenv(name);
    return v ? v : "";
}

// The proxy variables the process was started with, as libcurl would read them; not given when
// there are none.
ProxyChoice FromEnvironment() {
    ProxyChoice c;
    std::string all = Variable("all_proxy");
    if (all.empty()) all = Variable("ALL_PROXY");
    c.http = Variable("http_proxy");
    c.https = Variable("https_proxy");
    if (c.https.empty()) c.https = Variable("HTTPS_PROXY");
    if (c.http.empty()) c.http = all;
    if (c.https.empty()) c.https = all;
    c.noProxy = Variable("no_proxy");
    if (c.noProxy.empty()) c.noProxy = Variable("NO_PROXY");
    c.given = !c.http.empty() || !c.https.empty();
    return c;
}

const ProxyChoice& StartedWith() {
    static const ProxyChoice started = FromEnvironment();
    return started;
}

std::string Narrow(const wchar_t* w) {
    if (!w) return "";
    int n = WideCharToMultiByte(CP_ACP, 0, w, -1, nullptr, 0, nullptr, nullptr);
    if (n <= 1) return "";
    std::string s(static_cast<std::size_t>(n), '\0');
    if (WideCharToMultiByte(CP_ACP, 0, w, -1, &s[0], n, nullptr, nullptr) != n) return "";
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
ProxyChoice FromSystemList(const std::string& list) {
    ProxyChoice c;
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

// False, with the cause, when the settings cannot be read; none at all is a direct connection.
bool SystemProxy(ProxyChoice& c, std::string& error) {
    c = ProxyChoice();
    c.given = true;
    WINHTTP_CURRENT_USER_IE_PROXY_CONFIG config = {};
    if (!WinHttpGetIEProxyConfigForCurrentUser(&config)) {
        DWORD e = GetLastError();
        if (e == ERROR_FILE_NOT_FOUND) return true;  // the user never set any
        error = "cannot read the system's proxy settings (error " + std::to_string(e) + "): the feeds are fetched directly";
        return false;
    }
    if (config.lpszProxy && *config.lpszProxy) {
        c = FromSystemList(Narrow(config.lpszProxy));
        c.given = true;
        c.noProxy = FromSystemBypass(Narrow(config.lpszProxyBypass));
    }
    for (wchar_t* p : {config.lpszAutoConfigUrl, config.lpszProxy, config.lpszProxyBypass})
        if (p) (void)GlobalFree(p);  // ignored: nothing more can be done with a block not freed
    return true;
}

}  // namespace

bool ChooseProxy(const std::string& configured, ProxyChoice& out, std::string& error) {
    if (!configured.empty()) {
        out = ProxyChoice();
        out.given = true;
        out.http = out.https = configured;
        return true;
    }
    if (StartedWith().given) {
        out = StartedWith();
        return true;
    }
    return SystemProxy(out, error);
}
