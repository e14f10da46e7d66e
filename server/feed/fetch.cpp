// Fetching feeds with libcurl's multi interface: limits, conditional requests, the body's charset.
#include "feed/fetch.h"

#include <curl/curl.h>

#include <chrono>
#include <cstdlib>
#include <cstring>

#include "common/ascii.h"

namespace {

struct Transfer {
    CURL* easy = nullptr;
    std::size_t index = 0;
    FetchResult* result = nullptr;
    std::size_t maxBody = 0;
    bool overCap = false;
    std::string etag;
    std::string lastModified;
    std::chrono::steady_clock::time_point started;
    // libcurl uses this list without copying it, so it is freed after the handle is gone.
    struct curl_slist* headers = nullptr;
    char errorBuffer[CURL_ERROR_SIZE] = "";
};

size_t WriteBody(char* data, size_t size, size_t count, void* user) {
    Transfer* t = static_cast<Transfer*>(user);
    size_t n = size * count;
    // Tested before appending, so the body does not grow past maxBody; a body of exactly that size
    // is accepted. The bytes arrive decoded, so a small compressed body can reach the limit too.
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
    if (ascii::StartsWithNoCase(std::string_view(data, n), "http/")) {
        t->etag.clear();
        t->lastModified.clear();
    } else if (ascii::StartsWithNoCase(std::string_view(data, n), "etag:")) {
        t->etag = Validator(data + 5, n - 5);
    } else if (ascii::StartsWithNoCase(std::string_view(data, n), "last-modified:")) {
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
        if (ascii::StartsWithNoCase(param, "charset=")) {
            std::string value = TrimBlanks(param.substr(8));
            if (value.size() >= 2 && value.front() == '"' && value.back() == '"') value = value.substr(1, value.size() - 2);
            // Only a name: a charset is letters, digits and a few marks.
            for (char c : value)
                if (!(ascii::IsAlnum(c) || std::strchr("-_.:+", c))) return "";
            return value;
        }
    }
    return "";
}

bool HasScheme(const std::string& address, const char* scheme) {
    return ascii::StartsWithNoCase(address, scheme);
}

// Sets every option of the transfer; false, with the option and libcurl's cause in `error`, when
// one is refused: a transfer without all of them (the protocol limits above all) is not made.
bool SetUp(Transfer& t, const FetchRequest& request, const FetchSettings& settings, std::string& error) {
    CURL* h = t.easy;
    CURLcode code = CURLE_OK;
    const char* refused = nullptr;
    auto set = [&](CURLoption option, const char* name, auto value) {
        if (code != CURLE_OK) return;
        code = curl_easy_setopt(h, option, value);
        if (code != CURLE_OK) refused = name;
    };
    set(CURLOPT_URL, "CURLOPT_URL", request.address.c_str());
    set(CURLOPT_PRIVATE, "CURLOPT_PRIVATE", static_cast<void*>(&t));
    set(CURLOPT_ERRORBUFFER, "CURLOPT_ERRORBUFFER", t.errorBuffer);
    set(CURLOPT_NOSIGNAL, "CURLOPT_NOSIGNAL", 1L);
    // A feed may name a file here only in the feeds file: a redirect never reads a local file.
    set(CURLOPT_PROTOCOLS_STR, "CURLOPT_PROTOCOLS_STR", "http,https,file");
    set(CURLOPT_REDIR_PROTOCOLS_STR, "CURLOPT_REDIR_PROTOCOLS_STR", "http,https");
    set(CURLOPT_FOLLOWLOCATION, "CURLOPT_FOLLOWLOCATION", 1L);
    set(CURLOPT_MAXREDIRS, "CURLOPT_MAXREDIRS", static_cast<long>(settings.maxRedirects));
    set(CURLOPT_CONNECTTIMEOUT_MS, "CURLOPT_CONNECTTIMEOUT_MS", settings.connectTimeoutMs);
    set(CURLOPT_TIMEOUT_MS, "CURLOPT_TIMEOUT_MS", settings.transferTimeoutMs);
    set(CURLOPT_ACCEPT_ENCODING, "CURLOPT_ACCEPT_ENCODING", "");  // every encoding this libcurl decodes
    set(CURLOPT_USERAGENT, "CURLOPT_USERAGENT", settings.userAgent.c_str());
    set(CURLOPT_WRITEFUNCTION, "CURLOPT_WRITEFUNCTION", WriteBody);
    set(CURLOPT_WRITEDATA, "CURLOPT_WRITEDATA", static_cast<void*>(&t));
    set(CURLOPT_HEADERFUNCTION, "CURLOPT_HEADERFUNCTION", ReadHeader);
    set(CURLOPT_HEADERDATA, "CURLOPT_HEADERDATA", static_cast<void*>(&t));
    if (settings.proxy.given) {
        // One proxy per transfer, by the scheme it starts with; a redirect to the other scheme keeps it.
        const std::string& proxy = HasScheme(request.address, "https:") ? settings.proxy.https
                                   : HasScheme(request.address, "http:") ? settings.proxy.http
                                                                          : std::string();
        set(CURLOPT_PROXY, "CURLOPT_PROXY", proxy.c_str());
        set(CURLOPT_NOPROXY, "CURLOPT_NOPROXY", settings.proxy.noProxy.c_str());
    }
    auto header = [&](const char* name, const std::string& value) {
        if (code != CURLE_OK || value.empty()) return;
        struct curl_slist* more = curl_slist_append(t.headers, (name + value).c_str());
        if (!more) {
            code = CURLE_OUT_OF_MEMORY;
            refused = "CURLOPT_HTTPHEADER";
            return;
        }
        t.headers = more;
    };
    header("If-None-Match: ", request.etag);
    header("If-Modified-Since: ", request.lastModified);
    if (t.headers) set(CURLOPT_HTTPHEADER, "CURLOPT_HTTPHEADER", t.headers);
    if (code == CURLE_OK) return true;
    error = std::string("libcurl refused ") + refused + " (" + curl_easy_strerror(code) + ")";
    return false;
}

void Finish(Transfer& t, CURLcode code) {
    FetchResult& r = *t.result;
    r.milliseconds = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - t.started)
                         .count();
    if (t.overCap) {
        r.outcome = FetchResult::kFailed;
        r.error = "body larger than " + std::to_string(t.maxBody >> 20) + " MB";
    } else if (code != CURLE_OK) {
        r.outcome = FetchResult::kFailed;
        if (code == CURLE_OPERATION_TIMEDOUT) r.failure = FetchResult::kTimedOut;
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
        bool http = ascii::StartsWithNoCase(scheme, "http");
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

void ShortenTimeLimit(const char* name, const char* value, long& ms, std::string& warning) {
    if (!value || !*value) return;
    char* end = nullptr;
    double seconds = std::strtod(value, &end);
    if (end == value || *end != '\0' || !(seconds > 0) || seconds * 1000 > ms) {
        warning += std::string(warning.empty() ? "" : "; ") + name + " ignored: expected seconds above 0 and at most " +
                   std::to_string(ms / 1000);
        return;
    }
    long shorter = static_cast<long>(seconds * 1000);
    ms = shorter > 0 ? shorter : 1;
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
    // A transfer that cannot be started fails at once, and is handed over as any other.
    auto fail = [&](Transfer& t, const std::string& error) {
        if (t.easy) curl_easy_cleanup(t.easy);
        t.easy = nullptr;
        t.result->error = error;
        if (done) done(t.index, *t.result);
    };
    // Transfers start as others end, so that the time limits count from each one's start.
    auto startMore = [&]() {
        while (next < requests.size() && running < settings.parallel) {
            Transfer& t = transfers[next];
            t.index = next;
            t.result = &results[next];
            t.maxBody = settings.maxBodyBytes;
            t.started = std::chrono::steady_clock::now();
            t.easy = curl_easy_init();
            ++next;
            std::string error;
            if (!t.easy) {
                fail(t, "cannot start libcurl");
            } else if (!SetUp(t, requests[t.index], settings, error)) {
                fail(t, error);
            } else if (curl_multi_add_handle(multi, t.easy) != CURLM_OK) {
                fail(t, "cannot start libcurl");
            } else {
                ++running;
            }
        }
    };
    // Why the transfers still running end, when libcurl's own loop fails; empty while it works.
    std::string broken;
    startMore();
    while (running > 0) {
        int stillRunning = 0;
        CURLMcode code = curl_multi_perform(multi, &stillRunning);
        if (code != CURLM_OK) {
            broken = std::string("libcurl failed: ") + curl_multi_strerror(code);
            break;
        }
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
                (void)curl_multi_remove_handle(multi, msg->easy_handle);  // ignored: the handle is not ours
                --running;
                continue;
            }
            Finish(*t, msg->data.result);
            (void)curl_multi_remove_handle(multi, t->easy);  // ignored: the handle is freed next
            curl_easy_cleanup(t->easy);
            t->easy = nullptr;
            --running;
            if (done) done(t->index, *t->result);
            std::string().swap(t->result->body);
        }
        if (stopRequested && stopRequested()) break;
        startMore();
        if (running > 0 && (code = curl_multi_poll(multi, nullptr, 0, 100, nullptr)) != CURLM_OK) {
            broken = std::string("libcurl failed: ") + curl_multi_strerror(code);
            break;
        }
    }
    // Left running only when stopped or when libcurl failed: they end here, as do those never started.
    for (Transfer& t : transfers) {
        if (t.easy) {
            (void)curl_multi_remove_handle(multi, t.easy);  // ignored: the handle is freed next
            curl_easy_cleanup(t.easy);
            t.easy = nullptr;
            t.result->outcome = FetchResult::kFailed;
            t.result->failure = broken.empty() ? FetchResult::kInterrupted : FetchResult::kUnreachable;
            t.result->error = broken.empty() ? "interrupted" : broken;
            std::string().swap(t.result->body);
        }
        curl_slist_free_all(t.headers);
    }
    for (std::size_t i = next; i < results.size(); ++i) {
        results[i].failure = broken.empty() ? FetchResult::kInterrupted : FetchResult::kUnreachable;
        results[i].error = broken.empty() ? "interrupted" : broken;
    }
    (void)curl_multi_cleanup(multi);  // ignored: every handle is out of it
    return results;
}
