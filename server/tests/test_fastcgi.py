#!/usr/bin/env python3
"""Tests of ranvcgi as a long-lived FastCGI process, behind the real web servers of server/:
lighttpd starting it (lighttpd-fastcgi.conf through run-lighttpd.sh --fastcgi) and nginx
(nginx.conf) in front of `ranvcgi --listen` as the systemd unit starts it; with SQLite and with
a temporary PostgreSQL that two servers share. Also: the channel cache seeing every change at
once, a process killed in the middle of requests, and the database going down and coming back.

Usage: test_fastcgi.py PATH/TO/ranvcgi
"""
import json
import math
import os
import shlex
import shutil
import signal
import socket
import sqlite3
import subprocess
import sys
import tempfile
import threading
import time
import unittest

HERE = os.path.dirname(os.path.abspath(__file__))
SERVER = os.path.dirname(HERE)
sys.path.insert(0, HERE)
sys.path.insert(0, os.path.join(os.path.dirname(SERVER), "tests", "support"))
import pgsupport  # noqa: E402
from netlib import fetch, free_port, start_lighttpd, wait_listening  # noqa: E402

BINARY = None  # set from the command line
NGINX = shutil.which("nginx") or "/usr/sbin/nginx"  # /usr/sbin is not on every PATH
BANNER = b"RANVISTA 50\r\n"
REFUSALS = {b"RERR", b"LERR", b"SCER", b"RQER", b"TUER", b"UPER", b"CNER", b"QERR"}


def exchange(port, query, timeout=30):
    """One request as the client makes it (HTTP/1.0, read to the close): status, headers, body."""
    return fetch(port, "/ranvcgi.exe?" + query, timeout)


def server_clock():
    """The time in whole seconds on the clock the server stamps with (the system's precise clock)."""
    return int(time.clock_gettime(time.CLOCK_REALTIME))


def a_second_begins():
    """server_clock() read just after a second began: the moment where a server on a coarser clock
    than the test's would still stamp the second before."""
    now = time.clock_gettime(time.CLOCK_REALTIME)
    time.sleep(math.floor(now) + 1 - now)
    return server_clock()


pids_of_children = pgsupport.children  # live processes whose parent is the one given


def alive(pid):
    try:
        with open("/proc/%d/stat" % pid) as f:
            stat = f.read()
    except OSError:
        return False
    return stat[stat.rindex(")") + 2] not in "ZX"


def unit_command(address):
    """The ExecStart of ranvcgi-fastcgi.service, for this build and with the test's address."""
    with open(os.path.join(SERVER, "ranvcgi-fastcgi.service")) as f:
        line = next(l for l in f if l.startswith("ExecStart="))
    argv = shlex.split(line[len("ExecStart="):])
    argv[0] = BINARY
    argv[argv.index("--listen") + 1] = address
    return argv


METRICS_LOCATION = """        location = /metrics {
            allow 127.0.0.1;
            deny all;
            fastcgi_pass %s;
            fastcgi_param REQUEST_METHOD $request_method;
            fastcgi_param QUERY_STRING   $query_string;
            fastcgi_param SCRIPT_NAME    $fastcgi_script_name;
            fastcgi_param REQUEST_URI    $request_uri;
            fastcgi_param REMOTE_ADDR    $remote_addr;
        }
"""


class Front:
    """A web server with ranvcgi behind it; `port` takes the client's requests."""

    def ask(self, query):
        """The body after the banner of a request that must be answered as every answer is."""
        status, headers, body = exchange(self.port, query)
        if status != 200 or headers.get(b"content-type") != b"text/plain" \
                or headers.get(b"cache-control") != b"no-cache" or headers.get(b"pragma") != b"no-cache" \
                or not body.startswith(BANNER):
            raise AssertionError("answer to %r: %d %r %r" % (query, status, headers, body[:120]))
        return body[len(BANNER):]

    def log(self):
        with open(self.log_path, "rb") as f:
            return f.read().decode("utf-8", "replace")


class Lighttpd(Front):
    """lighttpd with mod_fastcgi starting ranvcgi, as run-lighttpd.sh --fastcgi runs it."""

    def __init__(self, folder, env):
        self.port = free_port()
        run = os.path.join(folder, "run-lighttpd-%d" % self.port)
        self.log_path = os.path.join(folder, "lighttpd-%d.log" % self.port)
        self.proc = start_lighttpd(BINARY, self.port, dict(RANVCGI_RUN=run, **env), fastcgi=True, log=self.log_path,
                                   timeout=15)

    def ranvcgi_pids(self):
        return pids_of_children(self.proc.pid)

    def stop(self):
        children = self.ranvcgi_pids()
        self.proc.terminate()
        self.proc.wait(timeout=20)
        return children


class Nginx(Front):
    """nginx (server/nginx.conf) in front of ranvcgi --listen started as the systemd unit does."""

    def __init__(self, folder, env, address=None):
        self.port = free_port()
        prefix = os.path.join(folder, "nginx-%d" % self.port)
        for sub in ("logs", "temp"):
            os.makedirs(os.path.join(prefix, sub))
        os.symlink(os.path.join(SERVER, "www"), os.path.join(prefix, "www"))
        self.address = address or "127.0.0.1:%d" % free_port()
        self.log_path = os.path.join(prefix, "ranvcgi.log")
        self.out = open(self.log_path, "wb")
        self.ranvcgi = subprocess.Popen(unit_command(self.address), env=dict(os.environ, **env),
                                        stdin=subprocess.DEVNULL, stdout=self.out, stderr=self.out)
        with open(os.path.join(SERVER, "nginx.conf")) as f:
            conf = f.read()
        upstream = self.address if ":" in self.address else "unix:" + self.address
        for old, new in (("listen 127.0.0.1:8765;", "listen 127.0.0.1:%d;" % self.port),
                         ("fastcgi_pass 127.0.0.1:9000;", "fastcgi_pass %s;" % upstream)):
            assert conf.count(old) == 1, old
            conf = conf.replace(old, new)
        if "location = /metrics" not in conf:  # as a deployment routes it: loopback only
            conf = conf.replace("        location = /ranvcgi.exe {", METRICS_LOCATION % upstream + "        location = /ranvcgi.exe {")
        self.conf = os.path.join(prefix, "nginx.conf")
        with open(self.conf, "w") as f:
            f.write(conf)
        # In the foreground; as root, its workers stay root to reach a socket only root may use.
        directives = "daemon off;" + (" user root;" if os.geteuid() == 0 else "")
        self.nginx = subprocess.Popen([NGINX, "-p", prefix, "-c", self.conf, "-e",
                                       os.path.join(prefix, "logs", "error.log"), "-g", directives],
                                      stdin=subprocess.DEVNULL, stdout=self.out, stderr=self.out)
        wait_listening(self.port, self.nginx, "nginx")

    def stop(self):
        self.nginx.terminate()
        self.nginx.wait(timeout=20)
        if self.ranvcgi.poll() is None:
            self.ranvcgi.kill()
            self.ranvcgi.wait()
        self.out.close()


