// Fetching feeds with libcurl's multi interface: limits, conditional requests, the body's charset.
#include "feed/fetch.h"

#include <curl/curl.h>

#include <cctype>
#include <cstdlib>
#include <cstring>

namespace {

struct Transfer {
    CURL* easy = nullptr;
    std::size_t index = 0;
    FetchResult* result = nullptr;
    std::size_t maxBody = 0;
    bool overCap = false;
    std::string etag;
    std::string lastModified;
    struct curl_slist* headers = nullptr;
    char errorBuffer[CURL_ERROR_SIZE] = "";
};

size_t WriteBody(char* data, size_t size, size_t count, void* user) {
    Transfer* t = static_cast<Transfer*>(user);
    size_t n = size * count;
    if (t->result->body.size() + n > t->maxBody) {
        t->overCap = true;
        return 0;  // ends the transfer with a write error
    }
    t->result->body.append(data, n);
    return n;
}

std::string TrimBlanks(const std::string& s) {
    std::size_t b = s.find_first_not_of(" \t\r\n");
    if (b == std::string::npos) return "";
    std::size_t e = s.find_last_not_of(" \t\r\n");
    return s.substr(b, e - b + 1);
}

bool StartsWithNoCase(const char* s, std::size_t n, const char* prefix) {
    std::size_t p = std::strlen(prefix);
    if (n < p) return false;
    for (std::size_t i = 0; i < p; ++i) {
        char c = s[i];
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c + 32);
        if (c != prefix[i]) return false;
    }
    return true;
}

// A validator goes back in the next request's headers: only a short one of printable bytes.
std::string Validator(const char* data, std::size_t n) {
    std::string v = TrimBlanks(std::string(data, n));
    if (v.size() > 512) return "";
    for (unsigned char c : v)
        if (c < 0x20 || c == 0x7F) return "";
    return v;
}

// Keeps the validators of the last response only: a redirect's headers come first.
size_t ReadHeader(char* data, size_t size, size_t count, void* user) {
    Transfer* t = static_cast<Transfer*>(user);
    size_t n = size * count;
    if (StartsWithNoCase(data, n, "http/")) {
        t->etag.clear();
        t->lastModified.clear();
    } else if (StartsWithNoCase(data, n, "etag:")) {
        t->etag = Validator(data + 5, n - 5);
    } else if (StartsWithNoCase(data, n, "last-modified:")) {
        t->lastModified = Validator(data + 14, n - 14);
    }
    return n;
}

// The charset parameter of a Content-Type, unquoted; empty when there is none.
std::string CharsetOf(const char* contentType) {
    if (!contentType) return "";
    std::string ct = contentType;
    std::size_t pos = 0;
    while ((pos = ct.find(';', pos)) != std::string::npos) {
        ++pos;
        std::string param = TrimBlanks(ct.substr(pos, ct.find(';', pos) - pos));
        if (StartsWithNoCase(param.c_str(), param.size(), "charset=")) {
            std::string value = TrimBlanks(param.substr(8));
            if (value.size() >= 2 && value.front() == '"' && value.back() == '"') value = value.substr(1, value.size() - 2);
            // Only a name: a charset is letters, digits and a few marks.
            for (char c : value)
                if (!(std::isalnum(static_cast<unsigned char>(c)) || std::strchr("-_.:+", c))) return "";
            return value;
        }
    }
    return "";
}

// Seconds from the environment, only shorter than the fixed limit.
long MillisecondsFromEnvironment(const char* name, long fixedMs, std::string& warning) {
    const char* value = std::getenv(name);
    if (!value || !*value) return fixedMs;
    char* end = nullptr;
    double seconds = std::strtod(value, &end);
    if (end == value || *end != '\0' || !(seconds > 0) || seconds * 1000 > fixedMs) {
        warning += std::string(warning.empty() ? "" : "; ") + name + " ignored: expected seconds above 0 and at most " +
                   std::to_string(fixedMs / 1000);
        return fixedMs;
    }
    long ms = static_cast<long>(seconds * 1000);
    return ms > 0 ? ms : 1;
}

