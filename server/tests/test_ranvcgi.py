#!/usr/bin/env python3
"""Tests of ranvcgi run as a CGI program, directly and behind lighttpd.

Usage: test_ranvcgi.py PATH/TO/ranvcgi
"""
import os
import shutil
import socket
import sqlite3
import subprocess
import sys
import tempfile
import time
import unittest

HERE = os.path.dirname(os.path.abspath(__file__))
SERVER = os.path.dirname(HERE)
sys.path.insert(0, os.path.join(os.path.dirname(SERVER), "tests", "support"))
import netlib  # noqa: E402
from netlib import exchange as http_exchange  # noqa: E402

BINARY = None  # set from the command line

BANNER = b"RANVISTA 50\r\n"
REFUSALS = {b"RERR", b"LERR", b"SCER", b"RQER", b"TUER", b"UPER", b"CNER", b"QERR", b"NOMO"}


def read_index(folder):
    """The channels of an index file: (title bytes, file name, address bytes)."""
    channels = []
    with open(os.path.join(folder, "index.txt"), "rb") as f:
        for line in f.read().split(b"\n"):
            line = line.rstrip(b"\r")
            if not line or line.startswith(b"#"):
                continue
            title, name, address = line.split(b"\t")
            channels.append((title, name.decode("ascii"), address))
    return channels


class CgiCase(unittest.TestCase):
    """A fresh copy of the sample channels and an empty state folder for each test."""

    def setUp(self):
        self.tmp = tempfile.mkdtemp(prefix="ranvcgi-test-")
        self.channels = os.path.join(self.tmp, "channels")
        shutil.copytree(os.path.join(SERVER, "channels"), self.channels)
        self.state = os.path.join(self.tmp, "state")
        self.env = {"REQUEST_METHOD": "GET", "GATEWAY_INTERFACE": "CGI/1.1",
                    "RANVCGI_CHANNELS": self.channels, "RANVCGI_STATE": self.state,
                    "PATH": os.environ.get("PATH", "/usr/bin:/bin")}
        self.index = read_index(self.channels)

    def tearDown(self):
        shutil.rmtree(self.tmp, ignore_errors=True)

    def run_cgi(self, query, **extra):
        """Runs one request; checks what every answer must be and gives the body after the banner."""
        env = dict(self.env)
        env.update(extra)
        if query is not None:
            env["QUERY_STRING"] = query
        proc = subprocess.run([BINARY], env=env, stdin=subprocess.DEVNULL,
                              stdout=subprocess.PIPE, stderr=subprocess.PIPE, timeout=30)
        self.last_stderr = proc.stderr.decode("utf-8", "replace")
        return self.check_output(query, proc.returncode, proc.stdout)

    def check_output(self, query, returncode, out):
        self.assertEqual(returncode, 0, "exit status for %r" % (query,))
        head, sep, body = out.partition(b"\r\n\r\n")
        self.assertEqual(sep, b"\r\n\r\n", "no end of the CGI header for %r: %r" % (query, out[:200]))
        self.assertIn(b"Content-Type: text/plain", head.split(b"\r\n"))
        self.assertTrue(body.startswith(BANNER), "no banner for %r: %r" % (query, body[:80]))
        return body[len(BANNER):]

    def register(self, **extra):
        answer = self.run_cgi("register", **extra)
        self.assertTrue(answer.startswith(b"ROK ") and answer.endswith(b"\r\n"), answer)
        # As the client reads it: the line from its sixth byte on, at most 15 bytes.
        client_id = answer[5:-2]
        self.assertTrue(1 <= len(client_id) <= 15 and client_id.isalnum() and client_id.isascii(), client_id)
        return client_id.decode("ascii")

    def channel_bytes(self, index):
        with open(os.path.join(self.channels, self.index[index][1]), "rb") as f:
            return f.read()

    def write_channel(self, index, data):
        with open(os.path.join(self.channels, self.index[index][1]), "wb") as f:
            f.write(data)

    def database(self):
        return sqlite3.connect(os.path.join(self.state, "clients.db"), timeout=30)

    def state_records(self):
        """The registrations in the state folder's database: (id, channel, version, last heard)."""
        db = self.database()
        try:
            return db.execute("SELECT id, channel, version, last_heard FROM clients ORDER BY id").fetchall()
        finally:
            db.close()

    def state_ids(self):
        return sorted(r[0] for r in self.state_records())

    def shift_clock(self, seconds, only=None):
        """Makes registrations look `seconds` older, as if that time had passed unheard."""
        db = self.database()
        try:
            with db:
                for (client_id,) in db.execute("SELECT id FROM clients").fetchall():
                    if only is None or client_id in only:
                        db.execute("UPDATE clients SET last_heard = last_heard - ? WHERE id = ?", (seconds, client_id))
        finally:
            db.close()


