"""Helpers of the end-to-end tests: the real ranvista.exe under Wine, screenshots and pixels."""
import contextlib
import os
import re
import subprocess
import time

TOP = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
WINE_ENV = os.path.join(TOP, "scripts", "wine-env.sh")


def wine(*args, **kw):
    return subprocess.run([WINE_ENV, "run", *args], capture_output=True, text=True, **kw)


def start(exe, *args, fresh=True):
    """Starts the program; `fresh` first ends any copy of this build left by an earlier run,
    which would otherwise take the new copy's hand-off."""
    if fresh:
        # Only a command line that starts with the program: the test's own mentions it too.
        subprocess.run(["pkill", "-f", "^" + re.escape(exe) + "( |$)"], capture_output=True)
        time.sleep(0.3)
    return subprocess.Popen([WINE_ENV, "run", exe, *args],
                            stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)


def describe(wintool, timeout_ms=20000):
    """The rectangles of the visible main window, as wintool prints them."""
    out = wine(wintool, "wait", "ranvista", "ranvista", str(timeout_ms))
    if out.returncode != 0:
        raise AssertionError("no visible ranvista window")
    info = {}
    for line in out.stdout.splitlines():
        key, _, rest = line.partition(" ")
        info[key] = rest if key == "caption" else tuple(int(v) for v in rest.split())
    return info


class Picture:
    """A screenshot of the X display, read as RGB."""

    def __init__(self, path):
        self.path = path
        ppm = subprocess.run(["convert", path, "-depth", "8", "ppm:-"], capture_output=True, check=True).stdout
        fields = []
        pos = 0
        while len(fields) < 4:
            while ppm[pos:pos + 1].isspace():
                pos += 1
            end = pos
            while not ppm[end:end + 1].isspace():
                end += 1
            fields.append(ppm[pos:end])
            pos = end
        self.width, self.height = int(fields[1]), int(fields[2])
        self.data = ppm[pos + 1:]

    def pixel(self, x, y):
        i = (y * self.width + x) * 3
        return tuple(self.data[i:i + 3])


def screenshot(path):
    subprocess.run([WINE_ENV, "exec", "import", "-window", "root", path], check=True)
    return Picture(path)


def wait_exit(proc, timeout=20):
    try:
        return proc.wait(timeout=timeout)
    except subprocess.TimeoutExpired:
        proc.kill()
        raise AssertionError("ranvista.exe did not end")


def close(proc, wintool, what="exit code"):
    """Closes the main window as the user does (WM_CLOSE) and checks that the program ends with 0."""
    out = wine(wintool, "close", "ranvista", "ranvista")
    assert out.returncode == 0, ("wintool cannot close the window", out.stdout, out.stderr)
    code = wait_exit(proc)
    assert code == 0, (what, code)


@contextlib.contextmanager
def closed_at_end(proc, wintool, what="exit code"):
    """The block runs with the program up: if it fails the program is killed, and if it passes
    the program is closed with close()."""
    try:
        yield proc
    except BaseException:
        proc.kill()
        raise
    close(proc, wintool, what)


@contextlib.contextmanager
def file_kept(path):
    """Puts the file at `path` back as it was (or removes it, if there was none) when the block ends."""
    saved = open(path, "rb").read() if os.path.exists(path) else None
    try:
        yield
    finally:
        if saved is None:
            if os.path.exists(path):
                os.remove(path)
        else:
            with open(path, "wb") as f:
                f.write(saved)
