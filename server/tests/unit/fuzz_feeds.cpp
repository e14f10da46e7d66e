// A mangling run over the feed parser: copies of the fixture feeds, each changed at random in a few
// places, through ParseFeed (strict parse, recovery, text cleaning) and CleanText. Meant for a build
// with AddressSanitizer and UndefinedBehaviorSanitizer; any fault they find stops the run. A copy
// that takes longer than the time limit is written out and fails the run as a hang.
//
//   feed_fuzz FIXTURE_FOLDER [COPIES [SEED]]
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <random>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

#include "feed/parse.h"
#include "feed/text.h"

namespace {

// Compared with the steady-clock time of ParseFeed and CleanText together, once both have
// returned; mangling is outside the measured span.
constexpr double kHangSeconds = 2.0;

using namespace std::string_view_literals;

// Several entries are incomplete on purpose: "&copy" lacks its semicolon, "\xC3" and "\xE3\x80"
// are characters cut short. The null byte needs the sv suffix, since a view made from a plain
// literal would end before it and be empty.
const std::string_view kTokens[] = {
    "<", ">", "&", "&amp;", "&hellip;", "&copy", "&notit;", "&#146;", "&#x92;", "&#0;", "&#xD800;",
    "&#99999999;", "&bogus;", "<![CDATA[", "]]>", "<!--", "-->", "<?", "?>", "<!DOCTYPE rss [",
    "<!ENTITY a \"b\">", "<!DOCTYPE rss SYSTEM \"x.dtd\">", "]>", "<item>", "</item>", "<title>", "</title>",
    "<link>", "</link>", "<entry>", "</entry>", "<description>", "</description>", "<content:encoded>",
    "xmlns:dc=\"http://purl.org/dc/elements/1.1/\"", "<dc:title>", "</dc:title>", "<media:group>",
    "<media:description>", " xml:base=\"../x/\"", " xml:base=\"javascript:x\"", " type=\"html\"",
    " type=\"xhtml\"", " type=\"\"", " mode=\"base64\"", " mode=\"escaped\"",
    "<feed xmlns=\"http://purl.org/atom/ns#\">", "<feed xmlns=\"http://www.w3.org/2005/Atom\">",
    "<rss version=\"2.0\"><channel>", "<script>", "</script>", "<style>", "<table>", "<td>", "<b>", "</b>",
    "<a href=x\">", "<br/>", "<p>", "\"", "'", "=", "</", "/>", " ", "\n", "\xC3", "\xFF", "\xE3\x80",
    "\0"sv, "<svg>", "<math>", "<plaintext>", "<textarea>", "<select>",
    "<frameset>", "<template>", "<html>", "<body>", "<head>", "<noscript>", "<x-0>", "</x-0>", " a1=\"",
};
constexpr std::size_t kTokenCount = sizeof kTokens / sizeof kTokens[0];

// Holds the one random engine that all choices of a run draw from. A copy therefore depends on the
// seed, the order of the fixtures and every draw before it; adding or removing a draw changes all
// later copies.
class Mangler {
public:
    explicit Mangler(unsigned seed) : random_(seed) {}

    // Uniform over 0 to n - 1. Zero is answered apart because n - 1 would wrap to the largest
    // size_t.
    std::size_t Below(std::size_t n) { return n == 0 ? 0 : std::uniform_int_distribution<std::size_t>(0, n - 1)(random_); }

    std::string Token() {
        return std::string(kTokens[Below(kTokenCount)]);
    }

    // Applies one to eight changes, each to the result of the one before; `other` only lends
    // pieces for splicing.
    void Mangle(std::string& s, const std::string& other) {
        std::size_t changes = 1 + Below(8);
        for (std::size_t c = 0; c < changes; ++c) {
            // May equal the size, which insert, erase, replace and substr accept as a position, so
            // changes can also fall at the very end.
            std::size_t at = Below(s.size() + 1);
            // Token insertion holds two of the nine numbers, so it comes up twice as often as any
            // other change.
            switch (Below(9)) {
            case 0:
                if (!s.empty()) s[Below(s.size())] = static_cast<char>(Below(256));
                break;
            case 1:
            case 2:
                s.insert(at, Token());
                break;
            case 3:
                s.erase(at, 1 + Below(64));
                break;
            case 4: {
                std::size_t from = Below(s.size() + 1);
                // substr makes a separate string first, so the text can be inserted into itself.
                s.insert(at, s.substr(from, 1 + Below(256)));
                break;
            }
            case 5:
                // Cuts the document off at `at`, as a broken transfer would; 0 leaves it empty.
                s.resize(at);
                break;
            case 6: {
                std::size_t from = Below(other.size() + 1);
                s.replace(at, Below(128), other.substr(from, Below(512)));
                break;
            }
            case 7: {  // one token many times: nesting, long runs
                std::string token = Token(), run;
                // Up to 3000 repeats, so a run of "<" can exceed the 2000 that CleanHtml reads of
                // one text.
                for (std::size_t n = 1 + Below(3000); n > 0; --n) run += token;
                s.insert(at, run);
                break;
            }
            default: {
                // Drops the next quote, bracket, '&' or ';' from `at` on, leaving a tag, value or
                // reference unbalanced; with none ahead nothing changes.
                std::size_t quote = s.find_first_of("\"'<>&;", at);
                if (quote != std::string::npos) s.erase(quote, 1);
                break;
            }
            }
        }
    }

private:
    std::mt19937 random_;
};

}  // namespace