class PeerAddressTest(CgiCase):
    def test_a_remote_addr_that_is_no_address_is_one_group_for_the_limits(self):
        """A web server listening on a Unix socket gives REMOTE_ADDR "unix:": its clients count as one."""
        limits = {"RANVCGI_MAX_PER_ADDRESS": "2", "RANVCGI_MAX_PER_MINUTE": "0"}
        answers = []
        for _ in range(3):
            answers.append(self.run_cgi("register", REMOTE_ADDR="unix:", **limits)[:4])
            self.assertIn("ranvcgi: REMOTE_ADDR [unix:] is no address: the limits per address count all its clients"
                          " as one", self.last_stderr)
        self.assertEqual(answers, [b"ROK ", b"ROK ", b"NOMO"])
        self.assertIn("[unix:] holds 2 live registrations (RANVCGI_MAX_PER_ADDRESS)", self.last_stderr)
        self.assertEqual(self.run_cgi("register", REMOTE_ADDR="203.0.113.7", **limits)[:4], b"ROK ")
        self.assertEqual(self.run_cgi("register", REMOTE_ADDR="\x01bad]", **limits)[:4], b"ROK ")
        self.assertIn("REMOTE_ADDR [?bad?] is no address", self.last_stderr)
        db = self.database()
        try:
            held = sorted(a for (a,) in db.execute("SELECT address FROM clients"))
        finally:
            db.close()
        self.assertEqual(held, ["203.0.113.7", "[?bad?]", "[unix:]", "[unix:]"])
        # Other requests say nothing of it: only a registration is counted by its address.
        self.assertEqual(self.run_cgi("isupdate+" + "A" * 15, REMOTE_ADDR="unix:", **limits), b"UPER\r\n")
        self.assertEqual(self.last_stderr, "")


class RegistrationTest(CgiCase):
    def test_register_gives_distinct_ids(self):
        ids = {self.register() for _ in range(5)}
        self.assertEqual(len(ids), 5)

    def test_concurrent_registrations_are_all_kept(self):
        env = dict(self.env, QUERY_STRING="register")
        procs = [subprocess.Popen([BINARY], env=env, stdin=subprocess.DEVNULL,
                                  stdout=subprocess.PIPE, stderr=subprocess.PIPE) for _ in range(20)]
        ids = []
        for p in procs:
            out, _ = p.communicate(timeout=60)
            answer = self.check_output("register", p.returncode, out)
            self.assertTrue(answer.startswith(b"ROK "), answer)
            ids.append(answer[5:-2].decode())
        self.assertEqual(len(set(ids)), 20)
        self.assertEqual(self.state_ids(), sorted(ids))
        for client_id in ids:
            self.assertNotEqual(self.run_cgi("channelinfo+" + client_id)[:4], b"LERR", client_id)

    def test_nomo_beyond_the_maximum_until_a_place_is_free(self):
        limit = {"RANVCGI_MAX_CLIENTS": "3"}
        ids = [self.register(**limit) for _ in range(3)]
        self.assertEqual(self.run_cgi("register", **limit), b"NOMO\r\n")
        self.assertEqual(self.run_cgi("cancel+" + ids[0], **limit), b"COK \r\n")
        ids[0] = self.register(**limit)
        self.assertEqual(self.run_cgi("register", **limit), b"NOMO\r\n")
        # An expired registration frees its place too.
        self.shift_clock(3601, only={ids[1]})
        self.register(**limit)
        self.assertEqual(len(self.state_records()), 4)

    def test_cancel_ends_only_that_registration(self):
        a, b = self.register(), self.register()
        self.assertEqual(self.run_cgi("cancel+" + a), b"COK \r\n")
        self.assertEqual(self.run_cgi("channelinfo+" + a), b"LERR\r\n")
        self.assertEqual(self.run_cgi("cancel+" + a), b"CNER\r\n")
        self.assertNotEqual(self.run_cgi("channelinfo+" + b)[:4], b"LERR")


