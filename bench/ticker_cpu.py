"""CPU time of ranvista.exe's own process per minute of ticker, against the budget of the ticks.

  ticker_cpu.py EXE WINTOOL TEXT [SECONDS]

For each case (field size, steps per tick) the program runs TEXT (Shift-JIS) for SECONDS
(default 20) after a settling time; utime+stime of its process, of wineserver, of the desktop
process (explorer.exe) and of Xvfb are read from /proc and scaled to one minute. The budget is
the target share of one core: 2% at 640x200, 5% at 1920x1080 with 1 step, 8% with 8 steps.
After each case the LED band's height is found on a screenshot (benchlib.led_band_rows).
A last case minimises the window (ShowWindow SW_MINIMIZE) while the text runs: budget 0.1%.
"""
import os
import subprocess
import sys
import time

import benchlib

CASES = [
    # field width, height, steps per tick, drag (pixels to the left) giving them, budget % of one core
    (640, 200, 1, 0, 2.0),
    (640, 200, 8, 130, None),   # no target of its own: shown beside the others
    (1920, 1080, 1, 0, 5.0),
    (1920, 1080, 8, 130, 8.0),
]


def write_settings():
    path = os.path.join(benchlib.PREFIX, "drive_c", "windows", "ranvista.ini")
    lines = ["[ranvista]", "x=8", "y=8", "width=700", "height=320", "Bars=0", "HScroll=1", "MierajiMode=0", "Sound=0"]
    with open(path, "wb") as f:
        f.write("".join(l + "\r\n" for l in lines).encode("ascii"))
    return path


def run_case(exe, wintool, text, width, height, steps, dx, budget, seconds):
    write_settings()
    proc = benchlib.start(exe, benchlib.windows_path(text))
    try:
        out = benchlib.wine(wintool, "wait", "ranvista", "*", "20000")
        if out.returncode != 0:
            raise RuntimeError("no ranvista window")
        client = [int(v) for v in next(l for l in out.stdout.splitlines() if l.startswith("client ")).split()[1:]]
        pid = benchlib.wait_pid("ranvista.exe")
        size = benchlib.wine(wintool, "field", "ranvista", "*", str(width), str(height), check=True).stdout.split()
        benchlib.settle(1.0)     # the text is loaded and running
        if dx:
            benchlib.wine(wintool, "drag", "ranvista", "*", str(dx), check=True)
        benchlib.settle(2.0)
        others = {"wineserver": benchlib.wineserver_pid(), "explorer.exe": (benchlib.find_pids("explorer.exe") or [None])[0],
                  "Xvfb": benchlib.xvfb_pid()}
        before = {"ranvista.exe": benchlib.cpu_seconds(pid)}
        before.update({k: benchlib.cpu_seconds(p) if p else None for k, p in others.items()})
        woke = benchlib.wakeups(pid)
        t0 = time.monotonic()
        shots = os.environ.get("BENCH_SHOTS")
        if shots:
            # A look at the field half way, for the reader; outside the figures only in Xvfb's.
            time.sleep(seconds / 2)
            os.makedirs(shots, exist_ok=True)
            subprocess.run([benchlib.WINE_ENV, "exec", "import", "-window", "root",
                            os.path.join(shots, "ticker-%dx%d-%d.png" % (width, height, steps))])
            time.sleep(max(0.0, seconds - (time.monotonic() - t0)))
        else:
            time.sleep(seconds)
        elapsed = time.monotonic() - t0
        after = {"ranvista.exe": benchlib.cpu_seconds(pid)}
        after.update({k: benchlib.cpu_seconds(p) if p else None for k, p in others.items()})
        woke = (benchlib.wakeups(pid) - woke) / elapsed
        band_rows = benchlib.led_band_rows(client[0], client[1], width, height)
    finally:
        benchlib.wine(wintool, "close", "ranvista", "*")
        try:
            proc.wait(timeout=20)
        except Exception:
            proc.kill()
    per_minute = {k: (after[k] - before[k]) * 60.0 / elapsed for k in before if before[k] is not None and after[k] is not None}
    core = per_minute["ranvista.exe"] / 60.0 * 100.0
    ratio = round(core / budget, 3) if budget else None
    return {"field": "%dx%d" % (width, height), "client": " ".join(size[1:]), "steps": steps,
            "seconds": round(elapsed, 1), "cpu_s_per_min": {k: round(v, 2) for k, v in per_minute.items()},
            "core_percent": round(core, 2), "budget_percent": budget, "ratio": ratio,
            "band": [width, band_rows], "wakeups_per_s": round(woke, 1)}


