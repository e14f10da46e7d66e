#!/usr/bin/env python3
"""The news server under load: requests a second and p50/p99 latency of isupdate and requesttext
for registered clients drawn at random, at several numbers of concurrent connections and of
registered clients, for ranvcgi as CGI with SQLite, as FastCGI with SQLite and as FastCGI with
PostgreSQL, all behind lighttpd, against the same lighttpd serving a static file of the same size
as the answer (the ceiling). wrk makes the load (keep-alive connections, bench/server_bench.lua).

  server_bench.py PATH/TO/ranvcgi [--smoke] [--json FILE] [--duration S] [--threads N] [--procs N]
                  [--only CONFIGS] [--sizes N,N] [--conns N,N]

Besides the four, the same run measures what shows where the limits lie: the FastCGI process
answering a query that needs no database (QERR: lighttpd's own cost of a FastCGI request), and
nginx in front of ranvcgi --listen (server/nginx.conf) with each database.

Clients are registered (and given channel 1) through the FastCGI server, with
RANVCGI_MAX_CLIENTS raised and the limits per address at their defaults: each registration
names an address of its own in X-Forwarded-For, loopback being the trusted proxy. Each size adds
to those of the size before.

Two further parts (skipped by --only unless named in it):
  cgi-log  plain CGI behind lighttpd on a state folder of its own: clients registered one by one
           through it, and at each of --log-sizes (50, 3,000, 30,000) isupdate's latency at one
           connection and the size of the write-ahead log (goal: p50 at most 1.5 times that at 50).
  limits   FastCGI throughput of isupdate and register at 64 connections, with the limits per
           address on, off, and (--baseline PATH) of another build of ranvcgi, each on a state
           folder of its own with 1,000 clients (goal: on at least 0.95 times the baseline). PostgreSQL is a
temporary PostgreSQL 15 (server/tests/pgsupport.py) with fsync on. --smoke: 200 clients, 1 and
16 connections, one second each.
"""
import argparse
import json
import os
import re
import shutil
import signal
import socket
import subprocess
import sys
import tempfile
import time
from concurrent.futures import ProcessPoolExecutor

TOP = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
SERVER = os.path.join(TOP, "server")
sys.path.insert(0, os.path.join(SERVER, "tests"))
sys.path.insert(0, os.path.join(TOP, "tests", "support"))
import netlib  # noqa: E402
import pgsupport  # noqa: E402
from netlib import free_port  # noqa: E402

LUA = os.path.join(TOP, "bench", "server_bench.lua")
NGINX = shutil.which("nginx") or "/usr/sbin/nginx"  # /usr/sbin is not on every PATH
BANNER = b"RANVISTA 50\r\n"
OPS = ("isupdate", "requesttext")
CONFIGS = ("static", "cgi-sqlite", "fastcgi-sqlite", "fastcgi-postgresql", "fastcgi-nodb", "nginx-sqlite",
           "nginx-postgresql")
LABELS = {"static": "static file (ceiling)", "cgi-sqlite": "CGI, SQLite", "fastcgi-sqlite": "FastCGI, SQLite",
          "fastcgi-postgresql": "FastCGI, PostgreSQL", "fastcgi-nodb": "FastCGI, no database (QERR)",
          "nginx-sqlite": "nginx + --listen, SQLite", "nginx-postgresql": "nginx + --listen, PostgreSQL"}
# The four the goals are about; the others show where the limits lie.
MAIN_CONFIGS = CONFIGS[:4]


def machine():
    model = "?"
    with open("/proc/cpuinfo") as f:
        for line in f:
            if line.startswith("model name"):
                model = line.split(":", 1)[1].strip()
                break
    with open("/proc/meminfo") as f:
        mem = int(f.readline().split()[1]) // (1024 * 1024)
    return "%s, %d cores, %d GiB, Linux %s" % (model, os.cpu_count(), mem, os.uname().release)


class Lighttpd:
    """lighttpd from run-lighttpd.sh on a free port, as CGI or with --fastcgi."""

    def __init__(self, ranvcgi, work, name, fastcgi, env):
        self.port = free_port()
        self.run = os.path.join(work, "run-" + name)
        self.proc = netlib.start_lighttpd(ranvcgi, self.port, dict(RANVCGI_RUN=self.run, **env), fastcgi=fastcgi,
                                          log=os.path.join(work, name + ".log"), timeout=15)

    def stop(self):
        netlib.stop(self.proc, timeout=15)