class ExpiryTest(CgiCase):
    def test_a_registration_unheard_for_an_hour_expires(self):
        a, b = self.register(), self.register()
        self.assertEqual(self.run_cgi("selectchannel+%s+0" % a), b"SCOK\r\n")
        self.shift_clock(3601, only={a})
        for query, code in [("channelinfo+", b"LERR"), ("selectchannel+%s+1", b"SCER"),
                            ("requesttext+", b"RQER"), ("requesttexturl+", b"TUER"), ("isupdate+", b"UPER")]:
            q = query % a if "%s" in query else query + a
            self.assertEqual(self.run_cgi(q), code + b"\r\n", q)
        self.assertNotEqual(self.run_cgi("channelinfo+" + b)[:4], b"LERR")
        # The client the server forgot can still end its registration cleanly.
        self.assertEqual(self.run_cgi("cancel+" + a), b"COK \r\n")
        self.assertEqual(self.state_ids(), [b])

    def test_every_request_renews_the_registration(self):
        a = self.register()
        self.shift_clock(3000)
        self.assertEqual(self.run_cgi("selectchannel+%s+2" % a), b"SCOK\r\n")
        self.shift_clock(3000)
        self.assertEqual(self.run_cgi("requesttexturl+" + a), self.index[2][2] + b"\r\n")

    def test_long_expired_registrations_are_forgotten(self):
        a, b = self.register(), self.register()
        self.shift_clock(25 * 3600, only={a})
        self.register()
        ids = self.state_ids()
        self.assertNotIn(a, ids)
        self.assertIn(b, ids)


