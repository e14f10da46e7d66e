// Links every library of scripts/build-win-libs.sh statically and makes each do real work once:
// prints "all libraries work" when all of them did, or the first that failed and exits 1.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include <curl/curl.h>
#include <expat.h>
#include <gumbo.h>
#include <sqlite3.h>
#include <uchardet.h>
#include <zlib.h>

namespace {

int failures = 0;

void Check(bool ok, const char* what, const std::string& detail = "") {
    std::printf("%s %s%s%s\n", ok ? "ok  " : "FAIL", what, detail.empty() ? "" : ": ", detail.c_str());
    if (!ok) ++failures;
}

void CheckZlib() {
    const char text[] = "zlib zlib zlib zlib zlib zlib zlib zlib";
    unsigned char packed[128];
    uLongf packedSize = sizeof packed;
    char unpacked[sizeof text];
    uLongf unpackedSize = sizeof unpacked;
    bool ok = compress(packed, &packedSize, reinterpret_cast<const Bytef*>(text), sizeof text) == Z_OK &&
              uncompress(reinterpret_cast<Bytef*>(unpacked), &unpackedSize, packed, packedSize) == Z_OK &&
              unpackedSize == sizeof text && std::memcmp(unpacked, text, sizeof text) == 0;
    Check(ok, "zlib round trip", zlibVersion());
}

void XMLCALL CountStart(void* data, const XML_Char*, const XML_Char**) { ++*static_cast<int*>(data); }

void CheckExpat() {
    const char doc[] = "<?xml version=\"1.0\"?><rss><channel><item/><item/></channel></rss>";
    XML_Parser p = XML_ParserCreate(nullptr);
    int elements = 0;
    XML_SetUserData(p, &elements);
    XML_SetStartElementHandler(p, CountStart);
    bool ok = XML_Parse(p, doc, static_cast<int>(std::strlen(doc)), 1) == XML_STATUS_OK && elements == 4;
    XML_ParserFree(p);
    Check(ok, "expat parse", XML_ExpatVersion());
}

void CheckSqlite() {
    // A file, not only memory: the Windows file layer and its locks.
    const char* path = "win-libs-check.db";
    std::remove(path);
    sqlite3* db = nullptr;
    std::string sum;
    bool ok = sqlite3_open(path, &db) == SQLITE_OK &&
              sqlite3_exec(db, "PRAGMA journal_mode=WAL; CREATE TABLE t(x); "
                               "INSERT INTO t VALUES (1),(2),(39);", nullptr, nullptr, nullptr) == SQLITE_OK;
    sqlite3_stmt* st = nullptr;
    if (ok && sqlite3_prepare_v2(db, "SELECT sum(x) FROM t", -1, &st, nullptr) == SQLITE_OK &&
        sqlite3_step(st) == SQLITE_ROW) {
        sum = std::to_string(sqlite3_column_int(st, 0));
    }
    sqlite3_finalize(st);
    sqlite3_close(db);
    std::remove(path);
    Check(ok && sum == "42" && sqlite3_threadsafe() == 1, "sqlite3 file database", sqlite3_libversion());
}

size_t Collect(char* data, size_t size, size_t n, void* out) {
    static_cast<std::string*>(out)->append(data, size * n);
    return size * n;
}

std::string Fetch(const std::string& url, CURLcode* rc, const char* caFile = nullptr) {
    std::string body;
    CURL* h = curl_easy_init();
    curl_easy_setopt(h, CURLOPT_URL, url.c_str());
    if (caFile) curl_easy_setopt(h, CURLOPT_CAINFO, caFile);
    curl_easy_setopt(h, CURLOPT_ACCEPT_ENCODING, "");
    curl_easy_setopt(h, CURLOPT_TIMEOUT_MS, 20000L);
    curl_easy_setopt(h, CURLOPT_WRITEFUNCTION, Collect);
    curl_easy_setopt(h, CURLOPT_WRITEDATA, &body);
    *rc = curl_easy_perform(h);
    curl_easy_cleanup(h);
    return body;
}

void CheckCurl(const char* httpUrl, const char* httpsUrl, const char* caFile) {
    curl_global_init(CURL_GLOBAL_DEFAULT);
    const curl_version_info_data* v = curl_version_info(CURLVERSION_NOW);
    std::string tls = v->ssl_version ? v->ssl_version : "";
    Check(tls.find("Schannel") != std::string::npos && (v->features & CURL_VERSION_SSL), "curl TLS", tls);
    Check((v->features & CURL_VERSION_LIBZ) != 0, "curl gzip", v->libz_version ? v->libz_version : "");
    Check((v->features & CURL_VERSION_ASYNCHDNS) != 0, "curl threaded resolver");

    // A host name beyond ASCII (UTF-8 of 日本語.jp) becomes its ASCII form, as with libidn2.
    std::string ascii;
    CURLU* u = curl_url();
    char* host = nullptr;
    if (curl_url_set(u, CURLUPART_URL, "http://\xE6\x97\xA5\xE6\x9C\xAC\xE8\xAA\x9E.jp/feed", 0) == CURLUE_OK &&
        curl_url_get(u, CURLUPART_HOST, &host, CURLU_PUNYCODE) == CURLUE_OK) {
        ascii = host;
    }
    curl_free(host);
    curl_url_cleanup(u);
    Check((v->features & CURL_VERSION_IDN) != 0 && ascii == "xn--wgv71a119e.jp", "curl international host names", ascii);

    // A transfer of a file this program writes, named by its full path.
    const char* path = "win-libs-check.txt";
    if (FILE* f = std::fopen(path, "wb")) {
        std::fputs("curl file transfer", f);
        std::fclose(f);
    }
    char full[1024];
    std::string url = "file:///";
    if (_fullpath(full, path, sizeof full)) url += full;
    for (char& c : url) if (c == '\\') c = '/';
    CURLcode rc;
    std::string body = Fetch(url, &rc);
    std::remove(path);
    Check(rc == CURLE_OK && body == "curl file transfer", "curl file transfer", url + " " + curl_easy_strerror(rc));

    // Over the sockets and the resolver, with a gzip body, from a server the caller runs.
    if (httpUrl) {
        body = Fetch(httpUrl, &rc);
        Check(rc == CURLE_OK && body == "curl gzip transfer", "curl http gzip transfer",
              std::string(curl_easy_strerror(rc)) + " [" + body + "]");
    }
    // Over TLS through Schannel, the server's certificate checked against the one given.
    if (httpsUrl && caFile) {
        body = Fetch(httpsUrl, &rc, caFile);
        Check(rc == CURLE_OK && body == "curl gzip transfer", "curl https transfer",
              std::string(curl_easy_strerror(rc)) + " [" + body + "]");
    }
    curl_global_cleanup();
}

void CheckUchardet() {
    // A Japanese sentence in Shift_JIS, long enough for the detector to be sure.
    const char text[] =
        "\x93\xfa\x96\x7b\x8c\xea\x82\xcc\x83\x6a\x83\x85\x81\x5b\x83\x58\x82\xf0\x93\xc7\x82\xde"
        "\x82\xbd\x82\xdf\x82\xcc\x83\x76\x83\x8d\x83\x4f\x83\x89\x83\x80\x82\xc5\x82\xb7\x81\x42"
        "\x8d\xa1\x93\xfa\x82\xcc\x93\x56\x8b\x43\x82\xcd\x90\xb0\x82\xea\x82\xc5\x82\xb7\x81\x42";
    uchardet_t d = uchardet_new();
    uchardet_handle_data(d, text, sizeof text - 1);
    uchardet_data_end(d);
    std::string charset = uchardet_get_charset(d);
    uchardet_delete(d);
    Check(charset == "SHIFT_JIS", "uchardet detection", charset);
}

void CheckGumbo() {
    GumboOutput* out = gumbo_parse("<p>one<b>two</p>three");
    // html > body > p, whatever the markup left out.
    const GumboNode* body = nullptr;
    const GumboVector& top = out->root->v.element.children;
    for (unsigned i = 0; i < top.length; ++i) {
        auto* n = static_cast<const GumboNode*>(top.data[i]);
        if (n->type == GUMBO_NODE_ELEMENT && n->v.element.tag == GUMBO_TAG_BODY) body = n;
    }
    bool ok = body && body->v.element.children.length >= 1 &&
              static_cast<const GumboNode*>(body->v.element.children.data[0])->v.element.tag == GUMBO_TAG_P;
    gumbo_destroy_output(&kGumboDefaultOptions, out);
    Check(ok, "gumbo recovering parse");
}

}  // namespace

// The optional arguments: an http address and an https one whose answers are "curl gzip transfer",
// gzip-encoded, and the file of the https server's certificate.
int main(int argc, char** argv) {
    CheckZlib();
    CheckExpat();
    CheckSqlite();
    CheckCurl(argc > 1 ? argv[1] : nullptr, argc > 3 ? argv[2] : nullptr, argc > 3 ? argv[3] : nullptr);
    CheckUchardet();
    CheckGumbo();
    if (failures != 0) return 1;
    std::printf("all libraries work\n");
    return 0;
}
