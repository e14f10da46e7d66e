#!/usr/bin/env python3
"""The news server's Debian package, built, installed into a clean Debian 12 root and used there.

Usage: test_package.py WORK_FOLDER

Builds the package with scripts/package-server.sh, and again in a clean Debian 12 build root that
holds only its Build-Depends. Makes a Debian 12 root with mmdebstrap from the machine's own apt
sources and installs the package into it with apt-get. There, with no systemd running, it starts
the services' command lines as their units give them (user, group, environment files, umask, the
runtime folder) as the user ranvista, runs a pass of ranvfeed over the sample feeds served on
loopback, and lets a client register and read a channel through the shipped nginx site and
lighttpd configuration, in a network namespace of its own so that port 8765 is the test's. Then
remove and purge, each checked against what they must keep and leave, and the units are checked
with systemd-analyze verify on a reinstall beside systemd. Last, systemd is booted in the root (its
own process and mount namespaces) and runs the units with all their settings, the sandbox
included: the services as started at boot, a pass of the timer's service, a client through nginx,
an upgrade (the package installed over itself) and a crash of ranvcgi, each followed by a client's
exchange, and the settings files as systemd hands them over (a PostgreSQL address from the root-only
database.env: refusals, and its password in no message).

Needs root (chroot, network namespace). Skips, with status 77, only when the root cannot be made
because the archive cannot be reached.
"""
import glob
import json
import os
import re
import shlex
import shutil
import signal
import sqlite3
import stat
import subprocess
import sys
import tempfile
import time
import unittest
import xml.etree.ElementTree as ET

HERE = os.path.dirname(os.path.abspath(__file__))
TOP = os.path.normpath(os.path.join(HERE, "..", ".."))
SAMPLE_FEEDS = os.path.join(TOP, "server", "feeds")
SKIP = 77
WORK = None  # set from the command line

PACKAGE = "ranvista-server"
UNITS = ["ranvcgi.socket", "ranvcgi.service", "ranvfeed.service", "ranvfeed.timer"]
UNIT_DIR = "/lib/systemd/system"
TMPFILES = "/usr/lib/tmpfiles.d/ranvista-server.conf"
SOCKET = "/run/ranvista-server/ranvcgi.sock"
STATE_DB = "/var/lib/ranvista-server/state/clients.db"
FEED_PORT = 8000
SITE_PORT = 8765
# Second addresses of the namespace's loopback: requests from them are not from the machine itself.
OTHER_ADDRESS = "10.87.65.1"
OTHER_ADDRESS6 = "fd00:8765::1"
SECRET = "pw-4f1c9e"  # a database password that no message may show
# What mmdebstrap or apt print when the archive cannot be reached.
UNREACHABLE = re.compile(r"Could not resolve|Temporary failure resolving|Failed to fetch|"
                         r"Unable to connect|Connection timed out|Network is unreachable|"
                         r"Could not connect|No route to host")


# Clients asking one query again and again through the web server, from inside the namespace,
# until a file is there: "ready" once 20 are answered, then the answers counted by status (an
# exception's name where there was none) and the first few that are not the server's, as JSON.
LOAD = r"""
import json, os, socket, sys, threading
port, query, stop, clients = int(sys.argv[1]), sys.argv[2], sys.argv[3], int(sys.argv[4])
counts, bad, lock = {}, [], threading.Lock()

def ask():
    with socket.create_connection(("127.0.0.1", port), timeout=60) as s:
        s.sendall(b"GET /ranvcgi.exe?%s HTTP/1.0\r\n\r\n" % query.encode())
        data = b""
        while True:
            chunk = s.recv(65536)
            if not chunk:
                return data
            data += chunk

def client():
    while not os.path.exists(stop):
        try:
            data = ask()
            status = data.split(b" ", 2)[1].decode() if data.startswith(b"HTTP/") else "no status"
            good = status == "200" and data.partition(b"\r\n\r\n")[2].startswith(b"RANVISTA 50\r\n")
        except OSError as e:
            data, status, good = b"", type(e).__name__, False
        with lock:
            counts[status] = counts.get(status, 0) + 1
            if not good and len(bad) < 5:
                bad.append(repr(data[:300]))
            if sum(counts.values()) == 20:
                print("ready", flush=True)

threads = [threading.Thread(target=client) for _ in range(clients)]
for t in threads:
    t.start()
for t in threads:
    t.join()
print(json.dumps({"counts": counts, "bad": bad}), flush=True)
"""


def run(cmd, check=True, text=True, **kw):
    """Runs a command, its output captured; a failure shows both streams."""
    p = subprocess.run(cmd, stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=text, **kw)
    if check and p.returncode != 0:
        raise AssertionError("%s exited with %d\nstdout:\n%s\nstderr:\n%s"
                             % (" ".join(map(str, cmd)), p.returncode, p.stdout[-4000:], p.stderr[-4000:]))
    return p


def host_apt_sources():
    """The machine's own apt source files, as mmdebstrap takes them (a file is pasted as it is)."""
    files = []
    main = "/etc/apt/sources.list"
    if os.path.isfile(main):
        with open(main) as f:
            if any(line.strip() and not line.lstrip().startswith("#") for line in f):
                files.append(main)
    files += sorted(glob.glob("/etc/apt/sources.list.d/*.list") + glob.glob("/etc/apt/sources.list.d/*.sources"))
    return files


def host_apt_options():
    """The machine's apt settings a new root needs to reach the same archive: proxies, and the
    check of a Release file's date (off where the archive is a snapshot)."""
    dump = run(["apt-config", "dump"]).stdout
    options = []
    for line in dump.splitlines():
        m = re.match(r'^(Acquire::(?:[A-Za-z]+::)?(?:Proxy|Check-Valid-Until|Check-Date)(?:::[^ ]+)?) "(.*)";$', line)
        if m:
            options.append('%s "%s"' % (m.group(1), m.group(2)))
    return options


def read_unit(path):
    """A unit file's settings: name -> list of values, in order, per section."""
    sections = {}
    current = None
    with open(path) as f:
        for raw in f:
            line = raw.strip()
            if not line or line[0] in "#;":
                continue
            if line.startswith("[") and line.endswith("]"):
                current = sections.setdefault(line[1:-1], {})
                continue
            key, _, value = line.partition("=")
            current.setdefault(key.strip(), []).append(value.strip())
    return sections