class ChannelTest(CgiCase):
    def setUp(self):
        super().setUp()
        self.id = self.register()

    def test_sample_channels(self):
        self.assertGreaterEqual(len(self.index), 5)
        self.assertEqual(self.index[0][0].decode("cp932"), "天気")
        for i, (title, name, address) in enumerate(self.index):
            text = self.channel_bytes(i)
            self.assertGreater(text.count(b"\r\n"), 2, name)
            text.decode("cp932")  # raises unless the text is Shift-JIS
            self.assertTrue(address.startswith(b"http://"), address)

    def test_channelinfo_lists_the_titles_in_order(self):
        expected = str(len(self.index)).encode() + b"\r\n" + b"".join(t + b"\r\n" for t, _, _ in self.index)
        self.assertEqual(self.run_cgi("channelinfo+" + self.id), expected)

    def test_each_channel_gives_its_text_and_address(self):
        for i, (_, _, address) in enumerate(self.index):
            self.assertEqual(self.run_cgi("selectchannel+%s+%d" % (self.id, i)), b"SCOK\r\n", i)
            self.assertEqual(self.run_cgi("requesttext+" + self.id), self.channel_bytes(i), i)
            self.assertEqual(self.run_cgi("requesttexturl+" + self.id), address + b"\r\n", i)

    def test_no_text_or_address_before_a_channel_is_selected(self):
        self.assertEqual(self.run_cgi("requesttext+" + self.id), b"RQER\r\n")
        self.assertEqual(self.run_cgi("requesttexturl+" + self.id), b"TUER\r\n")
        self.assertEqual(self.run_cgi("isupdate+" + self.id), b"UPER\r\n")

    def test_selectchannel_range(self):
        n = len(self.index)
        self.assertEqual(self.run_cgi("selectchannel+%s+1" % self.id), b"SCOK\r\n")
        for arg in [str(n), str(n + 1), "65535", "65536", "99999", "-1", "01", "1a", "", " 1", "1 ", "0x1"]:
            self.assertEqual(self.run_cgi("selectchannel+%s+%s" % (self.id, arg)), b"SCER\r\n", arg)
        # A refused selection keeps the channel chosen before.
        self.assertEqual(self.run_cgi("requesttext+" + self.id), self.channel_bytes(1))

    def test_empty_address_and_channel_list_edits(self):
        with open(os.path.join(self.channels, "index.txt"), "ab") as f:
            f.write("号外 & 速報\textra.txt\t\r\n".encode("cp932"))
        self.write_channel_file("extra.txt", b"")
        n = len(self.index)
        info = self.run_cgi("channelinfo+" + self.id)
        self.assertTrue(info.startswith(str(n + 1).encode() + b"\r\n"), info)
        self.assertTrue(info.endswith("号外 & 速報\r\n".encode("cp932")), info)
        self.assertEqual(self.run_cgi("selectchannel+%s+%d" % (self.id, n)), b"SCOK\r\n")
        self.assertEqual(self.run_cgi("requesttext+" + self.id), b"")
        self.assertEqual(self.run_cgi("requesttexturl+" + self.id), b"\r\n")

    def write_channel_file(self, name, data):
        with open(os.path.join(self.channels, name), "wb") as f:
            f.write(data)

    def test_missing_text_file(self):
        self.assertEqual(self.run_cgi("selectchannel+%s+0" % self.id), b"SCOK\r\n")
        self.assertEqual(self.run_cgi("requesttext+" + self.id), self.channel_bytes(0))
        os.remove(os.path.join(self.channels, self.index[0][1]))
        self.assertEqual(self.run_cgi("isupdate+" + self.id), b"NTUD\r\n")
        self.assertEqual(self.run_cgi("requesttext+" + self.id), b"RQER\r\n")

    def test_unreadable_channel_index(self):
        os.remove(os.path.join(self.channels, "index.txt"))
        self.assertEqual(self.run_cgi("channelinfo+" + self.id), b"LERR\r\n")
        self.assertEqual(self.run_cgi("selectchannel+%s+0" % self.id), b"SCER\r\n")


class UpdateTest(CgiCase):
    def fetch(self, client_id, channel):
        self.assertEqual(self.run_cgi("selectchannel+%s+%d" % (client_id, channel)), b"SCOK\r\n")
        return self.run_cgi("requesttext+" + client_id)

    def test_isupdate_follows_the_channel_file(self):
        a, b, other = self.register(), self.register(), self.register()
        self.fetch(a, 0)
        self.fetch(b, 0)
        self.fetch(other, 1)
        for c in (a, b, other):
            self.assertEqual(self.run_cgi("isupdate+" + c), b"NTUD\r\n")

        new_text = self.channel_bytes(0) + "【天気】夜になって風が強まってきました。\r\n".encode("cp932")
        self.write_channel(0, new_text)
        self.assertEqual(self.run_cgi("isupdate+" + a), b"UPDT\r\n")
        self.assertEqual(self.run_cgi("isupdate+" + a), b"UPDT\r\n", "until the new text is fetched")
        self.assertEqual(self.run_cgi("isupdate+" + other), b"NTUD\r\n", "another channel")
        self.assertEqual(self.run_cgi("requesttext+" + a), new_text)
        self.assertEqual(self.run_cgi("isupdate+" + a), b"NTUD\r\n")
        self.assertEqual(self.run_cgi("isupdate+" + b), b"UPDT\r\n", "b still holds the old text")

    def test_a_change_of_the_same_size_is_an_update(self):
        a = self.register()
        old = self.fetch(a, 3)
        changed = old.replace("九割".encode("cp932"), "八割".encode("cp932"))
        self.assertNotEqual(changed, old)
        self.write_channel(3, changed)
        self.assertEqual(self.run_cgi("isupdate+" + a), b"UPDT\r\n")

    def test_selected_but_not_yet_fetched_is_an_update(self):
        a = self.register()
        self.fetch(a, 0)
        self.assertEqual(self.run_cgi("selectchannel+%s+2" % a), b"SCOK\r\n")
        self.assertEqual(self.run_cgi("isupdate+" + a), b"UPDT\r\n")


