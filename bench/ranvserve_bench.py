"""The news server of one desktop, ranvserve.exe, under Wine: a pass over the 100 local feeds of 100
items of ranvfeed_bench.py against the Linux ranvfeed's on the same feeds, its CPU time and memory
while it waits between passes, and 1,000 isupdate requests from one client against ranvcgi as
FastCGI behind lighttpd on the same machine.

  ranvserve_bench.py RANVSERVE_EXE RANVFEED RANVCGI [ROUNDS] [IDLE_SECONDS]

- Pass: each round starts ranvserve with a fresh folder; its first pass (every feed fetched and
  parsed), a second one asked for at once (every feed answers 304) and a third after every feed's
  bytes changed (each fetched and parsed again, nothing to write) are timed as the server logs
  them (from the pass's start to its last write); the Linux ranvfeed's passes over the same feeds
  are timed as whole processes (so they include its start). Goal: at most 1.5 times ranvfeed's.
- Idle: after the passes, the server's CPU time over IDLE_SECONDS (goal: at most 0.1 % of a core)
  and its private memory (the process's anonymous resident memory, RssAnon; goal: at most 15 MB),
  beside the same figure of a program with one idle window (the floor Wine puts under it).
- Requests: one client registers, selects channel 1, then asks isupdate 1,000 times, one
  connection each, one after the other; the median and the 90th percentile of the time from
  connect to the close of the answer. Goal: a median at most 1.2 times ranvcgi's (FastCGI,
  SQLite, behind lighttpd). Beside it, the same for a path the listener refuses (no store, no
  file): the cost of Winsock under Wine that every answer carries.
- The platform's floor under the two (when bench/run.sh built bench_responder and bench_fetch):
  bench_responder under Wine, which only reads the request head and writes the bytes of an
  isupdate answer of the run, closing as the listener does, timed by the same client loop (once
  as it is and once setting receive time-outs as the listener does), and the same program built
  for Linux; and bench_fetch, libcurl alone fetching the same 100 feeds 16 at once, under Wine
  and on Linux, without and with each body written to a file as the gateway writes one.
"""
import os
import shutil
import statistics
import subprocess
import sys
import tempfile
import time

import benchlib
from ranvfeed_bench import make_feeds, start_feed_server, timed

sys.path.insert(0, os.path.join(benchlib.TOP, "tests", "support"))
import netlib  # noqa: E402
from netlib import free_port  # noqa: E402

TOP = benchlib.TOP
REQUESTS = 1000


def exchange_times(port, request, count):
    """`count` exchanges of the same request bytes, one connection each, one after the other."""
    times = []
    for _ in range(count):
        start = time.perf_counter()
        netlib.exchange(port, request, timeout=10)
        times.append(time.perf_counter() - start)
    times.sort()
    return {"p50_ms": statistics.median(times) * 1000, "p90_ms": times[int(len(times) * 0.9)] * 1000}


def floor_times(port, count):
    """The listener alone: a path it does not serve, answered without the store or any file."""
    return exchange_times(port, b"GET /none HTTP/1.0\r\n\r\n", count)


def isupdate_answer(port):
    """A registered client's isupdate request and the whole answer it gets (head and body)."""
    cid = netlib.ask(port, "register")[5:-2].decode()
    netlib.ask(port, "selectchannel+%s+0" % cid)
    netlib.ask(port, "requesttext+" + cid)
    request = netlib.client_request("isupdate+" + cid)
    answer = netlib.exchange(port, request, timeout=10)
    assert answer.endswith(b"\r\n\r\nRANVISTA 50\r\nNTUD\r\n"), answer
    return request, answer


