"""The vertical page with a 1 MB text: start-up to its first lit LED, peak memory, CPU while it scrolls.

  page.py EXE WINTOOL SECONDS [ROUNDS]

The program starts in vertical mode (HScroll=0 stored) with a window whose field is 640x400 and a
1 MB Shift-JIS text on its command line (the second sample channel's text repeated, cut at a
line end). wintool firstlit times from CreateProcess to the first pixel of the lit colour on
screen in the window's client area (budget 1000 ms); a message box instead is recorded as the
failure it is, with its text, and answered. VmHWM is read 2 s later and compared with Wine's
notepad; then the program's CPU (utime+stime) over SECONDS is compared with the same run with a
short text (the second sample channel's own). Medians over the rounds.
"""
import os
import statistics
import subprocess
import sys
import tempfile
import time

import benchlib
import startup

LIT = "00FF00"          # the lit LEDs of the first text
BUDGET_MS = 1000.0
CHANNEL = 1             # 0-based: the second sample channel
# A field of 640x400 above the status bar, in vertical mode.
SETTINGS = b"[ranvista]\r\nx=8\r\ny=8\r\nwidth=648\r\nheight=474\r\nHScroll=0\r\nSound=0\r\n"


def channel_text():
    top = os.path.join(benchlib.TOP, "server", "channels")
    with open(os.path.join(top, "index.txt"), "rb") as f:
        lines = [l for l in f.read().split(b"\n") if l and not l.startswith(b"#")]
    with open(os.path.join(top, lines[CHANNEL].split(b"\t")[1].decode()), "rb") as f:
        return f.read()


def one_megabyte(unit):
    unit = unit.rstrip(b"\r\n") + b"\r\n"
    data = unit * (1024 * 1024 // len(unit) + 1)
    # Cut at a line end so no double-byte character is split.
    return data[:data.rfind(b"\r\n", 0, 1024 * 1024) + 2]


def write_settings():
    with open(os.path.join(benchlib.PREFIX, "drive_c", "windows", "ranvista.ini"), "wb") as f:
        f.write(SETTINGS)


def run(exe, wintool, text_path, seconds):
    """One start: milliseconds to the first lit LED (or the box that came instead), VmHWM and CPU."""
    write_settings()
    with tempfile.TemporaryFile("w+") as f:
        # Into a file: the started program inherits the output and keeps a pipe open.
        proc = subprocess.Popen([benchlib.WINE_ENV, "run", wintool, "firstlit", "ranvista", "60000", LIT,
                                 benchlib.windows_path(exe), benchlib.windows_path(text_path)],
                                stdin=subprocess.DEVNULL, stdout=f, stderr=subprocess.DEVNULL)
        code = proc.wait(timeout=120)
        f.seek(0)
        out = f.read()
    lines = dict(l.split(" ", 1) if " " in l else (l, "") for l in out.splitlines())
    result = {"lit_ms": float(lines["lit"]) if "lit" in lines else None, "box": lines.get("box"),
              "failure": None if code == 0 else (("box: " + lines["box"]) if "box" in lines else out.strip() or "no window")}
    try:
        try:
            pid = benchlib.wait_pid("ranvista.exe")
        except RuntimeError:
            result["failure"] = result["failure"] or "no ranvista.exe process"
            return result
        benchlib.settle(2.0)
        result["vmhwm_kb"] = benchlib.status_kb(pid, "VmHWM")
        if "box" in lines:
            # The box is answered as a user would; the program goes on without its page.
            benchlib.wine(wintool, "dialog", "ranvista", "*", "5000")
            time.sleep(1.0)
        before = benchlib.cpu_seconds(pid)
        t0 = time.monotonic()
        time.sleep(seconds)
        after = benchlib.cpu_seconds(pid)
        result["core_percent"] = (after - before) / (time.monotonic() - t0) * 100.0
        result["vmhwm_kb"] = max(result["vmhwm_kb"] or 0, benchlib.status_kb(pid, "VmHWM") or 0)
    finally:
        benchlib.wine(wintool, "close", "ranvista", "*")
        end = time.monotonic() + 20
        while benchlib.find_pids("ranvista.exe") and time.monotonic() < end:
            time.sleep(0.1)
    return result


def main():
    exe, wintool = sys.argv[1:3]
    seconds = float(sys.argv[3]) if len(sys.argv) > 3 else 10.0
    rounds = int(sys.argv[4]) if len(sys.argv) > 4 else 3
    work = tempfile.mkdtemp(prefix="ranvista-page-")
    short = channel_text()
    big = one_megabyte(short)
    paths = {"short": os.path.join(work, "short.txt"), "1mb": os.path.join(work, "big.txt")}
    for key, data in (("short", short), ("1mb", big)):
        with open(paths[key], "wb") as f:
            f.write(data)
    runs = {"1mb": [], "short": [], "notepad_kb": []}
    try:
        for _ in range(rounds):
            runs["1mb"].append(run(exe, wintool, paths["1mb"], seconds))
            runs["short"].append(run(exe, wintool, paths["short"], seconds))
            runs["notepad_kb"].append(startup.launch(wintool, "Notepad", "notepad.exe", "notepad.exe")[2])
    finally:
        ini = os.path.join(benchlib.PREFIX, "drive_c", "windows", "ranvista.ini")
        if os.path.exists(ini):
            os.remove(ini)
        for p in paths.values():
            os.remove(p)
        os.rmdir(work)

    def med(key, field):
        values = [r[field] for r in runs[key] if r.get(field) is not None]
        return statistics.median(values) if values else None

    failures = sorted({r["failure"] for r in runs["1mb"] if r["failure"]})
    lit = med("1mb", "lit_ms") if not failures else None
    hwm, notepad = med("1mb", "vmhwm_kb"), statistics.median(runs["notepad_kb"])
    cpu, cpu_short = med("1mb", "core_percent"), med("short", "core_percent")
    if lit is not None:
        print("vertical page, 1 MB text (%d bytes), start to first lit LED: %.1f ms (budget %.0f ms, ratio %.3f);"
              " short text %.1f ms" % (len(big), lit, BUDGET_MS, lit / BUDGET_MS, med("short", "lit_ms") or -1))
    else:
        print("vertical page, 1 MB text (%d bytes): FAILED, %s" % (len(big), "; ".join(failures)))
    if hwm is not None:
        print("peak memory, vertical page 1 MB: ranvista.exe %d kB, notepad %d kB, ratio %.3f (target <= 1.2)"
              % (hwm, notepad, hwm / notepad))
    if cpu is not None and cpu_short is not None:
        ratio = cpu / cpu_short if cpu_short else None
        print("vertical page CPU, 1 MB vs short text: %.3f%% against %.3f%% of a core, ratio %s (target <= 1.1)%s"
              % (cpu, cpu_short, "%.3f" % ratio if ratio is not None else "-",
                 "  [the 1 MB page failed: its CPU is that of the program without it]" if failures else ""))
    benchlib.write_results({"bytes": len(big), "runs": runs, "lit_ms": lit, "failures": failures,
                            "short_lit_ms": med("short", "lit_ms"), "vmhwm_kb": hwm, "notepad_kb": notepad,
                            "core_percent": cpu, "short_core_percent": cpu_short})


if __name__ == "__main__":
    main()
