#!/usr/bin/env python3
"""Tests of ranvfeed against a real HTTP server of the test's own, and of ranvcgi reading what it wrote.

Usage: test_ranvfeed.py PATH/TO/ranvfeed   (ranvcgi is taken from the same folder)
"""
import email.utils
import fcntl
import gzip
import http.server
import json
import os
import shutil
import signal
import subprocess
import sys
import tempfile
import threading
import time
import unittest
import urllib.parse

HERE = os.path.dirname(os.path.abspath(__file__))
FIXTURES = os.path.join(HERE, "feeds")
BINARY = None  # set from the command line
RANVCGI = None

STATE = ".ranvfeed-state"
NEVER_READ = "このチャンネルのニュースはまだ届いていません。\r\n"
NO_NEWS = "このチャンネルには、いまお伝えするニュースがありません。\r\n"
USAGE = "usage: ranvfeed [--every SECONDS] [--items N] FEEDS_FILE CHANNEL_FOLDER"

# Characters that Japanese text carries in two Unicode forms: code page 932 holds one of each.
CP932_EXTRA = {"\u301c": b"\x81\x60", "\u2016": b"\x81\x61", "\u2212": b"\x81\x7c", "\u00a2": b"\x81\x91",
               "\u00a3": b"\x81\x92", "\u00ac": b"\x81\xca", "\u2014": b"\x81\x5c"}


def ibm_extensions():
    """The IBM extensions' codes (lead bytes 0xFA to 0xFC) by character. Windows writes these where
    Python's codec writes their NEC-selected copies (lead bytes 0xED and 0xEE)."""
    codes = {}
    for lead in (0xFA, 0xFB, 0xFC):
        for trail in range(0x40, 0xFD):
            try:
                codes.setdefault(bytes((lead, trail)).decode("cp932"), bytes((lead, trail)))
            except UnicodeDecodeError:
                pass
    return codes


IBM_EXTENSIONS = ibm_extensions()


def cp932(text):
    """Text as ranvfeed writes it: code page 932 as Windows writes it, one geta mark for each
    character it cannot hold."""
    out = b""
    for ch in text:
        if ch in CP932_EXTRA:
            out += CP932_EXTRA[ch]
            continue
        try:
            code = ch.encode("cp932")
        except UnicodeEncodeError:
            code = "〓".encode("cp932")
        if code[:1] in (b"\xed", b"\xee"):
            code = IBM_EXTENSIONS[ch]
        out += code
    return out


def esc(text):
    return text.replace("&", "&amp;").replace("<", "&lt;").replace(">", "&gt;")


def rss(title, link, items, encoding="UTF-8", declare=True):
    """An RSS 2.0 feed; items are (title, summary) pairs, None leaving the element out."""
    parts = ['<?xml version="1.0" encoding="%s"?>\n' % encoding if declare else "",
             '<rss version="2.0"><channel><title>%s</title><link>%s</link>\n' % (esc(title), esc(link))]
    for t, s in items:
        parts.append("<item>%s%s</item>\n" % ("" if t is None else "<title>%s</title>" % esc(t),
                                              "" if s is None else "<description>%s</description>" % esc(s)))
    parts.append("</channel></rss>\n")
    return "".join(parts).encode("cp932" if encoding.lower() in ("shift_jis", "windows-31j") else encoding)


def lines(*texts):
    return b"".join(cp932(t) + b"\r\n" for t in texts)


class FeedServer:
    """A real HTTP server on loopback, answering each path as the test sets it, recording each request."""

    def __init__(self):
        self.routes = {}
        self.requests = []
        self.release = threading.Event()
        server = self

        class Handler(http.server.BaseHTTPRequestHandler):
            def log_message(self, *args):
                pass

            def do_GET(self):
                server.requests.append((self.path, {k.lower(): v for k, v in self.headers.items()}))
                route = server.routes.get(self.path)
                if route is None:
                    self.send_error(404)
                    return
                if route.get("stall"):
                    server.release.wait(30)
                    return
                if "location" in route:
                    self.send_response(route.get("status", 302))
                    self.send_header("Location", route["location"])
                    self.send_header("Content-Length", "0")
                    self.end_headers()
                    return
                etag, modified = route.get("etag"), route.get("last_modified")
                if (etag and self.headers.get("If-None-Match") == etag) or \
                        (modified and self.headers.get("If-Modified-Since") == modified):
                    self.send_response(304)
                    self.end_headers()
                    return
                body = route.get("body", b"")
                self.send_response(route.get("status", 200))
                self.send_header("Content-Type", route.get("type", "application/rss+xml"))
                if etag:
                    self.send_header("ETag", etag)
                if modified:
                    self.send_header("Last-Modified", modified)
                if route.get("gzip") and "gzip" in self.headers.get("Accept-Encoding", ""):
                    body = gzip.compress(body)
                    self.send_header("Content-Encoding", "gzip")
                self.send_header("Content-Length", str(len(body)))
                self.end_headers()
                try:
                    self.wfile.write(body)
                except OSError:
                    pass  # the client gave up (a body over its cap)

        self.httpd = http.server.ThreadingHTTPServer(("127.0.0.1", 0), Handler)
        self.httpd.daemon_threads = True
        self.port = self.httpd.server_address[1]
        self.thread = threading.Thread(target=self.httpd.serve_forever, daemon=True)
        self.thread.start()

    def url(self, path):
        return "http://127.0.0.1:%d%s" % (self.port, path)

    def serve(self, path, body=b"", **route):
        route["body"] = body
        self.routes[path] = route
        return self.url(path)

    def asked(self, path):
        return [headers for p, headers in self.requests if p == path]

    def close(self):
        self.release.set()
        self.httpd.shutdown()
        self.httpd.server_close()


def read_index(folder):
    """The channels of the index: (title bytes, file name, address bytes); CR LF line ends checked."""
    with open(os.path.join(folder, "index.txt"), "rb") as f:
        data = f.read()
    assert data == b"" or data.endswith(b"\r\n"), data
    channels = []
    for line in data.split(b"\r\n")[:-1]:
        assert b"\n" not in line and b"\r" not in line, line
        title, name, address = line.split(b"\t")
        channels.append((title, name.decode("ascii"), address))
    return channels