def run_minimised(exe, wintool, text, seconds):
    """The program's CPU while its text runs and the window is minimised."""
    write_settings()
    proc = benchlib.start(exe, benchlib.windows_path(text))
    try:
        if benchlib.wine(wintool, "wait", "ranvista", "*", "20000").returncode != 0:
            raise RuntimeError("no ranvista window")
        pid = benchlib.wait_pid("ranvista.exe")
        benchlib.settle(2.0)     # the text is loaded and running
        if benchlib.wine(wintool, "showmin", "ranvista", "*").returncode != 0:
            raise RuntimeError("the window did not minimise")
        benchlib.settle(2.0)
        pids = {"ranvista.exe": pid, "wineserver": benchlib.wineserver_pid(), "Xvfb": benchlib.xvfb_pid()}
        before = {k: benchlib.cpu_seconds(p) for k, p in pids.items() if p}
        t0 = time.monotonic()
        time.sleep(seconds)
        elapsed = time.monotonic() - t0
        after = {k: benchlib.cpu_seconds(p) for k, p in pids.items() if p}
    finally:
        benchlib.wine(wintool, "close", "ranvista", "*")
        try:
            proc.wait(timeout=20)
        except Exception:
            proc.kill()
    per_minute = {k: (after[k] - before[k]) * 60.0 / elapsed for k in before
                  if before[k] is not None and after.get(k) is not None}
    core = per_minute["ranvista.exe"] / 60.0 * 100.0
    return {"case": "minimised", "seconds": round(elapsed, 1), "cpu_s_per_min": {k: round(v, 3) for k, v in per_minute.items()},
            "core_percent": round(core, 3), "budget_percent": 0.1, "ratio": round(core / 0.1, 3)}


def main():
    exe, wintool, text = sys.argv[1:4]
    seconds = float(sys.argv[4]) if len(sys.argv) > 4 else 20.0
    cases = CASES
    if os.environ.get("BENCH_CASES"):
        cases = [CASES[int(i)] for i in os.environ["BENCH_CASES"].split(",")]
    results = []
    for case in cases:
        r = run_case(exe, wintool, text, *case, seconds=seconds)
        results.append(r)
        c = r["cpu_s_per_min"]
        target = ("budget %4.1f%%, ratio %5.3f" % (r["budget_percent"], r["ratio"])) if r["ratio"] is not None else "no target"
        print("ticker %-9s %d step(s): ranvista.exe %5.2f s/min = %5.2f%% of a core (%s);"
              " wineserver %5.2f s/min, explorer.exe %5.2f s/min, Xvfb %5.2f s/min  [client %s, band %dx%d, %.0f wakeups/s, %.0f s]"
              % (r["field"], r["steps"], c["ranvista.exe"], r["core_percent"], target,
                 c.get("wineserver", -1), c.get("explorer.exe", -1), c.get("Xvfb", -1), r["client"],
                 r["band"][0], r["band"][1], r["wakeups_per_s"], r["seconds"]),
              flush=True)
    # Twice as long: the figure is small beside the clock ticks of /proc (10 ms).
    m = run_minimised(exe, wintool, text, 2 * seconds)
    results.append(m)
    c = m["cpu_s_per_min"]
    print("ticker minimised: ranvista.exe %5.3f s/min = %6.3f%% of a core (budget 0.1%%, ratio %6.3f);"
          " wineserver %5.3f s/min, Xvfb %5.3f s/min  [%.0f s]"
          % (c["ranvista.exe"], m["core_percent"], m["ratio"], c.get("wineserver", -1), c.get("Xvfb", -1), m["seconds"]),
          flush=True)
    benchlib.write_results(results)


if __name__ == "__main__":
    main()