def read_environment_file(path):
    """KEY=value lines as systemd reads them (comments and blank lines skipped, quotes removed)."""
    env = {}
    with open(path) as f:
        for raw in f:
            line = raw.strip()
            if not line or line[0] in "#;":
                continue
            key, _, value = line.partition("=")
            value = value.strip()
            if len(value) >= 2 and value[0] == value[-1] and value[0] in "'\"":
                value = value[1:-1]
            env[key.strip()] = value
    return env


class Root:
    """A Debian root made by mmdebstrap, with its own network namespace and /proc."""

    def __init__(self, path):
        self.path = path
        self.netns = "ranvpkg-%d" % os.getpid()
        self.processes = []
        self.proc_mounted = False
        self.netns_made = False

    def host(self, path):
        return os.path.join(self.path, path.lstrip("/"))

    def chroot(self, *cmd, check=True, **kw):
        full = ["chroot", self.path] + list(cmd)
        env = {"PATH": "/usr/sbin:/usr/bin:/sbin:/bin", "LC_ALL": "C.UTF-8",
               "DEBIAN_FRONTEND": "noninteractive"}
        return run(full, check=check, env=env, **kw)

    def uid(self, user):
        return int(self.chroot("getent", "passwd", user).stdout.split(":")[2])

    def gid(self, group):
        return int(self.chroot("getent", "group", group).stdout.split(":")[2])

    def in_netns(self, *cmd, check=True):
        return run(["ip", "netns", "exec", self.netns] + list(cmd), check=check)

    def start(self, cmd, pipe=False, **kw):
        """A process of the test's; its output goes to a log file (pipes of a long-lived process
        could fill), or to pipes for one that is waited for."""
        if pipe:
            p = subprocess.Popen(cmd, stdout=subprocess.PIPE, stderr=subprocess.PIPE, **kw)
        else:
            log = os.path.join(os.path.dirname(self.path), "%d-%s.log" % (len(self.processes), os.path.basename(cmd[-1])[:20]))
            with open(log, "wb") as f:
                p = subprocess.Popen(cmd, stdout=f, stderr=subprocess.STDOUT, **kw)
            p.log = log
        self.processes.append(p)
        return p

    @staticmethod
    def output(p):
        with open(p.log, "rb") as f:
            return f.read().decode("utf-8", "replace")[-3000:]

    def prepare(self):
        run(["mount", "-t", "proc", "proc", self.host("/proc")])
        self.proc_mounted = True
        run(["ip", "netns", "add", self.netns])
        self.netns_made = True
        self.in_netns("ip", "link", "set", "lo", "up")
        self.in_netns("ip", "addr", "add", OTHER_ADDRESS + "/32", "dev", "lo")
        self.in_netns("ip", "addr", "add", OTHER_ADDRESS6 + "/128", "dev", "lo")
        # Web servers installed here must not start on their own (and not in the machine's network).
        with open(self.host("/usr/sbin/policy-rc.d"), "w") as f:
            f.write("#!/bin/sh\nexit 101\n")
        os.chmod(self.host("/usr/sbin/policy-rc.d"), 0o755)

    def stop(self, p, sig=signal.SIGTERM, timeout=20):
        if p.poll() is None:
            p.send_signal(sig)
            try:
                p.wait(timeout)
            except subprocess.TimeoutExpired:
                p.kill()
                p.wait()
        return p.returncode

    def close(self):
        for p in reversed(self.processes):
            self.stop(p)
        # What the test's processes started inside (nginx's workers): ended by their ids.
        for pid in self.pids_inside():
            try:
                os.kill(pid, signal.SIGKILL)
            except ProcessLookupError:
                pass
        if self.netns_made:
            run(["ip", "netns", "del", self.netns], check=False)
            self.netns_made = False
        if self.proc_mounted:
            run(["umount", self.host("/proc")], check=False)
            self.proc_mounted = False

    def pids_inside(self):
        pids = []
        real = os.path.realpath(self.path)
        for entry in os.listdir("/proc"):
            if entry.isdigit():
                try:
                    if os.readlink("/proc/%s/root" % entry) == real:
                        pids.append(int(entry))
                except OSError:
                    pass
        return pids

    def boot(self):
        """systemd as the first process of the root, in namespaces of its own (processes, mounts)
        within the test's network namespace, the root made the root of its mounts as a container
        manager does; returns its process id as the machine sees it."""
        script = ("set -e\n"
                  "mount --make-rprivate /\n"
                  "mount --bind \"$1\" \"$1\"\n"
                  "mount -t proc proc \"$1/proc\"\n"
                  "mount --rbind /sys \"$1/sys\"\n"
                  "mount -t tmpfs -o mode=755 tmpfs \"$1/run\"\n"
                  "mount -t tmpfs -o mode=1777 tmpfs \"$1/tmp\"\n"
                  "cd \"$1\"\n"
                  "mkdir -p .host\n"
                  "pivot_root . .host\n"
                  "umount -l /.host\n"
                  "rmdir /.host\n"
                  "export container=ranvpkg\n"
                  "exec /lib/systemd/systemd --system --log-target=journal --show-status=no\n")
        self.manager = self.start(["ip", "netns", "exec", self.netns, "unshare", "--pid", "--mount", "--uts",
                                   "--ipc", "--fork", "--kill-child", "bash", "-c", script, "boot", self.path])
        for _ in range(100):
            try:
                with open("/proc/%d/task/%d/children" % (self.manager.pid, self.manager.pid)) as f:
                    children = f.read().split()
            except OSError:
                children = []
            if children:
                with open("/proc/%s/comm" % children[0]) as f:
                    if f.read().strip() == "systemd":
                        self.systemd = int(children[0])
                        return self.systemd
            if self.manager.poll() is not None:
                raise AssertionError("systemd did not start: " + self.output(self.manager))
            time.sleep(0.1)
        raise AssertionError("systemd did not start")

    def booted(self, *cmd, check=True):
        """A command inside the booted root."""
        return run(["nsenter", "-t", str(self.systemd), "-m", "-p", "-u", "-i", "-n", "-r", "-w"] + list(cmd),
                   check=check, env={"PATH": "/usr/sbin:/usr/bin:/sbin:/bin", "LC_ALL": "C.UTF-8"})

    def poweroff(self):
        os.kill(self.systemd, signal.SIGRTMIN + 4)
        try:
            self.manager.wait(60)
        except subprocess.TimeoutExpired:
            self.manager.kill()
            self.manager.wait()

    def mounted_inside(self):
        real = os.path.realpath(self.path)
        with open("/proc/mounts") as f:
            return [line.split()[1] for line in f if line.split()[1].startswith(real + "/")]


