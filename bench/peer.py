"""CPU per band pixel: ranvista's ticker against a peer GTK ticker (tickr) on the same screen.

  peer.py SHIM TICKER_JSON SECONDS

The peer runs on the bench session's Xvfb at our tick rate (-delay=50, 20 ticks a second) with a
shift size that moves its text as many band heights a second as ours does, reading a local RSS
file of 10 items (file://): in a band 640 wide, 200 high, and in the widest and tallest band it
allows (1920 wide, font size 200). Its settings folder comes from its password entry: the
preloaded SHIM (bench/peer_home.c) points that at a temporary folder where its URL list and
settings are written first, so it never writes into this machine's home folders.

utime+stime of the peer and of Xvfb are read from /proc over SECONDS after a settling time, as
ticker_cpu.py reads ours; our figures are the 1-step cases of TICKER_JSON from the same run
(ranvista.exe, wineserver and Xvfb). Compared: share of a core per million band pixels
repainted a second, band width x band height x 20 ticks a second. Our band is the LED band
(font height x dot size, found on a screenshot), the peer's its window.
"""
import json
import os
import shutil
import signal
import subprocess
import sys
import tempfile
import time

import benchlib

TICKS_PER_SECOND = 20           # both: a 50 ms timer
# Ours moves 16 LED columns (one full-width character) in 9 ticks (8 shifting steps and the one
# that prepares the next character) in a band 18 LEDs high: 16 / (9 x 18) band heights a tick.
OUR_SPEED = 16.0 / (9 * 18)

CASES = [
    # name, our field, peer's options
    ("640 wide", "640x200", ["-win_w=640", "-win_h=200"]),
    ("full width", "1920x1080", ["-win_w=1920", "-fontsize=200"]),
]


def write_feed(path, items=10):
    entries = "".join(
        "<item><title>News item %d: markets, weather and sport</title>"
        "<description>Short description of item %d of the benchmark feed.</description>"
        "<link>http://127.0.0.1/item/%d</link></item>\n" % (i, i, i) for i in range(1, items + 1))
    with open(path, "w", encoding="utf-8") as f:
        f.write('<?xml version="1.0" encoding="UTF-8"?>\n<rss version="2.0"><channel><title>Bench</title>'
                "<link>http://127.0.0.1/</link><description>Benchmark feed</description>\n%s</channel></rss>\n" % entries)


def session_display():
    with open(os.path.join(benchlib.SESSION, "display")) as f:
        return f.read().strip()


def window_geometry(pid, display, timeout=20):
    """Position and size of the peer's largest mapped window."""
    end = time.monotonic() + timeout
    env = dict(os.environ, DISPLAY=display)
    while time.monotonic() < end:
        ids = subprocess.run(["xdotool", "search", "--onlyvisible", "--pid", str(pid)], env=env,
                             capture_output=True, text=True).stdout.split()
        best = None
        for wid in ids:
            out = subprocess.run(["xdotool", "getwindowgeometry", "--shell", wid], env=env,
                                 capture_output=True, text=True).stdout
            g = dict(l.split("=", 1) for l in out.splitlines() if "=" in l)
            if "WIDTH" in g:
                geo = [int(g["X"]), int(g["Y"]), int(g["WIDTH"]), int(g["HEIGHT"])]
                if best is None or geo[2] * geo[3] > best[2] * best[3]:
                    best = geo
        if best is not None and best[2] > 100:
            return best
        time.sleep(0.2)
    raise RuntimeError("the peer ticker showed no window")