class GatewayCase(unittest.TestCase):
    """A feed server, a temporary folder and a runner of ranvfeed for each test."""

    def setUp(self):
        self.tmp = tempfile.mkdtemp(prefix="ranvfeed-test-")
        self.folder = os.path.join(self.tmp, "channels")
        self.feeds_file = os.path.join(self.tmp, "feeds.txt")
        self.server = FeedServer()
        self.env = {k: v for k, v in os.environ.items() if "proxy" not in k.lower()}
        # Short limits for the stalled server; long enough for an 8 MB body on a busy machine.
        self.env.update(RANVFEED_CONNECT_TIMEOUT="5", RANVFEED_TRANSFER_TIMEOUT="5")

    def tearDown(self):
        self.server.close()
        shutil.rmtree(self.tmp, ignore_errors=True)

    def write_feeds(self, rows):
        """The feeds file: each row a line, or a (title, address[, keywords]) tuple."""
        with open(self.feeds_file, "wb") as f:
            for row in rows:
                f.write((row if isinstance(row, str) else "\t".join(row)).encode("utf-8") + b"\n")

    def run_gateway(self, *args, rows=None, env=None, check_clean=True):
        if rows is not None:
            self.write_feeds(rows)
        run_env = dict(self.env, **(env or {}))
        proc = subprocess.run([BINARY, *args, self.feeds_file, self.folder], env=run_env, stdin=subprocess.DEVNULL,
                              capture_output=True, timeout=60)
        stderr = proc.stderr.decode("utf-8", "replace")
        if check_clean and os.path.isdir(self.folder):
            self.assert_folder_clean()
        return proc.returncode, stderr

    def assert_folder_clean(self):
        """Nothing in the folder but the index, the channel files it names and the state."""
        names = set(os.listdir(self.folder))
        expected = {"index.txt", STATE} | {c[1] for c in read_index(self.folder)}
        self.assertEqual(names, expected)

    def channels(self):
        """(title, text, address) of each channel, as bytes."""
        out = []
        for title, name, address in read_index(self.folder):
            with open(os.path.join(self.folder, name), "rb") as f:
                out.append((title, f.read(), address))
        return out

    def channel(self, position):
        return self.channels()[position - 1]

    def stat(self, position):
        st = os.stat(os.path.join(self.folder, read_index(self.folder)[position - 1][1]))
        return st.st_ino, st.st_mtime_ns


def web_address(link):
    """The channel's address as it must be written: a web address of the index's form, else empty."""
    ok = link.lower().startswith(("http://", "https://")) and len(link.encode()) <= 255 and \
        not any(c <= " " or c in "\"'\x7f" for c in link)
    return link.encode() if ok else b""


class FixtureTest(GatewayCase):
    """Each fixture feed served over HTTP, one channel each, against what the fixtures say it holds."""

    def test_fixture_table(self):
        with open(os.path.join(FIXTURES, "expected.json"), encoding="utf-8") as f:
            expected = json.load(f)
        names = sorted(expected)
        for name in names:
            with open(os.path.join(FIXTURES, name), "rb") as f:
                body = f.read()
            kind = "application/feed+json" if name.endswith(".json") else "application/xml"
            self.server.serve("/" + name, body, type=kind)
        rc, err = self.run_gateway("--items", "2", rows=[("", self.server.url("/" + n)) for n in names])
        self.assertEqual(rc, 1, err)
        channels = self.channels()
        err_lines = err.splitlines()
        for i, name in enumerate(names):
            want = expected[name]
            with self.subTest(fixture=name):
                title, text, address = channels[i]
                named = [l for l in err_lines if l.startswith("ranvfeed: " + self.server.url("/" + name) + ":")]
                if not want["parses"]:
                    self.assertEqual((title, text, address), (b"127.0.0.1", cp932(NEVER_READ), b""))
                    self.assertEqual(len(named), 1, err)
                    self.assertIn(want["error"], named[0])
                    continue
                # A feed read otherwise than it said is read, and said so once, naming the feed.
                if "stderr" in want:
                    self.assertEqual(len(named), 1, err)
                    self.assertIn(want["stderr"], named[0])
                else:
                    self.assertEqual(named, [])
                self.assertEqual(title, cp932(want["title"][:64]))
                link = urllib.parse.urljoin(self.server.url("/" + name), want["link_ref"]) if "link_ref" in want \
                    else want["link"]
                self.assertEqual(address, web_address(link))
                got = text.split(b"\r\n")
                self.assertEqual(got[-1], b"")
                if want["items"] == 0:
                    self.assertEqual(text, cp932(NO_NEWS))
                    continue
                self.assertEqual(len(got) - 1, min(want["items"], 2))
                first = want["first_title"] or want["first_summary"]
                self.assertEqual(got[0], cp932(first[:200]))
        self.assertEqual(len(err_lines), sum(1 for n in names if not expected[n]["parses"] or "stderr" in expected[n]),
                         err)
        # The characters that matter, byte for byte: the emoji is one geta mark, the wave dash is 0x8160.
        by_name = dict(zip(names, channels))
        self.assertIn(b"Party \x81\xac time\r\n", by_name["emoji.xml"][1])
        self.assertIn(b"9\x8e\x9e\x81\x6017\x8e\x9e", by_name["wave-dash.xml"][1])
        self.assertEqual(by_name["wave-dash.xml"][1].split(b"\r\n")[1],
                         b"\x91\x53\x8a\x70\x83\x60\x83\x8b\x83\x5f 9\x8e\x9e\x81\x6017\x8e\x9e \x81\x7c \x81\x61 "
                         b"\x81\x5c \x81\x91\x81\x92\x81\xca")
        self.assertEqual(by_name["javascript-link.xml"][2], b"")