class Service:
    """A service's command line as its unit gives it, started in the root without systemd."""

    def __init__(self, root, name):
        self.root = root
        self.unit = read_unit(root.host(UNIT_DIR + "/" + name))
        self.service = self.unit["Service"]

    def environment(self):
        user = self.service["User"][0]
        home = self.root.chroot("getent", "passwd", user).stdout.split(":")[5]
        env = {"PATH": "/usr/local/sbin:/usr/local/bin:/usr/sbin:/usr/bin:/sbin:/bin",
               "HOME": home, "USER": user, "LOGNAME": user}
        for assignment in self.service.get("Environment", []):
            for word in shlex.split(assignment):
                key, _, value = word.partition("=")
                env[key] = value
        for name in self.service.get("EnvironmentFile", []):
            optional = name.startswith("-")
            path = self.root.host(name.lstrip("-"))
            if os.path.exists(path):
                env.update(read_environment_file(path))
            elif not optional:
                raise AssertionError("the environment file %s is missing" % name)
        return env

    def command(self):
        env = self.environment()
        words = shlex.split(self.service["ExecStart"][0])
        words = [re.sub(r"\$\{(\w+)\}", lambda m: env[m.group(1)], w) for w in words]
        user, group = self.service["User"][0], self.service["Group"][0]
        setpriv = ["setpriv", "--reuid", user, "--regid", group, "--init-groups"]
        if self.service.get("NoNewPrivileges") == ["yes"]:
            setpriv.append("--no-new-privs")
        envs = ["%s=%s" % kv for kv in sorted(env.items())]
        return (["ip", "netns", "exec", self.root.netns, "chroot", self.root.path] + setpriv
                + ["--", "env", "-i"] + envs + words)

    def umask(self):
        return int(self.service.get("UMask", ["0022"])[0], 8)

    def start(self, pipe=False):
        """The folders of the package's tmpfiles.d file and the runtime folder, as systemd makes
        them, then the command line."""
        if os.path.exists(self.root.host(TMPFILES)):
            with open(self.root.host(TMPFILES)) as f:
                for line in f:
                    words = line.split()
                    if words and words[0] == "d":
                        path = self.root.host(words[1])
                        os.makedirs(path, exist_ok=True)
                        os.chmod(path, int(words[2], 8))
                        os.chown(path, self.root.uid(words[3]), self.root.gid(words[4]))
        for name in self.service.get("RuntimeDirectory", []):
            path = self.root.host("/run/" + name)
            os.makedirs(path, exist_ok=True)
            os.chmod(path, int(self.service.get("RuntimeDirectoryMode", ["0755"])[0], 8))
            os.chown(path, self.root.uid(self.service["User"][0]), self.root.gid(self.service["Group"][0]))
        mask = self.umask()
        return self.root.start(self.command(), pipe=pipe, stdin=subprocess.DEVNULL, preexec_fn=lambda: os.umask(mask))

    def run_once(self, timeout=120):
        p = self.start(pipe=True)
        out, err = p.communicate(timeout=timeout)
        return p.returncode, out.decode("utf-8", "replace"), err.decode("utf-8", "replace")