class Load:
    """`connections` clients asking at once, each its next query, until end(): what each request
    got, as (start, seconds, query, answer) on the monotonic clock."""

    def __init__(self, front, connections, query):
        self.answered, self.stop = [], threading.Event()

        def client(n):
            while not self.stop.is_set():
                asked = query(n)
                started = time.monotonic()
                try:
                    answer = front.ask(asked)
                except Exception as e:  # no answer at all (30 s) is a failure of the caller's
                    answer = repr(e).encode()
                self.answered.append((started, time.monotonic() - started, asked, answer))

        self.threads = [threading.Thread(target=client, args=(n,)) for n in range(connections)]
        for t in self.threads:
            t.start()

    def wait_for(self, count, within=30):
        self.wait_until(lambda answered: len(answered) >= count, "%d requests answered" % count, within)

    def wait_until(self, condition, what, within=30):
        """Until `condition` holds of the requests answered so far."""
        end = time.monotonic() + within
        while not condition(self.answered[:]):
            if time.monotonic() > end:
                raise AssertionError("not within %d s (%d requests answered): %s" % (within, len(self.answered), what))
            time.sleep(0.05)

    def end(self):
        self.stop.set()
        for t in self.threads:
            t.join()
        return self.answered


class SilentListener:
    """A TCP listener on loopback that takes every connection and never says a word: a database
    server that accepts and never answers."""

    def __init__(self):
        self.sock = socket.socket()
        self.sock.bind(("127.0.0.1", 0))
        self.sock.listen(1024)
        self.port = self.sock.getsockname()[1]
        self.taken = []
        self.thread = threading.Thread(target=self._accept, daemon=True)
        self.thread.start()

    def _accept(self):
        while True:
            try:
                conn, _ = self.sock.accept()
            except OSError:  # closed
                return
            self.taken.append(conn)

    def close(self):
        self.sock.close()
        for conn in self.taken:
            conn.close()


class FastCgiCase(unittest.TestCase):
    """A copy of the sample channels, a state folder and the web servers a test starts."""

    def setUp(self):
        self.tmp = tempfile.mkdtemp(prefix="ranvcgi-fastcgi-")
        self.channels = os.path.join(self.tmp, "channels")
        shutil.copytree(os.path.join(SERVER, "channels"), self.channels)
        self.index = []
        with open(os.path.join(self.channels, "index.txt"), "rb") as f:
            for line in f.read().split(b"\n"):
                line = line.rstrip(b"\r")
                if line and not line.startswith(b"#"):
                    title, name, address = line.split(b"\t")
                    self.index.append((title, name.decode(), address))
        self.fronts = []

    def tearDown(self):
        for front in self.fronts:
            try:
                front.stop()
            except Exception:
                pass
        shutil.rmtree(self.tmp, ignore_errors=True)

    def env(self, name="state", **extra):
        env = {"RANVCGI_CHANNELS": self.channels, "RANVCGI_STATE": os.path.join(self.tmp, name),
               "RANVCGI_THREADS": "4", "RANVCGI_DATABASE_TIMEOUT": "1000", "RANVCGI_MAX_CLIENTS": "100000",
               # Every request comes from loopback: the tests of the limits per address set their own.
               "RANVCGI_MAX_PER_ADDRESS": "0", "RANVCGI_MAX_PER_MINUTE": "0"}
        env.update(extra)
        return env

    def lighttpd(self, **env):
        front = Lighttpd(self.tmp, self.env(**env))
        self.fronts.append(front)
        return front

    def nginx(self, address=None, **env):
        front = Nginx(self.tmp, self.env(**env), address)
        self.fronts.append(front)
        return front

    def channel_path(self, i):
        return os.path.join(self.channels, self.index[i][1])

    def channel_bytes(self, i):
        with open(self.channel_path(i), "rb") as f:
            return f.read()

    def register(self, front):
        answer = front.ask("register")
        self.assertTrue(answer.startswith(b"ROK ") and answer.endswith(b"\r\n"), answer)
        return answer[5:-2].decode("ascii")

    def metrics(self, front):
        """The samples of /metrics as Prometheus' own parser reads them: {(name, labels): value}."""
        try:
            from prometheus_client.parser import text_string_to_metric_families
        except ImportError:  # an interpreter of its own beside Debian's, which has the parser (pure Python)
            sys.path.append("/usr/lib/python3/dist-packages")
            from prometheus_client.parser import text_string_to_metric_families
        status, headers, body = fetch(front.port, "/metrics")
        self.assertEqual(status, 200)
        self.assertEqual(headers.get(b"content-type"), b"text/plain; version=0.0.4; charset=utf-8")
        samples = {}
        for family in text_string_to_metric_families(body.decode("utf-8")):
            for sample in family.samples:
                samples[(sample.name, tuple(sorted(sample.labels.items())))] = sample.value
        return samples

    def check_exchange(self, front, other=None):
        """The client's whole exchange; with `other`, every second request goes to that server."""
        fronts = [front, other or front]
        ask = lambda n, q: fronts[n % 2].ask(q)
        client = self.register(front)
        titles = b"".join(t + b"\r\n" for t, _, _ in self.index)
        self.assertEqual(ask(1, "channelinfo+" + client), b"%d\r\n%s" % (len(self.index), titles))
        self.assertEqual(ask(0, "isupdate+" + client), b"UPER\r\n")  # nothing selected yet
        self.assertEqual(ask(1, "selectchannel+%s+2" % client), b"SCOK\r\n")
        self.assertEqual(ask(0, "isupdate+" + client), b"UPDT\r\n")
        self.assertEqual(ask(1, "requesttext+" + client), self.channel_bytes(2))
        self.assertEqual(ask(0, "isupdate+" + client), b"NTUD\r\n")
        self.assertEqual(ask(1, "requesttexturl+" + client), self.index[2][2] + b"\r\n")
        self.assertEqual(ask(0, "selectchannel+%s+%d" % (client, len(self.index))), b"SCER\r\n")
        self.assertEqual(ask(1, "bogus"), b"QERR\r\n")
        self.assertEqual(ask(0, "isupdate+" + client + "+1"), b"UPER\r\n")
        self.assertEqual(ask(1, "cancel+" + client), b"COK \r\n")
        self.assertEqual(ask(0, "channelinfo+" + client), b"LERR\r\n")
        return client