void SetUp(Transfer& t, const FetchRequest& request, const FetchSettings& settings) {
    CURL* h = t.easy;
    curl_easy_setopt(h, CURLOPT_URL, request.address.c_str());
    curl_easy_setopt(h, CURLOPT_PRIVATE, &t);
    curl_easy_setopt(h, CURLOPT_ERRORBUFFER, t.errorBuffer);
    curl_easy_setopt(h, CURLOPT_NOSIGNAL, 1L);
    // A feed may name a file here only in the feeds file: a redirect never reads a local file.
    curl_easy_setopt(h, CURLOPT_PROTOCOLS_STR, "http,https,file");
    curl_easy_setopt(h, CURLOPT_REDIR_PROTOCOLS_STR, "http,https");
    curl_easy_setopt(h, CURLOPT_FOLLOWLOCATION, 1L);
    curl_easy_setopt(h, CURLOPT_MAXREDIRS, static_cast<long>(settings.maxRedirects));
    curl_easy_setopt(h, CURLOPT_CONNECTTIMEOUT_MS, settings.connectTimeoutMs);
    curl_easy_setopt(h, CURLOPT_TIMEOUT_MS, settings.transferTimeoutMs);
    curl_easy_setopt(h, CURLOPT_ACCEPT_ENCODING, "");  // every encoding this libcurl decodes
    curl_easy_setopt(h, CURLOPT_USERAGENT, settings.userAgent.c_str());
    curl_easy_setopt(h, CURLOPT_WRITEFUNCTION, WriteBody);
    curl_easy_setopt(h, CURLOPT_WRITEDATA, &t);
    curl_easy_setopt(h, CURLOPT_HEADERFUNCTION, ReadHeader);
    curl_easy_setopt(h, CURLOPT_HEADERDATA, &t);
    if (!request.etag.empty()) t.headers = curl_slist_append(t.headers, ("If-None-Match: " + request.etag).c_str());
    if (!request.lastModified.empty())
        t.headers = curl_slist_append(t.headers, ("If-Modified-Since: " + request.lastModified).c_str());
    if (t.headers) curl_easy_setopt(h, CURLOPT_HTTPHEADER, t.headers);
}

void Finish(Transfer& t, CURLcode code) {
    FetchResult& r = *t.result;
    if (t.overCap) {
        r.outcome = FetchResult::kFailed;
        r.error = "body larger than " + std::to_string(t.maxBody >> 20) + " MB";
    } else if (code != CURLE_OK) {
        r.outcome = FetchResult::kFailed;
        r.error = t.errorBuffer[0] ? t.errorBuffer : curl_easy_strerror(code);
    } else {
        long status = 0;
        const char* scheme = nullptr;
        // Without the status and the scheme an error page could pass for the feed.
        if (curl_easy_getinfo(t.easy, CURLINFO_RESPONSE_CODE, &status) != CURLE_OK ||
            curl_easy_getinfo(t.easy, CURLINFO_SCHEME, &scheme) != CURLE_OK || !scheme) {
            r.outcome = FetchResult::kFailed;
            r.error = "libcurl gave no status or scheme for the transfer";
            std::string().swap(r.body);
            return;
        }
        bool http = StartsWithNoCase(scheme, std::strlen(scheme), "http");
        if (!http || status == 200) {
            r.outcome = FetchResult::kBody;
            const char* contentType = nullptr;
            // No content type known: the document's own declaration, or detection, decides.
            if (http && curl_easy_getinfo(t.easy, CURLINFO_CONTENT_TYPE, &contentType) != CURLE_OK)
                contentType = nullptr;
            r.charset = CharsetOf(contentType);
            const char* effective = nullptr;
            if (curl_easy_getinfo(t.easy, CURLINFO_EFFECTIVE_URL, &effective) == CURLE_OK && effective)
                r.address = effective;
            r.etag = t.etag;
            r.lastModified = t.lastModified;
        } else if (status == 304) {
            r.outcome = FetchResult::kNotModified;
        } else {
            r.outcome = FetchResult::kFailed;
            r.error = "HTTP status " + std::to_string(status);
        }
    }
    if (r.outcome != FetchResult::kBody) std::string().swap(r.body);
}

}  // namespace

