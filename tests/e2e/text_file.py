"""A Shift-JIS text file named on the command line runs through the field as lit green LEDs (the first text)."""
import os
import sys
import time

import e2elib

GREEN = (0, 255, 0)
YELLOW = (255, 255, 0)


def windows_path(path):
    """The name under which the program finds a file of this machine (Wine's drive Z:)."""
    return "Z:" + os.path.abspath(path).replace("/", "\\")


def write_text(outdir, name, text):
    path = os.path.join(outdir, name)
    with open(path, "wb") as f:
        f.write(text.encode("cp932"))
    return path


def lit_pixels(shot, info, colour):
    """Pixels of `colour` in the LED field, between the client's top and the status bar."""
    cx, cy, cw, ch = info["client"]
    bottom = info["statusbar"][1] if "statusbar" in info else cy + ch
    return sum(1 for y in range(cy, bottom) for x in range(cx, cx + cw) if shot.pixel(x, y) == colour)


def wait_for_colour(wintool, outdir, name, colour, limit=30):
    """Screenshots until lit LEDs of `colour` show in the field; the last shot and its count."""
    end = time.monotonic() + limit
    while True:
        info = e2elib.describe(wintool)
        shot = e2elib.screenshot(os.path.join(outdir, name))
        count = lit_pixels(shot, info, colour)
        if count > 0 or time.monotonic() > end:
            return info, shot, count
        time.sleep(0.5)


def main(exe, wintool, outdir):
    os.makedirs(outdir, exist_ok=True)
    path = write_text(outdir, "news.txt", "ニュース速報 ranvista 123")
    proc = e2elib.start(exe, windows_path(path))
    with e2elib.closed_at_end(proc, wintool):
        info, shot, green = wait_for_colour(wintool, outdir, "text.png", GREEN)
        assert green > 0, "no lit green LEDs in the field"
        assert lit_pixels(shot, info, (255, 0, 0)) == 0, "lit red LEDs: the text did not start in the next colour"
    print("ok: lit green LEDs; screenshot in", outdir)


if __name__ == "__main__":
    main(*sys.argv[1:4])
