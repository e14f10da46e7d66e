#!/usr/bin/env python3
"""Tests of ranvcgi's registrations in SQLite and in PostgreSQL, running the CGI program directly.

Every case runs against both engines: SQLite in a temporary state folder, and a temporary
PostgreSQL 15 (pgsupport.py) with a database of its own for each test.

Usage: test_store.py PATH/TO/ranvcgi
"""
import concurrent.futures
import os
import random
import shutil
import signal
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
import pgsupport  # noqa: E402

BINARY = None  # set from the command line
BANNER = b"RANVISTA 50\r\n"
PG = None  # the PostgreSQL server of the whole run, started by the first PostgreSQL test

# Each operation, a well-formed query of it for the id, and its refusal.
OPERATIONS = [("register", "register", b"RERR\r\n"), ("channelinfo", "channelinfo+%s", b"LERR\r\n"),
              ("selectchannel", "selectchannel+%s+1", b"SCER\r\n"), ("requesttext", "requesttext+%s", b"RQER\r\n"),
              ("requesttexturl", "requesttexturl+%s", b"TUER\r\n"), ("isupdate", "isupdate+%s", b"UPER\r\n"),
              ("cancel", "cancel+%s", b"CNER\r\n")]


def postgres():
    global PG
    if PG is None:
        PG = pgsupport.TempPostgres(database="postgres_tests")
        PG.__enter__()
    return PG


def tearDownModule():
    if PG is not None:
        PG.cleanup()


class Sqlite:
    """The registrations in the state folder's database file."""

    name = "sqlite"

    def __init__(self, case):
        self.path = os.path.join(case.state, "clients.db")

    def env(self):
        return {}

    def rows(self, sql, args=()):
        db = sqlite3.connect(self.path, timeout=30)
        try:
            with db:
                return db.execute(sql, args).fetchall()
        finally:
            db.close()

    def ids(self):
        return {r[0] for r in self.rows("SELECT id FROM clients")}

    def version(self, client_id):
        return self.rows("SELECT version FROM clients WHERE id = ?", (client_id,))[0][0]

    def age(self, ids, seconds):
        for client_id in ids:
            self.rows("UPDATE clients SET last_heard = last_heard - ? WHERE id = ?", (seconds, client_id))

    def add_rows(self, count, last_heard):
        db = sqlite3.connect(self.path, timeout=30)
        with db:
            db.executemany("INSERT INTO clients (id, last_heard) VALUES (?, ?)",
                           [("R%014d" % n, last_heard) for n in range(count)])
        db.close()

    def age_registrations(self, seconds):
        """Moves every registration's time of registration and every report's time back."""
        self.rows("UPDATE clients SET registered = registered - ?", (seconds,))
        self.rows("UPDATE address_notes SET told = told - ?", (seconds,))

    def make_old_database(self, client_id, last_heard):
        """A database as the server wrote it before the limits per address, holding one registration."""
        os.makedirs(os.path.dirname(self.path), 0o700, exist_ok=True)
        db = sqlite3.connect(self.path, isolation_level=None)
        db.execute("PRAGMA journal_mode = WAL")
        db.executescript(
            "CREATE TABLE clients (id TEXT PRIMARY KEY NOT NULL, channel INTEGER NOT NULL DEFAULT -1,"
            " version TEXT NOT NULL DEFAULT '-', last_heard INTEGER NOT NULL, live INTEGER NOT NULL DEFAULT 1)"
            " WITHOUT ROWID;"
            "CREATE INDEX clients_expiry ON clients (live, last_heard);"
            "CREATE TABLE client_counts (name TEXT PRIMARY KEY NOT NULL, value INTEGER NOT NULL);"
            "INSERT INTO client_counts (name, value) VALUES ('live', 0);"
            "CREATE TRIGGER clients_live_added AFTER INSERT ON clients WHEN NEW.live = 1 BEGIN"
            " UPDATE client_counts SET value = value + 1 WHERE name = 'live'; END;"
            "CREATE TRIGGER clients_live_removed AFTER DELETE ON clients WHEN OLD.live = 1 BEGIN"
            " UPDATE client_counts SET value = value - 1 WHERE name = 'live'; END;"
            "CREATE TRIGGER clients_live_changed AFTER UPDATE OF live ON clients WHEN OLD.live <> NEW.live BEGIN"
            " UPDATE client_counts SET value = value + NEW.live - OLD.live WHERE name = 'live'; END;"
            "PRAGMA user_version = 1;")
        db.execute("INSERT INTO clients (id, channel, last_heard) VALUES (?, 0, ?)", (client_id, last_heard))
        db.close()

    def columns(self):
        return {r[1] for r in self.rows("PRAGMA table_info(clients)")}

    def check_consistent(self, case):
        case.assertEqual(self.rows("PRAGMA integrity_check"), [("ok",)])
        live = self.rows("SELECT count(*) FROM clients WHERE live = 1")[0][0]
        case.assertEqual(self.rows("SELECT value FROM client_counts WHERE name = 'live'"), [(live,)])

    def hold_lock(self):
        """Holds the database's write lock until release() is called on what it gives."""
        db = sqlite3.connect(self.path, timeout=30, isolation_level=None)
        db.execute("BEGIN EXCLUSIVE")

        class Held:
            def release(self):
                db.execute("ROLLBACK")
                db.close()
        return Held()

    def break_down(self, case):
        """Replaces the database by a file that is none; gives the function that restores it."""
        files = [self.path + suffix for suffix in ("", "-wal", "-shm") if os.path.exists(self.path + suffix)]
        for name in files:
            os.rename(name, name + ".saved")
        with open(self.path, "wb") as f:
            f.write(b"this is not a database\n" * 200)

        def restore():
            for name in files:
                os.replace(name + ".saved", name)
        return restore