class HostileQueryTest(CgiCase):
    def test_malformed_queries_are_refused(self):
        real = self.register()
        self.assertEqual(self.run_cgi("selectchannel+%s+0" % real), b"SCOK\r\n")
        never = "A" * 15
        other_case = real.swapcase() if real.swapcase() != real else real[:-1] + ("a" if real[-1] != "a" else "b")
        cases = [
            (None, b"QERR"), ("", b"QERR"), ("+", b"QERR"), ("REGISTER", b"QERR"), ("register ", b"QERR"),
            ("frobnicate+" + real, b"QERR"), ("requesttext%20" + real, b"QERR"), ("requesttext=" + real, b"QERR"),
            ("../clients", b"QERR"), ("register" + "+" * 5000, b"RERR"), ("register+x", b"RERR"),
            ("register+", b"RERR"),
            ("channelinfo", b"LERR"), ("channelinfo+", b"LERR"), ("channelinfo+" + never, b"LERR"),
            ("channelinfo+" + other_case, b"LERR"), ("channelinfo+" + real + "+", b"LERR"),
            ("channelinfo+" + real + "x", b"LERR"), ("channelinfo+" + real[:-1], b"LERR"),
            ("channelinfo+clients", b"LERR"), ("channelinfo+lock", b"LERR"),
            ("channelinfo+../../../etc/passwd", b"LERR"), ("channelinfo+..%2F..%2Fclients", b"LERR"),
            ("channelinfo+" + real[:12] + "/..", b"LERR"), ("channelinfo+" + real[:12] + "\\..", b"LERR"),
            ("requesttext+/etc/passwd", b"RQER"), ("requesttext+" + "a" * 100000, b"RQER"),
            ("requesttext+" + real + "%00", b"RQER"), ("requesttext+%00" + real[3:], b"RQER"),
            ("requesttext+" + real + "+0", b"RQER"),
            ("requesttexturl+" + real + "%0D%0A", b"TUER"), ("isupdate+" + real + "+", b"UPER"),
            ("isupdate++" + real, b"UPER"), ("cancel+" + never, b"CNER"), ("cancel+" + real + "+", b"CNER"),
            ("selectchannel+" + real, b"SCER"), ("selectchannel+" + real + "+1+2", b"SCER"),
            ("selectchannel+" + real + "+1%00", b"SCER"), ("selectchannel+" + real + "+%00", b"SCER"),
            ("selectchannel+" + never + "+0", b"SCER"), ("selectchannel+%s+../1" % real, b"SCER"),
            ("selectchannel+%s+99999999999999999999" % real, b"SCER"),
        ]
        for query, code in cases:
            with self.subTest(query=query if query is None or len(query) < 80 else query[:80] + "..."):
                self.assertEqual(self.run_cgi(query), code + b"\r\n")

        # Bytes that are not ASCII, in the id and in the operation's name.
        for raw, code in [(b"channelinfo+" + real[:13].encode() + "あ".encode("cp932"), b"LERR"),
                          (b"channelinfo+" + real.encode() + b"\xff", b"LERR"),
                          (b"\x83\x8c\x83W\x83X\x83^", b"QERR"), (b"register\x81", b"QERR")]:
            with self.subTest(raw=raw):
                env = {k.encode(): v.encode() for k, v in self.env.items()}
                env[b"QUERY_STRING"] = raw
                proc = subprocess.run([BINARY], env=env, stdin=subprocess.DEVNULL, stdout=subprocess.PIPE,
                                      stderr=subprocess.PIPE, timeout=30)
                self.assertEqual(self.check_output(raw, proc.returncode, proc.stdout), code + b"\r\n")

        # The state is as before, and nothing named after a query appeared anywhere.
        self.assertEqual(self.state_ids(), [real])
        self.assertIn("clients.db", os.listdir(self.state))
        self.assertLessEqual(set(os.listdir(self.state)), {"clients.db", "clients.db-wal", "clients.db-shm"})
        self.assertEqual(sorted(os.listdir(self.tmp)), ["channels", "state"])
        self.assertEqual(self.run_cgi("requesttext+" + real), self.channel_bytes(0))

    def test_a_damaged_old_clients_file_loses_only_its_bad_lines(self):
        a = "A" * 14 + "a"
        os.mkdir(self.state, 0o700)
        with open(os.path.join(self.state, "clients"), "wb") as f:
            f.write(("%s 2 - %d\n" % (a, int(time.time()))).encode() + b"garbage\n../x 0 - 1\n" + b"B" * 15 +
                    b" 0 - notanumber\n\xff\xfe\n" + b"C" * 15 + b" 0 \xff\xfe 1\n")
        self.assertEqual(self.run_cgi("requesttexturl+" + a), self.index[2][2] + b"\r\n")
        self.assertEqual(self.run_cgi("channelinfo+" + "B" * 15), b"LERR\r\n")
        self.assertEqual(self.state_ids(), [a])