// Returns 0 after a full run, 1 for a hang and 2 for bad usage or no fixtures. Copies that fail to
// parse are only counted.
int main(int argc, char** argv) {
    if (argc < 2) {
        std::fprintf(stderr, "usage: feed_fuzz FIXTURE_FOLDER [COPIES [SEED]]\n");
        return 2;
    }
    const long copies = argc > 2 ? std::atol(argv[2]) : 200000;
    const unsigned seed = argc > 3 ? static_cast<unsigned>(std::atol(argv[3])) : 1;
    std::vector<std::string> fixtures;
    for (const auto& entry : std::filesystem::directory_iterator(argv[1])) {
        std::string name = entry.path().filename().string();
        // The length test comes first because size() - 5 would wrap for shorter names.
        if (name.size() < 5 || (name.substr(name.size() - 4) != ".xml" && name.substr(name.size() - 5) != ".json"))
            continue;
        std::ifstream in(entry.path(), std::ios::binary);
        std::ostringstream text;
        text << in.rdbuf();
        fixtures.push_back(text.str());
    }
    if (fixtures.empty()) {
        std::fprintf(stderr, "feed_fuzz: no fixtures in %s\n", argv[1]);
        return 2;
    }
    // The numbers of entries here and in `addresses` are repeated as 5 and 4 in the ParseFeed call
    // and must change with them.
    const char* const charsets[] = {"", "utf-8", "shift_jis", "koi8-r", "utf-16"};
    const char* const addresses[] = {"", "https://f.example/feeds/a.xml", "file:///tmp/x.xml", "javascript:x"};
    Mangler mangler(seed);
    long parsed = 0, recovered = 0, failed = 0;
    double slowest = 0, total = 0;
    std::size_t biggest = 0;
    for (long i = 0; i < copies; ++i) {
        std::string body = fixtures[mangler.Below(fixtures.size())];
        mangler.Mangle(body, fixtures[mangler.Below(fixtures.size())]);
        biggest = std::max(biggest, body.size());
        auto start = std::chrono::steady_clock::now();
        Feed feed;
        std::string error;
        bool ok = ParseFeed(body, charsets[mangler.Below(5)], addresses[mangler.Below(4)], feed, error);
        // The text cleaning on its own, with a byte string that need not be UTF-8.
        CleanText(body.substr(mangler.Below(body.size() + 1), 4096), TextKind::Html, mangler.Below(2) ? 400 : std::string::npos);
        double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        total += seconds;
        if (seconds > slowest) slowest = seconds;
        // Recovered copies are counted among the parsed ones too.
        if (ok && !feed.recoveredFrom.empty()) ++recovered;
        ok ? ++parsed : ++failed;
        if (seconds > kHangSeconds) {
            std::string path = "feed_fuzz-hang-" + std::to_string(seed) + "-" + std::to_string(i) + ".bin";
            // The temporary stream is closed at the end of this statement, so the file is complete
            // before the return.
            std::ofstream(path, std::ios::binary) << body;
            std::fprintf(stderr, "feed_fuzz: copy %ld took %.2f s: written to %s\n", i, seconds, path.c_str());
            return 1;
        }
    }
    // The mean is in milliseconds: 50 s over 200000 copies gives 1000 * 50 / 200000 = 0.25.
    std::printf("copies %ld (seed %u): parsed %ld (recovered %ld), failed %ld; largest %zu bytes; "
                "mean %.3f ms, slowest %.1f ms\n",
                copies, seed, parsed, recovered, failed, biggest, 1000 * total / copies, 1000 * slowest);
    return 0;
}