class ExchangeTest(FastCgiCase):
    def test_lighttpd_starts_processes_that_answer_every_request(self):
        front = self.lighttpd()
        self.check_exchange(front)
        pids = front.ranvcgi_pids()
        self.assertEqual(len(pids), 2, pids)  # run-lighttpd.sh's default
        self.check_exchange(front)
        self.assertEqual(front.ranvcgi_pids(), pids)
        # Stopping lighttpd ends its FastCGI processes too.
        front.stop()
        self.fronts.remove(front)
        end = time.monotonic() + 10
        while any(alive(p) for p in pids) and time.monotonic() < end:
            time.sleep(0.05)
        self.assertFalse(any(alive(p) for p in pids))

    def test_nginx_in_front_of_ranvcgi_listening_on_its_own(self):
        for address in (None, os.path.join(self.tmp, "ranvcgi.sock")):
            with self.subTest(address=address or "TCP"):
                front = self.nginx(address)
                self.check_exchange(front)
                # SIGTERM ends it cleanly, its socket file gone.
                front.ranvcgi.send_signal(signal.SIGTERM)
                self.assertEqual(front.ranvcgi.wait(timeout=15), 0, front.log())
                if address:
                    self.assertFalse(os.path.exists(address))

    def test_parallel_requests_through_the_worker_threads(self):
        front = self.lighttpd()
        ids, failures = [], []

        def client(n):
            try:
                me = self.register(front)
                channel = n % len(self.index)
                for query, expected in (("selectchannel+%s+%d" % (me, channel), b"SCOK\r\n"),
                                        ("requesttext+" + me, self.channel_bytes(channel)),
                                        ("isupdate+" + me, b"NTUD\r\n")):
                    got = front.ask(query)
                    if got != expected:
                        failures.append((query, got[:40]))
                ids.append(me)
            except Exception as e:  # reported below with the others
                failures.append(repr(e))

        threads = [threading.Thread(target=client, args=(n,)) for n in range(32)]
        for t in threads:
            t.start()
        for t in threads:
            t.join()
        self.assertEqual(failures, [])
        self.assertEqual(len(set(ids)), 32)

    def test_command_lines_that_are_refused(self):
        for argv in (["--threads", "0"], ["--threads", "129"], ["--threads"], ["--listen"],
                     ["--listen", "127.0.0.1:70000"], ["--listen", "nothing"], ["--listen", "/" + "x" * 200],
                     ["--verbose"]):
            with self.subTest(argv=argv):
                proc = subprocess.run([BINARY] + argv, stdin=subprocess.DEVNULL, capture_output=True, timeout=10)
                self.assertEqual(proc.returncode, 2)
                self.assertIn(b"usage: ranvcgi", proc.stderr)


    def test_sighup_ends_a_process_on_its_own_socket_as_sigterm_does(self):
        path = os.path.join(self.tmp, "own.sock")
        front = self.nginx(path)
        self.check_exchange(front)
        front.ranvcgi.send_signal(signal.SIGHUP)
        self.assertEqual(front.ranvcgi.wait(timeout=15), 0, front.log())
        self.assertIn("stopped by signal %d (SIGHUP)" % signal.SIGHUP, front.log())
        self.assertFalse(os.path.exists(path))

    def test_the_commands_that_stand_alone(self):
        run = lambda *argv, **env: subprocess.run([BINARY] + list(argv), env=dict(os.environ, **self.env(**env)),
                                                  stdin=subprocess.DEVNULL, capture_output=True, timeout=30)
        proc = run("--help")
        self.assertEqual((proc.returncode, proc.stderr), (0, b""))
        self.assertTrue(proc.stdout.startswith(b"usage: ranvcgi [--listen ADDRESS] [--threads N]\n"), proc.stdout)
        for option in (b"--listen", b"--threads", b"--status", b"--version", b"SIGHUP"):
            self.assertIn(option, proc.stdout)
        with open(os.path.join(os.path.dirname(SERVER), "res", "ranvista.rc"), "rb") as f:
            version = f.read().split(b'"Internet RANVISTA version ')[1].split(b'"')[0]
        proc = run("--version")
        self.assertEqual((proc.returncode, proc.stdout), (0, b"ranvcgi " + version + b"\n"))
        for argv in (["--help", "--version"], ["--status", "--threads", "2"]):
            self.assertEqual(run(*argv).returncode, 2, argv)
        # --status: the live count from the store, which a front's registrations and cancels change.
        front = self.nginx(RANVCGI_MAX_PER_ADDRESS="7")
        clients = [self.register(front) for _ in range(3)]
        self.assertEqual(front.ask("cancel+" + clients[0]), b"COK \r\n")
        proc = run("--status", RANVCGI_MAX_PER_ADDRESS="7", RANVCGI_MAX_CLIENTS="4321")
        self.assertEqual(proc.returncode, 0, proc.stderr)
        self.assertEqual(proc.stdout.decode().splitlines()[1:], [
            "live registrations: 2", "most live registrations: 4321", "most live registrations of one address: 7",
            "most registrations of one address in a minute: no limit"])
        # A database that cannot be reached: status 1, the cause, no password.
        proc = run("--status", RANVCGI_DATABASE="postgresql://ranvcgi:secret-1f3@127.0.0.1:%d/x" % free_port())
        self.assertEqual((proc.returncode, proc.stdout), (1, b""))
        self.assertIn(b"127.0.0.1", proc.stderr)
        self.assertNotIn(b"secret-1f3", proc.stderr)

class ForwardedForTest(FastCgiCase):
    def test_every_x_forwarded_for_line_behind_a_trusted_proxy(self):
        """The client's own line, then the proxy's: the right-most address that is not a trusted
        proxy's, across every line, is the one the limits count."""
        limits = {"RANVCGI_TRUSTED_PROXIES": "127.0.0.1, 192.0.2.0/24", "RANVCGI_MAX_PER_ADDRESS": "1"}
        cases = [  # the header lines, what the limits count
            ([b"X-Forwarded-For: 6.6.6.6", b"X-Forwarded-For: 198.51.100.3"], "198.51.100.3"),
            ([b"X-Forwarded-For: 6.6.6.7", b"X-Forwarded-For: 198.51.100.3"], None),  # the same client again
            ([b"X-Forwarded-For: 6.6.6.8, 198.51.100.4", b"X-Forwarded-For: 192.0.2.1"], "198.51.100.4"),
            ([b"X-Forwarded-For: 198.51.100.5", b"Accept: */*", b"x-forwarded-for: 192.0.2.2, 192.0.2.1"],
             "198.51.100.5"),
        ]
        for make in (self.nginx, self.lighttpd):
            name = make.__name__
            front = make(name="state-" + name, **limits)
            for n, (lines, counted) in enumerate(cases):
                status, _, body = fetch(front.port, "/ranvcgi.exe?register", headers=lines)
                self.assertEqual((status, body[len(BANNER):][:4]), (200, b"NOMO" if counted is None else b"ROK "),
                                 (name, n))
            db = sqlite3.connect(os.path.join(self.tmp, "state-" + name, "clients.db"))
            addresses = sorted(a for (a,) in db.execute("SELECT address FROM clients"))
            db.close()
            self.assertEqual(addresses, sorted(c for _, c in cases if c), name)