def run_peer(shim, options, seconds, shots=None, name=""):
    home = tempfile.mkdtemp(prefix="ranvista-peer-")
    display = session_display()
    proc = None
    try:
        feed = os.path.join(home, "feed.xml")
        write_feed(feed)
        os.makedirs(os.path.join(home, ".tickr"))
        with open(os.path.join(home, ".tickr", "tickr-url-list"), "w") as f:
            f.write("*  0file://%s>Bench\n" % feed)     # selected, rank 0, address, title
        with open(os.path.join(home, ".tickr", "tickr-conf"), "w") as f:
            f.write("-disablepopups=y\n")
        env = {"PATH": os.environ.get("PATH", "/usr/bin:/bin"), "DISPLAY": display, "HOME": home,
               "PEER_HOME": home, "LD_PRELOAD": shim, "LANG": "C.UTF-8"}
        proc = subprocess.Popen(["tickr", "-delay=50", "-windec=n", "-alwaysontop=y", "-win_x=0", "-win_y=0",
                                 "-rssrefresh=0"] + options, env=env, cwd=home,
                                stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        geo = window_geometry(proc.pid, display)
        # The speed: as many band heights a tick as ours.
        shift = max(1, round(geo[3] * OUR_SPEED))
        proc.send_signal(signal.SIGTERM)
        proc.wait(timeout=10)
        proc = subprocess.Popen(["tickr", "-delay=50", "-shiftsize=%d" % shift, "-windec=n", "-alwaysontop=y",
                                 "-win_x=0", "-win_y=0", "-rssrefresh=0"] + options, env=env, cwd=home,
                                stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        geo = window_geometry(proc.pid, display)
        benchlib.settle(3.0)
        xvfb = benchlib.xvfb_pid()
        before = (benchlib.cpu_seconds(proc.pid), benchlib.cpu_seconds(xvfb))
        woke = benchlib.wakeups(proc.pid)
        t0 = time.monotonic()
        if shots:
            time.sleep(seconds / 2)
            subprocess.run([benchlib.WINE_ENV, "exec", "import", "-window", "root", "-crop",
                            "%dx%d+%d+%d" % (geo[2], geo[3], geo[0], geo[1]),
                            os.path.join(shots, "peer-%dx%d.png" % (geo[2], geo[3]))])
            time.sleep(max(0.0, seconds - (time.monotonic() - t0)))
        else:
            time.sleep(seconds)
        after = (benchlib.cpu_seconds(proc.pid), benchlib.cpu_seconds(xvfb))
        elapsed = time.monotonic() - t0
        woke = (benchlib.wakeups(proc.pid) - woke) / elapsed
        if proc.poll() is not None:
            raise RuntimeError("the peer ticker ended early")
    finally:
        if proc is not None and proc.poll() is None:
            proc.send_signal(signal.SIGTERM)
            try:
                proc.wait(timeout=10)
            except subprocess.TimeoutExpired:
                proc.kill()
                proc.wait()
        shutil.rmtree(home, ignore_errors=True)
    return {"band": [geo[2], geo[3]], "shiftsize": shift, "seconds": round(elapsed, 1), "wakeups_per_s": round(woke, 1),
            "core_percent": {"tickr": (after[0] - before[0]) / elapsed * 100.0,
                             "Xvfb": (after[1] - before[1]) / elapsed * 100.0}}


def per_megapixel(core_percent, band):
    mpx = band[0] * band[1] * TICKS_PER_SECOND / 1e6
    return sum(core_percent.values()) / mpx, mpx


def main():
    shim, ticker_json = sys.argv[1:3]
    seconds = float(sys.argv[3]) if len(sys.argv) > 3 else 20.0
    shots = os.environ.get("BENCH_SHOTS")
    with open(ticker_json) as f:
        ours_cases = {(c["field"], c["steps"]): c for c in json.load(f) if "field" in c}
    home_tickr = os.path.join(os.path.expanduser("~"), ".tickr")
    had_home_tickr = os.path.exists(home_tickr)
    results = []
    for name, field, options in CASES:
        ours = ours_cases.get((field, 1))
        if ours is None or not ours.get("band") or not ours["band"][1]:
            print("peer %s: no ticker figure of ours at %s in this run" % (name, field))
            continue
        peer = run_peer(shim, options, seconds, shots, name)
        cpm = ours["cpu_s_per_min"]
        our_core = {k: cpm[k] / 60.0 * 100.0 for k in ("ranvista.exe", "wineserver", "Xvfb") if k in cpm}
        our_figure, our_mpx = per_megapixel(our_core, ours["band"])
        peer_figure, peer_mpx = per_megapixel(peer["core_percent"], peer["band"])
        r = {"name": name, "ours": {"band": ours["band"], "core_percent": our_core, "mpx_per_s": our_mpx,
                                    "percent_per_mpx_s": our_figure},
             "peer": dict(peer, mpx_per_s=peer_mpx, percent_per_mpx_s=peer_figure),
             "ratio": our_figure / peer_figure}
        results.append(r)
        print("CPU per band pixel vs tickr, %s: ranvista %.3f%% of a core per Mpx/s (band %dx%d, %.1f Mpx/s;"
              " ranvista.exe %.2f%%, wineserver %.2f%%, Xvfb %.2f%%), tickr %.3f%% per Mpx/s (band %dx%d, shift %d,"
              " %.1f Mpx/s; tickr %.2f%%, Xvfb %.2f%%), ratio %.3f; wakeups a second: ranvista %s, tickr %.0f"
              % (name, our_figure, ours["band"][0], ours["band"][1], our_mpx, our_core.get("ranvista.exe", 0),
                 our_core.get("wineserver", 0), our_core.get("Xvfb", 0), peer_figure, peer["band"][0], peer["band"][1],
                 peer["shiftsize"], peer_mpx, peer["core_percent"]["tickr"], peer["core_percent"]["Xvfb"],
                 r["ratio"], ours.get("wakeups_per_s", "?"), peer["wakeups_per_s"]), flush=True)
    if not had_home_tickr and os.path.exists(home_tickr):
        print("warning: the peer wrote %s" % home_tickr)
    benchlib.write_results(results)


if __name__ == "__main__":
    main()
