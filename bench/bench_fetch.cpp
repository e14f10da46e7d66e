// The floor under a pass over feeds: libcurl's multi interface fetching a list of addresses,
// 16 transfers at once, a new handle for each as the gateway does, each body kept in memory and
// nothing parsed. With a folder, each body is then written there as the gateway writes a file:
// to a temporary name, flushed to the disk, and moved over the file's name.
//
//   bench_fetch URL_LIST [FOLDER]
//
// URL_LIST holds one address a line. Prints the time from the first transfer's start to the last
// one's end (and its file written), in milliseconds, the transfers that failed and the bytes:
//   ms 123.4 failed 0 bytes 4123456
// libcurl is set up before the clock starts, as a server that stays up sets it up once.
//
// The same source builds for Windows (bench/run.sh links it against the desktop server's static
// libraries and runs it under Wine) and for Linux (against the system's libcurl).
#include <curl/curl.h>

#ifdef _WIN32
#include <windows.h>
#include <io.h>
#else
#include <fcntl.h>
#include <unistd.h>
#endif

#include <stdio.h>
#include <string.h>

#include <chrono>
#include <string>
#include <vector>

namespace {

const int kParallel = 16;

struct Transfer {
    CURL *easy = nullptr;
    std::string body;
};

size_t Keep(char *data, size_t size, size_t count, void *user)
{
    static_cast<Transfer *>(user)->body.append(data, size * count);
    return size * count;
}

bool WriteThrough(const std::string &path, const std::string &data)
{
    std::string temp = path + ".new";
    FILE *f = fopen(temp.c_str(), "wb");
    if (f == NULL)
        return false;
    bool ok = fwrite(data.data(), 1, data.size(), f) == data.size();
    ok = fflush(f) == 0 && ok;
#ifdef _WIN32
    ok = _commit(_fileno(f)) == 0 && ok;
    ok = fclose(f) == 0 && ok;
    return ok && MoveFileExA(temp.c_str(), path.c_str(), MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH) != 0;
#else
    ok = fsync(fileno(f)) == 0 && ok;
    ok = fclose(f) == 0 && ok;
    return ok && rename(temp.c_str(), path.c_str()) == 0;
#endif
}

}  // namespace

int main(int argc, char **argv)
{
    if (argc < 2 || argc > 3) {
        fputs("usage: bench_fetch URL_LIST [FOLDER]\n", stderr);
        return 2;
    }
    std::vector<std::string> urls;
    FILE *list = fopen(argv[1], "r");
    if (list == NULL) {
        fprintf(stderr, "bench_fetch: cannot read %s\n", argv[1]);
        return 1;
    }
    char line[4096];
    while (fgets(line, sizeof line, list) != NULL) {
        std::string url = line;
        while (!url.empty() && (url.back() == '\n' || url.back() == '\r'))
            url.pop_back();
        if (!url.empty())
            urls.push_back(url);
    }
    fclose(list);
    const char *folder = argc == 3 ? argv[2] : NULL;
    if (curl_global_init(CURL_GLOBAL_DEFAULT) != CURLE_OK)
        return 1;

    const auto start = std::chrono::steady_clock::now();
    CURLM *multi = curl_multi_init();
    std::vector<Transfer> transfers(urls.size());
    size_t next = 0, bytes = 0;
    int running = 0, failed = 0;
    while (next < urls.size() || running > 0) {
        while (next < urls.size() && running < kParallel) {
            Transfer &t = transfers[next];
            t.easy = curl_easy_init();
            curl_easy_setopt(t.easy, CURLOPT_URL, urls[next].c_str());
            curl_easy_setopt(t.easy, CURLOPT_WRITEFUNCTION, Keep);
            curl_easy_setopt(t.easy, CURLOPT_WRITEDATA, &t);
            curl_easy_setopt(t.easy, CURLOPT_PRIVATE, &t);
            curl_easy_setopt(t.easy, CURLOPT_ACCEPT_ENCODING, "");
            curl_easy_setopt(t.easy, CURLOPT_NOSIGNAL, 1L);
            curl_multi_add_handle(multi, t.easy);
            ++next;
            ++running;
        }
        int still = 0;
        curl_multi_perform(multi, &still);
        while (CURLMsg *msg = curl_multi_info_read(multi, &still)) {
            if (msg->msg != CURLMSG_DONE)
                continue;
            Transfer *t = nullptr;
            curl_easy_getinfo(msg->easy_handle, CURLINFO_PRIVATE, reinterpret_cast<char **>(&t));
            long status = 0;
            curl_easy_getinfo(msg->easy_handle, CURLINFO_RESPONSE_CODE, &status);
            if (msg->data.result != CURLE_OK || status != 200)
                ++failed;
            curl_multi_remove_handle(multi, msg->easy_handle);
            curl_easy_cleanup(msg->easy_handle);
            --running;
            bytes += t->body.size();
            if (folder != NULL) {
                char name[32];
                snprintf(name, sizeof name, "/body-%03u.txt", static_cast<unsigned>(t - transfers.data()));
                if (!WriteThrough(folder + std::string(name), t->body))
                    ++failed;
            }
            std::string().swap(t->body);
        }
        if (running > 0)
            curl_multi_poll(multi, NULL, 0, 100, NULL);
    }
    curl_multi_cleanup(multi);
    const double ms = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
    printf("ms %.1f failed %d bytes %lu\n", ms, failed, static_cast<unsigned long>(bytes));
    curl_global_cleanup();
    return failed == 0 ? 0 : 1;
}