class CommandLineTest(GatewayCase):
    def test_bad_command_lines_write_nothing(self):
        self.write_feeds([("天気", self.server.url("/a.xml"))])
        for i, args in enumerate([["--every"], ["--every", "59"], ["--every", "abc"], ["--every", "-60"],
                                  ["--items", "0"], ["--items", "1001"], ["--items", "2x"], ["--frobnicate"],
                                  ["extra"]]):
            with self.subTest(case=i, args=args):
                shutil.rmtree(self.folder, ignore_errors=True)
                rc, err = self.run_gateway(*args)
                self.assertEqual(rc, 2)
                self.assertIn(USAGE, err)
                self.assertFalse(os.path.exists(self.folder))
                self.assertEqual(self.server.requests, [])
        for i, args in enumerate([[], [self.feeds_file]]):
            with self.subTest(case="positional %d" % i):
                proc = subprocess.run([BINARY, *args], capture_output=True, timeout=30)
                self.assertEqual(proc.returncode, 2)
                self.assertIn(USAGE, proc.stderr.decode())

    def test_unreadable_or_malformed_feeds_file_writes_nothing(self):
        url = self.server.url("/a.xml")
        cases = [
            (None, "cannot read"),                                           # no such file
            (["天気\t" + url, "no tab on this line"], "feeds.txt:2:"),
            (["# comment", "", "天気\tftp://example.org/feed"], "feeds.txt:3:"),
            (["天気\tjavascript:alert(1)"], "feeds.txt:1:"),
            (["天気\t"], "feeds.txt:1:"),
            (["a\tb\t" + url + "\tfour"], "feeds.txt:1:"),
        ]
        for i, (rows, cause) in enumerate(cases):
            with self.subTest(case=i):
                if os.path.exists(self.feeds_file):
                    os.remove(self.feeds_file)
                if rows is not None:
                    self.write_feeds(rows)
                rc, err = self.run_gateway()
                self.assertEqual(rc, 2, err)
                self.assertIn(cause, err)
                self.assertFalse(os.path.exists(self.folder))
        # Not UTF-8.
        with open(self.feeds_file, "wb") as f:
            f.write("天気\t".encode("cp932") + url.encode() + b"\n")
        rc, err = self.run_gateway()
        self.assertEqual((rc, os.path.exists(self.folder)), (2, False), err)
        self.assertIn("feeds.txt:1:", err)
        # A folder in place of the file.
        proc = subprocess.run([BINARY, self.tmp, self.folder], capture_output=True, timeout=30)
        self.assertEqual(proc.returncode, 2)
        self.assertFalse(os.path.exists(self.folder))

    def test_comments_blank_lines_and_crlf_are_no_channels(self):
        self.server.serve("/a.xml", rss("A", "http://a.example/", [("one", None)]))
        with open(self.feeds_file, "wb") as f:
            f.write(b"\xef\xbb\xbf# channels\r\n\r\n  \r\nA\t" + self.server.url("/a.xml").encode() + b"\r\n")
        rc, err = self.run_gateway()
        self.assertEqual(rc, 0, err)
        self.assertEqual(self.channels(), [(b"A", lines("one"), b"http://a.example/")])


class FetchTest(GatewayCase):
    """Each way a fetch can go, through the real server; the channel shows the feed or says it was never read."""

    def test_fetch_cases(self):
        good = rss("良いフィード", "http://good.example/", [("ニュース一", "要約")])
        local = os.path.join(self.tmp, "local.xml")
        with open(local, "wb") as f:
            f.write(rss("秘密", "http://secret.example/", [("ローカルファイルの中身", None)]))
        s = self.server
        s.serve("/ok", good)
        s.serve("/gzip", good, gzip=True)
        for n in range(1, 7):
            s.serve("/hop%d" % n, location=s.url("/hop%d" % (n + 1)) if n < 6 else s.url("/ok"))
        s.serve("/redirect", location=s.url("/ok"), status=301)
        s.serve("/to-file", location="file://" + local)
        s.serve("/missing", b"not here", status=404, type="text/html")
        s.serve("/error", b"oops", status=500, type="text/html")
        s.serve("/partial", good, status=206)
        s.serve("/stall", stall=True)
        big = good.replace(b"</rss>", b"<!--" + b" " * (8 << 20) + b"--></rss>")
        s.serve("/big", big)
        s.serve("/bomb", big, gzip=True)
        s.serve("/notafeed", b"<html><body>hello</body></html>", type="text/html")
        # (path, read, a word of the cause on stderr)
        cases = [
            ("/ok", True, None),
            ("/gzip", True, None),
            ("/redirect", True, None),
            ("/hop2", True, None),          # five redirects
            ("/hop1", False, "redirect"),   # six
            ("/to-file", False, None),
            ("/missing", False, "404"),
            ("/error", False, "500"),
            ("/partial", False, "206"),
            ("/stall", False, "timed out"),
            ("/big", False, "8 MB"),
            ("/bomb", False, "8 MB"),
            ("/notafeed", False, None),
        ]
        rows = [("", s.url(path)) for path, _, _ in cases]
        rows.append(("", "file://" + local))
        rows.append(("", "file://" + os.path.join(self.tmp, "no-such-file.xml")))
        rc, err = self.run_gateway(rows=rows)
        self.assertEqual(rc, 1, err)
        channels = self.channels()
        self.assertEqual(len(channels), len(rows))
        err_lines = err.splitlines()
        for i, (path, read, cause) in enumerate(cases):
            with self.subTest(case=i, path=path):
                title, text, address = channels[i]
                named = [l for l in err_lines if s.url(path) in l]
                if read:
                    self.assertEqual((title, text, address),
                                     (cp932("良いフィード"), lines("ニュース一"), b"http://good.example/"))
                    self.assertEqual(named, [])
                else:
                    self.assertEqual((title, text, address), (b"127.0.0.1", cp932(NEVER_READ), b""))
                    self.assertEqual(len(named), 1, err)
                    if cause:
                        self.assertIn(cause, named[0])
        self.assertEqual(channels[-2], (cp932("秘密"), lines("ローカルファイルの中身"), b"http://secret.example/"))
        self.assertEqual(channels[-1], (b"no-such-file.xml", cp932(NEVER_READ), b""))
        self.assertEqual(len(err_lines), len([c for c in cases if not c[1]]) + 1, err)
        # What the requests said of themselves.
        first = s.asked("/ok")[0]
        self.assertTrue(first["user-agent"].startswith("ranvfeed/"), first)
        self.assertIn("gzip", s.asked("/gzip")[0].get("accept-encoding", ""))
        self.assertEqual(len(s.asked("/ok")), 3)       # /ok, /redirect, /hop2's chain; not /hop1's

    def test_relative_link_is_read_against_the_address_after_redirects(self):
        s = self.server
        s.serve("/news/feed.xml", rss("移転", "site/", [("記事", None)]))
        s.serve("/old", location=s.url("/news/feed.xml"))
        rc, err = self.run_gateway(rows=[("", s.url("/old"))])
        self.assertEqual(rc, 0, err)
        self.assertEqual(self.channel(1)[2], s.url("/news/site/").encode())

    def test_http_charset_reads_a_feed_without_declaration(self):
        body = rss("経済", "http://a.example/", [("円相場〜今日の値動き", None)], encoding="Shift_JIS", declare=False)
        url = self.server.serve("/sjis", body, type="application/rss+xml; charset=Shift_JIS")
        rc, err = self.run_gateway(rows=[("", url)])
        self.assertEqual(rc, 0, err)
        self.assertEqual(self.channel(1)[:2], (cp932("経済"), lines("円相場〜今日の値動き")))

    def test_bytes_plainly_shift_jis_win_over_a_utf8_charset(self):
        body = rss("経済ニュース", "http://a.example/", [("円相場は今日も値上がりしました", None)],
                   encoding="Shift_JIS", declare=False)
        url = self.server.serve("/mislabelled", body, type="application/rss+xml; charset=utf-8")
        good = self.server.serve("/good", rss("良い", "http://g.example/", [("ふつうの記事", None)]))
        rc, err = self.run_gateway(rows=[("", url), ("", good)])
        self.assertEqual(rc, 0, err)
        self.assertEqual(self.channel(1)[:2], (cp932("経済ニュース"), lines("円相場は今日も値上がりしました")))
        # One line for that feed, naming it and what was read; nothing for the other.
        self.assertEqual(len(err.splitlines()), 1, err)
        self.assertTrue(err.startswith("ranvfeed: %s: " % url), err)
        self.assertIn("shift_jis", err)
        self.assertIn("HTTP charset", err)

    def test_proxy_from_the_environment(self):
        # The test's server stands in for a proxy: it gets the whole address in the request line.
        self.server.serve("http://feeds.invalid/news.xml", rss("P", "http://p.example/", [("via proxy", None)]))
        rc, err = self.run_gateway(rows=[("", "http://feeds.invalid/news.xml")],
                                   env={"http_proxy": self.server.url("")})
        self.assertEqual(rc, 0, err)
        self.assertEqual(self.channel(1)[1], lines("via proxy"))


