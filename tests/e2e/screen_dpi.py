"""The program on a 96 DPI and a 192 DPI screen: the system reports the window's DPI as the
screen's (the program declares itself DPI aware), the LED field has as many LED rows as the
font is pixels high, so twice as many at 192 DPI, the status bar grows with its font, and the
LEDs are drawn in the palette's own colours (sharp, not stretched by the system).

Wine reads the DPI (HKCU\\Control Panel\\Desktop, LogPixels) when its session starts, so each
DPI runs in a Wine session of its own: a prefix beside this test's output with copies of the
project prefix's registry files and the project prefix's drive C, its own wineserver and Xvfb.
The project's session and registry stay as they are; the settings file that the program writes
into the shared Windows folder is put back afterwards."""
import os
import shutil
import subprocess
import sys
import time

import e2elib
import text_file

GREEN = (0, 255, 0)
BLACK = (0, 0, 0)
FIELD = (880, 432)          # the LED field, in screen pixels
DESKTOP_KEY = "[Control Panel\\\\Desktop]"


def project_build(exe):
    return os.environ.get("RANVISTA_BUILD") or os.path.dirname(os.path.abspath(exe))


def make_session_prefix(build, scratch):
    """A prefix of its own that shares the project prefix's drive C."""
    source = os.path.join(build, "wineprefix")
    prefix = os.path.join(scratch, "wineprefix")
    shutil.rmtree(scratch, ignore_errors=True)
    os.makedirs(os.path.join(prefix, "dosdevices"))
    for name in ("system.reg", "user.reg", "userdef.reg", ".update-timestamp", ".ranvista-configured"):
        shutil.copy2(os.path.join(source, name), os.path.join(prefix, name))
    os.symlink(os.path.join(source, "drive_c"), os.path.join(prefix, "dosdevices", "c:"))
    os.symlink("/", os.path.join(prefix, "dosdevices", "z:"))
    # The Japanese locale that wine-env.sh makes in the build tree where the system has none.
    if os.path.isdir(os.path.join(build, "locale")):
        os.symlink(os.path.join(build, "locale"), os.path.join(scratch, "locale"))
    return prefix


def set_log_pixels(prefix, dpi):
    """Writes LogPixels into the prefix's user registry file while no wineserver has it open."""
    path = os.path.join(prefix, "user.reg")
    with open(path, encoding="utf-8", errors="surrogateescape") as f:
        lines = f.read().split("\n")
    value = '"LogPixels"=dword:%08x' % dpi
    start = next(i for i, line in enumerate(lines) if line.startswith(DESKTOP_KEY))
    end = start + 1
    while end < len(lines) and lines[end] != "" and not lines[end].startswith("["):
        end += 1
    section = [line for line in lines[start:end] if not line.startswith('"LogPixels"=')]
    section.append(value)
    lines[start:end] = section
    with open(path, "w", encoding="utf-8", errors="surrogateescape") as f:
        f.write("\n".join(lines))


def led_rows(shot, info):
    """LED rows of the field: the most runs of lit or unlit dot pixels down one column."""
    cx, cy, cw, _ = info["client"]
    bottom = info["statusbar"][1] if info.get("statusbarvisible", (0,))[0] else cy + info["client"][3]
    best = 0
    for x in range(cx, cx + min(cw, 64)):
        runs, inside = 0, False
        for y in range(cy, bottom):
            lit = shot.pixel(x, y) != BLACK
            if lit and not inside:
                runs += 1
            inside = lit
        best = max(best, runs)
    return best


def field_colours(shot, info):
    cx, cy, cw, _ = info["client"]
    bottom = info["statusbar"][1]
    return {shot.pixel(x, y) for y in range(cy, bottom, 2) for x in range(cx, cx + cw, 2)}


def run_at(exe, wintool, outdir, scratch, prefix, dpi):
    set_log_pixels(prefix, dpi)
    # Wine's server and services outlive this call: they must not hold a pipe of ours.
    start = subprocess.run([e2elib.WINE_ENV, "start"], stdin=subprocess.DEVNULL,
                           stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    assert start.returncode == 0, "the Wine session did not start"
    try:
        path = text_file.write_text(outdir, "dpi.txt", "ニュース速報 ranvista 96/192 DPI")
        proc = e2elib.start(exe, text_file.windows_path(path))
        with e2elib.closed_at_end(proc, wintool):
            e2elib.describe(wintool)
            assert e2elib.wine(wintool, "move", "ranvista", "ranvista", "0", "0").returncode == 0
            field = e2elib.wine(wintool, "field", "ranvista", "ranvista", str(FIELD[0]), str(FIELD[1]))
            assert field.returncode == 0, ("field", field.stdout, field.stderr)
            time.sleep(1)
            info, shot, green = text_file.wait_for_colour(wintool, outdir, "dpi-%d.png" % dpi, GREEN)
            assert green > 0, (dpi, "no lit green LEDs")
            report = dict(line.split()[:2] for line in
                          e2elib.wine(wintool, "dpi", "ranvista", "ranvista").stdout.splitlines() if line.strip())
            assert "dpi" in report, report
            result = {
                "dpi": int(report["dpi"]),
                "awareness": int(report.get("awareness", -1)),
                "rows": led_rows(shot, info),
                "bar": info["statusbar"][3],
                "colours": len(field_colours(shot, info)),
            }
        return result
    finally:
        subprocess.run([e2elib.WINE_ENV, "stop"], stdin=subprocess.DEVNULL,
                       stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)


def main(exe, wintool, outdir):
    os.makedirs(outdir, exist_ok=True)
    build = project_build(exe)
    ini = os.path.join(build, "wineprefix", "drive_c", "windows", "ranvista.ini")
    scratch = os.path.join(os.path.abspath(outdir), "session")
    prefix = make_session_prefix(build, scratch)
    saved_env = os.environ.get("RANVISTA_BUILD")
    os.environ["RANVISTA_BUILD"] = scratch
    with e2elib.file_kept(ini):
        try:
            low = run_at(exe, wintool, outdir, scratch, prefix, 96)
            high = run_at(exe, wintool, outdir, scratch, prefix, 192)
        finally:
            if saved_env is None:
                os.environ.pop("RANVISTA_BUILD", None)
            else:
                os.environ["RANVISTA_BUILD"] = saved_env
    print("96 DPI:", low)
    print("192 DPI:", high)
    assert low["dpi"] == 96, low
    assert high["dpi"] == 192, ("the window is not DPI aware", high)
    # One LED row per pixel row of the font, which is twice as tall at twice the DPI.
    assert abs(high["rows"] - 2 * low["rows"]) <= 2, (low, high)
    assert abs(high["bar"] - 2 * low["bar"]) <= 3, (low, high)
    # LEDs in the palette's few colours: a picture stretched by the system would blend them.
    assert high["colours"] <= 16 and low["colours"] <= 16, (low, high)
    print("ok: 96 and 192 DPI; screenshots in", outdir)


if __name__ == "__main__":
    main(*sys.argv[1:4])