class PackageTest(unittest.TestCase):
    """One scenario in order: each step needs the state the one before left."""

    @classmethod
    def setUpClass(cls):
        cls.work = tempfile.mkdtemp(prefix="package-", dir=WORK)
        cls.root = None
        cls.buildd = None
        cls.t0 = time.monotonic()

    @classmethod
    def tearDownClass(cls):
        cls.clean_up()

    @classmethod
    def clean_up(cls):
        """Ends the test's processes, its namespace and mount, and removes its folder; once."""
        if getattr(cls, "work", None) is None:
            return
        work, cls.work = cls.work, None
        for root in (cls.root, cls.buildd):
            if root is not None:
                root.close()
                left = root.mounted_inside()
                if left:
                    print("test_package: left %s in place: still mounted: %s" % (work, left), file=sys.stderr)
                    return
        shutil.rmtree(work, ignore_errors=True)
        print("test_package: %.0f s in all" % (time.monotonic() - cls.t0), file=sys.stderr)

    def log(self, text):
        print("test_package: %4.0f s  %s" % (time.monotonic() - self.t0, text), file=sys.stderr, flush=True)

    # --- the steps ------------------------------------------------------------------------

    def build_package(self):
        env = dict(os.environ, RANVISTA_SERVER_PACKAGE_BUILD=os.path.join(self.work, "build"),
                   RANVISTA_SERVER_PACKAGE_DIST=os.path.join(self.work, "dist"))
        # The unit tests are ctest's own (server_unit); the package's build runs them when asked.
        env.setdefault("DEB_BUILD_OPTIONS", "nocheck")
        p = run(["bash", os.path.join(TOP, "scripts", "package-server.sh")], check=False, env=env)
        self.assertEqual(p.returncode, 0, "package-server.sh failed:\n%s\n%s" % (p.stdout[-3000:], p.stderr[-3000:]))
        debs = glob.glob(os.path.join(self.work, "dist", PACKAGE + "_*_amd64.deb"))
        self.assertEqual(len(debs), 1, debs)
        with open(os.path.join(TOP, "res", "ranvista.rc"), "rb") as f:
            version = re.search(rb'"Internet RANVISTA version ([^"]+)"', f.read()).group(1).decode()
        self.assertEqual(os.path.basename(debs[0]), "%s_%s_amd64.deb" % (PACKAGE, version))
        fields = run(["dpkg-deb", "-f", debs[0], "Version", "Depends", "Recommends"]).stdout
        self.assertIn("Version: " + version, fields)
        self.assertIn("libfcgi0ldbl", fields)
        self.assertIn("adduser", fields)
        self.assertIn("Recommends: libpq5", fields)
        return debs[0]

    def make_root(self, name="root", variant="apt"):
        path = os.path.join(self.work, name)
        cmd = ["mmdebstrap", "--variant=" + variant, "--skip=cleanup/apt/lists", "bookworm", path]
        for option in host_apt_options():
            cmd.insert(1, "--aptopt=" + option)
        cmd += host_apt_sources()
        p = run(cmd, check=False)
        if p.returncode != 0:
            if UNREACHABLE.search(p.stderr):
                self.skipTest("mmdebstrap cannot reach the Debian archive through this machine's apt "
                              "sources: " + "; ".join(UNREACHABLE.findall(p.stderr)[:3]))
            self.fail("mmdebstrap failed:\n" + p.stderr[-4000:])
        return Root(path)

    def build_in_clean_root(self):
        """The same source built in a fresh build root that holds only what its Build-Depends name
        (apt-get build-dep), as Debian's build daemons build it."""
        root = self.make_root("buildd", "buildd")
        type(self).buildd = root
        run(["mount", "-t", "proc", "proc", root.host("/proc")])
        root.proc_mounted = True
        source = glob.glob(os.path.join(self.work, "build", "*", "debian", "rules"))[0]
        shutil.copytree(os.path.dirname(os.path.dirname(source)), root.host("/build/src"), symlinks=True)
        root.chroot("apt-get", "build-dep", "-y", "/build/src")
        options = os.environ.get("DEB_BUILD_OPTIONS", "nocheck")
        p = run(["chroot", root.path, "sh", "-c", "cd /build/src && dpkg-buildpackage -us -uc -b"], check=False,
                env={"PATH": "/usr/sbin:/usr/bin:/sbin:/bin", "HOME": "/build", "LC_ALL": "C.UTF-8",
                     "DEB_BUILD_OPTIONS": options})
        self.assertEqual(p.returncode, 0, "the build in a clean root failed:\n" + (p.stdout + p.stderr)[-4000:])
        self.assertEqual(len(glob.glob(root.host("/build/%s_*_amd64.deb" % PACKAGE))), 1)
        root.close()
        shutil.rmtree(root.path)

    def install(self, root, deb, *more):
        shutil.copy(deb, root.host("/tmp"))
        p = root.chroot("apt-get", "install", "-y", "--no-install-recommends",
                        "/tmp/" + os.path.basename(deb), *more, check=False)
        self.assertEqual(p.returncode, 0, "apt-get install failed:\n%s\n%s" % (p.stdout[-3000:], p.stderr[-3000:]))
        return p

    def check_installed(self, root):
        user = root.chroot("getent", "passwd", "ranvista").stdout.strip().split(":")
        self.assertLess(int(user[2]), 1000, "ranvista is a system user")
        self.assertEqual(user[5], "/var/lib/ranvista-server")
        self.assertIn(user[6], ("/usr/sbin/nologin", "/bin/false"))
        group = root.chroot("getent", "group", "ranvista").stdout.split(":")
        self.assertEqual(group[2], user[3], "ranvista's primary group is its own")
        uid, gid = int(user[2]), int(user[3])
        for path, mode in [("/var/lib/ranvista-server/state", 0o700), ("/var/lib/ranvista-server/channels", 0o755)]:
            st = os.stat(root.host(path))
            self.assertEqual((st.st_uid, st.st_gid, stat.S_IMODE(st.st_mode)), (uid, gid, mode), path)
        st = os.stat(root.host("/etc/ranvista-server/database.env"))
        self.assertEqual((st.st_uid, stat.S_IMODE(st.st_mode)), (0, 0o600), "database.env is root's alone")
        for binary in ("/usr/bin/ranvcgi", "/usr/bin/ranvfeed"):
            self.assertTrue(os.access(root.host(binary), os.X_OK), binary)
            self.assertEqual(root.chroot("ldd", binary).stdout.count("not found"), 0, binary)
        for page in ("ranvcgi.1.gz", "ranvfeed.1.gz"):
            self.assertTrue(os.path.isfile(root.host("/usr/share/man/man1/" + page)), page)
        conffiles = root.chroot("dpkg-query", "-W", "-f=${Conffiles}", PACKAGE).stdout
        for conffile in ("/etc/ranvista-server/feeds.txt", "/etc/ranvista-server/ranvcgi.conf",
                         "/etc/nginx/sites-available/ranvista-server",
                         "/etc/lighttpd/conf-available/50-ranvista-server.conf"):
            self.assertIn(conffile, conffiles)
        # Enabled for systemd by the maintainer scripts: the socket, the service and the timer.
        for link in ("sockets.target.wants/ranvcgi.socket", "multi-user.target.wants/ranvcgi.service",
                     "timers.target.wants/ranvfeed.timer"):
            self.assertTrue(os.path.islink(root.host("/etc/systemd/system/" + link)), link)

    def write_feeds(self, root):
        """The sample feeds list, pointed at the test's own HTTP server."""
        with open(os.path.join(SAMPLE_FEEDS, "feeds.txt"), encoding="utf-8") as f:
            text = f.read().replace("http://127.0.0.1:8765/feeds/", "http://127.0.0.1:%d/" % FEED_PORT)
        with open(root.host("/etc/ranvista-server/feeds.txt"), "w", encoding="utf-8") as f:
            f.write(text)
        return [line.split("\t")[1] for line in text.splitlines() if line and not line.startswith("#")]

    def serve_feeds(self, root):
        p = root.start(["ip", "netns", "exec", root.netns, sys.executable, "-m", "http.server",
                        "--bind", "127.0.0.1", "--directory", SAMPLE_FEEDS, str(FEED_PORT)])
        self.wait_for_port(root, FEED_PORT, p)

    def wait_for_port(self, root, port, process):
        for _ in range(200):
            if process.poll() is not None:
                self.fail("the server for port %d ended: %s" % (port, root.output(process)))
            if root.in_netns("bash", "-c", "exec 3<>/dev/tcp/127.0.0.1/%d" % port, check=False).returncode == 0:
                return
            time.sleep(0.05)
        self.fail("nothing listens on port %d" % port)

    def start_ranvcgi(self, root):
        """ranvcgi.service: its socket, once it is there, open to the web server's group only."""
        service = Service(root, "ranvcgi.service")
        process = service.start()
        path = re.search(r"--listen (\S+)", service.service["ExecStart"][0]).group(1)
        self.assertTrue(path.startswith("/run/ranvista-server/"), path)
        for _ in range(200):
            if os.path.exists(root.host(path)) or process.poll() is not None:
                break
            time.sleep(0.05)
        if process.poll() is not None:
            self.fail("ranvcgi ended with status %d: %s" % (process.returncode, root.output(process)))
        st = os.stat(root.host(path))
        self.assertTrue(stat.S_ISSOCK(st.st_mode), path)
        self.assertEqual((st.st_uid, st.st_gid), (root.uid("ranvista"), root.gid("www-data")))
        self.assertEqual(stat.S_IMODE(st.st_mode) & 0o077, 0o070, "the group may connect, others may not")
        folder = os.stat(root.host(os.path.dirname(path)))
        self.assertEqual(stat.S_IMODE(folder.st_mode) & 0o007, 0, "others do not enter the socket's folder")
        return process

    def http(self, root, path, source=None, host="127.0.0.1"):
        """One request as the client makes it (HTTP/1.0), from inside the namespace: the status,
        and the body in code page 932 with its CR LF as they came."""
        cmd = ["ip", "netns", "exec", root.netns, "curl", "-s", "-0", "-g", "--path-as-is", "-o", "-",
               "-w", "\n%{http_code}", "--max-time", "20"]
        if source:
            cmd += ["--interface", source]
        p = run(cmd + ["http://%s:%d%s" % (host, SITE_PORT, path)], text=False)
        body, _, status = p.stdout.rpartition(b"\n")
        return int(status), body.decode("cp932")

    def client_exchange(self, root, expected_titles, first_items):
        """register, channelinfo, selectchannel, requesttext, isupdate, cancel through the web server."""
        status, body = self.http(root, "/ranvcgi.exe?register")
        self.assertEqual(status, 200, body)
        self.assertTrue(body.startswith("RANVISTA 50\r\nROK "), repr(body))
        client = body[len("RANVISTA 50\r\nROK "):].strip()
        self.assertRegex(client, r"^[0-9A-Za-z]{15}$")
        lines = self.http(root, "/ranvcgi.exe?channelinfo+" + client)[1].split("\r\n")
        self.assertEqual(lines[0], "RANVISTA 50")
        self.assertEqual(int(lines[1]), len(expected_titles), lines)
        self.assertEqual(lines[2:2 + len(expected_titles)], expected_titles)
        self.assertEqual(self.http(root, "/ranvcgi.exe?selectchannel+%s+0" % client)[1], "RANVISTA 50\r\nSCOK\r\n")
        text = self.http(root, "/ranvcgi.exe?requesttext+" + client)[1]
        self.assertTrue(text.startswith("RANVISTA 50\r\n"), repr(text[:40]))
        for item in first_items:
            self.assertIn(item + "\r\n", text)
        self.assertEqual(self.http(root, "/ranvcgi.exe?isupdate+" + client)[1], "RANVISTA 50\r\nNTUD\r\n")
        self.assertEqual(self.http(root, "/ranvcgi.exe?cancel+" + client)[1], "RANVISTA 50\r\nCOK \r\n")
        self.assertEqual(self.http(root, "/ranvcgi.exe?isupdate+" + client)[1], "RANVISTA 50\r\nUPER\r\n")

    def check_metrics(self, root, exchanges, feeds):
        """/metrics reaches ranvcgi from the machine itself only, and counts what was asked of it
        and what ranvfeed read, both from the package's folders."""
        status, body = self.http(root, "/metrics", source=OTHER_ADDRESS)
        self.assertEqual(status, 403, "/metrics from another address: " + body[:200])
        for path in ("/metrics/", "//metrics", "/./metrics", "/%6detrics", "/metrics%2f", "/ranvcgi.exe/../metrics"):
            status, body = self.http(root, path, source=OTHER_ADDRESS)
            self.assertNotIn("ranvcgi_", body, path + " from another address")
        status, body = self.http(root, "/metrics")
        self.assertEqual(status, 200, body[:200])
        # Debian's Prometheus client reads it (with Debian's own Python, where it is installed).
        parser = ("import json, sys\n"
                  "from prometheus_client.parser import text_string_to_metric_families\n"
                  "print(json.dumps([[s.name, s.labels, s.value] for f in "
                  "text_string_to_metric_families(sys.stdin.read()) for s in f.samples]))\n")
        samples = json.loads(run(["/usr/bin/python3", "-c", parser], input=body).stdout)

        def values(name):
            return [(labels, value) for n, labels, value in samples if n == name]

        self.assertEqual(values("ranvcgi_registrations_total"), [({}, float(exchanges))])
        requests = sum(v for _, v in values("ranvcgi_requests_total"))
        self.assertEqual(requests, 7 * exchanges, values("ranvcgi_requests_total"))
        self.assertEqual(values("ranvcgi_registrations_live"), [({}, 0.0)], "every client cancelled")
        success = {labels["feed"]: v for labels, v in values("ranvcgi_feed_last_success_timestamp_seconds")}
        self.assertEqual(sorted(success), sorted(feeds))
        self.assertTrue(all(v > 0 for v in success.values()), success)
        self.assertTrue(all(v > 0 for _, v in values("ranvcgi_feed_items")), values("ranvcgi_feed_items"))
        # The same over IPv6: ::1 is the machine itself, another address is not.
        status, body = self.http(root, "/metrics", host="[::1]")
        self.assertEqual(status, 200, body[:200])
        self.assertIn("ranvcgi_registrations_total", body)
        status, body = self.http(root, "/metrics", source=OTHER_ADDRESS6, host="[::1]")
        self.assertEqual(status, 403, "/metrics from another IPv6 address: " + body[:200])
        return len(samples)

    def check_systemd_units(self, root, deb):
        """The units as installed, with systemd beside them (and the package installed again after
        its purge, which makes its user anew)."""
        # dbus as systemd recommends it: systemd-run (README.Debian's --status) needs the system bus.
        self.install(root, deb, "systemd", "libpq5", "dbus")
        units = [UNIT_DIR + "/" + u for u in UNITS]
        p = run(["systemd-analyze", "verify", "--root=" + root.path, "--man=no"] + units, check=False)
        self.assertEqual((p.returncode, p.stdout + p.stderr), (0, ""), "systemd-analyze verify")
        for unit in ("ranvcgi.service", "ranvfeed.service"):
            p = run(["systemd-analyze", "security", "--offline=yes", "--root=" + root.path,
                     UNIT_DIR + "/" + unit], check=False)
            self.log("systemd-analyze security %s: %s" % (unit, p.stdout.strip().splitlines()[-1] if p.stdout else p.stderr))

    def start_load(self, root, query, clients=8):
        """LOAD through the web server of the booted root, once its first answers are in."""
        stop = os.path.join(self.work, "stop-load-%d" % len(root.processes))
        p = subprocess.Popen(["ip", "netns", "exec", root.netns, sys.executable, "-c", LOAD, str(SITE_PORT), query,
                              stop, str(clients)], stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True)
        root.processes.append(p)
        line = p.stdout.readline()
        if line != "ready\n":
            p.wait(30)
            self.fail("the load did not start: %r %s" % (line, p.stderr.read()[-2000:]))
        p.stop_file = stop
        return p

    def end_load(self, p):
        """Ends LOAD; its counts of answers by status, and the first answers that were not the server's."""
        with open(p.stop_file, "w"):
            pass
        out, err = p.communicate(timeout=120)
        self.assertEqual(p.returncode, 0, err[-2000:])
        result = json.loads(out.strip().splitlines()[-1])
        return result["counts"], result["bad"]

    def answered(self, root):
        """The requests the running ranvcgi process has answered, from /metrics."""
        status, body = self.http(root, "/metrics")
        self.assertEqual(status, 200, body[:200])
        return sum(float(v) for v in re.findall(r"^ranvcgi_requests_total(?:\{[^}]*\})? (\S+)$", body, re.M))

    def wait_answered(self, root, count):
        """Until the running ranvcgi process has answered `count` requests."""
        for _ in range(600):
            if self.answered(root) >= count:
                return
            time.sleep(0.05)
        self.fail("ranvcgi answered fewer than %d requests" % count)

    def heard(self, root, client, older=0):
        """When the database last heard from a registration; `older` moves it that many seconds back first."""
        db = sqlite3.connect(root.host(STATE_DB), timeout=30)
        try:
            with db:
                if older:
                    db.execute("UPDATE clients SET last_heard = last_heard - ? WHERE id = ?", (older, client))
                return db.execute("SELECT last_heard FROM clients WHERE id = ?", (client,)).fetchone()[0]
        finally:
            db.close()

    def check_restarts_under_load(self, root):
        """A restart and a reload (SIGHUP) of the service under load: the socket is systemd's and
        stays, the requests that come while no process takes them wait in it, none fails; the
        process that SIGHUP ends writes the renewals it holds."""
        def inside(path):
            """Owner, group, mode, inode and type of a file of the booted root's own /run."""
            return root.booted("stat", "-c", "%u %g %a %i %F", path).stdout.strip().split(None, 4)

        uid, gid = str(root.uid("ranvista")), str(root.gid("www-data"))
        socket_file = inside(SOCKET)
        self.assertEqual(socket_file[:3] + socket_file[4:], [uid, gid, "660", "socket"],
                         "the socket as ranvcgi.socket makes it")
        self.assertEqual(inside(os.path.dirname(SOCKET))[:3], [uid, gid, "750"], "the socket's folder as tmpfiles.d makes it")
        # The renewals are held until the process ends.
        with open(root.host("/etc/ranvista-server/ranvcgi.conf"), "a") as f:
            f.write("RANVCGI_RENEWAL_INTERVAL=600000\n")
        client = self.http(root, "/ranvcgi.exe?register")[1][len("RANVISTA 50\r\nROK "):].strip()
        self.assertEqual(self.http(root, "/ranvcgi.exe?selectchannel+%s+0" % client)[1], "RANVISTA 50\r\nSCOK\r\n")
        for command in (["systemctl", "restart", "ranvcgi.service"], ["systemctl", "reload", "ranvcgi.service"]):
            load = self.start_load(root, "isupdate+" + client)
            if command[1] == "reload":
                # Renewals after this are held by the process; the database says an hour less.
                before = self.answered(root)
                aged = self.heard(root, client, older=3000)
                self.wait_answered(root, before + 20)
                self.assertEqual(self.heard(root, client), aged, "the renewals are held, not yet written")
            old = self.main_pid(root)
            root.booted(*command)
            self.wait_restarted(root, old)
            self.wait_answered(root, 20)  # by the new process, under the same load
            counts, bad = self.end_load(load)
            self.assertEqual((list(counts), bad), (["200"], []), "%s under load: %s" % (" ".join(command), counts))
            self.log("%s under load: %d requests, every one answered" % (" ".join(command), counts["200"]))
            if command[1] == "reload":
                self.assertGreater(self.heard(root, client), aged + 2000, "the renewals held were written at the end")
        self.assertEqual(inside(SOCKET)[3], socket_file[3], "the same socket all along")
        journal = root.booted("journalctl", "-u", "ranvcgi", "--no-pager").stdout
        self.assertIn("stopped by signal 1 (SIGHUP)", journal)

    def check_status(self, root, limit):
        """ranvcgi --status as README.Debian gives it, as the service's user with its settings."""
        with open(root.host("/usr/share/doc/ranvista-server/README.Debian")) as f:
            text = f.read()
        command = re.search(r"\n  (systemd-run .*?--status)\n", text, re.S).group(1).replace("\\\n", " ")
        p = root.booted(*shlex.split(command), check=False)
        self.assertEqual(p.returncode, 0, p.stdout + p.stderr)
        self.assertRegex(p.stdout, r"(?m)^live registrations: \d+$")
        self.assertIn("most live registrations: %d\n" % limit, p.stdout)
        return p.stdout

    def main_pid(self, root):
        return int(root.booted("systemctl", "show", "-P", "MainPID", "ranvcgi.service").stdout)

    def wait_restarted(self, root, old):
        """Until ranvcgi.service runs a process other than `old` and its socket is there."""
        for _ in range(300):
            pid = self.main_pid(root)
            if pid not in (0, old) and root.booted("test", "-S", "/run/ranvista-server/ranvcgi.sock",
                                                   check=False).returncode == 0:
                return
            time.sleep(0.05)
        self.fail("ranvcgi.service was not started again")

    def check_under_systemd(self, root, deb, addresses, titles, items):
        """The services as systemd runs them, with every setting of their units (the sandbox
        included), as they start at boot from what the maintainer scripts enabled."""
        self.write_feeds(root)
        os.symlink("../sites-available/ranvista-server", root.host("/etc/nginx/sites-enabled/ranvista-server"))
        os.remove(root.host("/usr/sbin/policy-rc.d"))  # the package's scripts may now restart what runs
        root.boot()
        for _ in range(300):  # until the manager takes requests
            p = root.booted("timeout", "60", "systemctl", "is-system-running", "--wait", check=False)
            if p.stdout.strip() or p.returncode == 124 or root.manager.poll() is not None:
                break
            time.sleep(0.1)
        self.assertIn(p.stdout.strip(), ("running", "degraded"),
                      p.stderr + root.booted("systemctl", "--failed", "--no-pager", check=False).stdout)
        for unit in ("ranvcgi.service", "ranvfeed.timer", "nginx.service"):
            self.assertEqual(root.booted("systemctl", "is-active", unit, check=False).stdout.strip(), "active", unit)
        # The timer's next pass comes within its period and its random offset (ten and five minutes).
        now = time.time()
        when = root.booted("systemctl", "show", "-P", "NextElapseUSecRealtime", "ranvfeed.timer").stdout.strip()
        nxt = int(root.booted("date", "-d", when, "+%s").stdout)
        self.assertTrue(now < nxt <= now + 15 * 60, (now, nxt))
        p = root.booted("systemctl", "start", "ranvfeed.service", check=False)
        self.assertEqual(p.returncode, 0, root.booted("journalctl", "-u", "ranvfeed", "--no-pager", check=False).stdout)
        uid = int(root.chroot("getent", "passwd", "ranvista").stdout.split(":")[2])
        self.assertEqual(os.stat(root.host("/var/lib/ranvista-server/channels/index.txt")).st_uid, uid)
        self.wait_for_port(root, SITE_PORT, root.manager)
        try:
            self.client_exchange(root, titles, items)
            self.check_metrics(root, 1, addresses)
            # An upgrade (the package installed over itself): its scripts restart the service, the
            # registrations stay, the edited feeds list stays as edited.
            status, body = self.http(root, "/ranvcgi.exe?register")
            client = body[len("RANVISTA 50\r\nROK "):].strip()
            self.assertEqual(self.http(root, "/ranvcgi.exe?selectchannel+%s+1" % client)[1], "RANVISTA 50\r\nSCOK\r\n")
            shutil.copy(deb, root.host("/var/tmp"))
            old = self.main_pid(root)
            root.booted("env", "DEBIAN_FRONTEND=noninteractive", "dpkg", "-i", "/var/tmp/" + os.path.basename(deb))
            self.wait_restarted(root, old)
            with open(root.host("/etc/ranvista-server/feeds.txt"), encoding="utf-8") as f:
                self.assertIn("127.0.0.1:%d" % FEED_PORT, f.read())
            self.assertEqual(self.http(root, "/ranvcgi.exe?isupdate+" + client)[1], "RANVISTA 50\r\nUPDT\r\n",
                             "the registration made before the upgrade is still live, its channel selected")
            self.client_exchange(root, titles, items)
            # A process that dies is started again, and makes its socket anew over the one left.
            old = self.main_pid(root)
            root.booted("systemctl", "kill", "--signal=SIGKILL", "ranvcgi.service")
            self.wait_restarted(root, old)
            self.client_exchange(root, titles, items)
            self.check_restarts_under_load(root)
            self.log("the service restarted and reloaded under load, every request answered")
            status = self.check_status(root, 100000)
            self.log("ranvcgi --status: " + status.replace("\n", "; "))
            # The settings as the service reads them: ranvcgi.conf, and the database address from
            # database.env, root's alone. A database that refuses gives refusals; its password is
            # in no message.
            with open(root.host("/etc/ranvista-server/ranvcgi.conf"), "a") as f:
                f.write("RANVCGI_MAX_CLIENTS=4321\n")
            with open(root.host("/etc/ranvista-server/database.env"), "a") as f:
                f.write("RANVCGI_DATABASE=postgresql://ranvista:%s@127.0.0.1:1/ranvista\n" % SECRET)
            old = self.main_pid(root)
            root.booted("systemctl", "restart", "ranvcgi.service")
            self.wait_restarted(root, old)
            self.assertEqual(self.http(root, "/ranvcgi.exe?register")[1], "RANVISTA 50\r\nRERR\r\n")
            status, body = self.http(root, "/metrics")
            self.assertIn("\nranvcgi_registrations_limit 4321\n", body)
            journal = root.booted("journalctl", "-u", "ranvcgi", "--no-pager").stdout
            self.assertIn("127.0.0.1", journal, "the refusal's cause names the database")
            self.assertNotIn(SECRET, journal)
        except AssertionError as e:
            status = root.booted("systemctl", "status", "--no-pager", "-l", "ranvcgi.service",
                                 check=False).stdout
            journal = root.booted("journalctl", "--no-pager", "-n", "30", "-u", "ranvcgi.service", check=False).stdout
            raise AssertionError("%s\n%s\n%s" % (e, status, journal)) from None
        # The one failure of the service is the process the test killed.
        journal = root.booted("journalctl", "-u", "ranvcgi", "--no-pager", check=False).stdout
        failures = [line for line in journal.splitlines() if "ranvcgi.service: Failed" in line]
        self.assertEqual(len(failures), 1, failures)
        self.assertIn("Failed with result 'signal'", failures[0])
        self.assertEqual(root.booted("systemctl", "is-active", "ranvcgi.socket", check=False).stdout.strip(), "active")
        root.poweroff()

    # --- the scenario --------------------------------------------------------------------------

    def test_package(self):
        deb = self.build_package()
        self.log("built " + os.path.basename(deb))
        self.build_in_clean_root()
        self.log("built it again in a clean build root from its Build-Depends alone")
        root = self.make_root()
        type(self).root = root
        root.prepare()
        self.log("made a Debian 12 root")

        self.install(root, deb)
        self.check_installed(root)
        # Nothing served to the network: the web servers come later, and without the site enabled.
        self.install(root, deb, "nginx", "lighttpd")
        self.assertFalse(os.path.exists(root.host("/etc/nginx/sites-enabled/ranvista-server")))
        self.assertFalse(os.path.exists(root.host("/etc/lighttpd/conf-enabled/50-ranvista-server.conf")))
        self.log("installed the package and the web servers")

        # The shipped feeds list is examples only: a pass over it reads it well and fetches nothing.
        status, out, err = Service(root, "ranvfeed.service").run_once()
        self.assertEqual((status, err), (0, ""), "ranvfeed over the shipped feeds list")
        self.assertEqual(os.path.getsize(root.host("/var/lib/ranvista-server/channels/index.txt")), 0)

        # ranvfeed.service over the sample feeds.
        addresses = self.write_feeds(root)
        self.serve_feeds(root)
        status, out, err = Service(root, "ranvfeed.service").run_once()
        self.assertEqual(status, 0, "ranvfeed: " + err)
        channels = root.host("/var/lib/ranvista-server/channels")
        ranvista = root.chroot("getent", "passwd", "ranvista").stdout.split(":")
        for name in ["index.txt"] + ["channel-%03d.txt" % (i + 1) for i in range(len(addresses))]:
            st = os.stat(os.path.join(channels, name))
            self.assertEqual(st.st_uid, int(ranvista[2]), name + " is written as ranvista")
        with open(os.path.join(channels, "index.txt"), "rb") as f:
            titles = [line.split("\t")[0] for line in f.read().decode("cp932").split("\r\n") if line]
        self.assertEqual(len(titles), len(addresses))
        first = ET.parse(os.path.join(SAMPLE_FEEDS, os.path.basename(addresses[0]))).getroot()
        items = [t.text.strip() for t in first.iter("title")][1:3]
        self.assertEqual(len(items), 2)
        self.log("ranvfeed wrote %d channels as ranvista" % len(titles))

        # ranvcgi.service on its socket, behind the nginx site, enabled as the README says.
        ranvcgi = self.start_ranvcgi(root)
        os.symlink("../sites-available/ranvista-server", root.host("/etc/nginx/sites-enabled/ranvista-server"))
        root.chroot("nginx", "-t")
        nginx = root.start(["ip", "netns", "exec", root.netns, "chroot", root.path,
                            "nginx", "-g", "daemon off;"])
        self.wait_for_port(root, SITE_PORT, nginx)
        self.client_exchange(root, titles, items)
        samples = self.check_metrics(root, 1, addresses)
        self.log("a client registered and read a channel through nginx; /metrics: %d samples" % samples)
        self.assertEqual(root.stop(nginx, signal.SIGQUIT), 0)

        # The same through lighttpd.
        root.chroot("lighty-enable-mod", "ranvista-server")
        self.assertTrue(os.path.exists(root.host("/etc/lighttpd/conf-enabled/10-fastcgi.conf")),
                        "lighty-enable-mod enables fastcgi with the site")
        root.chroot("lighttpd", "-tt", "-f", "/etc/lighttpd/lighttpd.conf")
        lighttpd = root.start(["ip", "netns", "exec", root.netns, "chroot", root.path,
                               "lighttpd", "-D", "-f", "/etc/lighttpd/lighttpd.conf"])
        self.wait_for_port(root, SITE_PORT, lighttpd)
        self.client_exchange(root, titles, items)
        self.check_metrics(root, 2, addresses)
        self.log("and through lighttpd")
        root.stop(lighttpd)
        self.assertEqual(root.stop(ranvcgi), 0, "ranvcgi ends with status 0 on SIGTERM: %s"
                         % root.output(ranvcgi))
        self.assertTrue(os.path.isfile(root.host("/var/lib/ranvista-server/state/clients.db")))
        self.assertFalse(os.path.exists(root.host("/run/ranvista-server/ranvcgi.sock")), "ranvcgi removes its socket")
        self.assertEqual(os.stat(root.host("/var/lib/ranvista-server/state/clients.db")).st_uid, int(ranvista[2]))

        # remove: the programs and units go; the configuration, the state and the user stay.
        root.chroot("apt-get", "remove", "-y", PACKAGE)
        self.assertEqual(root.chroot("dpkg-query", "-W", "-f=${db:Status-Abbrev}", PACKAGE).stdout.strip(), "rc")
        for gone in ["/usr/bin/ranvcgi", "/usr/bin/ranvfeed"] + [UNIT_DIR + "/" + u for u in UNITS]:
            self.assertFalse(os.path.exists(root.host(gone)), gone)
        for kept in ["/etc/ranvista-server/feeds.txt", "/etc/ranvista-server/ranvcgi.conf",
                     "/etc/ranvista-server/database.env", "/etc/nginx/sites-available/ranvista-server",
                     "/var/lib/ranvista-server/state/clients.db", "/var/lib/ranvista-server/channels/index.txt"]:
            self.assertTrue(os.path.exists(root.host(kept)), kept)
        with open(root.host("/etc/ranvista-server/feeds.txt"), encoding="utf-8") as f:
            self.assertIn("127.0.0.1:%d" % FEED_PORT, f.read(), "the edited feeds list is kept as edited")
        self.assertEqual(root.chroot("getent", "passwd", "ranvista", check=False).returncode, 0)
        self.log("removed")

        # purge: the user, the state and the configuration go too, and the enabled sites with them.
        root.chroot("apt-get", "purge", "-y", PACKAGE)
        self.assertEqual(root.chroot("dpkg-query", "-W", "-f=${db:Status-Abbrev}", PACKAGE,
                                     check=False).stdout.strip(), "")
        for gone in ["/etc/ranvista-server", "/var/lib/ranvista-server",
                     "/etc/nginx/sites-available/ranvista-server", "/etc/nginx/sites-enabled/ranvista-server",
                     "/etc/lighttpd/conf-available/50-ranvista-server.conf",
                     "/etc/lighttpd/conf-enabled/50-ranvista-server.conf",
                     "/etc/systemd/system/sockets.target.wants/ranvcgi.socket",
                     "/etc/systemd/system/multi-user.target.wants/ranvcgi.service",
                     "/etc/systemd/system/timers.target.wants/ranvfeed.timer"]:
            self.assertFalse(os.path.lexists(root.host(gone)), gone)
        self.assertNotEqual(root.chroot("getent", "passwd", "ranvista", check=False).returncode, 0)
        self.assertNotEqual(root.chroot("getent", "group", "ranvista", check=False).returncode, 0)
        root.chroot("nginx", "-t")
        self.log("purged")

        self.check_systemd_units(root, deb)
        self.check_installed(root)
        self.log("systemd-analyze verify: the units are sound")
        self.check_under_systemd(root, deb, addresses, titles, items)
        self.log("and under systemd: the timer, both services and the site as started at boot, an upgrade, a crash, the settings files")


def stop_on_signal(signum, frame):
    """Ended from outside (ctest's time-out, Ctrl+C): the cleanup of tearDownClass still runs."""
    PackageTest.clean_up()
    sys.exit(128 + signum)


if __name__ == "__main__":
    if len(sys.argv) != 2:
        sys.exit(__doc__)
    WORK = os.path.abspath(sys.argv.pop(1))
    os.makedirs(WORK, exist_ok=True)
    if os.geteuid() != 0:
        print("test_package: SKIPPED: needs root (a chroot, a network namespace)", file=sys.stderr)
        sys.exit(SKIP)
    signal.signal(signal.SIGTERM, stop_on_signal)
    signal.signal(signal.SIGHUP, stop_on_signal)
    result = unittest.main(verbosity=2, exit=False).result
    if result.skipped and result.wasSuccessful():
        print("test_package: SKIPPED: %s" % result.skipped[0][1], file=sys.stderr)
        sys.exit(SKIP)
    sys.exit(0 if result.wasSuccessful() else 1)