class ChannelCacheTest(FastCgiCase):
    def test_every_kind_of_change_of_a_text_is_seen_at_once(self):
        front = self.lighttpd()

        def in_place(path, data, keep_time=False):
            st = os.stat(path)
            with open(path, "r+b") as f:
                f.write(data)
                f.truncate()
            if keep_time:
                os.utime(path, ns=(st.st_atime_ns, st.st_mtime_ns))

        def renamed_over(path, data):
            st = os.stat(path)
            with open(path + ".new", "wb") as f:
                f.write(data)
            os.utime(path + ".new", ns=(st.st_atime_ns, st.st_mtime_ns))
            os.rename(path + ".new", path)

        def same_size(old):
            return bytes(reversed(old[:-2])) + b"\r\n"

        cases = [  # name, the change, whether it is an update
            ("a longer text written in place", lambda p, old: in_place(p, old + b"\x82\xa0\r\n"), True),
            ("as many bytes written in place", lambda p, old: in_place(p, same_size(old)), True),
            ("as many bytes, the old time put back", lambda p, old: in_place(p, same_size(old), True), True),
            ("another file of the same size and time renamed over it",
             lambda p, old: renamed_over(p, same_size(old)), True),
            ("only touched", lambda p, old: os.utime(p), False),
        ]
        # Files changed shortly before they are read are read again each time anyway: let the
        # copies settle first, so that what is seen comes from the files' stamps.
        time.sleep(2.2)
        clients = []
        for i, _ in enumerate(cases):
            client = self.register(front)
            self.assertEqual(front.ask("selectchannel+%s+%d" % (client, i)), b"SCOK\r\n")
            self.assertEqual(front.ask("requesttext+" + client), self.channel_bytes(i))
            self.assertEqual(front.ask("isupdate+" + client), b"NTUD\r\n")
            clients.append(client)
        for i, (name, change, update) in enumerate(cases):
            with self.subTest(case=name):
                old = self.channel_bytes(i)
                change(self.channel_path(i), old)
                self.assertEqual(front.ask("isupdate+" + clients[i]), b"UPDT\r\n" if update else b"NTUD\r\n")
                self.assertEqual(front.ask("requesttext+" + clients[i]), self.channel_bytes(i))
                self.assertEqual(self.channel_bytes(i) != old, update)
                self.assertEqual(front.ask("isupdate+" + clients[i]), b"NTUD\r\n")

    def test_a_new_index_is_seen_at_once(self):
        front = self.lighttpd()
        client = self.register(front)
        time.sleep(2.2)
        self.assertTrue(front.ask("channelinfo+" + client).startswith(b"%d\r\n" % len(self.index)))
        index = os.path.join(self.channels, "index.txt")
        with open(index + ".new", "wb") as f:
            f.write(b"".join(b"%s\t%s\t%s\r\n" % (b"new" + t, n.encode(), a) for t, n, a in self.index[:2]))
        os.rename(index + ".new", index)
        self.assertEqual(front.ask("channelinfo+" + client),
                         b"2\r\n" + b"".join(b"new" + t + b"\r\n" for t, _, _ in self.index[:2]))
        self.assertEqual(front.ask("selectchannel+%s+2" % client), b"SCER\r\n")


class KilledProcessTest(FastCgiCase):
    def test_a_process_killed_in_the_middle_of_requests(self):
        front = self.lighttpd()
        self.register(front)
        victim, survivor = front.ranvcgi_pids()
        registered, stop = [], threading.Event()

        def load():
            while not stop.is_set():
                try:
                    status, _, body = exchange(front.port, "register", timeout=10)
                except OSError:
                    continue  # the connection the killed process held
                if status == 200 and body.startswith(BANNER + b"ROK "):
                    registered.append(body[len(BANNER) + 5:-2].decode())

        threads = [threading.Thread(target=load) for _ in range(8)]
        for t in threads:
            t.start()
        time.sleep(0.5)
        os.kill(victim, signal.SIGKILL)
        time.sleep(0.5)
        stop.set()
        for t in threads:
            t.join()
        self.assertFalse(alive(victim))
        # The next request is answered, and lighttpd starts a new process in the place of the one killed.
        client = self.register(front)
        end = time.monotonic() + 10
        while len(front.ranvcgi_pids()) < 2 and time.monotonic() < end:
            self.register(front)
            time.sleep(0.1)
        pids = front.ranvcgi_pids()
        self.assertEqual(len(pids), 2)
        self.assertIn(survivor, pids)
        self.assertNotIn(victim, pids)
        self.assertGreater(len(registered), 8)
        for other in registered + [client]:
            self.assertNotEqual(front.ask("channelinfo+" + other), b"LERR\r\n", other)
        db = os.path.join(self.tmp, "state", "clients.db")
        check = subprocess.run(["sqlite3", db, "PRAGMA integrity_check"], capture_output=True, timeout=30)
        self.assertEqual(check.stdout.strip(), b"ok")