class ChannelTextTest(GatewayCase):
    def test_text_title_and_address(self):
        s = self.server
        long_title = "長" * 250
        s.serve("/a", rss("Feed A", "http://a.example/news", [
            ("一つ目", "要約一"), (None, "題のない記事の要約"), ("", "空の題の要約"), (long_title, None),
            ("絵文字😀と波〜と‖と−", None), ("x" * 10, None), ("four", None)]))
        s.serve("/js", rss("JS", "javascript:alert(1)", [("j", None)]))
        s.serve("/long", rss("Long", "http://a.example/" + "x" * 240, [("l", None)]))
        s.serve("/quote", rss("Quote", 'http://a.example/"q"', [("q", None)]))
        s.serve("/ftp", rss("FTP", "ftp://a.example/", [("f", None)]))
        s.serve("/empty", rss("空のフィード", "https://e.example/", []))
        s.serve("/untitled", rss("", "http://u.example/", [("u", None)]))
        rows = [("", s.url("/a")), ("私の題", s.url("/a")), ("", s.url("/js")), ("", s.url("/long")),
                ("", s.url("/quote")), ("", s.url("/ftp")), ("", s.url("/empty")), ("", s.url("/untitled")),
                ("", s.url("/never"))]
        rc, err = self.run_gateway("--items", "6", rows=rows)
        self.assertEqual(rc, 1, err)   # /never is missing
        ch = self.channels()
        self.assertEqual(ch[0], (b"Feed A", lines("一つ目", "題のない記事の要約", "空の題の要約", "長" * 200,
                                                  "絵文字😀と波〜と‖と−", "x" * 10), b"http://a.example/news"))
        # The emoji is one geta mark; the wave dash, double vertical line and minus are characters of the code page.
        self.assertIn(b"\x8a\x47\x95\xb6\x8e\x9a\x81\xac\x82\xc6\x94\x67\x81\x60\x82\xc6\x81\x61\x82\xc6\x81\x7c",
                      ch[0][1])
        self.assertEqual(ch[1][0], cp932("私の題"))
        self.assertEqual(ch[1][1], ch[0][1])
        self.assertEqual([c[2] for c in ch[2:6]], [b"", b"", b"", b""])
        self.assertEqual(ch[6], (cp932("空のフィード"), cp932(NO_NEWS), b"https://e.example/"))
        self.assertEqual(ch[7][0], b"127.0.0.1")
        self.assertEqual(ch[8], (b"127.0.0.1", cp932(NEVER_READ), b""))
        self.assertEqual(len(s.asked("/a")), 1)   # one fetch for two channels of the same feed

    def test_items_default_to_thirty(self):
        url = self.server.serve("/many", rss("M", "http://m.example/", [("item %d" % i, None) for i in range(40)]))
        rc, err = self.run_gateway(rows=[("", url)])
        self.assertEqual(rc, 0, err)
        self.assertEqual(self.channel(1)[1], lines(*["item %d" % i for i in range(30)]))


class KeywordTest(GatewayCase):
    def test_keyword_table(self):
        items = [("Tokyo market opens", None), ("大阪の天気", "晴れ"), ("Sports news", "tokyo team wins"),
                 ("速報: 地震", "TOKYO"), ("雨の予報", None)]
        url = self.server.serve("/k", rss("K", "http://k.example/", items))
        cases = [
            ("", [0, 1, 2, 3, 4]),
            ("tokyo", [0, 2, 3]),
            ("TOKYO 天気", [0, 1, 2, 3]),
            ("tokyo -sports", [0, 3]),
            ("-tokyo", [1, 4]),
            ("-tokyo\u3000-雨", [1]),
            ("晴れ", [1]),
            ("nothing", []),
        ]
        rows = [("K%d" % i, url, words) if words else ("K%d" % i, url) for i, (words, _) in enumerate(cases)]
        rc, err = self.run_gateway(rows=rows)
        self.assertEqual(rc, 0, err)
        for i, (words, kept) in enumerate(cases):
            with self.subTest(case=i, keywords=words):
                want = lines(*[items[k][0] for k in kept]) if kept else cp932(NO_NEWS)
                self.assertEqual(self.channel(i + 1)[1], want)


