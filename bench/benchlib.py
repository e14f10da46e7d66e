"""Helpers of the benchmarks: the project's Wine session, processes found in /proc, CPU and memory figures."""
import json
import os
import subprocess
import time

TOP = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
WINE_ENV = os.path.join(TOP, "scripts", "wine-env.sh")
BUILD = os.path.abspath(os.environ.get("RANVISTA_BUILD", os.path.join(TOP, "build-bench")))
# The wrapper and this module must agree on the build tree, its prefix and its session.
os.environ["RANVISTA_BUILD"] = BUILD
PREFIX = os.path.join(BUILD, "wineprefix")
SESSION = os.path.join(BUILD, "wine-session")
TICKS = os.sysconf("SC_CLK_TCK")
# Scales the settling times before a measurement (bench/run.sh --smoke shortens them).
SETTLE = float(os.environ.get("BENCH_SETTLE", "1"))


def write_results(data):
    """Writes a benchmark's figures as JSON into the file BENCH_JSON names, where it names one."""
    out = os.environ.get("BENCH_JSON")
    if out:
        with open(out, "w") as f:
            json.dump(data, f, indent=1)


def settle(seconds):
    time.sleep(seconds * SETTLE)


def wine(*args, check=False, timeout=120):
    out = subprocess.run([WINE_ENV, "run", *args], capture_output=True, text=True, timeout=timeout)
    if check and out.returncode != 0:
        raise RuntimeError("%s failed: %s %s" % (args, out.stdout, out.stderr))
    return out


def start(*args):
    return subprocess.Popen([WINE_ENV, "run", *args],
                            stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)


def windows_path(path):
    return "Z:" + os.path.abspath(path).replace("/", "\\")


def _read(path, mode="r"):
    try:
        with open(path, mode) as f:
            return f.read()
    except OSError:
        return None


def in_session(pid):
    """True when the process runs in this build's Wine prefix."""
    env = _read("/proc/%d/environ" % pid, "rb")
    return env is not None and ("WINEPREFIX=" + PREFIX).encode() in env.split(b"\0")


def find_pids(name, prefix=False):
    """Processes of this prefix whose program is `name` (case-insensitive; with `prefix`, starts with it)."""
    found = []
    for entry in os.listdir("/proc"):
        if not entry.isdigit():
            continue
        pid = int(entry)
        cmd = _read("/proc/%d/cmdline" % pid, "rb")
        if not cmd:
            continue
        words = [w.decode("utf-8", "replace").lower() for w in cmd.split(b"\0") if w]
        base = words[0].replace("\\", "/").split("/")[-1] if words else ""
        if (base.startswith(name.lower()) if prefix else base == name.lower()) and in_session(pid):
            found.append(pid)
    return found


def wait_pid(name, timeout=20):
    end = time.monotonic() + timeout
    while time.monotonic() < end:
        pids = find_pids(name)
        if pids:
            return pids[0]
        time.sleep(0.05)
    raise RuntimeError("no process " + name)


def cpu_seconds(pid):
    """CPU time of a process in seconds, all its threads (not its children).

    Read from the process's own CPU clock, to the nanosecond: the user and system times of
    /proc/PID/stat count in clock ticks (10 ms), too coarse for a figure of a few tenths of a
    percent of a core over 20 s. Where that clock cannot be read, /proc/PID/stat it is.
    """
    try:
        return time.clock_gettime(((~pid) << 3) | 2)     # the process's CPUCLOCK_SCHED clock
    except OSError:
        pass
    stat = _read("/proc/%d/stat" % pid)
    if stat is None:
        return None
    fields = stat[stat.rindex(")") + 2:].split()
    return (int(fields[11]) + int(fields[12])) / TICKS


def status_kb(pid, key):
    text = _read("/proc/%d/status" % pid) or ""
    for line in text.splitlines():
        if line.startswith(key + ":"):
            return int(line.split()[1])
    return None


def wakeups(pid):
    """Voluntary context switches of a process's main thread: once a tick for a program that
    sleeps between the ticks of its timer (and once for each other event it waits for)."""
    return status_kb(pid, "voluntary_ctxt_switches")


def xvfb_pid():
    text = _read(os.path.join(SESSION, "xvfb.pid"))
    return int(text) if text else None


def wineserver_pid():
    pids = find_pids("wineserver", prefix=True)
    return pids[0] if pids else None


def machine():
    model = "?"
    for line in (_read("/proc/cpuinfo") or "").splitlines():
        if line.startswith("model name"):
            model = line.split(":", 1)[1].strip()
            break
    mem = status_line = None
    for line in (_read("/proc/meminfo") or "").splitlines():
        if line.startswith("MemTotal"):
            mem = int(line.split()[1]) // (1024 * 1024)
    wine_version = subprocess.run(["wine", "--version"], capture_output=True, text=True).stdout.strip()
    kernel = os.uname().release
    return "%s, %d cores, %s GiB, Linux %s, %s" % (model, os.cpu_count(), mem, kernel, wine_version)


def screen_rgb(x, y, w, h):
    """The RGB bytes of a rectangle of the session's screen (one row after another)."""
    ppm = subprocess.run([WINE_ENV, "exec", "import", "-window", "root", "-crop", "%dx%d+%d+%d" % (w, h, x, y),
                          "-depth", "8", "ppm:-"], capture_output=True, check=True, timeout=60).stdout
    fields, pos = [], 0
    while len(fields) < 4:
        while ppm[pos:pos + 1].isspace():
            pos += 1
        end = pos
        while not ppm[end:end + 1].isspace():
            end += 1
        fields.append(ppm[pos:end])
        pos = end
    width, height = int(fields[1]), int(fields[2])
    return width, height, ppm[pos + 1:pos + 1 + width * height * 3]


def led_band_rows(x, y, w, h):
    """The height of the LED band in a field on screen: the whole rows of LEDs that the field
    holds times the LED pitch, the pitch found from the rows of the LEDs' white highlights."""
    width, height, data = screen_rgb(x, y, w, h)
    stride = width * 3
    white = [r for r in range(height) if b"\xff\xff\xff" in bytes(data[r * stride:(r + 1) * stride])]
    starts = [r for i, r in enumerate(white) if i == 0 or white[i - 1] != r - 1]
    if len(starts) < 2:
        return None
    gaps = sorted(b - a for a, b in zip(starts, starts[1:]))
    pitch = gaps[len(gaps) // 2]
    return (height // pitch) * pitch