class BatchedRenewalTest(FastCgiCase):
    """SQLite under FastCGI: a renewal is answered at once and written by the process a moment
    later; registrations, selections and cancels are written by their requests."""

    def db(self, sql, args=()):
        db = sqlite3.connect(os.path.join(self.tmp, "state", "clients.db"), timeout=30)
        try:
            with db:
                return db.execute(sql, args).fetchall()
        finally:
            db.close()

    def heard(self, client):
        """The database's last-heard time and live flag of a registration."""
        return self.db("SELECT last_heard, live FROM clients WHERE id = ?", (client,))[0]

    def age(self, clients, seconds):
        for client in clients:
            self.db("UPDATE clients SET last_heard = last_heard - ? WHERE id = ?", (seconds, client))

    def check_consistent(self):
        self.assertEqual(self.db("PRAGMA integrity_check"), [("ok",)])
        live = self.db("SELECT count(*) FROM clients WHERE live = 1")[0][0]
        self.assertEqual(self.db("SELECT value FROM client_counts WHERE name = 'live'"), [(live,)])

    def followed(self, front):
        client = self.register(front)
        self.assertEqual(front.ask("selectchannel+%s+0" % client), b"SCOK\r\n")
        self.assertEqual(front.ask("requesttext+" + client), self.channel_bytes(0))
        return client

    def register_elsewhere(self):
        """A register by a CGI process on the same state folder: it sweeps what its database shows expired."""
        env = dict(os.environ, REQUEST_METHOD="GET", GATEWAY_INTERFACE="CGI/1.1", QUERY_STRING="register",
                   **self.env())
        proc = subprocess.run([BINARY], env=env, stdin=subprocess.DEVNULL, capture_output=True, timeout=30)
        self.assertIn(BANNER + b"ROK  ", proc.stdout, proc.stderr)

    def test_a_renewal_reaches_the_database_within_moments(self):
        front = self.nginx()
        client = self.followed(front)
        self.age([client], 600)
        renewed = a_second_begins()
        self.assertEqual(front.ask("isupdate+" + client), b"NTUD\r\n")
        end = time.monotonic() + 3
        while self.heard(client)[0] < renewed:
            self.assertLess(time.monotonic(), end, "the renewal was not written within 3 s")
            time.sleep(0.05)
        self.assertEqual(self.heard(client)[1], 1)
        self.check_consistent()

    def test_renewals_held_keep_registrations_live_and_are_written_at_the_end(self):
        front = self.nginx(RANVCGI_RENEWAL_INTERVAL="600000")  # nothing is written before the end
        a, b, c = self.followed(front), self.followed(front), self.register(front)
        self.assertEqual(front.ask("selectchannel+%s+0" % c), b"SCOK\r\n")  # written by the request
        self.age([a, b, c], 3000)
        renewed = a_second_begins()
        for client in (a, b):
            self.assertEqual(front.ask("isupdate+" + client), b"NTUD\r\n")
        # The database says all three expired; a and b were renewed by this process since.
        self.age([a, b, c], 700)
        self.assertLess(self.heard(a)[0], renewed - 3600)
        self.register_elsewhere()
        self.assertEqual([self.heard(x)[1] for x in (a, b, c)], [0, 0, 0])  # marked expired by that sweep
        self.check_consistent()
        self.assertEqual(front.ask("isupdate+" + a), b"NTUD\r\n")
        self.assertEqual(front.ask("requesttext+" + a), self.channel_bytes(0))
        self.assertEqual(front.ask("selectchannel+%s+1" % b), b"SCOK\r\n")
        self.assertEqual(self.heard(b), (self.heard(b)[0], 1))
        for query, refusal in (("isupdate+", b"UPER"), ("channelinfo+", b"LERR"), ("selectchannel+%s+1", b"SCER")):
            self.assertEqual(front.ask(query % c if "%" in query else query + c), refusal + b"\r\n", query)
        # A register through this process writes its renewals first: its sweep finds a live.
        self.register(front)
        self.assertGreaterEqual(self.heard(a)[0], renewed)
        self.assertEqual(self.heard(a)[1], 1)
        self.check_consistent()
        # SIGTERM: the renewals held are written before the process ends.
        self.age([a], 100)
        renewed = a_second_begins()
        self.assertEqual(front.ask("isupdate+" + a), b"NTUD\r\n")
        self.assertLess(self.heard(a)[0], renewed)
        front.ranvcgi.send_signal(signal.SIGTERM)
        self.assertEqual(front.ranvcgi.wait(timeout=15), 0, front.log())
        self.assertGreaterEqual(self.heard(a)[0], renewed)
        self.assertEqual((self.heard(a)[1], self.heard(c)[1]), (1, 0))  # c stays expired
        self.check_consistent()

    def test_a_refused_request_renews_nothing(self):
        front = self.nginx(RANVCGI_RENEWAL_INTERVAL="100")
        unselected, answered = self.register(front), self.register(front)
        self.age([unselected, answered], 3590)
        self.assertEqual(front.ask("isupdate+" + unselected), b"UPER\r\n")
        self.assertTrue(front.ask("channelinfo+" + answered).startswith(b"%d\r\n" % len(self.index)))
        time.sleep(0.5)  # the renewals held are written
        self.age([unselected, answered], 11)
        self.assertEqual(front.ask("channelinfo+" + unselected), b"LERR\r\n")
        self.assertTrue(front.ask("channelinfo+" + answered).startswith(b"%d\r\n" % len(self.index)))

    def test_a_process_killed_under_renewals_and_sweeps(self):
        front = self.nginx(RANVCGI_RENEWAL_INTERVAL="100")
        known = [self.followed(front) for _ in range(40)]
        registered, failures, stop = [], [], threading.Event()

        def expire():
            """Makes some of the known registrations look expired in the database, again and again,
            while renewals of them are held, written and swept."""
            n = 0
            while not stop.is_set():
                n += 1
                self.age(known[n % 4::4], 3601)
                time.sleep(0.1)

        def load(n):
            while not stop.is_set():
                query = "register" if n % 2 == 0 else "isupdate+" + known[(n + len(registered)) % len(known)]
                try:
                    status, _, body = exchange(front.port, query, timeout=10)
                except OSError:
                    continue
                if status == 200 and body.startswith(BANNER + b"ROK "):
                    registered.append(body[len(BANNER) + 5:-2].decode())
                elif status == 200 and body[len(BANNER):] not in (b"NTUD\r\n", b"UPER\r\n"):
                    failures.append((query, body[:60]))

        threads = [threading.Thread(target=load, args=(n,)) for n in range(8)] + [threading.Thread(target=expire)]
        for t in threads:
            t.start()
        time.sleep(2.5)
        front.ranvcgi.send_signal(signal.SIGKILL)
        time.sleep(0.3)
        stop.set()
        for t in threads:
            t.join()
        self.assertEqual(front.ranvcgi.wait(timeout=15), -signal.SIGKILL)
        self.assertEqual(failures, [])
        self.assertGreater(len(registered), 20)
        ids = {r[0] for r in self.db("SELECT id FROM clients")}
        self.assertLessEqual(set(registered), ids, "every registration answered ROK is kept")
        self.check_consistent()
        # A new process answers those registrations.
        again = self.nginx()
        for client in registered[:20]:
            self.assertTrue(again.ask("channelinfo+" + client).startswith(b"%d\r\n" % len(self.index)), client)


    def test_sighup_under_load_on_a_socket_handed_over(self):
        """SIGHUP as systemd's reload sends it, under load, to a process on a socket that the
        test holds as systemd does: the process answers what it took, writes the renewals it
        holds and ends with status 0, leaving the socket listening; the requests that come
        before the next process starts wait in it, and every one is answered."""
        path = os.path.join(self.tmp, "handed.sock")
        front = self.nginx(path, RANVCGI_RENEWAL_INTERVAL="600000")  # renewals held until the end
        front.ranvcgi.terminate()
        self.assertEqual(front.ranvcgi.wait(timeout=15), 0, front.log())
        held = socket.socket(socket.AF_UNIX, socket.SOCK_STREAM)
        self.addCleanup(held.close)
        held.bind(path)
        held.listen(1024)

        def start():
            # The service manager's protocol: the socket as descriptor 3, LISTEN_PID the program's own.
            command = 'export LISTEN_PID=$$ LISTEN_FDS=1; exec "$0" --threads 4 3<&%d' % held.fileno()
            return subprocess.Popen(["sh", "-c", command, BINARY], env=dict(os.environ, **self.env(RANVCGI_RENEWAL_INTERVAL="600000")),
                                    stdin=subprocess.DEVNULL, stdout=front.out, stderr=front.out,
                                    pass_fds=(held.fileno(),))

        front.ranvcgi = start()
        client = self.followed(front)
        aged = self.heard(client)[0] - 3000
        self.age([client], 3000)
        answered, failures, stop = [0], [], threading.Event()

        def load():
            while not stop.is_set():
                try:
                    status, _, body = exchange(front.port, "isupdate+" + client)
                    if status != 200 or body != BANNER + b"NTUD\r\n":
                        failures.append((status, body[:80]))
                except OSError as e:
                    failures.append(repr(e))
                answered[0] += 1

        def wait_answered(count):
            end = time.monotonic() + 30
            while answered[0] < count:
                self.assertLess(time.monotonic(), end, "the load stalled at %d answers: %s" % (answered[0], failures[:3]))
                time.sleep(0.01)

        threads = [threading.Thread(target=load) for _ in range(8)]
        for t in threads:
            t.start()
        try:
            wait_answered(50)
            self.assertEqual(self.heard(client)[0], aged, "the renewals are held")
            front.ranvcgi.send_signal(signal.SIGHUP)
            self.assertEqual(front.ranvcgi.wait(timeout=15), 0, front.log())
            self.assertIn("stopped by signal %d (SIGHUP)" % signal.SIGHUP, front.log())
            self.assertGreater(self.heard(client)[0], aged + 2000, "the renewals held are written at the end")
            self.assertTrue(os.path.exists(path), "a socket handed over is left to its owner")
            front.ranvcgi = start()  # as Restart=always does
            wait_answered(answered[0] + 50)
        finally:
            stop.set()
            for t in threads:
                t.join()
        self.assertEqual(failures, [])
        front.ranvcgi.send_signal(signal.SIGTERM)
        self.assertEqual(front.ranvcgi.wait(timeout=15), 0, front.log())
        self.assertTrue(os.path.exists(path))
        self.check_consistent()