class TwoPassTest(GatewayCase):
    def test_changed_broken_unchanged_and_not_modified(self):
        s = self.server
        modified = email.utils.formatdate(time.time() - 3600, usegmt=True)
        s.serve("/changes", rss("変わる", "http://c.example/", [("first", None)]))
        s.serve("/breaks", rss("壊れる", "http://b.example/", [("good text", None)]))
        s.serve("/same", rss("同じ", "http://s.example/", [("same", None)]))
        s.serve("/etag", rss("ETag", "http://e.example/", [("tagged", None)]), etag='"v1"')
        s.serve("/modified", rss("LM", "http://m.example/", [("dated", None)]), last_modified=modified)
        rows = [("", s.url(p)) for p in ("/changes", "/breaks", "/same", "/etag", "/modified")]
        rc, err = self.run_gateway(rows=rows)
        self.assertEqual(rc, 0, err)
        before = self.channels()
        stats = [self.stat(i) for i in range(1, 6)]
        index_stat = os.stat(os.path.join(self.folder, "index.txt"))
        time.sleep(0.05)

        s.serve("/changes", rss("変わった", "http://c2.example/", [("second", None)]))
        s.serve("/breaks", b"<rss><channel><title>broken", type="application/rss+xml")
        rc, err = self.run_gateway(rows=rows)
        self.assertEqual(rc, 1, err)
        self.assertEqual(len(err.splitlines()), 1, err)
        self.assertIn(s.url("/breaks"), err)
        after = self.channels()
        self.assertEqual(after[0], (cp932("変わった"), lines("second"), b"http://c2.example/"))
        self.assertEqual(after[1:], before[1:])
        self.assertNotEqual(self.stat(1), stats[0])
        for i in range(2, 6):
            self.assertEqual(self.stat(i), stats[i - 1], "channel %d was rewritten" % i)
        self.assertNotEqual(os.stat(os.path.join(self.folder, "index.txt")).st_ino, index_stat.st_ino)
        # The validators went back, and the server's 304 kept the text.
        self.assertEqual(s.asked("/etag")[-1].get("if-none-match"), '"v1"')
        self.assertEqual(s.asked("/modified")[-1].get("if-modified-since"), modified)
        self.assertNotIn("if-none-match", s.asked("/etag")[0])

        # A third pass with nothing changed writes nothing at all; the broken feed still keeps its channel.
        index_stat = os.stat(os.path.join(self.folder, "index.txt"))
        rc, err = self.run_gateway(rows=rows)
        self.assertEqual(rc, 1, err)
        self.assertEqual(self.channels(), after)
        self.assertEqual(os.stat(os.path.join(self.folder, "index.txt")).st_mtime_ns, index_stat.st_mtime_ns)

    def test_new_keywords_or_more_items_ask_again(self):
        s = self.server
        url = s.serve("/k", rss("K", "http://k.example/", [("apple 1", None), ("banana 2", None), ("apple 3", None)]),
                      etag='"k1"')
        rc, err = self.run_gateway("--items", "1", rows=[("", url, "apple")])
        self.assertEqual((rc, self.channel(1)[1]), (0, lines("apple 1")), err)
        # The lines kept serve the same channel: a conditional request, answered 304.
        rc, err = self.run_gateway("--items", "1", rows=[("", url, "apple")])
        self.assertEqual((rc, s.asked("/k")[-1].get("if-none-match")), (0, '"k1"'), err)
        # More lines, or other keywords, than the copy kept can serve: the feed is read whole again.
        for args, keywords, want in ((["--items", "2"], "apple", lines("apple 1", "apple 3")),
                                     (["--items", "2"], "banana", lines("banana 2"))):
            with self.subTest(keywords=keywords):
                rc, err = self.run_gateway(*args, rows=[("", url, keywords)])
                self.assertEqual(rc, 0, err)
                self.assertNotIn("if-none-match", s.asked("/k")[-1])
                self.assertEqual(self.channel(1)[1], want)

    def test_reordered_shorter_list_and_leftovers(self):
        s = self.server
        for n in "abc":
            s.serve("/" + n, rss("Feed " + n, "http://%s.example/" % n, [("text " + n, None)]))
        rows = [("", s.url("/" + n)) for n in "abc"]
        rc, err = self.run_gateway(rows=rows)
        self.assertEqual(rc, 0, err)
        # Now every feed fails, and the list is reordered and shorter: the texts follow their feeds.
        s.routes.clear()
        for name in ("channel-001.txt.new", "index.txt.new"):
            with open(os.path.join(self.folder, name), "wb") as f:
                f.write(b"half")
        with open(os.path.join(self.folder, "operator-notes.txt"), "wb") as f:
            f.write(b"not ours")
        rc, err = self.run_gateway(rows=[rows[2], rows[0]], check_clean=False)
        self.assertEqual(rc, 1, err)
        self.assertEqual(self.channels(), [(b"Feed c", lines("text c"), b"http://c.example/"),
                                           (b"Feed a", lines("text a"), b"http://a.example/")])
        self.assertEqual(sorted(os.listdir(self.folder)),
                         [STATE, "channel-001.txt", "channel-002.txt", "index.txt", "operator-notes.txt"])

    def test_one_writer_at_a_time(self):
        url = self.server.serve("/a", rss("A", "http://a.example/", [("a", None)]))
        os.makedirs(self.folder)
        held = os.open(self.folder, os.O_RDONLY)
        try:
            fcntl.flock(held, fcntl.LOCK_EX)
            rc, err = self.run_gateway(rows=[("", url)], check_clean=False)
            self.assertEqual(rc, 1, err)
            self.assertIn("another ranvfeed", err)
            self.assertEqual(os.listdir(self.folder), [])
        finally:
            os.close(held)
        rc, err = self.run_gateway(rows=[("", url)])
        self.assertEqual((rc, self.channel(1)[1]), (0, lines("a")), err)

    def test_state_keeps_how_each_feed_fared(self):
        s = self.server
        s.serve("/good", rss("G", "http://g.example/", [("one", None), ("two", None), ("three", None)]), etag='"g"')
        rows = [("", s.url("/good")), ("", s.url("/never"))]
        start = int(time.time())
        rc, err = self.run_gateway(rows=rows)
        self.assertEqual(rc, 1, err)
        end = int(time.time())

        def fared():
            with open(os.path.join(self.folder, STATE), encoding="utf-8") as f:
                feeds = json.load(f)["feeds"]
            return {k: {f: feeds[k][f] for f in ("lastAttempt", "lastSuccess", "lastError", "items")}
                    for k in feeds}
        first = fared()
        good, never = first[s.url("/good")], first[s.url("/never")]
        self.assertTrue(start <= good["lastAttempt"] <= end, good)
        self.assertEqual((good["lastSuccess"], good["lastError"], good["items"]), (good["lastAttempt"], "", 3))
        self.assertTrue(start <= never["lastAttempt"] <= end, never)
        self.assertEqual((never["lastSuccess"], never["items"]), (0, 0))
        self.assertIn("404", never["lastError"])

        # The good feed fails: its last success and item count stay, its error is the new cause;
        # then a 304 is a success again.
        time.sleep(1.1)
        s.serve("/good", b"<rss><channel><title>broken", type="application/rss+xml")
        rc, err = self.run_gateway(rows=rows)
        broken = fared()[s.url("/good")]
        self.assertGreater(broken["lastAttempt"], good["lastAttempt"])
        self.assertEqual((broken["lastSuccess"], broken["items"]), (good["lastSuccess"], 3))
        self.assertNotEqual(broken["lastError"], "")
        s.serve("/good", rss("G", "http://g.example/", [("one", None), ("two", None), ("three", None)]), etag='"g"')
        time.sleep(1.1)
        rc, err = self.run_gateway(rows=rows)
        again = fared()[s.url("/good")]
        self.assertEqual((again["lastSuccess"], again["lastError"], again["items"]), (again["lastAttempt"], "", 3))
        self.assertGreater(again["lastAttempt"], broken["lastAttempt"])

        # A state file written before these fields existed still loads: the lines it kept serve.
        with open(os.path.join(self.folder, STATE), encoding="utf-8") as f:
            doc = json.load(f)
        for entry in doc["feeds"].values():
            for field in ("lastAttempt", "lastSuccess", "lastError", "items"):
                del entry[field]
        with open(os.path.join(self.folder, STATE), "w", encoding="utf-8") as f:
            json.dump(doc, f)
        rc, err = self.run_gateway(rows=rows)
        self.assertNotIn(STATE, err)
        self.assertEqual(s.asked("/good")[-1].get("if-none-match"), '"g"')
        self.assertEqual(self.channel(1)[1], lines("one", "two", "three"))
        self.assertEqual(fared()[s.url("/good")]["lastError"], "")

    def test_damaged_state_is_ignored(self):
        url = self.server.serve("/a", rss("A", "http://a.example/", [("a", None)]), etag='"x"')
        rc, err = self.run_gateway(rows=[("", url)])
        self.assertEqual(rc, 0, err)
        for i, damage in enumerate([b"", b"{not json", b'{"format": 1, "feeds": {"x": 5}}', b"\xff\xfe" * 100,
                                    b"[" * 100000]):
            with self.subTest(case=i):
                with open(os.path.join(self.folder, STATE), "wb") as f:
                    f.write(damage)
                rc, err = self.run_gateway(rows=[("", url)])
                self.assertEqual(rc, 0, err)
                self.assertEqual(len(err.splitlines()), 1, err)
                self.assertIn(STATE, err)
                self.assertEqual(self.channel(1), (b"A", lines("a"), b"http://a.example/"))
                # Without the state there was nothing to compare: the request was unconditional.
                self.assertNotIn("if-none-match", self.server.asked("/a")[-1])


