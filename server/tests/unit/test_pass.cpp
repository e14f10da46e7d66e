// A pass of the gateway as its callers see it: the settings given, each feed's outcome and the
// pass's problems handed to the caller's sink, against a small HTTP server on loopback.
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <mutex>
#include <string>
#include <system_error>
#include <thread>
#include <vector>

#include "feed/gateway.h"
#include "tests/unit/tempfolder.h"

namespace {

// A socket bound to a free loopback port; listening when asked.
int BoundSocket(bool listening, int& port) {
    int fd = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a = {};
    a.sin_family = AF_INET;
    // The port stays 0 from the zeroed structure, which asks the system for any free one.
    // getsockname below reads back which port that was.
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t size = sizeof a;
    // The steps run in this order and stop at the first that fails. The failure is recorded
    // without ending the test, `port` is left as it was, and the caller gets -1.
    if (fd < 0 || bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 ||
        getsockname(fd, reinterpret_cast<sockaddr*>(&a), &size) != 0 || (listening && listen(fd, 16) != 0)) {
        ADD_FAILURE() << "no loopback socket";
        return -1;
    }
    port = ntohs(a.sin_port);
    return fd;
}

// A small HTTP/1.0 server on its own thread: each request's head goes to `answer`, which gives the
// whole response. The requests' heads are kept.
class HttpServer {
public:
    using Answer = std::function<std::string(const std::string& head)>;

    // The socket is listening and the port known before the thread starts, so Url() can be used as
    // soon as the constructor returns, and early connections wait in the backlog. The thread
    // starts in the body, not in the initializer list, because Serve uses members that are
    // declared after `thread_`.
    explicit HttpServer(Answer answer) : answer_(std::move(answer)) {
        fd_ = BoundSocket(true, port_);
        thread_ = std::thread([this] { Serve(); });
    }
    // The order matters. The flag is set first, then shutdown wakes an accept that is blocking,
    // then the thread is joined. The descriptor is closed last, so that its number cannot be
    // reused while Serve may still pass it to accept.
    ~HttpServer() {
        stopping_ = true;
        shutdown(fd_, SHUT_RDWR);
        thread_.join();
        close(fd_);
    }
    std::string Url(const std::string& path) const { return "http://127.0.0.1:" + std::to_string(port_) + path; }
    int port() const { return port_; }
    // Returns a copy made under the lock, since the server thread may append while the caller is
    // reading.
    std::vector<std::string> Heads() {
        std::lock_guard<std::mutex> hold(mutex_);
        return heads_;
    }

private:
    // Connections are served one after another, each for a single request. The loop ends when the
    // flag is seen between connections or when accept fails, which is how the destructor's
    // shutdown reaches it.
    void Serve() {
        while (!stopping_) {
            int c = accept(fd_, nullptr, nullptr);
            if (c < 0) return;
            std::string head;
            char buffer[4096];
            ssize_t n;
            // The blank line that ends a head may arrive split over two reads, so the whole text
            // so far is searched each time. A client that closes early ends the loop too. No
            // request body is read.
            while (head.find("\r\n\r\n") == std::string::npos && (n = recv(c, buffer, sizeof buffer, 0)) > 0)
                head.append(buffer, static_cast<std::size_t>(n));
            {
                // The head is stored before the answer is sent, so a client that has its response
                // can count on finding its request in Heads(). The lock is released before the
                // answer is made and sent.
                std::lock_guard<std::mutex> hold(mutex_);
                heads_.push_back(head);
            }
            std::string out = answer_(head);
            for (std::size_t sent = 0; sent < out.size();) {
                // send may take only part of the data, hence the loop. MSG_NOSIGNAL turns a client
                // that has hung up, for instance after its time limit, into an error return
                // instead of a SIGPIPE that would end the test process.
                ssize_t m = send(c, out.data() + sent, out.size() - sent, MSG_NOSIGNAL);
                if (m <= 0) break;
                sent += static_cast<std::size_t>(m);
            }
            close(c);
        }
    }