class MetricsTest(FastCgiCase):
    def test_the_counters_after_a_scripted_load(self):
        with open(os.path.join(self.channels, ".ranvfeed-state"), "w") as f:
            json.dump({"format": 2, "feeds": {
                "http://feeds.example/a.xml": {"lastAttempt": 1700000100, "lastSuccess": 1700000000,
                                               "lastError": 'HTTP 503 "unavailable"\nretry', "items": 7},
                "http://feeds.example/b.xml": {"etag": "x"}}}, f)
        front = self.nginx(RANVCGI_MAX_PER_ADDRESS="3", RANVCGI_MAX_CLIENTS="1000")
        expected = {}

        def ask(query, answer, label):
            got = front.ask(query)
            self.assertTrue(got.startswith(answer), (query, got[:40]))
            name = query.split("+")[0] if query.split("+")[0] in (
                "register", "channelinfo", "selectchannel", "requesttext", "requesttexturl", "isupdate",
                "cancel") else "unknown"
            key = (name, label)
            expected[key] = expected.get(key, 0) + 1
            return got

        ids = [ask("register", b"ROK ", "ROK")[5:-2].decode() for _ in range(3)]
        for _ in range(2):
            ask("register", b"NOMO", "NOMO")
        a, b, c = ids
        ask("selectchannel+%s+1" % a, b"SCOK", "SCOK")
        ask("selectchannel+%s+2" % b, b"SCOK", "SCOK")
        ask("selectchannel+%s+99" % c, b"SCER", "SCER")
        ask("isupdate+" + a, b"UPDT", "UPDT")
        ask("requesttext+" + a, self.channel_bytes(1)[:4], "text")
        ask("isupdate+" + a, b"NTUD", "NTUD")
        ask("isupdate+" + c, b"UPER", "UPER")
        ask("requesttexturl+" + b, self.index[2][2][:4], "address")
        ask("channelinfo+" + b, b"%d\r\n" % len(self.index), "list")
        ask("channelinfo+" + "Z" * 15, b"LERR", "LERR")
        ask("cancel+" + b, b"COK ", "COK")
        ask("cancel+" + b, b"CNER", "CNER")
        ask("bogus", b"QERR", "QERR")
        ask("isupdate+%s+1" % a, b"UPER", "UPER")
        refusals = {"address_full": 2, "channel_index": 1, "no_channel": 1, "unregistered": 2, "malformed": 2}

        m = self.metrics(front)
        for key, value in sorted(m.items()):
            if key[0] == "ranvcgi_requests_total":
                labels = dict(key[1])
                self.assertEqual(value, expected.get((labels["query"], labels["answer"]), 0), key)
        self.assertEqual(sum(v for k, v in m.items() if k[0] == "ranvcgi_requests_total"), sum(expected.values()))
        for key, value in m.items():
            if key[0] == "ranvcgi_refusals_total":
                self.assertEqual(value, refusals.get(dict(key[1])["cause"], 0), key)
        self.assertEqual(m[("ranvcgi_registrations_total", ())], 3)
        self.assertEqual(m[("ranvcgi_registrations_live", ())], 2)
        self.assertEqual(m[("ranvcgi_registrations_limit", ())], 1000)
        self.assertEqual(m[("ranvcgi_address_registrations_limit", ())], 3)
        self.assertEqual(m[("ranvcgi_address_registrations_per_minute_limit", ())], 0)
        self.assertEqual(m[("ranvcgi_request_duration_seconds_count", ())], sum(expected.values()))
        self.assertEqual(m[("ranvcgi_request_duration_seconds_bucket", (("le", "+Inf"),))], sum(expected.values()))
        self.assertGreater(m[("ranvcgi_request_duration_seconds_sum", ())], 0)
        self.assertEqual(m[("ranvcgi_database_errors_total", ())], 0)
        self.assertEqual(m[("ranvcgi_database_reconnects_total", ())], 0)
        feed_a, feed_b = (("feed", "http://feeds.example/a.xml"),), (("feed", "http://feeds.example/b.xml"),)
        self.assertEqual(m[("ranvcgi_feed_last_attempt_timestamp_seconds", feed_a)], 1700000100)
        self.assertEqual(m[("ranvcgi_feed_last_success_timestamp_seconds", feed_a)], 1700000000)
        self.assertEqual(m[("ranvcgi_feed_items", feed_a)], 7)
        self.assertEqual(m[("ranvcgi_feed_error", tuple(sorted(feed_a + (("error", 'HTTP 503 "unavailable"\nretry'),))))], 1)
        self.assertEqual(m[("ranvcgi_feed_last_success_timestamp_seconds", feed_b)], 0)
        self.assertEqual(m[("ranvcgi_feed_error", tuple(sorted(feed_b + (("error", ""),))))], 0)
        # A scrape is no request of the protocol.
        self.assertEqual(self.metrics(front)[("ranvcgi_request_duration_seconds_count", ())], sum(expected.values()))