class SignalTest(GatewayCase):
    def wait_for(self, condition, limit=20):
        end = time.monotonic() + limit
        while not condition():
            if time.monotonic() > end:
                raise AssertionError("waited in vain")
            time.sleep(0.05)

    def start(self, *args, env=None):
        return subprocess.Popen([BINARY, *args, self.feeds_file, self.folder], env=dict(self.env, **(env or {})),
                                stdin=subprocess.DEVNULL, stdout=subprocess.PIPE, stderr=subprocess.PIPE)

    def test_every_ends_cleanly_on_sigterm_and_sigint(self):
        url = self.server.serve("/a", rss("A", "http://a.example/", [("a", None)]))
        self.write_feeds([("", url)])
        for sig in (signal.SIGTERM, signal.SIGINT):
            with self.subTest(signal=sig):
                shutil.rmtree(self.folder, ignore_errors=True)
                proc = self.start("--every", "60")
                self.wait_for(lambda: os.path.exists(os.path.join(self.folder, STATE)))
                time.sleep(0.2)
                proc.send_signal(sig)
                out, err = proc.communicate(timeout=20)
                self.assertEqual(proc.returncode, 0, err)
                self.assertEqual(self.channel(1)[1], lines("a"))
                self.assert_folder_clean()

    def test_a_signal_while_fetching_writes_nothing(self):
        self.server.serve("/stall", stall=True)
        self.write_feeds([("", self.server.url("/stall"))])
        for args, code in ((["--every", "60"], 0), ([], 1)):
            with self.subTest(args=args):
                count = len(self.server.requests)
                proc = self.start(*args, env={"RANVFEED_TRANSFER_TIMEOUT": "25"})
                self.wait_for(lambda: len(self.server.requests) > count)
                proc.send_signal(signal.SIGTERM)
                out, err = proc.communicate(timeout=20)
                self.assertEqual(proc.returncode, code, err)
                self.assertEqual(os.listdir(self.folder) if os.path.isdir(self.folder) else [], [])


def rfc822(t, hours=0):
    """A date of RSS at `hours` east of UTC, as "Tue, 05 Jan 2027 14:00:00 +0900"."""
    local = time.gmtime(t + hours * 3600)
    return time.strftime("%a, %d %b %Y %H:%M:%S ", local) + "%+03d00" % hours


def dated_rss(title, items):
    """An RSS 2.0 feed; items are (title, extra elements of the item)."""
    body = ['<?xml version="1.0" encoding="UTF-8"?>\n<rss version="2.0" xmlns:dc="http://purl.org/dc/elements/1.1/">'
            '<channel><title>%s</title><link>http://%s.example/</link>\n' % (esc(title), title.lower())]
    body += ["<item><title>%s</title>%s</item>\n" % (esc(t), extra) for t, extra in items]
    return ("".join(body) + "</channel></rss>\n").encode("utf-8")


def item_time(when, now, hours):
    """The time a line shows for `when` at `hours` east of UTC on the day of `now`."""
    local, today = time.gmtime(when + hours * 3600), time.gmtime(now + hours * 3600)
    if local[:3] == today[:3]:
        return time.strftime("%H:%M", local)
    return "%d/%d %s" % (local.tm_mon, local.tm_mday, time.strftime("%H:%M", local))