FetchSettings FetchSettingsFromEnvironment(const std::string& userAgent, std::string& warning) {
    FetchSettings s;
    s.userAgent = userAgent;
    s.connectTimeoutMs = MillisecondsFromEnvironment("RANVFEED_CONNECT_TIMEOUT", s.connectTimeoutMs, warning);
    s.transferTimeoutMs = MillisecondsFromEnvironment("RANVFEED_TRANSFER_TIMEOUT", s.transferTimeoutMs, warning);
    return s;
}

std::vector<FetchResult> FetchAll(const std::vector<FetchRequest>& requests, const FetchSettings& settings,
                                  bool (*stopRequested)(), const FetchDone& done) {
    std::vector<FetchResult> results(requests.size());
    if (requests.empty()) return results;
    static bool initialised = curl_global_init(CURL_GLOBAL_DEFAULT) == CURLE_OK;
    CURLM* multi = initialised ? curl_multi_init() : nullptr;
    if (!multi) {
        for (FetchResult& r : results) r.error = "cannot start libcurl";
        return results;
    }
    std::vector<Transfer> transfers(requests.size());
    std::size_t next = 0;
    int running = 0;
    // Transfers start as others end, so that the time limits count from each one's start.
    auto startMore = [&]() {
        while (next < requests.size() && running < settings.parallel) {
            Transfer& t = transfers[next];
            t.index = next;
            t.result = &results[next];
            t.maxBody = settings.maxBodyBytes;
            t.easy = curl_easy_init();
            ++next;
            if (!t.easy) {
                t.result->error = "cannot start libcurl";
                continue;
            }
            SetUp(t, requests[t.index], settings);
            if (curl_multi_add_handle(multi, t.easy) != CURLM_OK) {
                t.result->error = "cannot start libcurl";
                continue;
            }
            ++running;
        }
    };
    startMore();
    while (running > 0) {
        int stillRunning = 0;
        curl_multi_perform(multi, &stillRunning);
        while (CURLMsg* msg = curl_multi_info_read(multi, &stillRunning)) {
            if (msg->msg != CURLMSG_DONE) continue;
            Transfer* t = nullptr;
            if (curl_easy_getinfo(msg->easy_handle, CURLINFO_PRIVATE, reinterpret_cast<char**>(&t)) != CURLE_OK ||
                !t) {
                // Found by its handle instead: each running transfer holds its own.
                for (Transfer& candidate : transfers)
                    if (candidate.easy == msg->easy_handle) t = &candidate;
            }
            if (!t) {  // cannot be: every handle of the set is a transfer's
                curl_multi_remove_handle(multi, msg->easy_handle);
                --running;
                continue;
            }
            Finish(*t, msg->data.result);
            curl_multi_remove_handle(multi, t->easy);
            curl_easy_cleanup(t->easy);
            t->easy = nullptr;
            --running;
            if (done) done(t->index, *t->result);
            std::string().swap(t->result->body);
        }
        if (stopRequested && stopRequested()) break;
        startMore();
        if (running > 0) curl_multi_poll(multi, nullptr, 0, 100, nullptr);
    }
    // Left running only when stopped: they end here as interrupted, as do those never started.
    for (Transfer& t : transfers) {
        if (t.easy) {
            curl_multi_remove_handle(multi, t.easy);
            curl_easy_cleanup(t.easy);
            t.result->outcome = FetchResult::kFailed;
            t.result->error = "interrupted";
            std::string().swap(t.result->body);
        }
        curl_slist_free_all(t.headers);
    }
    for (std::size_t i = next; i < results.size(); ++i) results[i].error = "interrupted";
    curl_multi_cleanup(multi);
    return results;
}