    Answer answer_;
    int fd_ = -1;
    int port_ = 0;
    std::atomic<bool> stopping_{false};
    std::thread thread_;
    std::mutex mutex_;
    std::vector<std::string> heads_;
};

// `headers` is either empty or whole lines that each end in CRLF, because the Content-Length line
// follows it directly.
std::string Response(const std::string& status, const std::string& headers, const std::string& body) {
    return "HTTP/1.0 " + status + "\r\n" + headers + "Content-Length: " + std::to_string(body.size()) +
           "\r\nConnection: close\r\n\r\n" + body;
}

std::string Rss(const std::string& title, const std::vector<std::string>& items) {
    std::string out = "<?xml version=\"1.0\" encoding=\"utf-8\"?><rss version=\"2.0\"><channel><title>" + title +
                      "</title><link>http://site.example/</link>";
    for (const std::string& i : items) out += "<item><title>" + i + "</title></item>";
    return out + "</channel></rss>";
}

// The feeds at /feed (with an ETag: a request that names it gets a 304) and /page (a web page).
std::string Answer(const std::string& head) {
    // The space after the path is part of the match, so "/feeds" would not count as "/feed". A
    // client talking to a proxy sends the full address instead of the path, which is what the
    // feed.invalid test below looks for.
    if (head.compare(0, 10, "GET /feed ") == 0) {
        if (head.find("If-None-Match: \"v1\"") != std::string::npos) return Response("304 Not Modified", "", "");
        return Response("200 OK", "Content-Type: application/rss+xml\r\nETag: \"v1\"\r\n",
                        Rss("Feed", {"one", "two", "three"}));
    }
    if (head.compare(0, 10, "GET /page ") == 0)
        return Response("200 OK", "Content-Type: text/html\r\n", "<html><body>not a feed</body></html>");
    if (head.find("GET http://feed.invalid/news ") == 0)  // asked of this server as a proxy
        return Response("200 OK", "Content-Type: application/rss+xml\r\n", Rss("Proxied", {"via the proxy"}));
    return Response("404 Not Found", "", "");
}

// Everything a pass tells, in order.
class RecordingSink : public PassSink {
public:
    std::vector<FeedReport> feeds;
    std::vector<PassProblem> problems;
    std::vector<ChannelMade> channels;
    // Tells a pass that handed over an empty list of channels from one that made no such call.
    int channelCalls = 0;

    void Feed(const FeedReport& report) override { feeds.push_back(report); }
    void Problem(const PassProblem& problem) override { problems.push_back(problem); }
    void Channels(const std::vector<ChannelMade>& made) override {
        channels = made;
        ++channelCalls;
    }
};

void WriteText(const std::string& path, const std::string& text) {
    std::ofstream(path, std::ios::binary) << text;
}

// One channel per address, untitled.
std::string FeedsFile(const std::vector<std::string>& addresses) {
    // The text before the tab is the channel's title. Leaving it empty lets the title come from
    // the feed, as "Feed" does in the first test.
    std::string out;
    for (const std::string& a : addresses) out += "\t" + a + "\n";
    return out;
}

PassSettings ShortLimits() {
    PassSettings s;
    s.fetch.connectTimeoutMs = 2000;
    s.fetch.transferTimeoutMs = 2000;
    s.fetch.proxy.given = true;  // direct, whatever the environment of the test says
    return s;
}

// The stop check is passed as a plain function pointer, so each answer is a function of its own.
bool NeverStop() { return false; }
bool StopAtOnce() { return true; }

// `feeds` and `folder` are built from temp.path(), so `temp` has to stay declared before them.
class PassTest : public ::testing::Test {
protected:
    TempFolder temp{"ranvfeed-pass-unit"};
    std::string feeds = temp.path() + "/feeds.txt";
    std::string folder = temp.path() + "/channels";