class OptionsTest(GatewayCase):
    """The fourth field of the feeds file: the time and source before each line, recent items only."""

    def serve_feeds(self, now):
        s = self.server
        # Local midnight of today at +9: the first item is at 12:34 there, whatever the hour now.
        midnight = now - (now + 9 * 3600) % 86400
        s.serve("/news", dated_rss("Daily", [
            ("朝のニュース", "<pubDate>%s</pubDate>" % rfc822(midnight + 12 * 3600 + 34 * 60)),     # GMT
            ("年末の記事", "<pubDate>Thu, 31 Dec 2020 10:00:00 -0500</pubDate>"),
            ("日本時間", "<pubDate>Sun, 7 Mar 2021 08:09 JST</pubDate>"),
            ("ダブリンコア", "<dc:date>2021-03-04T05:06:07+09:00</dc:date>"),
            ("日付が読めない", "<pubDate>someday</pubDate>")]))
        s.serve("/atom", ('<?xml version="1.0"?><feed xmlns="http://www.w3.org/2005/Atom"><title>Atom</title>'
                          '<entry><title>更新だけ</title><updated>2021-06-30T23:30:00Z</updated></entry>'
                          '<entry><title>公開と更新</title><published>2021-05-01T10:00:00.5+01:00</published>'
                          '<updated>2021-05-09T00:00:00Z</updated></entry></feed>').encode(), type="application/atom+xml")
        s.serve("/json", json.dumps({"version": "https://jsonfeed.org/version/1.1", "title": "JSON", "items": [
            {"title": "JSONの記事", "date_published": "2021-02-03T04:05:06-08:00"},
            {"title": "日付なし"}]}).encode(), type="application/feed+json")
        hour = 3600
        s.serve("/recent", dated_rss("Recent", [
            ("一時間前", "<pubDate>%s</pubDate>" % rfc822(now - hour, 9)),
            ("三十時間前", "<pubDate>%s</pubDate>" % rfc822(now - 30 * hour, -5)),
            ("日付のない記事", ""),
            ("二十三時間前", "<dc:date>%s</dc:date>" % time.strftime("%Y-%m-%dT%H:%M:%SZ", time.gmtime(now - 23 * hour)))]))

    def test_options_table(self):
        before = int(time.time())
        self.serve_feeds(before)
        url = self.server.url
        rows = [("", url("/news")), ("速報", url("/news"), "", "time source"), ("", url("/news"), "", "source"),
                ("", url("/news"), "", "max=2"), ("", url("/recent"), "", "maxage=24h"),
                ("", url("/recent"), "", "MaxAge=90m,max=1"), ("", url("/atom"), "", "time"),
                ("", url("/json"), "", "time"), ("", url("/recent"), "", "time maxage=1d")]
        rc, err = self.run_gateway("--zone", "JST-9", rows=rows)
        after = int(time.time())
        self.assertEqual(rc, 0, err)
        news = ["朝のニュース", "年末の記事", "日本時間", "ダブリンコア", "日付が読めない"]
        seen = {item_time(before, before, 9), item_time(after, after, 9)}
        undated = lambda text, prefix="": [lines(prefix % t + text) for t in seen]  # noqa: E731
        cases = [
            (1, [lines(*news)]),
            (2, [lines("12:34 [速報] 朝のニュース", "1/1 00:00 [速報] 年末の記事", "3/7 08:09 [速報] 日本時間",
                       "3/4 05:06 [速報] ダブリンコア") + l for l in undated("日付が読めない", "%s [速報] ")]),
            (3, [lines(*["[Daily] " + n for n in news])]),
            (4, [lines(*news[:2])]),
            (5, [lines("一時間前", "日付のない記事", "二十三時間前")]),
            (6, [lines("一時間前")]),
            (7, [lines("7/1 08:30 更新だけ", "5/1 18:00 公開と更新")]),
            (8, [lines("2/3 21:05 JSONの記事") + l for l in undated("日付なし", "%s ")]),
            (9, [lines(item_time(before - 3600, before, 9) + " 一時間前") + l +
                 lines(item_time(before - 23 * 3600, before, 9) + " 二十三時間前")
                 for l in undated("日付のない記事", "%s ")]),
        ]
        for position, wanted in cases:
            with self.subTest(channel=position, row=rows[position - 1]):
                self.assertIn(self.channel(position)[1], wanted)

        # Without --zone the time is TZ's; an undated item ages from when it was first seen.
        with open(os.path.join(self.folder, STATE), encoding="utf-8") as f:
            doc = json.load(f)
        kept = doc["feeds"][url("/recent")]["lines"][""]
        self.assertEqual(kept["lines"][2], "日付のない記事")
        self.assertTrue(before <= kept["seen"][2] <= after, kept)
        self.assertEqual(kept["published"][2], 0)
        kept["seen"][2] = before - 2 * 86400
        with open(os.path.join(self.folder, STATE), "w", encoding="utf-8") as f:
            json.dump(doc, f)
        rc, err = self.run_gateway(rows=rows, env={"TZ": "EST5"})
        self.assertEqual(rc, 0, err)
        self.assertEqual(self.channel(2)[1].split(b"\r\n")[1], cp932("12/31 10:00 [速報] 年末の記事"))
        self.assertEqual(self.channel(5)[1], lines("一時間前", "二十三時間前"))
        self.assertEqual(self.channel(1)[1], lines(*news))

    def test_options_with_keywords_and_old_state(self):
        now = int(time.time())
        self.serve_feeds(now)
        url = self.server.url("/recent")
        rows = [("R", url, "時間", "source maxage=24h")]
        rc, err = self.run_gateway(rows=rows)
        self.assertEqual((rc, self.channel(1)[1]), (0, lines("[R] 一時間前", "[R] 二十三時間前")), err)
        # A state written before the items' times were kept still serves: its lines are seen now.
        with open(os.path.join(self.folder, STATE), encoding="utf-8") as f:
            doc = json.load(f)
        for entry in doc["feeds"].values():
            for kept in entry["lines"].values():
                del kept["published"], kept["seen"]
        with open(os.path.join(self.folder, STATE), "w", encoding="utf-8") as f:
            json.dump(doc, f)
        rc, err = self.run_gateway(rows=rows)
        self.assertEqual((rc, err), (0, ""))
        self.assertEqual(self.channel(1)[1], lines("[R] 一時間前", "[R] 二十三時間前"))

    def test_bad_options_are_mistyped_lines(self):
        url = self.server.url("/news")
        for i, options in enumerate(["frobnicate", "time=1", "sources", "maxage=24", "maxage=0h", "maxage=24s",
                                     "maxage=366d", "max=0", "max=1001", "max=x", "max=", "time source max=2 late"]):
            with self.subTest(case=i, options=options):
                shutil.rmtree(self.folder, ignore_errors=True)
                rc, err = self.run_gateway(rows=["# options", "A\t" + url, "B\t%s\t\t%s" % (url, options)])
                self.assertEqual(rc, 2, err)
                self.assertIn("feeds.txt:3:", err)
                self.assertFalse(os.path.exists(self.folder))
        for i, args in enumerate([["--zone"], ["--zone", "Nowhere/Atlantis"], ["--zone", "9"], ["--zone="]]):
            with self.subTest(case="zone %d" % i):
                rc, err = self.run_gateway(*args, rows=[("A", url)])
                self.assertEqual(rc, 2, err)
                self.assertIn(USAGE, err)
                self.assertFalse(os.path.exists(self.folder))


