"""The download on one desktop: ranvserve.exe follows a feed of a local HTTP server and answers on
127.0.0.1:8765; a second start shows its menu on the screen; the real program, started with
sample.rva, runs the feed's items of channel 1 in green; the feed changes, a pass runs (asked for by a second start, as the icon's menu does),
and the poll brings the new item in yellow."""
import os
import shutil
import subprocess
import sys
import time

import e2elib
from text_file import GREEN, YELLOW, lit_pixels, wait_for_colour

sys.path.insert(0, os.path.join(e2elib.TOP, "server", "tests"))
from test_ranvfeed import FeedServer, cp932, rss  # noqa: E402

sys.path.insert(0, os.path.join(e2elib.TOP, "tests", "support"))
import netlib  # noqa: E402

TIMER_POLL = 2
POLLS_PER_ISUPDATE = 5
PORT = 8765          # the port sample.rva names
FEED_TITLE = "デスクトップ速報"


def windows_path(path):
    return "Z:" + os.path.abspath(path).replace("/", "\\")


def passes(home):
    try:
        with open(os.path.join(home, "ranvserve.log"), encoding="utf-8-sig") as f:
            return len([l for l in f if " pass" in l])
    except OSError:
        return 0


def wait_for(what, test, limit=60):
    end = time.monotonic() + limit
    while True:
        result = test()
        if result:
            return result
        assert time.monotonic() < end, "timed out waiting for " + what
        time.sleep(0.2)


def changed_box(a, b):
    """The bounding box (left, top, right, bottom) of the pixels that differ, or None."""
    box = None
    step = a.width * 3
    for y in range(a.height):
        row_a, row_b = a.data[y * step:(y + 1) * step], b.data[y * step:(y + 1) * step]
        if row_a == row_b:
            continue
        xs = [x for x in range(a.width) if row_a[x * 3:x * 3 + 3] != row_b[x * 3:x * 3 + 3]]
        box = (min(xs), y, max(xs) + 1, y + 1) if box is None else \
            (min(box[0], min(xs)), box[1], max(box[2], max(xs) + 1), y + 1)
    return box


def main(exe, wintool, outdir):
    outdir = os.path.abspath(outdir)
    build = os.path.dirname(os.path.dirname(outdir))
    server_exe = os.path.join(build, "server-win", "ranvserve.exe")
    home = os.path.join(outdir, "home")
    shutil.rmtree(home, ignore_errors=True)
    os.makedirs(home)
    feeds = FeedServer()
    feeds.serve("/news.xml", rss(FEED_TITLE, "http://127.0.0.1/desk/", [("【デスク】最初のニュースです", None),
                                                                       ("二つ目〜波ダッシュ", None)]))
    with open(os.path.join(home, "feeds.txt"), "w", encoding="utf-8") as f:
        f.write("\t%s\n" % feeds.url("/news.xml"))
    with open(os.path.join(home, "ranvserve.ini"), "w") as f:
        f.write("[ranvserve]\nport=%d\n" % PORT)
    env = dict(os.environ, RANVSERVE_HOME=windows_path(home))
    server = subprocess.Popen([e2elib.WINE_ENV, "run", server_exe], env=env, stdin=subprocess.DEVNULL,
                              stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    proc = None
    try:
        wait_for("the first pass", lambda: passes(home) >= 1)
        client = netlib.ask(PORT, "register")
        cid = client[5:-2].decode()
        assert netlib.ask(PORT, "channelinfo+" + cid) == b"1\r\n" + cp932(FEED_TITLE) + b"\r\n"
        assert netlib.ask(PORT, "cancel+" + cid) == b"COK \r\n"

        # A second start shows the running server's menu on the screen; a click elsewhere closes it.
        before = e2elib.screenshot(os.path.join(outdir, "desktop-before-menu.png"))
        out = subprocess.run([e2elib.WINE_ENV, "run", server_exe], env=env, capture_output=True, timeout=60)
        assert out.returncode == 0, out
        box = wait_for("the menu on the screen", lambda: changed_box(before, e2elib.screenshot(
            os.path.join(outdir, "desktop-menu.png"))), limit=20)
        assert box[2] - box[0] > 100 and box[3] - box[1] > 100, ("not a menu's size", box)
        subprocess.run([e2elib.WINE_ENV, "exec", "xdotool", "mousemove", "5", "5", "click", "1"], check=True)
        wait_for("the menu to close", lambda: not changed_box(before, e2elib.screenshot(
            os.path.join(outdir, "desktop-menu-closed.png"))), limit=20)

        proc = e2elib.start(exe, windows_path(os.path.join(e2elib.TOP, "docs", "sample.rva")))
        info, shot, green = wait_for_colour(wintool, outdir, "desktop.png", GREEN)
        assert green > 0, "no lit green LEDs: the desktop server's channel does not run"

        feeds.serve("/news.xml", rss(FEED_TITLE, "http://127.0.0.1/desk/", [("【更新】新しいニュースが届きました", None)]))
        count = passes(home)
        out = subprocess.run([e2elib.WINE_ENV, "run", server_exe, "/pass"], env=env, capture_output=True, timeout=60)
        assert out.returncode == 0, out
        wait_for("the second pass", lambda: passes(home) > count)
        with open(os.path.join(home, "channels", "channel-001.txt"), "rb") as f:
            assert f.read() == cp932("【更新】新しいニュースが届きました") + b"\r\n"
        out = e2elib.wine(wintool, "timer", "ranvista", "ranvista", str(TIMER_POLL), str(POLLS_PER_ISUPDATE))
        assert out.returncode == 0, out.stderr
        info, shot, yellow = wait_for_colour(wintool, outdir, "desktop-updated.png", YELLOW)
        assert yellow > 0, "after the poll the feed's new item does not show in yellow"
        assert lit_pixels(shot, info, GREEN) == 0, "the old items are still on the field"

        e2elib.close(proc, wintool)
        proc = None
        subprocess.run([e2elib.WINE_ENV, "run", server_exe, "/quit"], env=env, capture_output=True, timeout=60)
        assert server.wait(30) == 0
        asked = [h for p, h in feeds.requests if p == "/news.xml"]
        assert len(asked) == 2 and all(h["user-agent"].startswith("ranvfeed/") for h in asked), asked
        print("ok: the desktop server's channel ran in green, its update in yellow; screenshots in", outdir)
    finally:
        if proc is not None:
            proc.kill()
        if server.poll() is None:
            server.kill()
        feeds.close()


if __name__ == "__main__":
    main(*sys.argv[1:4])
