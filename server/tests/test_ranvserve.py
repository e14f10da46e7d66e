#!/usr/bin/env python3
"""Tests of ranvserve.exe, the news server of one Windows desktop, under Wine: the channel folder it
writes from feeds on a local HTTP server against what the Linux ranvfeed writes from the same feeds,
its answers against ranvcgi's behind lighttpd for the same channel folder, and how it starts, stops
and meets bad input.

Usage: test_ranvserve.py PATH/TO/ranvserve.exe PATH/TO/LINUX-SERVER-BUILD [PATH/TO/wintool.exe]
(the Linux build holds ranvfeed and ranvcgi; wintool closes message boxes).
"""
import json
import os
import re
import shutil
import socket
import stat
import subprocess
import sys
import tempfile
import time
import unittest

HERE = os.path.dirname(os.path.abspath(__file__))
TOP = os.path.dirname(os.path.dirname(HERE))
sys.path.insert(0, HERE)
sys.path.insert(0, os.path.join(TOP, "tests", "support"))
import netlib  # noqa: E402
from netlib import free_port  # noqa: E402
from test_ranvfeed import FIXTURES, FeedServer, cp932, dated_rss, rfc822, rss  # noqa: E402

EXE = None
LINUX = None
WINTOOL = None
WINE_ENV = os.path.join(TOP, "scripts", "wine-env.sh")
CAPTION = "ranvista ニュースサーバー"
BANNER = b"RANVISTA 50\r\n"
RUN_KEY = "HKCU\\Software\\Microsoft\\Windows\\CurrentVersion\\Run"


def windows_path(path):
    return "Z:" + os.path.abspath(path).replace("/", "\\")


def wine_env(extra=None):
    env = {k: v for k, v in os.environ.items() if "proxy" not in k.lower()}
    env["RANVISTA_BUILD"] = os.path.dirname(os.path.dirname(os.path.abspath(EXE)))
    env.update(extra or {})
    return env


def ask_raw(port, request, timeout=10):
    return netlib.exchange(port, request, timeout)


def get(port, query):
    return ask_raw(port, netlib.client_request(query))


def body_of(answer):
    head, _, body = answer.partition(b"\r\n\r\n")
    assert head.startswith(b"HTTP/1.0 200 OK\r\n"), answer
    assert body.startswith(BANNER), answer
    return body[len(BANNER):]