class Postgres:
    """The registrations in a database of their own on the run's PostgreSQL server."""

    name = "postgresql"
    counter = 0

    def __init__(self, case):
        Postgres.counter += 1
        self.pg = postgres()
        self.database = "t%d_%d" % (os.getpid(), Postgres.counter)
        self.pg.create_database(self.database)
        self.url = self.pg.url_for(self.database)

    def env(self):
        return {"RANVCGI_DATABASE": self.url}

    def sql(self, sql):
        return self.pg.psql(sql, database=self.database)

    def ids(self):
        return {r[0] for r in self.sql("SELECT id FROM clients")}

    def version(self, client_id):
        assert client_id.isalnum()
        return self.sql("SELECT version FROM clients WHERE id = '%s'" % client_id)[0][0]

    def age(self, ids, seconds):
        for client_id in ids:
            assert client_id.isalnum()
            self.sql("UPDATE clients SET last_heard = last_heard - %d WHERE id = '%s'" % (seconds, client_id))

    def add_rows(self, count, last_heard):
        self.sql("INSERT INTO clients (id, last_heard) SELECT 'R' || lpad(g::text, 14, '0'), %d"
                 " FROM generate_series(1, %d) g" % (last_heard, count))

    def age_registrations(self, seconds):
        self.sql("UPDATE clients SET registered = registered - %d" % seconds)
        self.sql("UPDATE address_notes SET told = told - %d" % seconds)

    def make_old_database(self, client_id, last_heard):
        assert client_id.isalnum()
        self.sql("CREATE TABLE clients (id text PRIMARY KEY, channel integer NOT NULL DEFAULT -1,"
                 " version text NOT NULL DEFAULT '-', last_heard bigint NOT NULL, live boolean NOT NULL DEFAULT true);"
                 "CREATE INDEX clients_expiry ON clients (live, last_heard);"
                 "CREATE TABLE client_counts (name text PRIMARY KEY, value bigint NOT NULL);"
                 "INSERT INTO client_counts (name, value) VALUES ('live', 1);"
                 "INSERT INTO clients (id, channel, last_heard) VALUES ('%s', 0, %d)" % (client_id, last_heard))

    def columns(self):
        return {r[0] for r in self.sql("SELECT column_name FROM information_schema.columns"
                                       " WHERE table_name = 'clients'")}

    def check_consistent(self, case):
        live = self.sql("SELECT count(*) FROM clients WHERE live")[0][0]
        case.assertEqual(self.sql("SELECT value FROM client_counts WHERE name = 'live'"), [[live]])

    def hold_lock(self):
        argv = [os.path.join(pgsupport.PG_BIN, "psql"), "-X", "-q", "-h", self.pg.socket_dir, "-p", str(self.pg.port),
                "-U", "postgres", "-d", self.database, "-A", "-t"]
        if os.geteuid() == 0:
            argv = ["runuser", "-u", "postgres", "--"] + argv
        # From a folder the user postgres may enter: a checkout under /root is not one.
        psql = subprocess.Popen(argv, stdin=subprocess.PIPE, stdout=subprocess.PIPE, stderr=subprocess.STDOUT,
                                cwd="/")
        psql.stdin.write(b"BEGIN; LOCK TABLE clients IN ACCESS EXCLUSIVE MODE; SELECT 'held';\n")
        psql.stdin.flush()
        line = psql.stdout.readline()
        assert b"held" in line, line

        class Held:
            def release(self):
                psql.communicate(b"ROLLBACK;\n", timeout=30)
        return Held()

    def break_down(self, case):
        self.pg.stop()
        return self.pg.start