def responder_floor(program, extra, work, request, answer, count):
    """The same client loop against bench_responder: `program` the command that starts it (under
    Wine when it names wine-env.sh, which takes Windows paths), `extra` its last arguments."""
    wine = program[0] == benchlib.WINE_ENV
    path = os.path.join(work, "answer.bin")
    with open(path, "wb") as f:
        f.write(answer)
    port = free_port()
    proc = subprocess.Popen(program + [str(port), benchlib.windows_path(path) if wine else path] + extra,
                            stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    try:
        end = time.monotonic() + 30
        while True:
            try:
                exchange_times(port, b"GET /warm HTTP/1.0\r\n\r\n", 1)
                break
            except OSError:
                if time.monotonic() > end or proc.poll() is not None:
                    raise RuntimeError("bench_responder did not start")
                time.sleep(0.1)
        exchange_times(port, request, 50)   # warm
        return exchange_times(port, request, count)
    finally:
        try:
            exchange_times(port, b"GET /quit HTTP/1.0\r\n\r\n", 1)
            proc.wait(20)
        except Exception:
            proc.kill()
            proc.wait(10)


def request_floors(build, work, request, answer, count):
    """bench_responder under Wine (as it is, and with the listener's receive time-outs) and on
    Linux; a program that was not built is left out."""
    out = {"answer_bytes": len(answer)}
    exe, native = os.path.join(build, "bench", "bench_responder.exe"), os.path.join(build, "bench", "bench_responder")
    if os.path.exists(exe):
        wine = [benchlib.WINE_ENV, "run", exe]
        out["wine"] = responder_floor(wine, [], work, request, answer, count)
        out["wine_timeouts"] = responder_floor(wine, ["timeouts"], work, request, answer, count)
    if os.path.exists(native):
        out["linux"] = responder_floor([native], [], work, request, answer, count)
    return out


def fetch_floor(build, work, urls, r, times):
    """One round of bench_fetch over the same addresses, under Wine and on Linux, without and with
    the files written; its own times are added to the lists of `times`."""
    exe, native = os.path.join(build, "bench", "bench_fetch.exe"), os.path.join(build, "bench", "bench_fetch")
    listing = os.path.join(work, "urls.txt")
    with open(listing, "w") as f:
        f.writelines(u + "\n" for u in urls)
    sides = {}
    if os.path.exists(exe):
        sides["wine"] = lambda *folder: [benchlib.WINE_ENV, "run", exe, benchlib.windows_path(listing),
                                         *map(benchlib.windows_path, folder)]
    if os.path.exists(native):
        sides["linux"] = lambda *folder: [native, listing, *folder]
    for side, command in sides.items():
        for kind in ("fetch", "write"):
            folder = []
            if kind == "write":
                folder = [os.path.join(work, "fetch-%s-%d" % (side, r))]
                os.makedirs(folder[0])
            out = subprocess.run(command(*folder), stdin=subprocess.DEVNULL, capture_output=True, timeout=120)
            words = out.stdout.decode("ascii", "replace").split()
            if out.returncode != 0 or len(words) < 6 or words[0] != "ms":
                raise RuntimeError("bench_fetch (%s) ended with %d: %s" % (side, out.returncode, out.stderr[-300:]))
            times.setdefault("%s_%s_ms" % (side, kind), []).append(float(words[1]))


def isupdate_times(port, count):
    body = netlib.ask(port, "register")
    assert body.startswith(b"ROK  "), body
    cid = body[5:-2].decode()
    assert netlib.ask(port, "selectchannel+%s+0" % cid).endswith(b"SCOK\r\n")
    netlib.ask(port, "requesttext+" + cid)
    request = netlib.client_request("isupdate+" + cid)
    times = []
    for _ in range(count):
        start = time.perf_counter()
        answer = netlib.exchange(port, request, timeout=10)
        times.append(time.perf_counter() - start)
        assert answer.endswith(b"NTUD\r\n"), answer
    netlib.ask(port, "cancel+" + cid)
    times.sort()
    return {"p50_ms": statistics.median(times) * 1000, "p90_ms": times[int(len(times) * 0.9)] * 1000}


class Desktop:
    def __init__(self, exe, home, port, feeds_list):
        self.exe, self.home, self.port = exe, home, port
        shutil.rmtree(home, ignore_errors=True)
        os.makedirs(home)
        shutil.copy(feeds_list, os.path.join(home, "feeds.txt"))
        with open(os.path.join(home, "ranvserve.ini"), "w") as f:
            f.write("[ranvserve]\nport=%d\n" % port)
        self.env = dict(os.environ, RANVSERVE_HOME=benchlib.windows_path(home))
        self.proc = subprocess.Popen([benchlib.WINE_ENV, "run", exe], env=self.env, stdin=subprocess.DEVNULL,
                                     stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)

    def pass_ms(self):
        with open(os.path.join(self.home, "ranvserve.log"), encoding="utf-8-sig") as f:
            return [int(l.rsplit(" ", 2)[-2]) for l in f if " pass: " in l]

    def wait_passes(self, n, timeout=120):
        end = time.monotonic() + timeout
        while True:
            try:
                done = self.pass_ms()
            except OSError:
                done = []
            if len(done) >= n:
                return done
            if time.monotonic() > end or self.proc.poll() is not None:
                raise RuntimeError("ranvserve made no pass")
            time.sleep(0.1)

    def second(self, *args):
        subprocess.run([benchlib.WINE_ENV, "run", self.exe, *args], env=self.env, capture_output=True, timeout=60)

    def stop(self):
        self.second("/quit")
        try:
            self.proc.wait(30)
        except subprocess.TimeoutExpired:
            self.proc.kill()


def touch_feeds(docroot, names, n):
    """Changes each feed's bytes but none of its items, so that its validators change."""
    for name in names:
        with open(os.path.join(docroot, name), "ab") as f:
            f.write(b"<!-- %d -->\n" % n)
    time.sleep(1.2)   # lighttpd keeps a file's stamp for a second


def window_floor_kb(exe):
    """The floor under the memory figure: what a program with one idle window holds under Wine
    (bench_floor.exe of the client's benchmarks, beside this build's), or None without it."""
    floor = os.path.join(os.path.dirname(os.path.dirname(exe)), "bench", "bench_floor.exe")
    if not os.path.exists(floor):
        return None
    proc = benchlib.start(floor, "idle")
    try:
        pid = benchlib.wait_pid("bench_floor.exe")
        benchlib.settle(3)
        return benchlib.status_kb(pid, "RssAnon")
    finally:
        proc.kill()
        proc.wait(10)


def fastcgi_p50(ranvcgi, work, channels):
    port = free_port()
    env = dict(RANVCGI_CHANNELS=channels, RANVCGI_STATE=os.path.join(work, "cgi-state"),
               RANVCGI_RUN=os.path.join(work, "cgi-run"))
    proc = netlib.start_lighttpd(ranvcgi, port, env, fastcgi=True)
    try:
        isupdate_times(port, 50)   # warm
        return isupdate_times(port, REQUESTS)
    finally:
        proc.terminate()
        proc.wait(20)


def main(exe, ranvfeed, ranvcgi, rounds=3, idle_seconds=30):
    work = tempfile.mkdtemp(prefix="ranvserve-bench-")
    docroot = os.path.join(work, "feeds")
    names = make_feeds(docroot)
    port = free_port()
    server = start_feed_server(work, docroot, port)
    result = {}
    try:
        feeds_list = os.path.join(work, "http.txt")
        urls = ["http://127.0.0.1:%d/%s" % (port, n) for n in names]
        with open(feeds_list, "w") as f:
            f.writelines("\t%s\n" % u for u in urls)
        build = os.path.dirname(os.path.dirname(exe))
        fetch_times = {}
        linux_first, linux_again, desk_first, desk_again = [], [], [], []
        linux_changed, desk_changed = [], []
        for r in range(rounds):
            folder = os.path.join(work, "linux-%d" % r)
            linux_first.append(timed([ranvfeed, feeds_list, folder])[0] * 1000)
            linux_again.append(timed([ranvfeed, feeds_list, folder])[0] * 1000)
            d = Desktop(exe, os.path.join(work, "desk-%d" % r), free_port(), feeds_list)
            try:
                desk_first.append(d.wait_passes(1)[0])
                d.second("/pass")
                desk_again.append(d.wait_passes(2)[1])
                # Every feed changes (its bytes, not its items): both fetch and parse all again.
                touch_feeds(docroot, names, r)
                linux_changed.append(timed([ranvfeed, feeds_list, folder])[0] * 1000)
                d.second("/pass")
                desk_changed.append(d.wait_passes(3)[2])
                last = r == rounds - 1
                if last:
                    # Idle between passes: the next is ten minutes away.
                    pid = benchlib.wait_pid("ranvserve.exe")
                    benchlib.settle(2)
                    c0, t0 = benchlib.cpu_seconds(pid), time.monotonic()
                    time.sleep(idle_seconds)
                    c1, t1 = benchlib.cpu_seconds(pid), time.monotonic()
                    result["idle"] = {"cpu_percent": (c1 - c0) / (t1 - t0) * 100, "seconds": t1 - t0,
                                      "rss_anon_kb": benchlib.status_kb(pid, "RssAnon"),
                                      "rss_kb": benchlib.status_kb(pid, "VmRSS")}
                    result["idle"]["floor_rss_anon_kb"] = window_floor_kb(exe)
                    isupdate_times(d.port, 50)   # warm
                    result["isupdate_ranvserve"] = isupdate_times(d.port, REQUESTS)
                    result["listener_floor"] = floor_times(d.port, REQUESTS)
                    request, answer = isupdate_answer(d.port)
                    result["request_floor"] = request_floors(build, work, request, answer, REQUESTS)
                    result["isupdate_fastcgi"] = fastcgi_p50(ranvcgi, work, d.home + "/channels")
            finally:
                d.stop()
            fetch_floor(build, work, urls, r, fetch_times)
    finally:
        server.terminate()
        server.wait()
        shutil.rmtree(work, ignore_errors=True)

    med = statistics.median
    result["pass"] = {"ranvserve_first_ms": med(desk_first), "ranvfeed_first_ms": med(linux_first),
                      "ranvserve_again_ms": med(desk_again), "ranvfeed_again_ms": med(linux_again),
                      "ranvserve_changed_ms": med(desk_changed), "ranvfeed_changed_ms": med(linux_changed)}
    result["pass_floor"] = {k: med(v) for k, v in fetch_times.items()}
    p = result["pass"]
    p["first_ratio"] = p["ranvserve_first_ms"] / p["ranvfeed_first_ms"]
    p["again_ratio"] = p["ranvserve_again_ms"] / p["ranvfeed_again_ms"]
    p["changed_ratio"] = p["ranvserve_changed_ms"] / p["ranvfeed_changed_ms"]
    i, u, f = result["idle"], result["isupdate_ranvserve"], result["isupdate_fastcgi"]
    u["ratio_to_fastcgi"] = u["p50_ms"] / f["p50_ms"]
    print("ranvserve.exe under Wine; medians of %d rounds" % rounds)
    print("  pass over 100 feeds of 100 items: %7.0f ms, ranvfeed %7.0f ms: %.2f times (goal: at most 1.5)"
          % (p["ranvserve_first_ms"], p["ranvfeed_first_ms"], p["first_ratio"]))
    print("  second pass (all 304):            %7.0f ms, ranvfeed %7.0f ms: %.2f times"
          % (p["ranvserve_again_ms"], p["ranvfeed_again_ms"], p["again_ratio"]))
    print("  third pass (all changed, read again; the server's first-use costs paid): %7.0f ms, ranvfeed %7.0f ms: "
          "%.2f times" % (p["ranvserve_changed_ms"], p["ranvfeed_changed_ms"], p["changed_ratio"]))
    print("  idle between passes: %.4f %% of a core over %.0f s (goal: at most 0.1 %%); private memory %.1f MB "
          "(RssAnon; goal: at most 15 MB), resident %.1f MB; a program with one idle window: %s MB"
          % (i["cpu_percent"], i["seconds"], i["rss_anon_kb"] / 1024, i["rss_kb"] / 1024,
             "%.1f" % (i["floor_rss_anon_kb"] / 1024) if i.get("floor_rss_anon_kb") else "not measured"))
    print("  %d isupdate, one client: p50 %.3f ms, p90 %.3f ms; ranvcgi FastCGI behind lighttpd p50 %.3f ms, "
          "p90 %.3f ms: %.2f times (goal: at most 1.2)"
          % (REQUESTS, u["p50_ms"], u["p90_ms"], f["p50_ms"], f["p90_ms"], u["ratio_to_fastcgi"]))
    print("  the listener's floor under Wine (a 404, no store, no file): p50 %.3f ms, p90 %.3f ms"
          % (result["listener_floor"]["p50_ms"], result["listener_floor"]["p90_ms"]))
    q = result["request_floor"]
    for key, label in (("wine", "bench_responder under Wine"),
                       ("wine_timeouts", "bench_responder under Wine, with the listener's receive time-outs"),
                       ("linux", "bench_responder on Linux")):
        if key in q:
            print("  the floor, %s (the same %d answer bytes): p50 %.3f ms, p90 %.3f ms; ranvserve %.2f times it"
                  % (label, q["answer_bytes"], q[key]["p50_ms"], q[key]["p90_ms"], u["p50_ms"] / q[key]["p50_ms"]))
    pf = result["pass_floor"]
    for kind, label in (("fetch", "fetch only"), ("write", "fetch and write each body as a file")):
        w, l = pf.get("wine_%s_ms" % kind), pf.get("linux_%s_ms" % kind)
        if w is not None and l is not None:
            print("  the floor under a pass, libcurl alone, %s: under Wine %7.0f ms, on Linux %7.0f ms: %.2f times"
                  % (label, w, l, w / l))
    benchlib.write_results(result)


if __name__ == "__main__":
    if len(sys.argv) < 4:
        sys.exit(__doc__)
    main(os.path.abspath(sys.argv[1]), os.path.abspath(sys.argv[2]), os.path.abspath(sys.argv[3]),
         int(sys.argv[4]) if len(sys.argv) > 4 else 3, float(sys.argv[5]) if len(sys.argv) > 5 else 30)