class Desktop:
    """One ranvserve.exe under Wine with a user folder of its own (RANVSERVE_HOME)."""

    def __init__(self, home, port, exe=None, feeds=None, settings="", env=None):
        self.home, self.port, self.exe = home, port, exe or EXE
        os.makedirs(home, exist_ok=True)
        if feeds is not None:
            with open(os.path.join(home, "feeds.txt"), "wb") as f:
                f.write(feeds.encode("utf-8"))
        with open(os.path.join(home, "ranvserve.ini"), "w") as f:
            f.write("[ranvserve]\nport=%d\n%s" % (port, settings))
        self.env = wine_env(dict({"RANVSERVE_HOME": windows_path(home),
                                  "RANVFEED_CONNECT_TIMEOUT": "3", "RANVFEED_TRANSFER_TIMEOUT": "3"}, **(env or {})))
        self.proc = None
        self.detached = False

    @property
    def channels(self):
        return os.path.join(self.home, "channels")

    def start(self, wait=True, detached=False):
        if detached:
            # As Explorer starts it: through start, which hands it no standard handles (and
            # returns at once: the server is known by its log from now on).
            self.detached = True
            out = subprocess.run([WINE_ENV, "run", "start", "/unix", self.exe], env=self.env,
                                 stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL,
                                 timeout=60)
            assert out.returncode == 0, out
        else:
            self.proc = subprocess.Popen([WINE_ENV, "run", self.exe], env=self.env, stdin=subprocess.DEVNULL,
                                         stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        if wait:
            self.wait_listening()
            self.wait_passes(1)
        return self

    def wait_listening(self, timeout=30):
        end = time.time() + timeout
        while time.time() < end:
            assert self.running(), ("ranvserve ended", self.log())
            try:
                socket.create_connection(("127.0.0.1", self.port), timeout=1).close()
                return
            except OSError:
                time.sleep(0.1)
        raise AssertionError("ranvserve does not listen: " + self.log())

    def log(self):
        try:
            with open(os.path.join(self.home, "ranvserve.log"), encoding="utf-8-sig") as f:
                return f.read()
        except OSError:
            return ""

    def passes(self):
        return [l for l in self.log().splitlines() if " pass" in l]

    def wait_passes(self, count, timeout=60):
        end = time.time() + timeout
        while len(self.passes()) < count:
            assert time.time() < end, ("no pass ended", self.log())
            assert self.running(), ("ranvserve ended", self.log())
            time.sleep(0.1)

    def running(self):
        """Whether it runs; one started detached counts as running until its log says it stopped."""
        if self.detached:
            return not self.log().rstrip().endswith(" stopped")
        return self.proc.poll() is None

    def second(self, *args, timeout=30):
        """A second start of the program with the same folder."""
        return subprocess.run([WINE_ENV, "run", self.exe, *args], env=self.env, stdin=subprocess.DEVNULL,
                              capture_output=True, timeout=timeout)

    def run_pass(self):
        count = len(self.passes())
        assert self.second("/pass").returncode == 0
        self.wait_passes(count + 1)

    def menu(self):
        path = os.path.join(self.home, "..", "menu-%d.txt" % time.monotonic_ns())
        out = self.second("/menu", windows_path(path))
        assert out.returncode == 0, out
        with open(path, "rb") as f:
            data = f.read()
        os.remove(path)
        return [l.split(b"\t") for l in data.split(b"\r\n") if l]

    def quit(self, timeout=30):
        if self.detached:
            if self.running():
                self.second("/quit")
            end = time.time() + timeout
            while self.running():
                assert time.time() < end, ("ranvserve does not stop", self.log())
                time.sleep(0.1)
            self.detached = False
            return 0
        if self.proc is None or self.proc.poll() is not None:
            return self.proc.returncode if self.proc else None
        self.second("/quit")
        try:
            return self.proc.wait(timeout)
        finally:
            if self.proc.poll() is None:
                self.proc.kill()


def folder_bytes(folder):
    """Each file's bytes; the gateway's state with the times of its attempts put aside (each
    gateway reads the feeds at its own moment, and says when a time limit struck)."""
    out = {}
    for name in sorted(os.listdir(folder)):
        if os.path.isfile(os.path.join(folder, name)):
            with open(os.path.join(folder, name), "rb") as f:
                out[name] = f.read()
    if ".ranvfeed-state" in out:
        state = json.loads(out[".ranvfeed-state"])
        for feed in state.get("feeds", {}).values():
            for key in ("lastAttempt", "lastSuccess"):
                if feed.get(key):
                    feed[key] = "-"
            # A time limit's cause says when libcurl saw it, to the millisecond.
            feed["lastError"] = re.sub(r"after \d+ milliseconds", "after N milliseconds", feed.get("lastError", ""))
        out[".ranvfeed-state"] = json.dumps(state, sort_keys=True, ensure_ascii=False).encode()
    return out


class DesktopCase(unittest.TestCase):
    def setUp(self):
        self.tmp = tempfile.mkdtemp(prefix="ranvserve-test-")
        self.server = FeedServer()
        self.desktops = []

    def tearDown(self):
        for d in self.desktops:
            d.quit()
        self.server.close()
        for folder, _, _ in os.walk(self.tmp):
            os.chmod(folder, stat.S_IRWXU)
        shutil.rmtree(self.tmp, ignore_errors=True)

    def desktop(self, name="home", **kw):
        d = Desktop(os.path.join(self.tmp, name), kw.pop("port", None) or free_port(), **kw)
        self.desktops.append(d)
        return d

    def ranvfeed(self, feeds, folder):
        path = os.path.join(self.tmp, "linux-feeds.txt")
        with open(path, "wb") as f:
            f.write(feeds.encode("utf-8"))
        env = {k: v for k, v in os.environ.items() if "proxy" not in k.lower()}
        env.update(RANVFEED_CONNECT_TIMEOUT="3", RANVFEED_TRANSFER_TIMEOUT="3")
        proc = subprocess.run([os.path.join(LINUX, "ranvfeed"), path, folder], env=env, capture_output=True,
                              timeout=60)
        return proc.returncode, proc.stderr.decode("utf-8", "replace")


def assert_same_folders(case, mine, theirs):
    a, b = folder_bytes(mine), folder_bytes(theirs)
    case.assertEqual(sorted(a), sorted(b))
    for name in sorted(a):
        with case.subTest(file=name):
            case.assertEqual(a[name].decode("cp932", "replace").splitlines(),
                             b[name].decode("cp932", "replace").splitlines())
            case.assertEqual(a[name], b[name])


class SameChannelsTest(DesktopCase):
    """The channel folder ranvserve writes is the Linux gateway's, byte for byte, pass after pass."""

    def test_fixture_feeds_then_changes_304_stall_and_breakage(self):
        with open(os.path.join(FIXTURES, "expected.json"), encoding="utf-8") as f:
            names = sorted(json.load(f))
        s = self.server
        for name in names:
            with open(os.path.join(FIXTURES, name), "rb") as f:
                kind = "application/feed+json" if name.endswith(".json") else "application/xml"
                s.serve("/" + name, f.read(), type=kind)
        s.serve("/sjis-header", rss("経済", "http://a.example/", [("円相場〜今日", None)], encoding="Shift_JIS",
                                     declare=False), type="application/rss+xml; charset=Shift_JIS")
        s.serve("/changes", rss("変わる", "http://c.example/", [("first", None)]))
        s.serve("/breaks", rss("壊れる", "http://b.example/", [("good text", None)]))
        s.serve("/etag", rss("ETag", "http://e.example/", [("tagged", None)]), etag='"v1"')
        s.serve("/later-stalls", rss("止まる", "http://st.example/", [("before the stall", None)]))
        paths = ["/" + n for n in names] + ["/sjis-header", "/changes", "/breaks", "/etag", "/later-stalls"]
        feeds = "# every fixture, and feeds that change between the passes\n" + \
                "".join("\t%s\tn\n" % s.url(p) if p == "/changes" else "\t%s\n" % s.url(p) for p in paths) + \
                "キーワード\t%s\t-first\n" % s.url("/changes")
        linux = os.path.join(self.tmp, "linux-channels")
        rc, err = self.ranvfeed(feeds, linux)
        self.assertEqual(rc, 1, err)   # some fixtures are no feeds
        d = self.desktop(feeds=feeds).start()
        assert_same_folders(self, d.channels, linux)

        # The second pass: a changed feed, a broken one, a 304, a stalled one.
        s.serve("/changes", rss("変わった", "http://c2.example/", [("second", None), ("third", None)]))
        s.serve("/breaks", b"<rss><channel><title>broken", type="application/rss+xml")
        s.serve("/later-stalls", stall=True)
        before_asked = len(s.asked("/etag"))
        rc, err = self.ranvfeed(feeds, linux)
        self.assertEqual(rc, 1, err)
        d.run_pass()
        assert_same_folders(self, d.channels, linux)
        tagged = s.asked("/etag")[before_asked:]
        self.assertEqual([h.get("if-none-match") for h in tagged], ['"v1"', '"v1"'])
        self.assertTrue(all(h["user-agent"].startswith("ranvfeed/") for h in tagged), tagged)
        # Each failed feed is one line of the log, and the pass one more.
        log = d.log()
        for path in ("/breaks", "/later-stalls"):
            self.assertEqual(len([l for l in log.splitlines() if s.url(path) + ":" in l]), 1, log)
        self.assertIn("timed out", log.split(s.url("/later-stalls") + ":")[-1].splitlines()[0])


class SameOptionsTest(DesktopCase):
    """The options of the feeds file and the gathered channel, as the Linux gateway makes them: the
    times in the machine's zone, which both gateways take from the system."""

    def test_times_sources_ages_and_the_gathered_channel(self):
        s, now, hour = self.server, int(time.time()), 3600
        s.serve("/a", dated_rss("Asahi", [("A one", "<pubDate>%s</pubDate>" % rfc822(now - hour, 9)),
                                          ("A two", "<pubDate>%s</pubDate>" % rfc822(now - 30 * hour, -5))]))
        s.serve("/b", dated_rss("Bee", [("B one", "<pubDate>%s</pubDate>" % rfc822(now - 600)),
                                        ("B two", "<pubDate>Thu, 31 Dec 2020 10:00:00 -0500</pubDate>")]))
        feeds = "\t%s\t\ttime source\nB\t%s\t\tmaxage=1d source\n新着\tall:\t\ttime max=3\n" % (
            s.url("/a"), s.url("/b"))
        linux = os.path.join(self.tmp, "linux-channels")
        rc, err = self.ranvfeed(feeds, linux)
        self.assertEqual(rc, 0, err)
        d = self.desktop(feeds=feeds).start()
        assert_same_folders(self, d.channels, linux)
        with open(os.path.join(d.channels, "channel-002.txt"), "rb") as f:
            self.assertEqual(f.read(), b"[B] B one\r\n")
        with open(os.path.join(d.channels, "channel-003.txt"), "rb") as f:
            self.assertEqual([re.sub(rb"^(\d+/\d+ )?\d\d:\d\d ", b"", l) for l in f.read().split(b"\r\n")[:-1]],
                             [b"[B] B one", b"[Asahi] A one", b"[Asahi] A two"])


class SameAnswersTest(DesktopCase):
    """ranvserve answers as ranvcgi behind lighttpd does for the same channel folder, byte for byte,
    but for the client ids (each server draws its own; the table uses each server's own ids and
    compares the answers with the id put back as ID) and the Date and Server headers' values."""

    def start_lighttpd(self, channels, port):
        env = dict(RANVCGI_CHANNELS=channels, RANVCGI_STATE=os.path.join(self.tmp, "cgi-state"),
                   RANVCGI_RUN=os.path.join(self.tmp, "lighttpd"), RANVCGI_MAX_CLIENTS="3")
        proc = netlib.start_lighttpd(os.path.join(LINUX, "ranvcgi"), port, env)
        self.addCleanup(lambda: (proc.terminate(), proc.wait(10)))

    @staticmethod
    def normalised(answer, ids):
        head, _, body = answer.partition(b"\r\n\r\n")
        lines = []
        for line in head.split(b"\r\n"):
            name = line.split(b":", 1)[0].lower()
            lines.append(name + b": -" if name in (b"date", b"server") else line)
        for cid in ids:
            body = body.replace(cid, b"ID")
        return b"\r\n".join(lines) + b"\r\n\r\n" + body

    def test_request_table(self):
        s = self.server
        s.serve("/a", rss("第一チャンネル & 速報", "http://a.example/news", [("ニュース一", None), ("二〜", None)]))
        s.serve("/b", rss("第二", "", [("b の記事", None)]))
        d = self.desktop(feeds="\t%s\n\t%s\n" % (s.url("/a"), s.url("/b")), settings="maxclients=3\n").start()
        cgi_port = free_port()
        self.start_lighttpd(d.channels, cgi_port)
        ids = {d.port: [], cgi_port: []}

        def client(port, n):
            return ids[port][n] if n < len(ids[port]) else b"Zz" * 7 + b"Z"

        # Each row: the request, with {0} and {1} for the server's first and second client.
        table = [
            b"GET /ranvcgi.exe?register HTTP/1.0",
            b"GET /ranvcgi.exe?register HTTP/1.0",
            b"GET /ranvcgi.exe?channelinfo+{0} HTTP/1.0",
            b"GET /ranvcgi.exe?isupdate+{0} HTTP/1.0",            # before any selection
            b"GET /ranvcgi.exe?requesttext+{0} HTTP/1.0",
            b"GET /ranvcgi.exe?selectchannel+{0}+2 HTTP/1.0",     # out of range
            b"GET /ranvcgi.exe?selectchannel+{0}+0 HTTP/1.0",
            b"GET /ranvcgi.exe?isupdate+{0} HTTP/1.0",
            b"GET /ranvcgi.exe?requesttext+{0} HTTP/1.0",
            b"GET /ranvcgi.exe?isupdate+{0} HTTP/1.0",
            b"GET /ranvcgi.exe?requesttexturl+{0} HTTP/1.0",
            b"GET /ranvcgi.exe?selectchannel+{1}+1 HTTP/1.0",
            b"GET /ranvcgi.exe?requesttexturl+{1} HTTP/1.0",       # a channel without an address
            b"GET /ranvcgi.exe?requesttext+{1} HTTP/1.0",
            b"GET http://127.0.0.1/ranvcgi.exe?isupdate+{1} HTTP/1.0",   # as through a proxy
            b"GET /ranvcgi.exe?register HTTP/1.0",
            b"GET /ranvcgi.exe?register HTTP/1.0",                 # one too many: NOMO
            b"GET /ranvcgi.exe?cancel+{0} HTTP/1.0",
            b"GET /ranvcgi.exe?isupdate+{0} HTTP/1.0",             # cancelled
            b"GET /ranvcgi.exe?channelinfo+{0} HTTP/1.0",
            b"GET /ranvcgi.exe?requesttexturl+{0} HTTP/1.0",
            b"GET /ranvcgi.exe?cancel+ZZZZZZZZZZZZZZZ HTTP/1.0",
            b"GET /ranvcgi.exe?isupdate+short HTTP/1.0",
            b"GET /ranvcgi.exe?selectchannel+{1}+x HTTP/1.0",
            b"GET /ranvcgi.exe?bogus HTTP/1.0",
            b"GET /ranvcgi.exe HTTP/1.0",
            b"GET /ranvcgi.exe?register+" + b"x" * 80 + b" HTTP/1.0",
            b"HEAD /ranvcgi.exe?channelinfo+{1} HTTP/1.0",
            b"GET /ranvcgi.exe?channelinfo+{1} HTTP/1.1\r\nHost: 127.0.0.1\r\nUser-Agent: t",
        ]
        for i, row in enumerate(table):
            answers = {}
            for port in (d.port, cgi_port):
                request = row.replace(b"{0}", client(port, 0)).replace(b"{1}", client(port, 1)) + b"\r\n\r\n"
                answer = ask_raw(port, request)
                body = answer.partition(b"\r\n\r\n")[2]
                if body.startswith(BANNER + b"ROK  "):
                    ids[port].append(body[len(BANNER) + 5:-2])
                answers[port] = answer
            with self.subTest(case=i, request=row):
                # HTTP/1.1 gets HTTP/1.0 from ranvserve: it closes every connection.
                mine = answers[d.port]
                theirs = answers[cgi_port]
                if b"HTTP/1.1" in row:
                    theirs = theirs.replace(b"HTTP/1.1 200 OK", b"HTTP/1.0 200 OK").replace(
                        b"Accept-Ranges: bytes\r\n", b"").replace(b"\r\nDate:", b"\r\nConnection: close\r\nDate:")
                self.assertEqual(self.normalised(mine, ids[d.port]), self.normalised(theirs, ids[cgi_port]))
        self.assertEqual(len(ids[d.port]), 3)
        # What the client reads: the text in code page 932 and the header lighttpd gives it.
        text = body_of(get(d.port, "requesttext+" + ids[d.port][1].decode()))
        self.assertEqual(text, cp932("b の記事") + b"\r\n")

    def test_limits_of_a_request(self):
        d = self.desktop(feeds="").start()
        cases = [
            (b"GET /other HTTP/1.0\r\n\r\n", b"HTTP/1.0 404 "),
            (b"POST /ranvcgi.exe?register HTTP/1.0\r\nContent-Length: 0\r\n\r\n", b"HTTP/1.0 501 "),
            (b"garbage\r\n\r\n", b"HTTP/1.0 400 "),
            (b"GET /ranvcgi.exe?register HTTP/1.0\r\n" + b"X-A: b\r\n" * 65 + b"\r\n", b"HTTP/1.0 431 "),
            (b"GET /ranvcgi.exe?" + b"a" * 9000 + b" HTTP/1.0\r\n\r\n", b"HTTP/1.0 431 "),
            (b"GET /ranvcgi.exe?register HTTP/1.0\r\nHost: x\r\n", b"HTTP/1.0 408 "),   # never ends
        ]
        for i, (request, status) in enumerate(cases):
            with self.subTest(case=i):
                self.assertTrue(ask_raw(d.port, request, timeout=20).startswith(status))
        # Connections that send nothing hold no one else up for long.
        idle = [socket.create_connection(("127.0.0.1", d.port)) for _ in range(3)]
        try:
            self.assertTrue(body_of(get(d.port, "register")).startswith(b"ROK  "))
        finally:
            for c in idle:
                c.close()


class LifeTest(DesktopCase):
    """Start, a second start, the menu, bad input, a taken port, a read-only program folder, quitting."""

    def test_first_start_second_start_menu_bad_line_and_quit_during_a_pass(self):
        s = self.server
        s.serve("/a", rss("一番目", "http://a.example/", [("記事", None)]))
        # The program's folder is read-only, and holds the example feeds list.
        program = os.path.join(self.tmp, "program")
        os.makedirs(program)
        shutil.copy(EXE, program)
        with open(os.path.join(program, "feeds.txt"), "w", encoding="utf-8") as f:
            f.write("# example\n\t%s\n" % s.url("/a"))
        os.chmod(program, stat.S_IRUSR | stat.S_IXUSR | stat.S_IRGRP | stat.S_IXGRP | stat.S_IROTH | stat.S_IXOTH)
        before = sorted(os.listdir(program))
        d = self.desktop(exe=os.path.join(program, "ranvserve.exe")).start()
        self.assertEqual(sorted(os.listdir(program)), before)
        with open(os.path.join(d.home, "feeds.txt"), encoding="utf-8") as f:
            self.assertEqual(f.read(), "# example\n\t%s\n" % s.url("/a"))
        for name in ("ranvserve.log", "channels", "state"):
            self.assertTrue(os.path.exists(os.path.join(d.home, name)), name)

        menu = d.menu()
        texts = [row[1].decode("cp932") if len(row) > 1 else "-" for row in menu]
        self.assertRegex(texts[0], r"^1\. 一番目 ― \d\d:\d\d 読み込み済み$")
        for label in ("今すぐフィードを読む(&R)", "フィードを編集する(&E)...", "ログを開く(&L)",
                      "Windows の起動時に開始する(&S)", "終了(&X)"):
            self.assertIn(label, texts)

        if WINTOOL:
            self.menu_commands(d)

        # A second start finds the first, and ends at once; the first still answers.
        out = d.second()
        self.assertEqual(out.returncode, 0, out)
        self.assertTrue(body_of(get(d.port, "register")).startswith(b"ROK  "))
        self.assertIsNone(d.proc.poll())

        # A bad line: the pass writes nothing, the channels stay, the menu and the log say so.
        kept = folder_bytes(d.channels)
        with open(os.path.join(d.home, "feeds.txt"), "a", encoding="utf-8") as f:
            f.write("no tab on this line\n")
        d.run_pass()
        self.assertEqual(folder_bytes(d.channels), kept)
        self.assertIn("feeds.txt:3:", d.log())
        texts = [row[1].decode("cp932") for row in d.menu() if len(row) > 1]
        self.assertTrue(texts[0].startswith("× ") and "feeds.txt:3:" in texts[0], texts)
        self.assertRegex(texts[1], r"^1\. 一番目 ― \d\d:\d\d 読み込み済み$")

        # A feed that stalls, and the server told to quit while it waits: nothing half written.
        s.serve("/stall", stall=True)
        with open(os.path.join(d.home, "feeds.txt"), "w", encoding="utf-8") as f:
            f.write("\t%s\n\t%s\n" % (s.url("/a"), s.url("/stall")))
        self.assertEqual(d.second("/pass").returncode, 0)
        end = time.time() + 20
        while not s.asked("/stall"):
            self.assertLess(time.time(), end)
            time.sleep(0.05)
        self.assertEqual(d.quit(), 0)
        self.assertEqual(folder_bytes(d.channels), kept)
        self.assertIn("pass stopped while fetching", d.log())

    def menu_commands(self, d):
        """The menu's commands, chosen as a click on them sends them: start with Windows on and
        off (the Run key, and the menu's check mark), and the feeds opened in Notepad."""
        def command(ident):
            out = subprocess.run([WINE_ENV, "run", WINTOOL, "command", "RanvserveTray", windows_path(d.home),
                                  str(ident)], env=d.env, capture_output=True, timeout=60)
            self.assertEqual(out.returncode, 0, out)

        def registered():
            out = subprocess.run([WINE_ENV, "run", "reg", "query", RUN_KEY, "/v", "ranvserve"], env=d.env,
                                 capture_output=True, timeout=60)
            return out.returncode == 0 and b"ranvserve.exe" in out.stdout.lower()

        self.assertFalse(registered())
        for on in (True, False):
            command(1004)
            end = time.time() + 20
            while registered() != on:
                self.assertLess(time.time(), end, "the Run key did not follow the menu")
                time.sleep(0.2)
            row = [r for r in d.menu() if r[0] == b"1004"][0]
            self.assertEqual(b"[x]" in row, on, row)
        command(1002)
        out = subprocess.run([WINE_ENV, "run", WINTOOL, "wait", "Notepad", "*", "20000"], env=d.env,
                             capture_output=True, timeout=60)
        self.assertEqual(out.returncode, 0, "no Notepad window for the feeds")
        subprocess.run([WINE_ENV, "run", WINTOOL, "close", "Notepad", "*"], env=d.env, capture_output=True,
                       timeout=60)

    def test_taken_port_and_failing_feeds(self):
        port = free_port()
        blocker = socket.socket()
        blocker.bind(("127.0.0.1", port))
        blocker.listen(1)
        try:
            d = self.desktop(port=port, feeds="")
            d.start(wait=False)
            if WINTOOL:
                out = subprocess.run([WINE_ENV, "run", WINTOOL, "wait", "#32770", CAPTION, "20000"],
                                     env=d.env, capture_output=True, timeout=40)
                self.assertEqual(out.returncode, 0, out)
                subprocess.run([WINE_ENV, "run", WINTOOL, "close", "#32770", CAPTION], env=d.env, timeout=40)
            self.assertEqual(d.proc.wait(40), 1)
            self.assertIn("another program uses the port", d.log())
        finally:
            blocker.close()

        # Unreachable feeds and an unwritable channel file: log lines and marks; the server goes on.
        s = self.server
        s.serve("/ok", rss("良い", "http://ok.example/", [("one", None)]))
        dead = "http://127.0.0.1:%d/feed" % free_port()
        d = self.desktop("home2", feeds="\t%s\n\t%s\n" % (s.url("/ok"), dead)).start()
        texts = [row[1].decode("cp932") for row in d.menu() if len(row) > 1]
        self.assertRegex(texts[0], r"^1\. 良い ― \d\d:\d\d 読み込み済み$")
        self.assertRegex(texts[1], r"^× 2\. 127\.0\.0\.1 ― \d\d:\d\d 失敗: ")
        self.assertEqual(len([l for l in d.log().splitlines() if dead + ":" in l]), 1, d.log())
        # The first channel's file cannot be written (a folder stands where its temporary file
        # goes, as a file held open by another program would): one line, a mark, the old text kept.
        kept = folder_bytes(d.channels)
        s.serve("/ok", rss("良い", "http://ok.example/", [("two", None)]))
        os.mkdir(os.path.join(d.channels, "channel-001.txt.new"))
        d.run_pass()
        self.assertIsNone(d.proc.poll())
        self.assertEqual(folder_bytes(d.channels)["channel-001.txt"], kept["channel-001.txt"])
        self.assertIn("cannot write", d.log())
        texts = [row[1].decode("cp932") for row in d.menu() if len(row) > 1]
        self.assertTrue(texts[0].startswith("× ") and "cannot write" in texts[0], texts)
        os.rmdir(os.path.join(d.channels, "channel-001.txt.new"))
        d.run_pass()
        self.assertEqual(folder_bytes(d.channels)["channel-001.txt"], cp932("two") + b"\r\n")
        self.assertTrue(body_of(get(d.port, "register")).startswith(b"ROK  "))


class ExplorerStartTest(DesktopCase):
    """Started as Explorer starts it, with no standard handles to inherit: the passes' reports
    still reach the log and the menu, and a pass over feeds that answer at once takes no wait."""

    def test_reports_reach_the_log_and_the_menu_and_a_pass_takes_milliseconds(self):
        s = self.server
        s.serve("/a", rss("一番目", "http://a.example/", [("記事", None)]))
        dead = "http://127.0.0.1:%d/feed" % free_port()
        d = self.desktop(feeds="\t%s\n\t%s\n" % (s.url("/a"), dead))
        d.start(detached=True)
        texts = [row[1].decode("cp932") for row in d.menu() if len(row) > 1]
        self.assertRegex(texts[0], r"^1\. 一番目 ― \d\d:\d\d 読み込み済み$")
        self.assertRegex(texts[1], r"^× 2\. 127\.0\.0\.1 ― \d\d:\d\d 失敗: ")
        self.assertEqual(len([l for l in d.log().splitlines() if "ranvfeed: %s: " % dead in l]), 1, d.log())
        # The pass's own span, well below the 5 s an in-band wait for the reports once took.
        spans = [int(m.group(1)) for m in (re.search(r" pass: 2 channels, 1 feeds not read, (\d+) ms$", l)
                                           for l in d.passes()) if m]
        self.assertEqual(len(spans), 1, d.log())
        self.assertLess(spans[0], 2000, d.log())

        # A mistyped line: its number in the log and a mark in the menu; the channels stay.
        with open(os.path.join(d.home, "feeds.txt"), "a", encoding="utf-8") as f:
            f.write("no tab on this line\n")
        d.run_pass()
        self.assertIn("feeds.txt:3: expected title<TAB>feed address", d.log())
        texts = [row[1].decode("cp932") for row in d.menu() if len(row) > 1]
        self.assertTrue(texts[0].startswith("× ") and "feeds.txt:3:" in texts[0], texts)
        self.assertRegex(texts[1], r"^1\. 一番目 ― \d\d:\d\d 読み込み済み$")
        self.assertEqual(d.quit(), 0)


class SessionEndTest(DesktopCase):
    def test_logoff_during_a_pass_writes_nothing_half(self):
        """Windows ends the session (WM_QUERYENDSESSION, WM_ENDSESSION, as wineboot sends them)
        while a feed stalls: the server stops at once, and the folder is as the last pass left it."""
        s = self.server
        s.serve("/a", rss("一番目", "http://a.example/", [("記事", None)]))
        d = self.desktop(feeds="\t%s\n" % s.url("/a")).start()
        kept = folder_bytes(d.channels)
        s.serve("/a", rss("一番目", "http://a.example/", [("新しい記事", None)]))
        s.serve("/stall", stall=True)
        with open(os.path.join(d.home, "feeds.txt"), "a", encoding="utf-8") as f:
            f.write("\t%s\n" % s.url("/stall"))
        self.assertEqual(d.second("/pass").returncode, 0)
        end = time.time() + 20
        while not s.asked("/stall"):
            self.assertLess(time.time(), end)
            time.sleep(0.05)
        out = subprocess.run([WINE_ENV, "run", "wineboot", "--end-session"], env=d.env, capture_output=True,
                             timeout=60)
        self.assertEqual(out.returncode, 0, out)
        self.assertEqual(d.proc.wait(30), 0)
        self.assertEqual(folder_bytes(d.channels), kept)
        log = d.log()
        self.assertIn("the session ends", log)
        self.assertIn("pass stopped while fetching", log)


class LogTest(DesktopCase):
    def test_the_log_turns_over_at_one_megabyte(self):
        d = self.desktop(feeds="\thttp://127.0.0.1:%d/gone\n" % free_port())
        old = "\ufeff".encode() + b"x" * (1024 * 1024 - 20) + b"\r\n"   # the next line takes it past 1 MB
        with open(os.path.join(d.home, "ranvserve.log"), "wb") as f:
            f.write(old)
        d.start()
        with open(os.path.join(d.home, "ranvserve.log.1"), "rb") as f:
            self.assertEqual(f.read(), old)
        lines = d.log().splitlines()
        self.assertTrue(any("ranvserve starts" in l or "listening on" in l for l in lines), lines)
        self.assertEqual(len([l for l in lines if "/gone:" in l]), 1, lines)
        self.assertLess(os.path.getsize(os.path.join(d.home, "ranvserve.log")), 4096)


class ProxyTest(DesktopCase):
    """The feeds go through the proxy the settings name, else through the system's (the user's
    Internet settings in the registry); the test's HTTP server plays the proxy and sees the
    feed's whole address in the request."""

    @staticmethod
    def connection_settings(proxy, bypass=""):
        """The registry value in which the Internet settings keep their proxy and the hosts it is
        not used for."""
        data, skip = proxy.encode(), bypass.encode()
        return (b"\x46\0\0\0" + b"\0\0\0\0" + b"\x03\0\0\0" + len(data).to_bytes(4, "little") + data +
                len(skip).to_bytes(4, "little") + skip + b"\0" * 4 + b"\0" * 28)

    def reg(self, env, *args):
        out = subprocess.run([WINE_ENV, "exec", "wine", "reg", *args], env=env, capture_output=True, timeout=60)
        self.assertEqual(out.returncode, 0, out)

    def test_settings_proxy_then_system_proxy(self):
        s = self.server
        s.serve("http://feed.example/news.xml", rss("代理", "http://feed.example/", [("プロキシ経由", None)]))
        d = self.desktop(feeds="\thttp://feed.example/news.xml\n", settings="proxy=127.0.0.1:%d\n" % s.port)
        d.start()
        self.assertEqual(folder_bytes(d.channels)["channel-001.txt"], cp932("プロキシ経由") + b"\r\n")
        d.quit()

        key = "HKCU\\Software\\Microsoft\\Windows\\CurrentVersion\\Internet Settings\\Connections"
        self.reg(d.env, "add", key, "/v", "DefaultConnectionSettings", "/t", "REG_BINARY", "/d",
                 self.connection_settings("127.0.0.1:%d" % s.port, "*.example.org;<local>").hex(), "/f")
        self.addCleanup(subprocess.run, [WINE_ENV, "exec", "wine", "reg", "delete", key, "/v",
                                         "DefaultConnectionSettings", "/f"], env=d.env, capture_output=True)
        s.serve("http://feed.example/news.xml", rss("代理", "http://feed.example/", [("システムの設定", None)]))
        # The system's list of hosts reached directly: this machine's own feed is not asked of the
        # proxy (which would not know it by that address), nor one of a listed domain.
        s.serve("/direct", rss("直接", "http://d.example/", [("直接届く", None)]))
        s.serve("http://news.example.org/x.xml", rss("除外", "http://x.example/", [("除外されない", None)]))
        e = self.desktop("home2", feeds="\thttp://feed.example/news.xml\n\t%s\n\thttp://news.example.org/x.xml\n"
                         % s.url("/direct")).start()
        got = folder_bytes(e.channels)
        self.assertEqual(got["channel-001.txt"], cp932("システムの設定") + b"\r\n")
        self.assertEqual(got["channel-002.txt"], cp932("直接届く") + b"\r\n")
        self.assertEqual(len(s.asked("http://feed.example/news.xml")), 2)
        self.assertEqual(len(s.asked("/direct")), 1)
        self.assertEqual(s.asked("http://news.example.org/x.xml"), [])   # asked directly, so never read


def main():
    global EXE, LINUX, WINTOOL
    if len(sys.argv) < 3:
        print(__doc__, file=sys.stderr)
        return 2
    EXE, LINUX = os.path.abspath(sys.argv[1]), os.path.abspath(sys.argv[2])
    WINTOOL = os.path.abspath(sys.argv[3]) if len(sys.argv) > 3 else None
    prog = unittest.main(argv=[sys.argv[0]], exit=False, verbosity=2)
    return 0 if prog.result.wasSuccessful() else 1


if __name__ == "__main__":
    sys.exit(main())