class LogBoundTest(FastCgiCase):
    # Load long enough for an unbounded log to pass its bound many times over (it grew by some
    # 1.5 MB a second here before it was bounded: 24 MB in 15 s), short enough for the test run.
    LOAD_SECONDS = float(os.environ.get("RANVCGI_TEST_LOAD_SECONDS", "15"))

    def test_the_log_stays_small_under_64_connections_registering_and_renewing(self):
        front = self.nginx()
        wal = os.path.join(self.tmp, "state", "clients.db-wal")
        stop, failures, counts = threading.Event(), [], [0, 0]

        def client():
            mine = []
            while not stop.is_set():
                try:  # a registration and its selection, then renewals of the last three
                    answer = front.ask("register")
                    if not answer.startswith(b"ROK "):
                        failures.append(answer[:40])
                        continue
                    mine.append(answer[5:-2].decode())
                    if front.ask("selectchannel+%s+1" % mine[-1]) != b"SCOK\r\n":
                        failures.append("select")
                    counts[0] += 1
                    for client_id in mine[-3:]:
                        if front.ask("isupdate+" + client_id) != b"UPDT\r\n":
                            failures.append("isupdate")
                        counts[1] += 1
                except Exception as e:  # reported below
                    failures.append(repr(e))

        threads = [threading.Thread(target=client) for _ in range(64)]
        for t in threads:
            t.start()
        largest, end = 0, time.monotonic() + self.LOAD_SECONDS
        while time.monotonic() < end:
            if os.path.exists(wal):
                largest = max(largest, os.path.getsize(wal))
            time.sleep(0.05)
        stop.set()
        for t in threads:
            t.join()
        self.assertEqual(failures[:5], [])
        self.assertGreater(counts[0], 2000, "too little load to show anything")
        self.assertLess(largest, 4 << 20, "the log grew to %d bytes under %d registrations and %d renewals" % (
            largest, counts[0], counts[1]))
        front.ranvcgi.send_signal(signal.SIGTERM)
        self.assertEqual(front.ranvcgi.wait(timeout=15), 0, front.log())
        self.assertLess(os.path.getsize(wal) if os.path.exists(wal) else 0, 4 << 20)
        check = subprocess.run(["sqlite3", os.path.join(self.tmp, "state", "clients.db"), "PRAGMA integrity_check"],
                               capture_output=True, timeout=30)
        self.assertEqual(check.stdout.strip(), b"ok")


# How much later than RANVCGI_DATABASE_TIMEOUT a request whose database does not answer is
# answered at most, measured by the client: its turn behind the requests a worker answers first
# (refused at once while one request at a time tries the database) and the exchange itself.
DEADLINE_SLACK = 0.5
REFUSED = (b"RERR\r\n", b"UPER\r\n")


class SilentDatabaseTest(FastCgiCase):
    def test_a_database_that_never_answers_from_the_start(self):
        timeout = 1.0
        silent = SilentListener()
        self.addCleanup(silent.close)
        front = self.nginx(RANVCGI_DATABASE="postgresql://ranvcgi@127.0.0.1:%d/ranvcgi" % silent.port,
                           RANVCGI_DATABASE_TIMEOUT=str(int(timeout * 1000)))
        log_before = front.log().count("\n")
        load = Load(front, 64, lambda n: "register" if n % 4 == 0 else "isupdate+" + "A" * 15)
        load.wait_for(64 * 8)  # several rounds of every connection, over several tries of the database
        answered = load.end()
        self.assertEqual([a[2:] for a in answered if a[3] not in REFUSED][:5], [])
        late = sorted(a[1] for a in answered if a[1] > timeout + DEADLINE_SLACK)
        self.assertEqual(late[-5:], [], "of %d requests" % len(answered))
        # Each request refused counts as a database error, and so does the scrape, which finds none.
        m = self.metrics(front)
        self.assertEqual(m[("ranvcgi_database_errors_total", ())], len(answered) + 1)
        self.assertEqual(m[("ranvcgi_refusals_total", (("cause", "database"),))], len(answered))
        # A line a second at most, however many workers try and requests are refused.
        seconds = answered[-1][0] + answered[-1][1] - answered[0][0]
        self.assertLessEqual(front.log().count("\n") - log_before, seconds + 2, front.log()[-2000:])
        self.assertIn("no answer within 1000 ms (RANVCGI_DATABASE_TIMEOUT)", front.log())


