"""A start with stored settings: placement, hidden status bar and the two-line vertical page without a
sizing frame; the settings are written back at exit and a second start reads them again."""
import os
import sys
import time

import e2elib
from e2elib import close
from text_file import windows_path, write_text

WS_THICKFRAME = 0x00040000
GREEN = (0, 255, 0)

STORED = {"x": 96, "y": 64, "width": 560, "height": 180}


def settings_path(outdir):
    build = os.path.dirname(os.path.dirname(os.path.abspath(outdir)))
    windows = os.path.join(os.environ.get("RANVISTA_BUILD", build), "wineprefix", "drive_c", "windows")
    return os.path.join(windows, "ranvista.ini")


def write_settings(path, lines):
    with open(path, "wb") as f:
        f.write("".join(line + "\r\n" for line in lines).encode("ascii"))


def read_lines(path):
    with open(path, "rb") as f:
        return f.read().decode("cp932").split("\r\n")


def lit_set(shot, info):
    """The lit green pixels of the client area."""
    cx, cy, cw, ch = info["client"]
    return {(x, y) for y in range(cy, cy + ch) for x in range(cx, cx + cw) if shot.pixel(x, y) == GREEN}


def vertical_shift(before, after, info):
    """The rows by which `after` is `before` moved straight up or down, or None when it is not."""
    if not before or not after:
        return None
    dy = min(y for _, y in before) - min(y for _, y in after)
    if dy == 0:
        return None
    cx, cy, cw, ch = info["client"]
    moved = {(x, y - dy) for x, y in before if cy <= y - dy < cy + ch}
    return dy if moved and moved <= after else None


def check_stored_look(info, shot, run):
    wx, wy, ww, wh = info["window"]
    assert (wx, wy, ww, wh) == (STORED["x"], STORED["y"], STORED["width"], STORED["height"]), (run, "placement", info)
    assert info["style"][0] & WS_THICKFRAME == 0, (run, "the window has a sizing frame", info["style"])
    assert info["statusbarvisible"] == (0,), (run, "the status bar is shown", info)
    # The LED field reaches the bottom of the client area: no bar in the face colour there.
    cx, cy, cw, ch = info["client"]
    face = info["btnface"]
    bottom_rows = [shot.pixel(x, y) for y in range(cy + ch - 12, cy + ch) for x in range(cx, cx + cw)]
    assert sum(1 for p in bottom_rows if p == face) < len(bottom_rows) * 0.05, (run, "face colour along the bottom")


def main(exe, wintool, outdir):
    os.makedirs(outdir, exist_ok=True)
    ini = settings_path(outdir)
    write_settings(ini, ["[ranvista]"] + ["%s=%d" % kv for kv in STORED.items()]
                   + ["Bars=7", "HScroll=1", "MierajiMode=1", "Sound=0"])
    text = write_text(outdir, "page.txt", "ニュース速報 ranvista 縦のページ")
    try:
        # First run: the stored look, and the text moves up and down, never sideways.
        proc = e2elib.start(exe, windows_path(text))
        try:
            info = e2elib.describe(wintool)
            shot = e2elib.screenshot(os.path.join(outdir, "first.png"))
            check_stored_look(info, shot, "first run")
            # Shots until the lit text has moved; it must be the same picture, shifted in rows only.
            before = set()
            changed = None
            end = time.monotonic() + 40
            while time.monotonic() < end and changed is None:
                after = lit_set(e2elib.screenshot(os.path.join(outdir, "page.png")), info)
                if before and after and after != before:
                    changed = (before, after)
                before = after
                time.sleep(0.3)
            assert changed is not None, "the page never moved"
            dy = vertical_shift(changed[0], changed[1], info)
            assert dy is not None, "the text did not move straight up or down: not the vertical page"
        except BaseException:
            proc.kill()
            raise
        close(proc, wintool)

        lines = read_lines(ini)
        for line in ["x=96", "y=64", "width=560", "height=180", "Bars=1", "HScroll=0", "MierajiMode=1", "Sound=0"]:
            assert line in lines, ("not written at exit", line, lines)

        # Second run, nothing handed over: what the first run wrote comes back.
        proc = e2elib.start(exe)
        try:
            info = e2elib.describe(wintool)
            shot = e2elib.screenshot(os.path.join(outdir, "second.png"))
            check_stored_look(info, shot, "second run")
        except BaseException:
            proc.kill()
            raise
        close(proc, wintool)
    finally:
        # Later runs in this prefix start from the built-in settings.
        if os.path.exists(ini):
            os.remove(ini)
    print("ok: stored placement and flags on two starts, vertical page, no sizing frame; screenshots in", outdir)


if __name__ == "__main__":
    main(*sys.argv[1:4])