class Nginx:
    """nginx (server/nginx.conf) in front of ranvcgi --listen on a Unix socket."""

    def __init__(self, ranvcgi, work, name, threads, env):
        self.port = free_port()
        prefix = os.path.join(work, name)
        for sub in ("logs", "temp"):
            os.makedirs(os.path.join(prefix, sub))
        os.symlink(env["RANVCGI_WWW"], os.path.join(prefix, "www"))
        sock = os.path.join(prefix, "ranvcgi.sock")
        self.log = open(os.path.join(prefix, "ranvcgi.log"), "wb")
        self.ranvcgi = subprocess.Popen([ranvcgi, "--listen", sock, "--threads", str(threads)],
                                        env=dict(os.environ, **env), stdin=subprocess.DEVNULL,
                                        stdout=self.log, stderr=self.log)
        with open(os.path.join(SERVER, "nginx.conf")) as f:
            conf = f.read().replace("listen 127.0.0.1:8765;", "listen 127.0.0.1:%d;" % self.port) \
                .replace("fastcgi_pass 127.0.0.1:9000;", "fastcgi_pass unix:%s;" % sock)
        with open(os.path.join(prefix, "nginx.conf"), "w") as f:
            f.write(conf)
        directives = "daemon off;" + (" user root;" if os.geteuid() == 0 else "")
        self.nginx = subprocess.Popen([NGINX, "-p", prefix, "-c", os.path.join(prefix, "nginx.conf"), "-e",
                                       os.path.join(prefix, "logs", "error.log"), "-g", directives],
                                      stdin=subprocess.DEVNULL, stdout=self.log, stderr=self.log)
        end = time.monotonic() + 15
        while time.monotonic() < end:
            try:
                socket.create_connection(("127.0.0.1", self.port), timeout=1).close()
                if os.path.exists(sock):
                    return
            except OSError:
                pass
            time.sleep(0.05)
        self.stop()
        raise RuntimeError("nginx (%s) did not listen" % name)

    def stop(self):
        for proc in (self.nginx, self.ranvcgi):
            proc.terminate()
            try:
                proc.wait(timeout=15)
            except subprocess.TimeoutExpired:
                proc.kill()
                proc.wait()
        self.log.close()


def _register_some(args):
    """Registers `count` clients through the server at `port` and selects channel 0 for each; each
    registration from an address of its own (X-Forwarded-For, `first` the worker's share)."""
    port, count, first = args
    session = netlib.Session(port)
    ids = []
    for n in range(first, first + count):
        answer = session.ask("register", {"X-Forwarded-For": "10.%d.%d.%d" % (n >> 16 & 255, n >> 8 & 255, n & 255)})
        if not answer.startswith(b"ROK "):
            raise RuntimeError("register answered %r" % answer)
        client = answer[5:-2].decode("ascii")
        if session.ask("selectchannel+%s+0" % client) != b"SCOK\r\n":
            raise RuntimeError("selectchannel refused for " + client)
        ids.append(client)
    session.close()
    return ids


REGISTERED = [0]  # addresses used so far: each registration of the run from a new one


