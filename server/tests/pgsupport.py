"""A temporary PostgreSQL 15 server for the tests, in a folder of its own on a loopback port.

Usage:

    from pgsupport import TempPostgres

    with TempPostgres() as pg:           # initdb, start, create the database "ranvcgi"
        url = pg.url                     # postgresql://postgres@127.0.0.1:PORT/ranvcgi
        pg.psql("SELECT count(*) FROM clients")   # the rows of one query, as lists of strings
        pg.stop()                        # the "database is down" case
        pg.start()                       # up again on the same port, with the same data
    # stopped and its folder removed

`pg.freeze()` stops every process of the server with SIGSTOP (a database that takes connections
and answers nothing) and `pg.thaw()` lets them go on. `TempPostgres(database="other")` names another database, `pg.create_database(name)` adds one
and `pg.url_for(name)` gives its address. The server trusts every local connection (`-A trust`)
and its superuser is `postgres`; it listens on 127.0.0.1 and on a socket in its folder. When the
tests run as root, initdb, pg_ctl and psql run as the system user `postgres` (through runuser),
and the folder is given to that user. `available()` says whether PostgreSQL 15 is installed.
"""
import atexit
import os
import shutil
import signal
import subprocess
import sys
import tempfile

sys.path.insert(0, os.path.join(os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__)))),
                                "tests", "support"))
from netlib import free_port  # noqa: E402

PG_BIN = os.environ.get("RANVCGI_PG_BIN", "/usr/lib/postgresql/15/bin")


def available():
    """True when initdb and pg_ctl of PostgreSQL 15 are installed."""
    return all(os.access(os.path.join(PG_BIN, name), os.X_OK) for name in ("initdb", "pg_ctl", "psql"))


class TempPostgres:
    """One PostgreSQL server in a temporary folder; see the module's documentation."""

    def __init__(self, database="ranvcgi"):
        self.database = database
        self.port = None
        self.folder = None
        self.data = None
        self.socket_dir = None
        self.running = False
        self._as_postgres = os.geteuid() == 0

    # --- life ------------------------------------------------------------------------------
    def __enter__(self):
        try:
            self.init()
            self.start()
            self.create_database(self.database)
            atexit.register(self.cleanup)  # also when a test run ends without leaving the block
        except BaseException:
            self.cleanup()
            raise
        return self

    def __exit__(self, *exc):
        self.cleanup()
        return False

    def init(self):
        if not available():
            raise RuntimeError("PostgreSQL 15 is not installed in %s" % PG_BIN)
        self.folder = tempfile.mkdtemp(prefix="ranvcgi-pg-")
        self.data = os.path.join(self.folder, "data")
        self.socket_dir = os.path.join(self.folder, "run")
        os.mkdir(self.socket_dir)
        if self._as_postgres:
            import pwd
            user = pwd.getpwnam("postgres")
            for path in (self.folder, self.socket_dir):
                os.chown(path, user.pw_uid, user.pw_gid)
        self._run([os.path.join(PG_BIN, "initdb"), "-D", self.data, "-A", "trust", "-U", "postgres",
                   "-E", "UTF8", "--no-locale", "--no-sync"])
        self.port = free_port()
        with open(os.path.join(self.data, "postgresql.conf"), "a") as conf:
            conf.write("\n# set by the tests\nlisten_addresses = '127.0.0.1'\nport = %d\n"
                       "unix_socket_directories = '%s'\nfsync = off\nmax_connections = 200\n"
                       "shared_buffers = 32MB\n" % (self.port, self.socket_dir))

    def start(self):
        """Starts the server (again) on its port and waits until it takes connections."""
        self._run([os.path.join(PG_BIN, "pg_ctl"), "-D", self.data, "-l", os.path.join(self.folder, "log"),
                   "-w", "-t", "60", "-s", "start"])
        self.running = True

    def stop(self, mode="fast"):
        """Stops the server; its data stays for start()."""
        if self.running:
            self._run([os.path.join(PG_BIN, "pg_ctl"), "-D", self.data, "-m", mode, "-w", "-t", "60",
                       "-s", "stop"])
            self.running = False

    def processes(self):
        """The server's processes: the postmaster (from its pid file) and every process under it."""
        with open(os.path.join(self.data, "postmaster.pid")) as f:
            postmaster = int(f.readline())
        return [postmaster] + children(postmaster)

    def freeze(self):
        """Stops every process of the server (SIGSTOP): it takes connections and answers nothing."""
        self._frozen = self.processes()
        for pid in self._frozen:
            os.kill(pid, signal.SIGSTOP)

    def thaw(self):
        """Lets the processes freeze() stopped run on (SIGCONT)."""
        for pid in getattr(self, "_frozen", []):
            try:
                os.kill(pid, signal.SIGCONT)
            except ProcessLookupError:
                pass
        self._frozen = []

    def cleanup(self):
        try:
            self.thaw()
            if self.running and self.data:
                self.stop("immediate")
        finally:
            if self.folder:
                shutil.rmtree(self.folder, ignore_errors=True)
                self.folder = None

    # --- use -------------------------------------------------------------------------------
    @property
    def url(self):
        return self.url_for(self.database)

    def url_for(self, database):
        return "postgresql://postgres@127.0.0.1:%d/%s" % (self.port, database)

    def create_database(self, name):
        self.psql("CREATE DATABASE %s" % _ident(name), database="postgres")

    def psql(self, sql, database=None):
        """Runs SQL through psql; the rows of the last statement, each a list of strings."""
        out = self._run([os.path.join(PG_BIN, "psql"), "-X", "-q", "-A", "-t", "-F", "\t",
                         "-v", "ON_ERROR_STOP=1", "-h", self.socket_dir, "-p", str(self.port),
                         "-U", "postgres", "-d", database or self.database, "-c", sql])
        return [line.split("\t") for line in out.splitlines() if line]

    def log(self):
        """The server's log so far (for a failing test's message)."""
        try:
            with open(os.path.join(self.folder, "log"), errors="replace") as f:
                return f.read()
        except OSError:
            return ""

    # --- inside ----------------------------------------------------------------------------
    def _run(self, argv):
        if self._as_postgres:
            argv = ["runuser", "-u", "postgres", "--"] + argv
        proc = subprocess.run(argv, stdin=subprocess.DEVNULL, stdout=subprocess.PIPE, stderr=subprocess.PIPE,
                              cwd=self.folder or "/", timeout=120)
        if proc.returncode != 0:
            raise RuntimeError("%s failed (%d): %s" % (os.path.basename(_tool(argv)), proc.returncode,
                                                       proc.stderr.decode(errors="replace").strip()))
        return proc.stdout.decode(errors="replace")


def children(parent):
    """Live processes (not zombies) whose parent is `parent`."""
    found = []
    for entry in os.listdir("/proc"):
        if entry.isdigit():
            try:
                with open("/proc/%s/stat" % entry) as f:
                    stat = f.read()
            except OSError:
                continue
            fields = stat[stat.rindex(")") + 2:].split()
            if int(fields[1]) == parent and fields[0] not in ("Z", "X"):
                found.append(int(entry))
    return found


def _tool(argv):
    for arg in argv:
        if arg.startswith(PG_BIN):
            return arg
    return argv[0]


def _ident(name):
    if not name.replace("_", "").isalnum():
        raise ValueError("database name %r" % name)
    return '"%s"' % name