class StoreTests:
    """The cases, run once for each engine by the classes below."""

    engine_class = None

    def setUp(self):
        self.tmp = tempfile.mkdtemp(prefix="ranvcgi-store-")
        self.channels = os.path.join(self.tmp, "channels")
        shutil.copytree(os.path.join(SERVER, "channels"), self.channels)
        self.state = os.path.join(self.tmp, "state")
        self.engine = self.engine_class(self)
        self.env = {"REQUEST_METHOD": "GET", "GATEWAY_INTERFACE": "CGI/1.1", "RANVCGI_CHANNELS": self.channels,
                    "RANVCGI_STATE": self.state, "PATH": os.environ.get("PATH", "/usr/bin:/bin")}
        self.env.update(self.engine.env())

    def tearDown(self):
        shutil.rmtree(self.tmp, ignore_errors=True)

    def run_cgi(self, query, **extra):
        """One request: the answer after the banner and what went to stderr."""
        env = dict(self.env, QUERY_STRING=query, **extra)
        proc = subprocess.run([BINARY], env=env, stdin=subprocess.DEVNULL, stdout=subprocess.PIPE,
                              stderr=subprocess.PIPE, timeout=60)
        self.assertEqual(proc.returncode, 0, (query, proc.stderr))
        return self.body(query, proc.stdout), proc.stderr.decode(errors="replace")

    def body(self, query, out):
        head, sep, body = out.partition(b"\r\n\r\n")
        self.assertEqual(sep, b"\r\n\r\n", (query, out[:200]))
        self.assertTrue(body.startswith(BANNER), (query, body[:80]))
        return body[len(BANNER):]

    def ask(self, query, **extra):
        return self.run_cgi(query, **extra)[0]

    def address(self, index):
        with open(os.path.join(self.channels, "index.txt"), "rb") as f:
            lines = [l.rstrip(b"\r") for l in f.read().split(b"\n") if l.strip() and not l.startswith(b"#")]
        return lines[index].split(b"\t")[2]

    def register(self, **extra):
        answer = self.ask("register", **extra)
        self.assertTrue(answer.startswith(b"ROK  ") and len(answer) == 22, answer)
        return answer[5:-2].decode()

    # --- many at once ----------------------------------------------------------------------
    def test_64_parallel_clients_make_1000_registrations(self):
        # On a new database: the processes that start together create the tables together.
        with concurrent.futures.ThreadPoolExecutor(64) as pool:
            results = list(pool.map(lambda _: self.run_cgi("register", RANVCGI_MAX_CLIENTS="100000"), range(1000)))
        self.assertEqual([r for r in results if r[0][:4] != b"ROK "][:5], [])
        answers = [r[0] for r in results]
        ids = [a[5:-2].decode() for a in answers]
        self.assertEqual(len(set(ids)), 1000)
        self.assertEqual(self.engine.ids(), set(ids))
        self.engine.check_consistent(self)
        with concurrent.futures.ThreadPoolExecutor(64) as pool:
            selected = list(pool.map(lambda i: self.ask("selectchannel+%s+%d" % (i, len(i) % 3)), ids))
        self.assertEqual(selected, [b"SCOK\r\n"] * 1000)
        self.assertEqual(self.ask("isupdate+" + ids[-1]), b"UPDT\r\n")

    def test_nomo_at_the_limit_under_concurrent_registrations(self):
        limit = {"RANVCGI_MAX_CLIENTS": "5"}
        first = self.register(**limit)  # creates the tables
        with concurrent.futures.ThreadPoolExecutor(16) as pool:
            answers = list(pool.map(lambda _: self.ask("register", **limit), range(12)))
        self.assertEqual(sum(a.startswith(b"ROK  ") for a in answers), 4, answers)
        self.assertEqual(sum(a == b"NOMO\r\n" for a in answers), 8, answers)
        self.assertEqual(len(self.engine.ids()), 5)
        # A cancel frees a place, and so does a registration unheard for an hour.
        self.assertEqual(self.ask("cancel+" + first), b"COK \r\n")
        second = self.register(**limit)
        self.assertEqual(self.ask("register", **limit), b"NOMO\r\n")
        self.engine.age([second], 3601)
        self.register(**limit)
        self.assertEqual(self.ask("register", **limit), b"NOMO\r\n")
        self.engine.check_consistent(self)

    # --- time ------------------------------------------------------------------------------
    def test_expiry_and_forgetting(self):
        a, b, c = self.register(), self.register(), self.register()
        self.assertEqual(self.ask("selectchannel+%s+0" % a), b"SCOK\r\n")
        self.engine.age([a, c], 3601)
        for _, query, refusal in OPERATIONS[1:-1]:
            self.assertEqual(self.ask(query % a), refusal, query)
        self.assertEqual(self.ask("channelinfo+" + b)[:2], b"6\r")
        # An hour later but not a day: the registration is kept, and its cancel still succeeds.
        self.register()
        self.assertIn(a, self.engine.ids())
        self.assertEqual(self.ask("cancel+" + a), b"COK \r\n")
        # A day later it is forgotten at the next registration; its cancel is refused.
        self.engine.age([c], 24 * 3600)
        self.assertEqual(self.ask("cancel+" + c), b"CNER\r\n")
        self.register()
        self.assertNotIn(c, self.engine.ids())
        self.assertIn(b, self.engine.ids())
        # Renewed just before the hour, a registration lives on.
        self.engine.age([b], 3599)
        self.assertEqual(self.ask("channelinfo+" + b)[:2], b"6\r")
        self.engine.age([b], 3599)
        self.assertEqual(self.ask("selectchannel+%s+4" % b), b"SCOK\r\n")
        self.engine.check_consistent(self)

    def test_a_refused_request_renews_nothing(self):
        refused = [("isupdate+%s", b"UPER"), ("requesttext+%s", b"RQER"), ("requesttexturl+%s", b"TUER"),
                   ("selectchannel+%s+99", b"SCER")]
        answered = self.register()
        ids = [self.register() for _ in refused]  # none has selected a channel
        self.engine.age(ids + [answered], 3590)
        self.assertEqual(self.ask("channelinfo+" + answered)[:2], b"6\r")
        for client, (query, code) in zip(ids, refused):
            self.assertEqual(self.ask(query % client), code + b"\r\n", query)
        self.engine.age(ids + [answered], 11)  # an hour and a second after each was last answered
        for client, (query, _) in zip(ids, refused):
            self.assertEqual(self.ask("channelinfo+" + client), b"LERR\r\n", "%s kept it live" % query)
        self.assertEqual(self.ask("channelinfo+" + answered)[:2], b"6\r")
        self.engine.check_consistent(self)

    def test_thousands_expired_at_once_all_free_their_places(self):
        self.register()  # creates the tables
        self.engine.add_rows(2500, int(time.time()) - 7200)
        self.engine.check_consistent(self)
        self.register(RANVCGI_MAX_CLIENTS="10")
        self.assertEqual(len(self.engine.ids()), 2502, "expired, not yet forgotten")
        self.engine.check_consistent(self)

    # --- limits per address --------------------------------------------------------------------
    def register_from(self, remote, forwarded=None, **limits):
        """A register from the address: the answer and stderr."""
        extra = {"REMOTE_ADDR": remote, "RANVCGI_MAX_CLIENTS": "1000"}
        if forwarded is not None:
            extra["HTTP_X_FORWARDED_FOR"] = forwarded
        extra.update(limits)
        return self.run_cgi("register", **extra)

    def test_an_address_is_refused_beyond_its_share_while_another_registers(self):
        limits = {"RANVCGI_MAX_PER_ADDRESS": "5", "RANVCGI_MAX_PER_MINUTE": "0"}
        results = [self.register_from("203.0.113.7", **limits) for _ in range(9)]
        self.assertEqual([a[:4] for a, _ in results], [b"ROK "] * 5 + [b"NOMO"] * 4)
        err = "".join(e for _, e in results)
        self.assertEqual(err.count("\n"), 1, err)  # one line a minute for the address
        self.assertIn("203.0.113.7 holds 5 live registrations (RANVCGI_MAX_PER_ADDRESS)", err)
        self.assertEqual(self.register_from("198.51.100.1", **limits)[0][:4], b"ROK ")
        # A cancel frees a place at once, and so does an expiry.
        ids = [a[5:-2].decode() for a, _ in results[:5]]
        self.assertEqual(self.ask("cancel+" + ids[0]), b"COK \r\n")
        self.assertEqual(self.register_from("203.0.113.7", **limits)[0][:4], b"ROK ")
        self.assertEqual(self.register_from("203.0.113.7", **limits), (b"NOMO\r\n", ""))
        self.engine.age([ids[1]], 3601)
        self.assertEqual(self.register_from("203.0.113.7", **limits)[0][:4], b"ROK ")
        self.assertEqual(self.register_from("203.0.113.7", **limits)[0], b"NOMO\r\n")
        # Without an address (not through a web server) nothing is counted.
        self.register(RANVCGI_MAX_PER_ADDRESS="1")
        self.register(RANVCGI_MAX_PER_ADDRESS="1")
        self.engine.check_consistent(self)

    def test_the_registrations_of_a_minute(self):
        limits = {"RANVCGI_MAX_PER_ADDRESS": "0", "RANVCGI_MAX_PER_MINUTE": "3"}
        results = [self.register_from("203.0.113.7", **limits) for _ in range(5)]
        self.assertEqual([a[:4] for a, _ in results], [b"ROK "] * 3 + [b"NOMO"] * 2)
        err = "".join(e for _, e in results)
        self.assertEqual(err.count("\n"), 1, err)
        self.assertIn("203.0.113.7 made 3 registrations in the last minute (RANVCGI_MAX_PER_MINUTE)", err)
        self.assertEqual(self.register_from("198.51.100.1", **limits)[0][:4], b"ROK ")
        self.engine.age_registrations(61)  # a minute later
        results = [self.register_from("203.0.113.7", **limits) for _ in range(4)]
        self.assertEqual([a[:4] for a, _ in results], [b"ROK "] * 3 + [b"NOMO"])
        self.assertEqual(results[-1][1].count("\n"), 1, "a new minute, a new line")
        self.engine.check_consistent(self)

    def test_the_address_behind_proxies_and_ipv6_networks(self):
        limits = {"RANVCGI_MAX_PER_ADDRESS": "1", "RANVCGI_MAX_PER_MINUTE": "0",
                  "RANVCGI_TRUSTED_PROXIES": "127.0.0.1, 2001:db8:ffff::/48"}
        cases = [  # REMOTE_ADDR, X-Forwarded-For, the first letters of the answer
            ("127.0.0.1", "198.51.100.1", b"ROK "),
            ("127.0.0.1", "198.51.100.1", b"NOMO"),        # the same client through the trusted proxy
            ("127.0.0.1", "198.51.100.2", b"ROK "),        # another client through it
            ("127.0.0.1", "198.51.100.1, 127.0.0.1", b"NOMO"),  # through the proxy twice
            ("127.0.0.1", "6.6.6.6, 198.51.100.3", b"ROK "),    # what the client put in front is not believed
            ("127.0.0.1", "6.6.6.7, 198.51.100.3", b"NOMO"),
            ("203.0.113.9", "198.51.100.4", b"ROK "),      # no proxy: the header is the client's own word
            ("203.0.113.9", "198.51.100.5", b"NOMO"),
            ("2001:db8:1:2::1", None, b"ROK "),
            ("2001:db8:1:2:ffff:eeee:dddd:9", None, b"NOMO"),  # the same /64
            ("2001:db8:1:3::1", None, b"ROK "),
            ("2001:db8:ffff:1::1", "2001:db8:1:4::1", b"ROK "),  # an IPv6 proxy
            ("2001:db8:ffff:1::2", "2001:db8:1:4:1::1", b"NOMO"),
        ]
        for n, (remote, forwarded, expected) in enumerate(cases):
            self.assertEqual(self.register_from(remote, forwarded, **limits)[0][:4], expected, (n, remote, forwarded))
        # A list with a mistake trusts no proxy: the proxy's own address is counted.
        limits["RANVCGI_TRUSTED_PROXIES"] = "127.0.0.1 bogus"
        answer, err = self.register_from("127.0.0.1", "198.51.100.7", **limits)
        self.assertEqual(answer[:4], b"ROK ")
        self.assertIn("RANVCGI_TRUSTED_PROXIES: bogus is no address or network; trusting no proxy", err)
        self.assertEqual(self.register_from("127.0.0.1", "198.51.100.8", **limits)[0], b"NOMO\r\n")

    def test_many_at_once_from_one_address_take_only_its_share(self):
        limits = dict(RANVCGI_MAX_PER_ADDRESS="5", RANVCGI_MAX_PER_MINUTE="0", REMOTE_ADDR="203.0.113.7",
                      RANVCGI_MAX_CLIENTS="1000")
        self.register()  # creates the tables
        # With PostgreSQL, every second request goes to another server (its own state folder).
        other = {"RANVCGI_STATE": os.path.join(self.tmp, "other-state")} if self.engine.name == "postgresql" else {}
        with concurrent.futures.ThreadPoolExecutor(16) as pool:
            answers = list(pool.map(lambda n: self.ask("register", **dict(limits, **(other if n % 2 else {}))),
                                    range(24)))
        self.assertEqual(sum(a.startswith(b"ROK ") for a in answers), 5, answers)
        self.assertEqual(sum(a == b"NOMO\r\n" for a in answers), 19, answers)
        self.engine.check_consistent(self)

    def test_a_database_of_before_the_limits_gains_their_columns(self):
        old = "OLDCLIENT000001"
        self.engine.make_old_database(old, int(time.time()) - 60)
        limits = {"RANVCGI_MAX_PER_ADDRESS": "1"}
        self.assertEqual(self.register_from("203.0.113.7", **limits)[0][:4], b"ROK ")
        self.assertEqual(self.register_from("203.0.113.7", **limits)[0], b"NOMO\r\n")
        self.assertLessEqual({"address", "registered"}, self.engine.columns())
        self.assertEqual(self.ask("isupdate+" + old), b"UPDT\r\n", "the old registration lives on")
        self.engine.check_consistent(self)

    # --- an old clients file -----------------------------------------------------------------
    def test_an_old_clients_file_is_imported_once(self):
        now = int(time.time())
        live, old, gone, odd = "L" * 14 + "1", "O" * 14 + "2", "G" * 14 + "3", "Q" * 14 + "4"
        odd_version = b'a"b\\c,{d}'  # kept as it was, whatever the quoting of the engine
        os.mkdir(self.state, 0o700)
        lines = [b"%s 2 - %d" % (live.encode(), now - 60), b"%s 0 - %d" % (old.encode(), now - 7200),
                 b"%s 1 - %d" % (gone.encode(), now - 90000), b"%s 4 - %d" % (live.encode(), now),
                 b"damaged line", b"X" * 15 + b" 1", b"Y" * 15 + b" 99999 - 1", b"\xff" * 15 + b" 0 - 1",
                 b"%s 1 %s %d" % (odd.encode(), odd_version, now - 30)]
        with open(os.path.join(self.state, "clients"), "wb") as f:
            f.write(b"\n".join(lines) + b"\n")

        answer, err = self.run_cgi("requesttexturl+" + live)
        self.assertEqual(answer, self.address(2) + b"\r\n", "the first line of an id wins")
        self.assertIn("imported 4 registrations", err)
        if self.engine.name == "postgresql":
            self.assertEqual(os.listdir(self.state), ["clients.imported"])
        self.assertFalse(os.path.exists(os.path.join(self.state, "clients")))
        self.assertTrue(os.path.exists(os.path.join(self.state, "clients.imported")))
        self.assertEqual(self.engine.ids(), {live, old, gone, odd})
        self.assertEqual(self.engine.version(odd), odd_version.decode())
        self.assertEqual(self.ask("isupdate+" + old), b"UPER\r\n", "expired an hour ago")
        # Once: what is done after the import stays done.
        self.assertEqual(self.ask("cancel+" + live), b"COK \r\n")
        answer, err = self.run_cgi("register")
        self.assertEqual(err, "")
        self.assertNotIn(live, self.engine.ids())
        self.assertNotIn(gone, self.engine.ids(), "forgotten a day after it was last heard")
        self.engine.check_consistent(self)

    # --- failures ----------------------------------------------------------------------------
    def test_a_process_killed_in_the_middle_of_requests(self):
        known = [self.register() for _ in range(20)]
        for client_id in known:
            self.assertEqual(self.ask("selectchannel+%s+1" % client_id), b"SCOK\r\n")
        env = dict(self.env, RANVCGI_MAX_CLIENTS="100000")
        registered, killed = [], []
        lock = threading.Lock()
        rng = random.Random(7)

        def one(n):
            query = "register" if n % 2 == 0 else rng.choice(["isupdate+", "requesttext+", "selectchannel+"]) + \
                rng.choice(known) + ("+2" if n % 4 == 3 else "")
            proc = subprocess.Popen([BINARY], env=dict(env, QUERY_STRING=query), stdin=subprocess.DEVNULL,
                                    stdout=subprocess.PIPE, stderr=subprocess.PIPE)
            if n % 3 != 2:
                time.sleep(rng.random() * 0.001)
                proc.send_signal(signal.SIGKILL)
            out, _ = proc.communicate(timeout=60)
            with lock:
                if proc.returncode == -signal.SIGKILL:
                    killed.append(query)
                elif query == "register":
                    answer = self.body(query, out)
                    self.assertTrue(answer.startswith(b"ROK  "), answer)
                    registered.append(answer[5:-2].decode())

        # A thread that wakes to send its signal must not wait long for the interpreter's lock,
        # or the request it means to cut short ends first.
        switch = sys.getswitchinterval()
        sys.setswitchinterval(0.0001)
        try:
            with concurrent.futures.ThreadPoolExecutor(16) as pool:
                list(pool.map(one, range(300)))
        finally:
            sys.setswitchinterval(switch)
        self.assertGreater(len(killed), 10, "the signals came too late to cut requests short")
        self.engine.check_consistent(self)
        ids = self.engine.ids()
        self.assertLessEqual(set(registered) | set(known), ids, "every registration answered ROK is kept")
        self.assertEqual(self.ask("isupdate+" + known[0])[:2] in (b"UP", b"NT"), True)
        self.assertEqual(self.ask("cancel+" + registered[0]), b"COK \r\n")
        self.register(RANVCGI_MAX_CLIENTS="100000")

    def refusals_while(self, client_id):
        """Every operation refused with its code and one line on stderr; the program exits 0."""
        for name, query, refusal in OPERATIONS:
            answer, err = self.run_cgi(query % client_id if "%s" in query else query, RANVCGI_DATABASE_TIMEOUT="300")
            self.assertEqual(answer, refusal, name)
            self.assertEqual(err.count("\n"), 1, (name, err))
            self.assertTrue(err.startswith("ranvcgi: "), err)
            self.assertNotIn("@", err)

    def test_a_database_that_is_down(self):
        a = self.register()
        self.assertEqual(self.ask("selectchannel+%s+1" % a), b"SCOK\r\n")
        restore = self.engine.break_down(self)
        try:
            self.refusals_while(a)
        finally:
            restore()
        self.assertEqual(self.engine.ids(), {a}, "nothing half-written")
        self.assertEqual(self.ask("isupdate+" + a), b"UPDT\r\n")
        self.register()
        self.engine.check_consistent(self)

    def test_a_database_locked_beyond_the_time_out(self):
        a = self.register()
        self.assertEqual(self.ask("selectchannel+%s+1" % a), b"SCOK\r\n")
        held = self.engine.hold_lock()
        try:
            started = time.monotonic()
            self.refusals_while(a)
            self.assertGreater(time.monotonic() - started, 7 * 0.3, "each request waited for the lock")
        finally:
            held.release()
        self.assertEqual(self.engine.ids(), {a}, "nothing half-written")
        self.assertEqual(self.ask("requesttexturl+" + a)[:7], b"http://")
        self.engine.check_consistent(self)