    // The feeds file is written anew on each call while the channels folder stays. A second run in
    // the same test therefore finds what the first one stored, which the 304 check depends on.
    PassResult Run(const std::vector<std::string>& addresses, RecordingSink& sink,
                   const PassSettings& settings = ShortLimits(), bool (*stop)() = NeverStop) {
        WriteText(feeds, FeedsFile(addresses));
        return RunPass(feeds, folder, settings, sink, stop);
    }
};

TEST_F(PassTest, EachOutcomeIsReportedWithItsCauseItemsAndTimes) {
    HttpServer server(Answer);
    int refusedPort = 0;
    // Holding the port without listening keeps other programs from taking it, so the connection is
    // refused for as long as this socket stays open.
    int refusing = BoundSocket(false, refusedPort);  // bound, not listening: a connect is refused
    int stallPort = 0;
    // The system completes the connection by itself, so connecting succeeds and it is the transfer
    // limit, not the connect limit, that ends this feed.
    int stalling = BoundSocket(true, stallPort);  // accepts in its backlog, never answers
    const std::string unreachable = "http://127.0.0.1:" + std::to_string(refusedPort) + "/feed";
    const std::string stalled = "http://127.0.0.1:" + std::to_string(stallPort) + "/feed";
    const std::vector<std::string> addresses = {server.Url("/feed"), server.Url("/page"), unreachable, stalled};

    PassSettings settings = ShortLimits();
    settings.fetch.transferTimeoutMs = 1000;
    // Attempts are stamped in whole seconds, so they are checked against the seconds just before
    // and after the pass and not against one exact value.
    long long before = static_cast<long long>(std::time(nullptr));
    RecordingSink first;
    EXPECT_EQ(Run(addresses, first, settings), kPassSomeFailed);
    long long after = static_cast<long long>(std::time(nullptr));

    struct Want {
        FeedReport::Outcome outcome;
        const char* causeHas;  // nullptr: no cause
        long long items;
    };
    // One row per address, in the same order. An empty string asks for a cause to be present
    // without fixing its wording, while nullptr asks for none.
    const Want want[] = {{FeedReport::kRead, nullptr, 3},
                         {FeedReport::kRefused, "", 0},
                         {FeedReport::kUnreachable, "", 0},
                         {FeedReport::kStalled, "", 0}};
    ASSERT_EQ(first.feeds.size(), 4u);
    for (std::size_t i = 0; i < 4; ++i) {
        const FeedReport& r = first.feeds[i];
        SCOPED_TRACE("feed " + std::to_string(i) + " " + r.address + ": " + r.cause);
        EXPECT_EQ(r.address, addresses[i]);
        EXPECT_EQ(r.outcome, want[i].outcome);
        EXPECT_EQ(r.cause.empty(), want[i].causeHas == nullptr);
        EXPECT_EQ(r.items, want[i].items);
        EXPECT_TRUE(before <= r.attempted && r.attempted <= after);
        // The folder starts out new, so a feed that fails has no earlier success to report and
        // gives 0.
        EXPECT_EQ(r.lastSuccess, i == 0 ? r.attempted : 0);
        EXPECT_EQ(ReportText(r).empty(), i == 0);
    }
    // The stalled feed's span is about its time limit (the two clocks differ by a tick).
    EXPECT_GE(first.feeds[3].milliseconds, 900);
    EXPECT_EQ(ReportText(first.feeds[2]), unreachable + ": " + first.feeds[2].cause);
    EXPECT_TRUE(first.problems.empty());
    ASSERT_EQ(first.channelCalls, 1);
    // The feeds that failed get a channel too, so one bad address does not remove its entry from
    // the list.
    ASSERT_EQ(first.channels.size(), 4u);
    EXPECT_EQ(first.channels[0].title, "Feed");
    for (std::size_t i = 0; i < 4; ++i) EXPECT_EQ(first.channels[i].feedAddress, addresses[i]);

    // Asked again with the validator it gave: a 304 leaves the feed unchanged, its items kept.
    RecordingSink second;
    EXPECT_EQ(Run({server.Url("/feed")}, second), kPassAllRead);
    ASSERT_EQ(second.feeds.size(), 1u);
    EXPECT_EQ(second.feeds[0].outcome, FeedReport::kUnchanged);
    // The 304 has no body, so this count can only come from what the first pass stored.
    EXPECT_EQ(second.feeds[0].items, 3);
    EXPECT_EQ(second.feeds[0].cause, "");
    EXPECT_NE(server.Heads().back().find("If-None-Match: \"v1\""), std::string::npos);
    close(refusing);
    close(stalling);
}

// An interrupted feed still gets a report, but its text is empty because it is not a failure of
// the feed. No index may be written, since the pass did not get through its feeds.
TEST_F(PassTest, AStoppedPassReportsEveryFeedInterruptedAndMakesNoChannels) {
    HttpServer server(Answer);
    RecordingSink sink;
    EXPECT_EQ(Run({server.Url("/feed"), server.Url("/page")}, sink, ShortLimits(), StopAtOnce), kPassInterrupted);
    ASSERT_EQ(sink.feeds.size(), 2u);
    for (const FeedReport& r : sink.feeds) {
        EXPECT_EQ(r.outcome, FeedReport::kInterrupted) << r.address;
        EXPECT_EQ(ReportText(r), "") << r.address;
    }
    EXPECT_EQ(sink.channelCalls, 0);
    EXPECT_FALSE(std::filesystem::exists(folder + "/index.txt"));
}

TEST_F(PassTest, AMistypedLineOfTheFeedsFileIsAProblemWithItsNumber) {
    WriteText(feeds, "# a comment\n\thttp://a.example/\nno tab on this line\n");
    RecordingSink sink;
    // RunPass is called directly because Run would overwrite the file just written. The comment
    // line counts, which makes the line without a tab number 3, and that one line keeps the whole
    // pass from running, the valid address before it included.
    EXPECT_EQ(RunPass(feeds, folder, ShortLimits(), sink, NeverStop), kPassNotRun);
    EXPECT_TRUE(sink.feeds.empty());
    EXPECT_EQ(sink.channelCalls, 0);
    ASSERT_EQ(sink.problems.size(), 1u);
    const PassProblem& p = sink.problems[0];
    EXPECT_EQ(p.kind, PassProblem::kFeedsFileUnusable);
    EXPECT_EQ(p.subject, feeds);
    EXPECT_EQ(p.line, 3u);
    EXPECT_EQ(ProblemText(p), feeds + ":3: expected title<TAB>feed address[<TAB>keywords]");

    // A file that cannot be read is a problem of the file as a whole.
    RecordingSink missing;
    EXPECT_EQ(RunPass(temp.path() + "/none.txt", folder, ShortLimits(), missing, NeverStop), kPassNotRun);
    ASSERT_EQ(missing.problems.size(), 1u);
    EXPECT_EQ(missing.problems[0].line, 0u);
    EXPECT_EQ(ProblemText(missing.problems[0]), "cannot read " + temp.path() + "/none.txt");
}

TEST_F(PassTest, TheProxyOfTheSettingsAloneCountsNotTheEnvironments) {
    HttpServer proxy(Answer);
    // A proxy named by the environment that nothing answers: the pass must not use it.
    int deadPort = 0;
    int dead = BoundSocket(false, deadPort);
    const std::string deadProxy = "http://127.0.0.1:" + std::to_string(deadPort);
    // Setting the variable in a constructor and clearing it in the destructor means it is removed
    // even when a failed assertion leaves the test early.
    struct Variable {
        explicit Variable(const std::string& value) { EXPECT_EQ(setenv("http_proxy", value.c_str(), 1), 0); }
        ~Variable() { unsetenv("http_proxy"); }
    } variable(deadProxy);

    PassSettings viaProxy = ShortLimits();
    viaProxy.fetch.proxy.http = "127.0.0.1:" + std::to_string(proxy.port());
    RecordingSink proxied;
    // Names under .invalid are reserved and do not resolve, so this feed can be read only if the
    // request went through the proxy.
    EXPECT_EQ(Run({"http://feed.invalid/news"}, proxied, viaProxy), kPassAllRead);
    ASSERT_EQ(proxied.feeds.size(), 1u);
    EXPECT_EQ(proxied.feeds[0].outcome, FeedReport::kRead) << proxied.feeds[0].cause;
    EXPECT_EQ(proxied.channels.at(0).title, "Proxied");

    // Direct (given, empty), and a host of the no-proxy list is reached directly too.
    PassSettings direct = ShortLimits();
    PassSettings bypassed = viaProxy;
    bypassed.fetch.proxy.http = deadProxy.substr(7);
    bypassed.fetch.proxy.noProxy = "127.0.0.1";
    for (const PassSettings* s : {&direct, &bypassed}) {
        RecordingSink sink;
        EXPECT_EQ(Run({proxy.Url("/feed")}, sink, *s), kPassAllRead);
        ASSERT_EQ(sink.feeds.size(), 1u);
        // The second round finds the validator stored by the first and gets a 304, so its outcome
        // is unchanged, not read. The check therefore rules out unreachable instead of naming one
        // outcome.
        EXPECT_NE(sink.feeds[0].outcome, FeedReport::kUnreachable) << sink.feeds[0].cause;
    }
    close(dead);
}

}  // namespace