def register(port, count, workers=12):
    if count <= 0:
        return []
    shares = [count // workers + (1 if i < count % workers else 0) for i in range(workers)]
    firsts = [REGISTERED[0] + sum(shares[:i]) for i in range(workers)]
    REGISTERED[0] += count
    with ProcessPoolExecutor(workers) as pool:
        return [i for part in pool.map(_register_some, [(port, n, f) for n, f in zip(shares, firsts) if n]) for i in part]


def file_size(path):
    return os.path.getsize(path) if os.path.exists(path) else 0


def cgi_log(ranvcgi, work, base, sizes, duration):
    """Plain CGI on a state folder of its own: isupdate's latency and the log's size as the clients
    registered one by one grow."""
    state = os.path.join(work, "state-cgi-log")
    server = Lighttpd(ranvcgi, work, "cgi-log", False, dict(base, RANVCGI_STATE=state, RANVCGI_MAX_PER_ADDRESS="0",
                                                          RANVCGI_MAX_PER_MINUTE="0"))
    results = []
    try:
        session = netlib.Session(server.port)
        ask = session.ask
        ids, started = [], time.monotonic()
        ids_file = os.path.join(work, "ids-cgi-log")
        for size in sizes:
            while len(ids) < size:
                answer = ask("register")
                if not answer.startswith(b"ROK "):
                    raise RuntimeError("register answered %r" % answer)
                ids.append(answer[5:-2].decode())
            wal_registered = file_size(os.path.join(state, "clients.db-wal"))
            followed = ids[-50:]  # isupdate asks for clients that selected a channel
            for client in followed:
                if ask("selectchannel+%s+0" % client) != b"SCOK\r\n":
                    raise RuntimeError("selectchannel refused")
            with open(ids_file, "w") as f:
                f.write("\n".join(followed) + "\n")
            r = wrk(server.port, "isupdate", 1, duration, ids_file)
            r.update(op="isupdate", config="cgi-log", clients=size, conns=1, wal_bytes_registered=wal_registered,
                     wal_bytes=file_size(os.path.join(state, "clients.db-wal")),
                     db_bytes=file_size(os.path.join(state, "clients.db")))
            results.append(r)
            print("plain CGI, own state: %6d registered one by one (%.0f s): isupdate %6.0f req/s p50 %6.2f ms "
                  "p99 %6.2f ms; log %d bytes after the registrations, %d after the requests; database %d bytes" % (
                      size, time.monotonic() - started, r["rps"], r["p50_ms"], r["p99_ms"], wal_registered,
                      r["wal_bytes"], r["db_bytes"]), flush=True)
        session.close()
    finally:
        server.stop()
    return results


def limits_throughput(ranvcgi, baseline, work, base, duration, clients=1000, conns=64):
    """FastCGI throughput with the limits per address on, off, and of a baseline build."""
    runs = [("limits on", ranvcgi, {}), ("limits off", ranvcgi, {"RANVCGI_MAX_PER_ADDRESS": "0",
                                                                  "RANVCGI_MAX_PER_MINUTE": "0"})]
    if baseline:
        runs.append(("baseline", os.path.abspath(baseline), {}))
    results = []
    for label, binary, extra in runs:
        name = "limits-" + label.replace(" ", "-")
        env = dict(base, RANVCGI_STATE=os.path.join(work, "state-" + name), **extra)
        server = Lighttpd(binary, work, name, True, env)
        try:
            ids_file = os.path.join(work, "ids-" + name)
            with open(ids_file, "w") as f:
                f.write("\n".join(register(server.port, clients)) + "\n")
            for op in ("isupdate", "register"):
                wrk(server.port, op, 16, 1, ids_file)  # warm
                r = wrk(server.port, op, conns, duration, ids_file)
                r.update(op=op, config=name, label=label, clients=clients, conns=conns)
                results.append(r)
                print("FastCGI, SQLite, %-10s %-8s %3d conn: %8.0f req/s  p50 %6.2f ms  p99 %6.2f ms%s" % (
                    label, op, conns, r["rps"], r["p50_ms"], r["p99_ms"],
                    "" if not (r["bad"] or r["socket_errors"] or r["non_2xx"]) else
                    "  bad %d, socket errors %d, non-2xx %d" % (r["bad"], r["socket_errors"], r["non_2xx"])), flush=True)
        finally:
            server.stop()
    return results


def part_goals(log_results, limit_results):
    lines = []
    if log_results:
        first = log_results[0]
        for r in log_results[1:]:
            lines.append("plain CGI isupdate p50 at %d / at %d registrations: %.2f (goal <= 1.5); log %d bytes" % (
                r["clients"], first["clients"], r["p50_ms"] / first["p50_ms"], max(r["wal_bytes"],
                                                                                   r["wal_bytes_registered"])))
    by = {(r["label"], r["op"]): r for r in limit_results}
    for op in ("isupdate", "register"):
        for other in ("limits off", "baseline"):
            if ("limits on", op) in by and (other, op) in by:
                lines.append("FastCGI %s req/s with the limits on / %s: %.3f%s" % (
                    op, other, by[("limits on", op)]["rps"] / by[(other, op)]["rps"],
                    " (goal >= 0.95)" if other == "baseline" else ""))
    return lines


def _ms(text):
    m = re.match(r"([\d.]+)(us|ms|s|m)$", text)
    value, unit = float(m.group(1)), m.group(2)
    return value * {"us": 0.001, "ms": 1.0, "s": 1000.0, "m": 60000.0}[unit]


def wrk(port, op, conns, duration, ids_file=None, static=None, refusals_expected=False):
    env = dict(os.environ, BENCH_OP=op)
    if refusals_expected:
        env["BENCH_REFUSALS_EXPECTED"] = "1"
    if static:
        env["BENCH_STATIC"] = static
    else:
        env["BENCH_IDS"] = ids_file
    argv = ["wrk", "-t", str(min(conns, 8)), "-c", str(conns), "-d", "%ds" % max(1, round(duration)), "--latency",
            "--timeout", "10s", "-s", LUA, "http://127.0.0.1:%d/" % port]
    out = subprocess.run(argv, env=env, capture_output=True, text=True, timeout=duration * 3 + 60).stdout
    result = {"rps": float(re.search(r"Requests/sec:\s+([\d.]+)", out).group(1)),
              "p50_ms": _ms(re.search(r"^\s+50%\s+(\S+)", out, re.M).group(1)),
              "p99_ms": _ms(re.search(r"^\s+99%\s+(\S+)", out, re.M).group(1)),
              "bad": int(re.search(r"bad answers: (\d+)", out).group(1))}
    errors = re.search(r"Socket errors: connect (\d+), read (\d+), write (\d+), timeout (\d+)", out)
    result["socket_errors"] = sum(int(g) for g in errors.groups()) if errors else 0
    non2xx = re.search(r"Non-2xx or 3xx responses: (\d+)", out)
    result["non_2xx"] = int(non2xx.group(1)) if non2xx else 0
    return result


def start_postgres():
    """A temporary PostgreSQL that syncs its commits as a real one does."""
    pg = pgsupport.TempPostgres()
    try:
        pg.init()
        with open(os.path.join(pg.data, "postgresql.conf"), "a") as conf:
            conf.write("fsync = on\n")
        pg.start()
        pg.create_database(pg.database)
    except BaseException:
        pg.cleanup()
        raise
    return pg


def print_table(results, conns):
    head = "| operation | server | clients | " + " | ".join("%d conn: req/s, p50, p99 (ms)" % c for c in conns) + " |"
    print(head)
    print("|" + "---|" * (3 + len(conns)))
    rows = {}
    for r in results:
        rows.setdefault((r["op"], r["config"], r["clients"]), {})[r["conns"]] = r
    for (op, config, clients), by_conns in rows.items():
        cells = []
        for c in conns:
            r = by_conns.get(c)
            flag = "" if not r or (r["bad"] == 0 and r["socket_errors"] == 0 and r["non_2xx"] == 0) else " (!)"
            cells.append("%.0f, %.2f, %.2f%s" % (r["rps"], r["p50_ms"], r["p99_ms"], flag) if r else "")
        print("| %s | %s | %s | %s |" % (op, LABELS[config], "—" if config == "static" else clients, " | ".join(cells)))


def goals(results, sizes, conns):
    """The three goals, as ratios: growth with clients, FastCGI against the ceiling, concurrency."""
    find = {(r["op"], r["config"], r["clients"], r["conns"]): r for r in results}
    lines = []
    small, large = sizes[0], sizes[-1]
    measured = [c for c in CONFIGS[1:] if any(r["config"] == c for r in results) and c != "fastcgi-nodb"]
    for op in OPS:
        for config in measured:
            ratios = ["%d conn %.2f" % (c, find[(op, config, large, c)]["p50_ms"] / find[(op, config, small, c)]["p50_ms"])
                      for c in conns if (op, config, large, c) in find and (op, config, small, c) in find]
            lines.append("p50 at %d / at %d clients, %s, %s: %s (goal <= 1.2)" % (large, small, op, LABELS[config],
                                                                                  ", ".join(ratios)))
    at = 64 if 64 in conns else conns[-1]
    for config in [c for c in measured if c != "cgi-sqlite"]:
        ratios = ["%d clients %.2f" % (n, find[("isupdate", config, n, at)]["rps"] / find[("isupdate", "static", n, at)]["rps"])
                  for n in sizes]
        lines.append("isupdate req/s at %d conn / static file, %s: %s (goal >= 0.5)" % (at, LABELS[config], ", ".join(ratios)))
    if 1 in conns and 16 in conns:
        for op in OPS:
            for config in measured:
                ratios = ["%d clients %.1f" % (n, find[(op, config, n, 16)]["rps"] / find[(op, config, n, 1)]["rps"])
                          for n in sizes]
                lines.append("req/s at 16 / 1 conn, %s, %s: %s (goal >= 8)" % (op, LABELS[config], ", ".join(ratios)))
    return lines


def main():
    ap = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    ap.add_argument("ranvcgi")
    ap.add_argument("--smoke", action="store_true")
    ap.add_argument("--json")
    ap.add_argument("--duration", type=float)
    ap.add_argument("--threads", type=int, help="worker threads of the FastCGI process (run-lighttpd.sh's default)")
    ap.add_argument("--procs", type=int, help="FastCGI processes lighttpd keeps (run-lighttpd.sh's default)")
    ap.add_argument("--only", help="configurations to measure besides the ceiling, comma-separated")
    ap.add_argument("--sizes", help="numbers of registered clients, comma-separated")
    ap.add_argument("--conns", help="numbers of concurrent connections, comma-separated")
    ap.add_argument("--log-sizes", help="registrations of the cgi-log part, comma-separated (50,3000,30000)")
    ap.add_argument("--baseline", help="another build of ranvcgi to compare the limits part with")
    args = ap.parse_args()
    sizes = [200] if args.smoke else [1000, 10000, 100000]
    conns = [1, 16] if args.smoke else [1, 16, 64, 256]
    if args.sizes:
        sizes = [int(n) for n in args.sizes.split(",")]
    if args.conns:
        conns = [int(n) for n in args.conns.split(",")]
    duration = args.duration or (1 if args.smoke else 5)
    named = args.only.split(",") if args.only else list(CONFIGS[1:]) + ["cgi-log", "limits"]
    parts = [p for p in ("cgi-log", "limits") if p in named]
    configs = ["static"] + [c for c in named if c not in parts]
    configs.sort(key=CONFIGS.index)
    log_sizes = [int(n) for n in args.log_sizes.split(",")] if args.log_sizes else \
        ([50, 300] if args.smoke else [50, 3000, 30000])
    ranvcgi = os.path.abspath(args.ranvcgi)

    # SIGTERM ends the run as Ctrl+C does, stopping the servers it started.
    signal.signal(signal.SIGTERM, lambda *_: sys.exit(1))
    work = tempfile.mkdtemp(prefix="ranvcgi-bench-")
    servers, pg = [], None
    try:
        channels = os.path.join(work, "channels")
        shutil.copytree(os.path.join(SERVER, "channels"), channels)
        with open(os.path.join(channels, "index.txt"), "rb") as f:
            first = [l for l in f.read().split(b"\n") if l.strip() and not l.startswith(b"#")][0]
        with open(os.path.join(channels, first.split(b"\t")[1].decode()), "rb") as f:
            text = f.read()
        www = os.path.join(work, "www")
        os.mkdir(www)
        static = {"isupdate": BANNER + b"NTUD\r\n", "requesttext": BANNER + text}
        for op, body in static.items():
            with open(os.path.join(www, op + ".txt"), "wb") as f:
                f.write(body)
        base = {"RANVCGI_CHANNELS": channels, "RANVCGI_WWW": www, "RANVCGI_MAX_CLIENTS": "1000000",
                "RANVCGI_TRUSTED_PROXIES": "127.0.0.1"}
        if args.threads:
            base["RANVCGI_THREADS"] = str(args.threads)
        if args.procs:
            base["RANVCGI_PROCS"] = str(args.procs)
        sqlite_env = dict(base, RANVCGI_STATE=os.path.join(work, "state-sqlite"), RANVCGI_DATABASE="")
        ports = {}
        fastcgi_sqlite = Lighttpd(ranvcgi, work, "fastcgi-sqlite", True, sqlite_env)
        servers.append(fastcgi_sqlite)
        ports["static"] = ports["fastcgi-sqlite"] = ports["fastcgi-nodb"] = fastcgi_sqlite.port
        if "cgi-sqlite" in configs:
            servers.append(Lighttpd(ranvcgi, work, "cgi-sqlite", False, sqlite_env))
            ports["cgi-sqlite"] = servers[-1].port
        if "fastcgi-postgresql" in configs or "nginx-postgresql" in configs:
            pg = start_postgres()
        if "fastcgi-postgresql" in configs:
            servers.append(Lighttpd(ranvcgi, work, "fastcgi-postgresql", True,
                                    dict(base, RANVCGI_STATE=os.path.join(work, "state-pg"), RANVCGI_DATABASE=pg.url)))
            ports["fastcgi-postgresql"] = servers[-1].port
        # nginx in front of its own ranvcgi, on the same databases (and so the same clients).
        nginx_threads = args.threads or 16
        if "nginx-sqlite" in configs:
            servers.append(Nginx(ranvcgi, work, "nginx-sqlite", nginx_threads, sqlite_env))
            ports["nginx-sqlite"] = servers[-1].port
        if "nginx-postgresql" in configs:
            servers.append(Nginx(ranvcgi, work, "nginx-postgresql", nginx_threads,
                                 dict(base, RANVCGI_STATE=os.path.join(work, "state-pg"), RANVCGI_DATABASE=pg.url)))
            ports["nginx-postgresql"] = servers[-1].port
        print("machine: " + machine())
        print("FastCGI behind lighttpd: %s threads in each of %s processes; behind nginx: %d threads; "
              "%g s a measurement, wrk keep-alive connections" % (
                  base.get("RANVCGI_THREADS", "8"), base.get("RANVCGI_PROCS", "2"), args.threads or 16, duration))
        ids = {"sqlite": [], "postgresql": []}
        id_files = {k: os.path.join(work, "ids-" + k) for k in ids}
        results = []
        for size in (sizes if configs != ["static"] or not parts else []):
            started = time.monotonic()
            for engine, port in (("sqlite", ports["fastcgi-sqlite"]),
                                 ("postgresql", ports.get("fastcgi-postgresql") or ports.get("nginx-postgresql"))):
                if port is None:
                    continue
                ids[engine] += register(port, size - len(ids[engine]))
                with open(id_files[engine], "w") as f:
                    f.write("\n".join(ids[engine]) + "\n")
            print("== %d registered clients (registered in %.1f s)" % (size, time.monotonic() - started), flush=True)
            for op in OPS:
                for config in configs:
                    if config == "fastcgi-nodb" and op != OPS[0]:
                        continue  # the same request for either operation
                    port = ports[config]
                    id_file = id_files["postgresql" if config.endswith("postgresql") else "sqlite"]
                    path = {"static": "/%s.txt" % op, "fastcgi-nodb": "/ranvcgi.exe?nothing"}.get(config)
                    nodb = config == "fastcgi-nodb"
                    if not args.smoke:
                        wrk(port, op, 16, min(1, duration), id_file, path, nodb)  # warm: connections, caches
                    for c in conns:
                        r = wrk(port, op, c, duration, id_file, path, nodb)
                        r.update(op=op, config=config, clients=size, conns=c)
                        results.append(r)
                        print("%-11s %-22s %6d clients %3d conn: %8.0f req/s  p50 %7.2f ms  p99 %7.2f ms%s" % (
                            op, LABELS[config], size, c, r["rps"], r["p50_ms"], r["p99_ms"],
                            "" if not (r["bad"] or r["socket_errors"] or r["non_2xx"]) else
                            "  bad %d, socket errors %d, non-2xx %d" % (r["bad"], r["socket_errors"], r["non_2xx"])),
                            flush=True)
        for s in servers:
            s.stop()
        servers = []
        log_results = cgi_log(ranvcgi, work, base, log_sizes, duration) if "cgi-log" in parts else []
        limit_results = limits_throughput(ranvcgi, args.baseline, work, base, duration) if "limits" in parts else []
        print()
        print_table(results, conns)
        print()
        goal_lines = goals(results, sizes, conns) if all(c in configs for c in MAIN_CONFIGS) else []
        goal_lines += part_goals(log_results, limit_results)
        for line in goal_lines:
            print(line)
        if args.json:
            with open(args.json, "w") as f:
                json.dump({"machine": machine(), "duration_s": duration, "results": results, "goals": goal_lines,
                           "cgi_log": log_results, "limits": limit_results}, f, indent=1)
    finally:
        for s in servers:
            s.stop()
        if pg:
            pg.cleanup()
        shutil.rmtree(work, ignore_errors=True)


if __name__ == "__main__":
    main()