class SqliteStoreTest(StoreTests, unittest.TestCase):
    engine_class = Sqlite

    def test_the_database_file(self):
        self.register()
        mode = os.stat(self.state).st_mode & 0o777
        self.assertEqual(mode, 0o700)
        self.assertEqual(self.engine.rows("PRAGMA journal_mode"), [("wal",)])
        # The requests find their rows through an index, never by reading the table.
        for sql in ["UPDATE clients SET live = 0 WHERE live = 1 AND last_heard < 5",
                    "DELETE FROM clients WHERE live = 0 AND last_heard < 5",
                    "UPDATE clients SET last_heard = 5 WHERE id = 'x' AND last_heard >= 3"]:
            plan = " ".join(r[3] for r in self.engine.rows("EXPLAIN QUERY PLAN " + sql))
            self.assertIn("USING", plan, sql)
            self.assertNotIn("SCAN", plan, sql)

    def test_the_log_stays_small_with_a_process_a_request(self):
        # Each CGI process opens the database alone: the log is emptied by whichever commit takes it
        # past its limit, or it would grow by every request (tens of MB after 3,000).
        wal = self.engine.path + "-wal"
        largest = 0
        for n in range(3000):
            self.assertEqual(self.ask("register", RANVCGI_MAX_CLIENTS="100000")[:4], b"ROK ", n)
            if os.path.exists(wal):
                largest = max(largest, os.path.getsize(wal))
        self.assertLess(largest, 2 << 20, "the log grew to %d bytes" % largest)
        self.assertEqual(len(self.engine.ids()), 3000)
        self.engine.check_consistent(self)

    def test_the_log_of_a_long_lived_process_is_cut_back_to_2_mib(self):
        # A log grown past the bound (as it does for moments under load, while a restart waits
        # for readers): the FastCGI process's next commits restart it and cut its file back.
        import test_fastcgi  # its web servers, for this build
        test_fastcgi.BINARY = BINARY
        front = test_fastcgi.Lighttpd(self.tmp, {"RANVCGI_CHANNELS": self.channels, "RANVCGI_STATE": self.state,
                                                 "RANVCGI_PROCS": "1", "RANVCGI_MAX_PER_ADDRESS": "0",
                                                 "RANVCGI_MAX_PER_MINUTE": "0"})
        try:
            self.assertEqual(front.ask("register")[:4], b"ROK ")
            wal = self.engine.path + "-wal"
            db = sqlite3.connect(self.engine.path, isolation_level=None)
            db.execute("PRAGMA wal_autocheckpoint = 0")
            with db:
                db.execute("CREATE TABLE scratch (b BLOB)")
                db.executemany("INSERT INTO scratch VALUES (?)", [(os.urandom(4000),) for _ in range(500)])
                db.execute("DROP TABLE scratch")
            db.close()  # not the last connection: the log stays
            grown = os.path.getsize(wal)
            self.assertGreater(grown, 4 << 20)
            sizes = []
            for _ in range(20):
                self.assertEqual(front.ask("register")[:4], b"ROK ")
                sizes.append(os.path.getsize(wal))
                if sizes[-1] <= 2 << 20:
                    break
            self.assertLessEqual(sizes[-1], 2 << 20, "the log of %d bytes after each commit: %s" % (grown, sizes))
        finally:
            front.stop()
        self.engine.check_consistent(self)

    def test_a_state_folder_emptied_between_requests(self):
        a = self.register()
        for name in os.listdir(self.state):
            os.remove(os.path.join(self.state, name))
        self.assertEqual(self.ask("channelinfo+" + a), b"LERR\r\n")
        self.register()


