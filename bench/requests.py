"""One request's full exchange against curl fetching the same URL from the same lighttpd and
ranvcgi, and a 1 MB channel text from the start of its update until it is in the window.

  requests.py BENCH_REQUESTS_EXE RANVCGI REPEATS

bench_requests.exe (in-process, QueryPerformanceCounter) registers, follows channel 2 and
times each request, then a bare blocking Winsock exchange of the same request bytes (socket,
connect, send, recv into 16 KB until the close, closesocket) in the same process: the reference
of the request's figure. curl fetches the same URLs over HTTP/1.0 in one process, timed by its
own time_total: a second reference. Figures are medians. For the 1 MB text a copy of the sample channels whose second
channel holds 1 MB of Shift-JIS text is served instead.
"""
import os
import shutil
import statistics
import subprocess
import sys
import tempfile

import benchlib

sys.path.insert(0, os.path.join(benchlib.TOP, "tests", "support"))
import netlib  # noqa: E402
from netlib import stop  # noqa: E402

CHANNEL = 1     # 0-based: the second sample channel


def start_server(ranvcgi, work, channels):
    port = netlib.free_port()
    env = dict(RANVCGI_STATE=os.path.join(work, "state"), RANVCGI_RUN=os.path.join(work, "run"),
               RANVCGI_CHANNELS=channels)
    return netlib.start_lighttpd(ranvcgi, port, env, timeout=15), port


def run_bench(exe, port, repeats, *extra):
    with tempfile.TemporaryFile("w+") as f:
        code = subprocess.run([benchlib.WINE_ENV, "run", exe, str(port), str(CHANNEL), str(repeats), *extra],
                              stdin=subprocess.DEVNULL, stdout=f, stderr=subprocess.DEVNULL, timeout=240).returncode
        f.seek(0)
        text = f.read()
    if code != 0:
        raise RuntimeError("bench_requests failed (%d): %s" % (code, text))
    out = {}
    for line in text.splitlines():
        words = line.split()
        if not words:
            continue
        if words[0] in ("clientid", "textbytes"):
            out[words[0]] = words[1]
        elif words[0] == "failed":
            out.setdefault("failed", {})[words[1]] = int(words[2])
        else:
            out[words[0]] = [float(w) for w in words[1:]]
    return out


def curl_times(url, repeats):
    args = ["curl", "-s", "-0", "-w", "%{time_total}\\n"]
    for _ in range(repeats):
        args += ["-o", "/dev/null", url]
    out = subprocess.run(args, capture_output=True, text=True, timeout=240).stdout
    return [float(v) * 1000.0 for v in out.split()]


def big_channels(work):
    """The sample channels with 1 MB of Shift-JIS text (the second channel's, repeated) in the second."""
    src = os.path.join(benchlib.TOP, "server", "channels")
    dst = os.path.join(work, "channels")
    shutil.copytree(src, dst)
    with open(os.path.join(benchlib.TOP, "server", "channels", "index.txt"), "rb") as f:
        lines = [l for l in f.read().split(b"\n") if l and not l.startswith(b"#")]
    name = lines[CHANNEL].split(b"\t")[1].decode()
    with open(os.path.join(src, name), "rb") as f:
        unit = f.read().rstrip(b"\r\n") + b"\r\n"
    data = unit * (1024 * 1024 // len(unit) + 1)
    # Cut at a line end so no double-byte character is split.
    data = data[:data.rfind(b"\r\n", 0, 1024 * 1024) + 2]
    with open(os.path.join(dst, name), "wb") as f:
        f.write(data)
    return dst, len(data)


def main():
    exe, ranvcgi, repeats = sys.argv[1], sys.argv[2], int(sys.argv[3])
    work = tempfile.mkdtemp(prefix="ranvista-bench-")
    results = {}
    try:
        proc, port = start_server(ranvcgi, work, os.path.join(benchlib.TOP, "server", "channels"))
        try:
            ours = run_bench(exe, port, repeats)
            cid = ours["clientid"]
            for kind in ("requesttext", "isupdate", "requesttexturl"):
                url = "http://127.0.0.1:%d/ranvcgi.exe?%s+%s" % (port, kind, cid)
                theirs = curl_times(url, repeats)
                a, b = statistics.median(ours[kind]), statistics.median(theirs)
                results[kind] = {"ranvista_ms": a, "curl_ms": b, "ratio": a / b}
                bare = statistics.median(ours["bare_" + kind])
                results[kind].update({"bare_ms": bare, "ratio_to_bare": a / bare})
                print("request %-15s ranvista %7.3f ms, bare Winsock %7.3f ms, ratio %.3f (target <= 1.05);"
                      " curl %7.3f ms, ratio %.3f%s"
                      % (kind, a, bare, a / bare, b, a / b, "  [failures: %s]" % ours["failed"] if "failed" in ours else ""))
            for kind in ("requesttext", "isupdate"):
                plain = statistics.median(ours["plain_" + kind])
                results["plain_" + kind] = {"ms": plain, "ratio_to_curl": plain / results[kind]["curl_ms"]}
                print("  the same %s by a blocking Winsock exchange receiving 4 KB at a time: %.3f ms, ratio to curl %.3f"
                      % (kind, plain, plain / results[kind]["curl_ms"]))
            print("  text of %s bytes; %d repeats each" % (ours.get("textbytes"), repeats))
        finally:
            stop(proc)

        channels, size = big_channels(os.path.join(work, "big"))
        proc, port = start_server(ranvcgi, os.path.join(work, "big"), channels)
        try:
            n = max(1, min(repeats, 5))
            ours = run_bench(exe, port, n, "--onscreen")
            theirs = curl_times("http://127.0.0.1:%d/ranvcgi.exe?requesttext+%s" % (port, ours["clientid"]), n)
            a, b = statistics.median(ours["onscreen"]), statistics.median(theirs)
            results["onscreen_1mb"] = {"ranvista_ms": a, "curl_fetch_ms": b, "bytes": size,
                                       "installed_bytes": ours.get("textbytes")}
            print("1 MB text (%d bytes, %s installed) fetched and on screen: %.1f ms (target <= 1000 ms, ratio %.3f);"
                  " curl fetching it: %.1f ms%s" % (size, ours.get("textbytes"), a, a / 1000.0, b,
                                                    "  [failures: %s]" % ours["failed"] if "failed" in ours else ""))
        finally:
            stop(proc)
    finally:
        shutil.rmtree(work, ignore_errors=True)
    benchlib.write_results(results)


if __name__ == "__main__":
    main()
