"""Start-up to the first painted window and peak memory: ranvista.exe against Wine's own notepad.

  startup.py EXE WINTOOL TEXT [ROUNDS]

Each round starts both programs in turn from wintool (CreateProcess), which times the start to
the moment the program's window is visible with nothing left to paint. Two seconds later the
process's VmHWM (peak resident memory) is read from /proc; then the window is closed. ranvista
runs TEXT, with no stored settings (its built-in placement). Figures are medians over the rounds.

A third start per round stores a window whose LED field is 640x200 (above the status bar) and
compares its VmHWM with SMALL_WINDOW_REFERENCE_KB: the same figure taken once at commit a49ba4d
(the display before its surfaces were rewritten), median of 5 rounds on the machine of RESULTS.md.
"""
import os
import statistics
import subprocess
import sys
import tempfile
import time

import benchlib

# ranvista's VmHWM with a stored window of a 640x200 field, at commit a49ba4d.
SMALL_WINDOW_REFERENCE_KB = 27304
# The stored window whose field is 640x200 above the status bar (frame 4, caption and menu 42, bar 28).
SMALL_WINDOW = b"[ranvista]\r\nx=8\r\ny=8\r\nwidth=648\r\nheight=274\r\nSound=0\r\n"


def launch(wintool, window_class, program, name, *args):
    # Into a file: the started program inherits the output and keeps a pipe open.
    with tempfile.TemporaryFile("w+") as f:
        code = subprocess.run([benchlib.WINE_ENV, "run", wintool, "launch", window_class, "20000", program, *args],
                              stdin=subprocess.DEVNULL, stdout=f, stderr=subprocess.DEVNULL, timeout=60).returncode
        f.seek(0)
        text = f.read()
    if code != 0:
        raise RuntimeError("%s did not paint: %s" % (program, text))
    figures = dict(line.split(" ", 1) for line in text.splitlines() if " " in line)
    benchlib.settle(2.0)
    pid = benchlib.wait_pid(name)
    hwm = benchlib.status_kb(pid, "VmHWM")
    rss = benchlib.status_kb(pid, "VmRSS")
    benchlib.wine(wintool, "close", window_class, "*")
    end = time.monotonic() + 20
    while benchlib.find_pids(name) and time.monotonic() < end:
        time.sleep(0.1)
    return float(figures["painted"]), float(figures["visible"]), hwm, rss


def main():
    exe, wintool, text = sys.argv[1:4]
    rounds = int(sys.argv[4]) if len(sys.argv) > 4 else 5
    ini = os.path.join(benchlib.PREFIX, "drive_c", "windows", "ranvista.ini")
    runs = {"ranvista": [], "notepad": [], "ranvista_small": []}
    for _ in range(rounds):
        if os.path.exists(ini):
            os.remove(ini)
        runs["ranvista"].append(launch(wintool, "ranvista", benchlib.windows_path(exe), "ranvista.exe",
                                       benchlib.windows_path(text)))
        runs["notepad"].append(launch(wintool, "Notepad", "notepad.exe", "notepad.exe"))
        # A small stored window: what the program takes with a 640x200 field.
        with open(ini, "wb") as f:
            f.write(SMALL_WINDOW)
        runs["ranvista_small"].append(launch(wintool, "ranvista", benchlib.windows_path(exe), "ranvista.exe",
                                             benchlib.windows_path(text)))
    if os.path.exists(ini):
        os.remove(ini)
    med = {k: [statistics.median(r[i] for r in v) for i in range(4)] for k, v in runs.items()}
    r, n, small = med["ranvista"], med["notepad"], med["ranvista_small"]
    print("start-up to first paint: ranvista.exe %.1f ms, notepad %.1f ms, ratio %.3f (target <= 1.0)"
          % (r[0], n[0], r[0] / n[0]))
    print("  window visible:         ranvista.exe %.1f ms, notepad %.1f ms" % (r[1], n[1]))
    print("peak memory (VmHWM):      ranvista.exe %d kB, notepad %d kB, ratio %.3f (target <= 1.2)"
          % (r[2], n[2], r[2] / n[2]))
    print("  resident (VmRSS):       ranvista.exe %d kB, notepad %d kB" % (r[3], n[3]))
    reference = SMALL_WINDOW_REFERENCE_KB
    print("peak memory, small stored window (640x200 field): ranvista.exe %d kB, at a49ba4d %s kB, ratio %s"
          " (target <= 1.0); ratio to notepad %.3f; first paint %.1f ms"
          % (small[2], reference or "?", "%.3f" % (small[2] / reference) if reference else "?", small[2] / n[2], small[0]))
    print("  rounds %d; painted ms ranvista %s, notepad %s" % (
        rounds, [round(x[0]) for x in runs["ranvista"]], [round(x[0]) for x in runs["notepad"]]))
    benchlib.write_results({"runs": runs, "median": med, "small_window_reference_kb": reference})


if __name__ == "__main__":
    main()