@unittest.skipUnless(pgsupport.available(), "PostgreSQL 15 is not installed")
class PostgresStoreTest(StoreTests, unittest.TestCase):
    engine_class = Postgres

    def test_two_servers_share_one_database(self):
        other_state = os.path.join(self.tmp, "other-state")
        b = {"RANVCGI_STATE": other_state}
        a_id = self.register()
        self.assertEqual(self.ask("selectchannel+%s+3" % a_id, **b), b"SCOK\r\n")
        with open(os.path.join(self.channels, "technology.txt"), "rb") as f:
            text = f.read()
        self.assertEqual(self.ask("requesttext+" + a_id, **b), text)
        self.assertEqual(self.ask("isupdate+" + a_id), b"NTUD\r\n")
        self.assertEqual(self.ask("cancel+" + a_id, **b), b"COK \r\n")
        self.assertEqual(self.ask("isupdate+" + a_id), b"UPER\r\n")
        self.assertFalse(os.path.exists(self.state) and os.listdir(self.state))

    def test_processes_that_start_together_create_the_tables_once_quietly(self):
        # Sixteen requests at once on a new database (CGI processes, or the workers of a FastCGI
        # process on their first requests) and on one from before the limits per address: the
        # first creates what is missing, the others find it there, and nothing is said.
        import test_fastcgi  # its web servers, for this build
        test_fastcgi.BINARY = BINARY
        for start in ("cgi", "cgi on an old database", "fastcgi"):
            with self.subTest(start):
                if start != "cgi":
                    self.engine = Postgres(self)
                    self.env.update(self.engine.env())
                if start.endswith("old database"):
                    self.engine.make_old_database("OLDCLIENT000001", int(time.time()))
                if start == "fastcgi":
                    front = test_fastcgi.Nginx(self.tmp, dict(self.env, RANVCGI_MAX_PER_ADDRESS="0",
                                                                       RANVCGI_MAX_PER_MINUTE="0"))
                    try:
                        with concurrent.futures.ThreadPoolExecutor(16) as pool:
                            answers = list(pool.map(lambda n: front.ask("register"), range(16)))
                    finally:
                        front.stop()
                    logs = [front.log()]
                else:
                    with concurrent.futures.ThreadPoolExecutor(16) as pool:
                        answers, logs = zip(*pool.map(lambda n: self.run_cgi("register"), range(16)))
                self.assertEqual([a[:4] for a in answers], [b"ROK "] * 16)
                for log in logs:
                    self.assertNotIn("NOTICE", log)
                    self.assertNotIn("already exists", log)
                self.assertLessEqual({"address", "registered"}, self.engine.columns())
                self.engine.check_consistent(self)

    def test_a_long_lived_store_reconnects(self):
        """The unit test of one store kept for many requests, as a FastCGI worker keeps it."""
        unit = os.path.join(os.path.dirname(BINARY), "server_tests")
        if not os.access(unit, os.X_OK):
            self.skipTest("no server_tests beside ranvcgi")
        proc = subprocess.run([unit, "--gtest_filter=PostgresStore.*"],
                              env=dict(os.environ, RANVCGI_TEST_DATABASE=self.engine.url), stdin=subprocess.DEVNULL,
                              stdout=subprocess.PIPE, stderr=subprocess.STDOUT, timeout=120)
        out = proc.stdout.decode(errors="replace")
        self.assertEqual(proc.returncode, 0, out)
        self.assertIn("[  PASSED  ] 1 test.", out)
        self.assertNotIn("SKIPPED", out)

    def test_a_frozen_database_is_given_up_at_the_time_out(self):
        a = self.register()
        self.assertEqual(self.ask("selectchannel+%s+1" % a), b"SCOK\r\n")
        self.engine.pg.freeze()  # takes connections, answers nothing
        try:
            for name, query, refusal in OPERATIONS:
                started = time.monotonic()
                answer, err = self.run_cgi(query % a if "%s" in query else query, RANVCGI_DATABASE_TIMEOUT="300")
                self.assertEqual(answer, refusal, name)
                self.assertIn("no answer within 300 ms", err)
                # The process's own start and end besides the 300 ms; libpq's connect_timeout alone was 2 s.
                self.assertLess(time.monotonic() - started, 1.5, name)
        finally:
            self.engine.pg.thaw()
        self.assertEqual(self.ask("isupdate+" + a), b"UPDT\r\n")

    def test_no_password_in_any_message(self):
        url = self.engine.url.replace("postgres@", "postgres:S3cretWord@").replace("/" + self.engine.database, "/nodb")
        answer, err = self.run_cgi("register", RANVCGI_DATABASE=url)
        self.assertEqual(answer, b"RERR\r\n")
        self.assertIn("database nodb", err)
        self.assertNotIn("S3cretWord", err)
        answer, err = self.run_cgi("isupdate+" + "A" * 15, RANVCGI_DATABASE="mysql://root:S3cretWord@x/y")
        self.assertEqual(answer, b"UPER\r\n")
        self.assertNotIn("S3cretWord", err)


if __name__ == "__main__":
    if len(sys.argv) < 2:
        sys.exit("usage: test_store.py PATH/TO/ranvcgi")
    BINARY = os.path.abspath(sys.argv.pop(1))
    if not os.access(BINARY, os.X_OK):
        sys.exit("not an executable: %s" % BINARY)
    unittest.main(verbosity=2)