class GatheredChannelTest(GatewayCase):
    """A line with the address all: gathers the newest items of every other channel."""

    def test_order_filter_and_update(self):
        s, now, hour = self.server, int(time.time()), 3600

        def serve(path, title, items):
            s.serve(path, dated_rss(title, [(t, "<pubDate>%s</pubDate>" % rfc822(now - age, zone))
                                            for t, age, zone in items]), etag='"%s"' % items[0][0])
        serve("/a", "Asahi", [("A tokyo news", hour, 9), ("A old", 3 * hour, 0)])
        serve("/b", "Bee", [("B tokyo", 2 * hour, -5), ("B sports tokyo", 90 * 60, 1)])
        serve("/c", "Sea", [("C newest tokyo", 600, 9), ("C older", 5 * hour, 9), ("C ancient", 50 * hour, 9)])
        rows = [("A", s.url("/a")), ("", s.url("/b"), "-sports"), ("", s.url("/c")),
                ("すべて", "all:"), ("東京", "ALL:", "tokyo", "max=2 time"), ("今日", "all:", "", "maxage=1d max=9")]
        rc, err = self.run_gateway("--zone", "UTC0", rows=rows)
        self.assertEqual(rc, 0, err)
        newest = ["[Sea] C newest tokyo", "[A] A tokyo news", "[Bee] B tokyo", "[A] A old", "[Sea] C older"]
        self.assertEqual(self.channel(4), (cp932("すべて"), lines(*newest, "[Sea] C ancient"), b""))
        self.assertEqual(self.channel(5)[:2], (cp932("東京"), lines(
            *["%s %s" % (item_time(now - age, now, 0), text) for age, text in ((600, newest[0]), (hour, newest[1]))])))
        self.assertEqual(self.channel(6)[1], lines(*newest))
        # Its channels' own texts are as they were.
        self.assertEqual(self.channel(2)[1], lines("B tokyo"))
        self.assertEqual(self.channel(1)[1], lines("A tokyo news", "A old"))

        # Nothing new: the gathered channels' files stay as they are; a new item comes first.
        stats = [self.stat(p) for p in (4, 5, 6)]
        time.sleep(0.05)
        rc, err = self.run_gateway("--zone", "UTC0", rows=rows)
        self.assertEqual(rc, 0, err)
        self.assertEqual([self.stat(p) for p in (4, 5, 6)], stats)
        self.assertEqual(s.asked("/c")[-1].get("if-none-match"), '"C newest tokyo"')
        serve("/b", "Bee", [("B breaking", 60, 0), ("B tokyo", 2 * hour, -5)])
        rc, err = self.run_gateway("--zone", "UTC0", rows=rows)
        self.assertEqual(rc, 0, err)
        self.assertEqual(self.channel(4)[1], lines("[Bee] B breaking", *newest, "[Sea] C ancient"))
        self.assertNotEqual(self.stat(4), stats[0])
        self.assertEqual(self.stat(5), stats[1])  # no new item holds "tokyo"
        self.assertEqual(self.channel(6)[1].split(b"\r\n")[0], b"[Bee] B breaking")


class RanvcgiReadsTheFolderTest(GatewayCase):
    """ranvcgi, run as a CGI program on the folder ranvfeed wrote, serves its channels."""

    def cgi(self, query):
        env = {"REQUEST_METHOD": "GET", "GATEWAY_INTERFACE": "CGI/1.1", "QUERY_STRING": query,
               "RANVCGI_CHANNELS": self.folder, "RANVCGI_STATE": os.path.join(self.tmp, "state"),
               "PATH": os.environ.get("PATH", "/usr/bin:/bin")}
        proc = subprocess.run([RANVCGI], env=env, capture_output=True, timeout=30)
        self.assertEqual(proc.returncode, 0)
        head, _, body = proc.stdout.partition(b"\r\n\r\n")
        self.assertTrue(body.startswith(b"RANVISTA 50\r\n"), proc.stdout[:200])
        return body[len(b"RANVISTA 50\r\n"):]

    def test_ranvcgi_serves_the_channels(self):
        s = self.server
        s.serve("/a", rss("天気", "http://127.0.0.1:8765/news/weather.html", [("晴れ〜曇り", None), ("雨😀", None)]))
        s.serve("/b", rss("文化&暮らし", "javascript:void(0)", [("展覧会", None)]))
        rc, err = self.run_gateway(rows=[("", s.url("/a")), ("", s.url("/b")), ("", s.url("/none"))])
        self.assertEqual(rc, 1, err)
        answer = self.cgi("register")
        self.assertTrue(answer.startswith(b"ROK "), answer)
        cid = answer[5:-2].decode()
        self.assertEqual(self.cgi("channelinfo+" + cid),
                         b"3\r\n" + cp932("天気") + b"\r\n" + cp932("文化&暮らし") + b"\r\n127.0.0.1\r\n")
        expected = [(lines("晴れ〜曇り", "雨😀"), b"http://127.0.0.1:8765/news/weather.html"),
                    (lines("展覧会"), b""), (cp932(NEVER_READ), b"")]
        for n, (text, address) in enumerate(expected):
            with self.subTest(channel=n):
                self.assertEqual(self.cgi("selectchannel+%s+%d" % (cid, n)), b"SCOK\r\n")
                self.assertEqual(self.cgi("requesttext+" + cid), text)
                self.assertEqual(self.cgi("requesttexturl+" + cid), address + b"\r\n")



if __name__ == "__main__":
    if len(sys.argv) < 2:
        sys.exit(__doc__)
    BINARY = os.path.abspath(sys.argv.pop(1))
    RANVCGI = os.path.join(os.path.dirname(BINARY), "ranvcgi")
    unittest.main()
