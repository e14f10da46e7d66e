"""The platform's floor under the ticker figures: what Wine costs a window that does (almost) nothing.

  floor.py BENCH_FLOOR TICKER_JSON SECONDS

On the bench session's screen, with nothing else of ours running, utime+stime of wineserver and
Xvfb are read over SECONDS (the session alone), then the same with bench_floor running: a window
that only waits for messages, one that takes an empty 50 ms timer, and a minimal scroller of each
of our 1-step bands in TICKER_JSON (its ScrollDC moves the band two LED pitches a tick, as a step
of ours moves two glyph columns, and fills the entering columns: the least a ticker that shifts
its band on the window's context can do), in a window with a frame and a menu bar as ours, and
as a frameless popup. The figures are totals of the program, wineserver and Xvfb, as
ticker_cpu.py and peer.py count ours; summary.py compares them per band pixel with the peer.
"""
import json
import os
import sys
import time

import benchlib

SETTLE_SECONDS = 2.0
LED_ROWS = 18           # the sample text's font: 18 LED rows in the band


def measure(pids, seconds):
    before = {k: benchlib.cpu_seconds(p) for k, p in pids.items()}
    main = pids.get("program")
    woke = benchlib.wakeups(main) if main else None
    t0 = time.monotonic()
    time.sleep(seconds)
    elapsed = time.monotonic() - t0
    after = {k: benchlib.cpu_seconds(p) for k, p in pids.items()}
    core = {k: (after[k] - before[k]) / elapsed * 100.0 for k in pids if before[k] is not None and after[k] is not None}
    r = {"core_percent": core, "total_percent": sum(core.values()), "seconds": round(elapsed, 1)}
    if woke is not None:
        r["wakeups_per_s"] = round((benchlib.wakeups(main) - woke) / elapsed, 1)
    return r


def run_floor(exe, args, seconds, session):
    proc = benchlib.start(exe, *args)
    try:
        pid = benchlib.wait_pid("bench_floor.exe")
        benchlib.settle(SETTLE_SECONDS)
        return measure(dict(session, program=pid), seconds)
    finally:
        benchlib.wine(os.path.join(benchlib.BUILD, "tests", "wintool.exe"), "close", "ranvista-floor", "*")
        try:
            proc.wait(timeout=20)
        except Exception:
            proc.kill()


def main():
    exe, ticker_json = sys.argv[1:3]
    seconds = float(sys.argv[3]) if len(sys.argv) > 3 else 20.0
    with open(ticker_json) as f:
        bands = [(c["field"], c["band"]) for c in json.load(f) if c.get("steps") == 1 and c.get("band")]
    session = {"wineserver": benchlib.wineserver_pid(), "Xvfb": benchlib.xvfb_pid()}
    results = []
    r = measure(session, seconds)
    results.append(dict(r, case="session alone"))
    for case, args in (("idle window", ["idle"]), ("empty 50 ms timer", ["timer"])):
        results.append(dict(run_floor(exe, args, seconds, session), case=case))
    for field, band in bands:
        pitch = 2 * max(1, band[1] // LED_ROWS)
        for case, extra in (("minimal scroller", []), ("minimal scroller, frameless popup", ["popup"])):
            r = run_floor(exe, ["scroll", str(band[0]), str(band[1]), str(pitch)] + extra, seconds, session)
            results.append(dict(r, case=case, field=field, band=band, pitch=pitch))
    for r in results:
        parts = ", ".join("%s %.2f%%" % kv for kv in r["core_percent"].items())
        where = " %dx%d, pitch %d" % (r["band"][0], r["band"][1], r["pitch"]) if "band" in r else ""
        woke = ", %s wakeups/s" % r["wakeups_per_s"] if "wakeups_per_s" in r else ""
        print("floor, %s%s: %.2f%% of a core (%s%s)" % (r["case"], where, r["total_percent"], parts, woke), flush=True)
    benchlib.write_results(results)


if __name__ == "__main__":
    main()