@unittest.skipUnless(shutil.which("lighttpd") or os.path.exists("/usr/sbin/lighttpd"), "lighttpd is not installed")
class LighttpdTest(CgiCase):
    def setUp(self):
        super().setUp()
        self.port = netlib.free_port()
        env = dict(RANVCGI_CHANNELS=self.channels, RANVCGI_STATE=self.state, RANVCGI_RUN=os.path.join(self.tmp, "run"),
                   PATH=os.environ.get("PATH", "") + ":/usr/sbin")
        self.lighttpd = netlib.start_lighttpd(BINARY, self.port, env, log=os.path.join(self.tmp, "lighttpd.log"))

    def tearDown(self):
        self.lighttpd.terminate()
        self.lighttpd.wait(timeout=30)
        super().tearDown()

    def request(self, query):
        response = http_exchange(self.port, netlib.client_request(query))
        status, _, rest = response.partition(b"\r\n")
        self.assertEqual(status, b"HTTP/1.0 200 OK", response[:200])
        body = rest.partition(b"\r\n\r\n")[2]
        self.assertTrue(body.startswith(BANNER), body[:80])
        return body[len(BANNER):]

    def test_the_client_exchange_behind_lighttpd(self):
        answer = self.request("register")
        self.assertTrue(answer.startswith(b"ROK "), answer)
        client_id = answer[5:-2].decode()
        expected = str(len(self.index)).encode() + b"\r\n" + b"".join(t + b"\r\n" for t, _, _ in self.index)
        self.assertEqual(self.request("channelinfo+" + client_id), expected)
        self.assertEqual(self.request("selectchannel+%s+4" % client_id), b"SCOK\r\n")
        self.assertEqual(self.request("requesttext+" + client_id), self.channel_bytes(4))
        address = self.request("requesttexturl+" + client_id)
        self.assertEqual(self.request("isupdate+" + client_id), b"NTUD\r\n")
        self.assertEqual(self.request("requesttext+../../etc/passwd"), b"RQER\r\n")
        self.assertEqual(self.request("cancel+" + client_id), b"COK \r\n")
        # The channel's web address is one of the pages served beside it.
        path = address.rstrip(b"\r\n").split(b"127.0.0.1:8765", 1)[1]
        page = http_exchange(self.port, b"GET " + path + b" HTTP/1.0\r\n\r\n")
        self.assertTrue(page.startswith(b"HTTP/1.0 200 OK\r\n"), page[:200])
        self.assertIn("文化".encode("utf-8"), page)


if __name__ == "__main__":
    if len(sys.argv) < 2:
        sys.exit("usage: test_ranvcgi.py PATH/TO/ranvcgi")
    BINARY = os.path.abspath(sys.argv.pop(1))
    if not os.access(BINARY, os.X_OK):
        sys.exit("not an executable: %s" % BINARY)
    unittest.main(verbosity=2)