@unittest.skipUnless(pgsupport.available(), "PostgreSQL 15 is not installed")
class PostgresTest(FastCgiCase):
    def setUp(self):
        super().setUp()
        self.pg = pgsupport.TempPostgres()
        self.pg.__enter__()

    def tearDown(self):
        super().tearDown()
        self.pg.cleanup()

    def test_two_servers_share_one_database(self):
        one = self.lighttpd(name="state-one", RANVCGI_DATABASE=self.pg.url)
        two = self.nginx(name="state-two", RANVCGI_DATABASE=self.pg.url)
        self.check_exchange(one, two)
        client = self.register(two)
        self.assertEqual(one.ask("selectchannel+%s+1" % client), b"SCOK\r\n")
        self.assertEqual(two.ask("requesttext+" + client), self.channel_bytes(1))
        self.assertEqual(one.ask("isupdate+" + client), b"NTUD\r\n")
        with open(self.channel_path(1), "ab") as f:
            f.write(b"\x82\xa0\r\n")
        self.assertEqual(one.ask("isupdate+" + client), b"UPDT\r\n")
        self.assertEqual(two.ask("isupdate+" + client), b"UPDT\r\n")
        ids = {self.register(f) for f in (one, two) * 10}
        self.assertEqual(len(ids), 20)
        self.assertEqual(self.pg.psql("SELECT count(*) FROM clients WHERE id = '%s'" % client), [["1"]])

    def test_two_servers_count_one_address_together(self):
        limits = {"RANVCGI_DATABASE": self.pg.url, "RANVCGI_MAX_PER_ADDRESS": "3"}
        one, two = self.lighttpd(name="state-one", **limits), self.nginx(name="state-two", **limits)
        answers = [(one, two)[n % 2].ask("register") for n in range(5)]
        self.assertEqual([a[:4] for a in answers], [b"ROK "] * 3 + [b"NOMO"] * 2)
        self.assertEqual(one.ask("cancel+" + answers[1][5:-2].decode()), b"COK \r\n")
        self.assertTrue(two.ask("register").startswith(b"ROK "))
        self.assertEqual(one.ask("register"), b"NOMO\r\n")
        self.assertEqual(self.pg.psql("SELECT DISTINCT address FROM clients"), [["127.0.0.1"]])

    def refusals_while_down(self, front, client):
        for query, refusal in (("register", b"RERR"), ("channelinfo+" + client, b"LERR"),
                               ("selectchannel+%s+0" % client, b"SCER"), ("requesttext+" + client, b"RQER"),
                               ("requesttexturl+" + client, b"TUER"), ("isupdate+" + client, b"UPER"),
                               ("cancel+" + client, b"CNER")):
            self.assertEqual(front.ask(query), refusal + b"\r\n", query)

    def eventually(self, front, query, refusal, within=15):
        """The answer to `query` once it is not `refusal` (a worker tries its database again after a second)."""
        end = time.monotonic() + within
        while True:
            answer = front.ask(query)
            if answer != refusal + b"\r\n":
                return answer
            self.assertLess(time.monotonic(), end, "%s still refused after the database came up" % query)
            time.sleep(0.2)

    def test_the_database_going_down_and_coming_back(self):
        front = self.lighttpd(RANVCGI_DATABASE=self.pg.url)
        client = self.register(front)
        self.assertEqual(front.ask("selectchannel+%s+0" % client), b"SCOK\r\n")
        self.assertEqual(front.ask("requesttext+" + client), self.channel_bytes(0))
        pids = front.ranvcgi_pids()
        self.pg.stop()
        self.refusals_while_down(front, client)
        self.assertEqual(front.ranvcgi_pids(), pids)
        self.assertIn("cannot connect to the registrations in PostgreSQL", front.log())
        self.pg.start()
        # Every worker answers again: as many requests as there are threads, each answered.
        for _ in range(16):
            self.assertEqual(self.eventually(front, "isupdate+" + client, b"UPER"), b"NTUD\r\n")
            self.assertTrue(self.eventually(front, "register", b"RERR").startswith(b"ROK "))
        self.assertEqual(front.ranvcgi_pids(), pids)

    def test_a_frozen_database_under_load(self):
        timeout = 1.0
        front = self.nginx(RANVCGI_DATABASE=self.pg.url, RANVCGI_DATABASE_TIMEOUT=str(int(timeout * 1000)))
        clients = [self.register(front) for _ in range(8)]
        for client in clients:
            self.assertEqual(front.ask("selectchannel+%s+0" % client), b"SCOK\r\n")
        answered, stop = [], threading.Event()  # (start, seconds, query, answer)

        def load(n):
            while not stop.is_set():
                query = "register" if n % 4 == 0 else "isupdate+" + clients[n % len(clients)]
                started = time.monotonic()
                try:
                    answer = front.ask(query)
                except Exception as e:  # an answer that is none at all is a failure below
                    answer = repr(e).encode()
                answered.append((started, time.monotonic() - started, query, answer))

        threads = [threading.Thread(target=load, args=(n,)) for n in range(16)]
        for t in threads:
            t.start()
        time.sleep(0.5)
        log_before = front.log().count("\n")
        frozen_at = time.monotonic()
        self.pg.freeze()
        time.sleep(4)
        thawed_at = time.monotonic()
        log_frozen = front.log().count("\n") - log_before
        self.pg.thaw()
        time.sleep(3)
        stop.set()
        for t in threads:
            t.join()
        during = [a for a in answered if frozen_at <= a[0] < thawed_at - timeout]
        refused = [a for a in during if a[3] in (b"RERR\r\n", b"UPER\r\n")]
        self.assertGreater(len(refused), 50, "the requests during the freeze were refused")
        late = [a for a in during if a[1] > timeout + 0.5]
        self.assertEqual(late[:5], [], "requests answered later than the time-out")
        wrong = [a for a in answered if a[3] not in (b"RERR\r\n", b"UPER\r\n", b"NTUD\r\n", b"UPDT\r\n")
                 and not a[3].startswith(b"ROK ")]
        self.assertEqual(wrong[:5], [])
        self.assertLessEqual(log_frozen, 4 + 2, "at most a line a second while refusing %d requests" % len(refused))
        self.assertRegex(front.log(), r"\(and \d+ more failures since the last line\)")
        # Back after SIGCONT: the last second of the load is answered.
        after = [a for a in answered if a[0] > thawed_at + 2]
        self.assertTrue(after and all(a[3] in (b"NTUD\r\n", b"UPDT\r\n") or a[3].startswith(b"ROK ") for a in after),
                        [a[2:] for a in after if not a[3].startswith(b"ROK ")][:5])
        self.assertIsNone(front.ranvcgi.poll())
        # Each refusal was counted as a database error, and the connections dropped were made again.
        m = self.metrics(front)
        refused_all = sum(1 for a in answered if a[3] in (b"RERR\r\n", b"UPER\r\n"))
        self.assertEqual(m[("ranvcgi_database_errors_total", ())], refused_all)
        self.assertEqual(m[("ranvcgi_refusals_total", (("cause", "database"),))], refused_all)
        self.assertEqual(m[("ranvcgi_requests_total", (("answer", "RERR"), ("query", "register")))],
                         sum(1 for a in answered if a[3] == b"RERR\r\n"))
        self.assertGreaterEqual(m[("ranvcgi_database_reconnects_total", ())], 1)

    def test_a_database_frozen_under_64_connections(self):
        timeout = 1.0
        front = self.nginx(RANVCGI_DATABASE=self.pg.url, RANVCGI_DATABASE_TIMEOUT=str(int(timeout * 1000)))
        clients = [self.register(front) for _ in range(8)]
        for client in clients:
            self.assertEqual(front.ask("selectchannel+%s+0" % client), b"SCOK\r\n")
        load = Load(front, 64, lambda n: "register" if n % 4 == 0 else "isupdate+" + clients[n % len(clients)])
        load.wait_for(200)
        frozen_at = time.monotonic()
        self.pg.freeze()
        time.sleep(4)  # the length of the freeze
        thawed_at = time.monotonic()
        self.pg.thaw()
        good = lambda a: a[3] in (b"NTUD\r\n", b"UPDT\r\n") or a[3].startswith(b"ROK ")
        # Answered again once thawed: a run of requests that were.
        load.wait_until(lambda answered: len(answered) > 200 and all(good(a) for a in answered[-200:]),
                        "answered again after the thaw")
        answered = load.end()
        during = [a for a in answered if frozen_at <= a[0] < thawed_at - timeout]
        self.assertGreater(sum(1 for a in during if a[3] in REFUSED), 100, "the requests during the freeze were refused")
        late = sorted(a[1] for a in answered if a[1] > timeout + DEADLINE_SLACK)
        self.assertEqual(late[-5:], [], "of %d requests" % len(answered))
        wrong = [a[2:] for a in answered if a[3] not in REFUSED + (b"NTUD\r\n", b"UPDT\r\n")
                 and not a[3].startswith(b"ROK ")]
        self.assertEqual(wrong[:5], [])
        self.assertIsNone(front.ranvcgi.poll())

    def test_a_database_down_when_the_process_starts(self):
        self.pg.stop()
        front = self.lighttpd(RANVCGI_DATABASE=self.pg.url)
        self.refusals_while_down(front, "A" * 15)
        pids = front.ranvcgi_pids()
        self.pg.start()
        self.assertTrue(self.eventually(front, "register", b"RERR").startswith(b"ROK "))
        self.assertEqual(front.ranvcgi_pids(), pids)


if __name__ == "__main__":
    if len(sys.argv) < 2:
        sys.exit(__doc__)
    BINARY = os.path.abspath(sys.argv.pop(1))
    unittest.main(verbosity=2)
