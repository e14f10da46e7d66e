"""Keys pressed on the real keyboard (X events through Wine's desktop) reach the program's main
window: Space stops the running text and the status bar says so, Space again lets it run on;
H switches the pause under the pointer on, which the settings file holds after the exit, and a
file of a run without H gets no such key."""
import os
import subprocess
import sys
import time

import e2elib
from stored_settings import read_lines, settings_path
from text_file import wait_for_colour, windows_path, write_text

GREEN = (0, 255, 0)


def field_picture(shot, info):
    """The LED field's pixels, as bytes to compare."""
    cx, cy, cw, _ = info["client"]
    bottom = info["statusbar"][1]
    return bytes(v for y in range(cy, bottom, 2) for x in range(cx, cx + cw, 2) for v in shot.pixel(x, y))


def message_pane_ink(shot, info):
    """Pixels of the message pane that are not the bar's face colour: its text."""
    bx, by, bw, bh = info["statusbar"]
    face = info["btnface"]
    return sum(1 for y in range(by + 6, by + bh - 5) for x in range(bx + 6, bx + (2 * bw) // 3 - 6)
               if shot.pixel(x, y) != face)


def key(name):
    # To the X display of the project's session: Wine's desktop hands it to the active window.
    done = subprocess.run([e2elib.WINE_ENV, "exec", "xdotool", "key", name], capture_output=True, text=True)
    assert done.returncode == 0, ("xdotool", done.stderr)
    time.sleep(0.4)


def run(exe, wintool, outdir, text, press_h):
    proc = e2elib.start(exe, windows_path(text))
    with e2elib.closed_at_end(proc, wintool):
        info, shot, green = wait_for_colour(wintool, outdir, "running.png", GREEN)
        assert green > 0, "no lit green LEDs"
        moving = field_picture(shot, info) != field_picture(
            e2elib.screenshot(os.path.join(outdir, "running2.png")), info)
        assert moving, "the text does not run before any key"
        ink_before = message_pane_ink(shot, info)

        key("space")
        first = e2elib.screenshot(os.path.join(outdir, "paused.png"))
        time.sleep(1)
        second = e2elib.screenshot(os.path.join(outdir, "paused2.png"))
        assert field_picture(first, info) == field_picture(second, info), "Space did not pause the text"
        assert message_pane_ink(first, info) > ink_before, "the status bar does not say that it is paused"

        key("space")
        first = e2elib.screenshot(os.path.join(outdir, "resumed.png"))
        time.sleep(1)
        second = e2elib.screenshot(os.path.join(outdir, "resumed2.png"))
        assert field_picture(first, info) != field_picture(second, info), "Space did not resume the text"
        assert message_pane_ink(second, info) == ink_before, "the status bar did not get its text back"

        if press_h:
            key("h")


def main(exe, wintool, outdir):
    os.makedirs(outdir, exist_ok=True)
    ini = settings_path(outdir)
    text = write_text(outdir, "keys.txt", "キー操作 ranvista 一時停止")
    with e2elib.file_kept(ini):
        if os.path.exists(ini):
            os.remove(ini)
        run(exe, wintool, outdir, text, press_h=False)
        lines = read_lines(ini)
        assert "Sound=1" in lines, lines
        assert not any(line.startswith("PauseOnHover=") for line in lines), lines
        run(exe, wintool, outdir, text, press_h=True)
        assert "PauseOnHover=1" in read_lines(ini), read_lines(ini)
    print("ok: Space pauses and resumes, H is stored; screenshots in", outdir)


if __name__ == "__main__":
    main(*sys.argv[1:4])
