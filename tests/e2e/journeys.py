"""Journeys of a user through the real program, ranvcgi behind lighttpd and a stand-in browser:
a first start without settings, registering through the server dialog, a channel's text and its
receive time, an update found by the poll, the channel's address opened by a double-click, a
second copy handing over a launch file for another server, the exit that cancels and saves, and
the next start that restores placement and flags. With "proxy", the registration, channel and
text journey through tinyproxy."""
import os
import shutil
import sys
import time

import e2elib
import ranvcgi_client
from e2elib import close
from ranvcgi_client import start_lighttpd, start_tinyproxy
from text_file import GREEN, YELLOW, lit_pixels, wait_for_colour, windows_path

IDM_REGISTER = 1010
IDM_CHANNEL_FIRST = 1012   # channel index 0
IDM_STATUSBAR = 1122
IDD_SERVER_HOST = 3001
IDD_SERVER_PORT = 3002
TIMER_POLL = 2
POLLS_PER_ISUPDATE = 5
MOVED_TO = (136, 72)
REAL_POLL_PERIOD_S = 55     # the program's poll timer runs every minute; a margin below it

sys.path.insert(0, os.path.join(e2elib.TOP, "tests", "support"))
from netlib import free_port, stop  # noqa: E402


def tool(wintool, *args):
    out = e2elib.wine(wintool, *args)
    assert out.returncode == 0, ("wintool failed", args, out.stdout, out.stderr)
    return out


def settings_path(build):
    windows = os.path.join(os.environ.get("RANVISTA_BUILD", build), "wineprefix", "drive_c", "windows")
    return os.path.join(windows, "ranvista.ini")


def receive_time_ink(shot, info):
    """Dark pixels in the right third of the status bar, where the receive time stands."""
    bx, by, bw, bh = info["statusbar"]
    return sum(1 for y in range(by + 3, by + bh - 3) for x in range(bx + bw * 2 // 3, bx + bw - 3)
               if sum(shot.pixel(x, y)) < 200)


def copy_channels(outdir):
    """The test's own channel folder, and channel 1's text file and web address."""
    channels = os.path.join(outdir, "channels")
    shutil.rmtree(channels, ignore_errors=True)
    shutil.copytree(os.path.join(e2elib.TOP, "server", "channels"), channels)
    with open(os.path.join(channels, "index.txt"), "rb") as f:
        lines = [l for l in f.read().decode("cp932").splitlines() if l.strip() and not l.startswith("#")]
    _, text_file, address = lines[0].split("\t")
    return channels, os.path.join(channels, text_file), address


def replace_text(path, text):
    new = path + ".new"
    with open(new, "wb") as f:
        f.write(text.encode("cp932"))
    os.replace(new, path)


def fresh_server(build, outdir, port):
    """lighttpd with ranvcgi, its access log begun anew (lighttpd appends to an old one)."""
    shutil.rmtree(os.path.join(outdir, "lighttpd"), ignore_errors=True)
    return start_lighttpd(build, outdir, port)[0]


def access_log(outdir):
    with open(os.path.join(outdir, "lighttpd", "access.log")) as f:
        return f.read()


def register_and_select(wintool, outdir, port, name):
    """Register through the server dialog, channel 1 from the Network menu; its text runs in green
    and the receive time shows."""
    info = e2elib.describe(wintool)
    before = receive_time_ink(e2elib.screenshot(os.path.join(outdir, name + "-before.png")), info)
    tool(wintool, "command", "ranvista", "ranvista", str(IDM_REGISTER))
    tool(wintool, "dialog", "ranvista", "ranvista", "20000",
         "%d=127.0.0.1" % IDD_SERVER_HOST, "%d=%d" % (IDD_SERVER_PORT, port))
    tool(wintool, "command", "ranvista", "ranvista", str(IDM_CHANNEL_FIRST))
    info, shot, green = wait_for_colour(wintool, outdir, name + ".png", GREEN)
    assert green > 0, (name, "no lit green LEDs: channel 1's text does not run")
    after = receive_time_ink(shot, info)
    assert after > before, (name, "the receive-time pane stayed empty", before, after)


def end_browsers(wintool):
    """Closes stand-in browsers left running, so that none of them answers the next hand-off."""
    end = time.monotonic() + 15
    while e2elib.wine(wintool, "close", "RanvistaDdeBrowser", "NETSCAPE").returncode == 0 and time.monotonic() < end:
        time.sleep(0.3)


def direct(exe, wintool, outdir, build):
    ini = settings_path(build)
    channels, channel_text, address = copy_channels(outdir)
    os.environ["RANVCGI_CHANNELS"] = channels
    first_dir, second_dir = os.path.join(outdir, "first"), os.path.join(outdir, "second")
    os.makedirs(first_dir, exist_ok=True)
    os.makedirs(second_dir, exist_ok=True)
    browser_log = os.path.join(outdir, "browser.log")
    if os.path.exists(browser_log):
        os.remove(browser_log)
    ddebrowser = os.path.join(os.path.dirname(os.path.abspath(wintool)), "ddebrowser.exe")
    first_port, second_port = free_port(), free_port()
    first_server = fresh_server(build, first_dir, first_port)
    second_server = None
    proc = None
    try:
        second_server = fresh_server(build, second_dir, second_port)
        if os.path.exists(ini):
            os.remove(ini)
        end_browsers(wintool)
        started = time.monotonic()
        proc = e2elib.start(exe)
        info = e2elib.describe(wintool)
        assert info["statusbarvisible"] == (1,), ("first start: the status bar is hidden", info)

        register_and_select(wintool, outdir, first_port, "channel")

        # The server's text changes; the poll's isupdate brings it in the next colour.
        replace_text(channel_text, "更新されたニュース updated news\r\n")
        # Each tick is handled before wintool returns, so a text fetched early would show now. The
        # program's own poll timer adds a tick a minute after the start: then the check is void.
        tool(wintool, "timer", "ranvista", "ranvista", str(TIMER_POLL), str(POLLS_PER_ISUPDATE - 1))
        if time.monotonic() - started < REAL_POLL_PERIOD_S:
            info = e2elib.describe(wintool)
            early = lit_pixels(e2elib.screenshot(os.path.join(outdir, "fourth-tick.png")), info, YELLOW)
            assert early == 0, ("the text changed before the fifth poll tick", early)
        tool(wintool, "timer", "ranvista", "ranvista", str(TIMER_POLL), "1")
        info, shot, yellow = wait_for_colour(wintool, outdir, "updated.png", YELLOW)
        assert yellow > 0, "after the poll the new text does not show in yellow"
        assert lit_pixels(shot, info, GREEN) == 0, "the old text is still on the field"

        # A double-click hands the channel's address to the browser, which the program starts.
        with open(ini, "ab") as f:
            f.write(("[WebBrowser]\r\nWebBrowserName=Netscape\r\nWebBrowserPath=%s NETSCAPE %s\r\n"
                     % (windows_path(ddebrowser), windows_path(browser_log))).encode())
        tool(wintool, "dblclick", "ranvista", "ranvista")
        item = "REQUEST 1 \"%s\",,4294967295,0,,,," % address
        end = time.monotonic() + 30
        log = ""
        while item not in log and time.monotonic() < end:
            time.sleep(0.3)
            if os.path.exists(browser_log):
                with open(browser_log, encoding="latin-1") as f:
                    log = f.read()
        if item not in log:
            e2elib.screenshot(os.path.join(outdir, "browser-failed.png"))
            with open(ini, "rb") as f:
                raise AssertionError(("the browser was not asked for the channel's address", item, log, f.read()))

        # A second copy with a launch file for the other server hands it over and ends with 0.
        launch = os.path.join(outdir, "second.rva")
        with open(launch, "wb") as f:
            f.write(b".RVA\r\n127.0.0.1:%d:1" % second_port)
        second = e2elib.start(exe, windows_path(launch), fresh=False)
        code = e2elib.wait_exit(second)
        assert code == 0, ("second copy's exit code", code)

        # Placement and a flag to be restored: the window moved, the status bar hidden.
        tool(wintool, "move", "ranvista", "ranvista", str(MOVED_TO[0]), str(MOVED_TO[1]))
        tool(wintool, "command", "ranvista", "ranvista", str(IDM_STATUSBAR))
        info = e2elib.describe(wintool)
        assert info["window"][:2] == MOVED_TO, ("the window did not move", info)
        assert info["statusbarvisible"] == (0,), ("the status bar did not hide", info)
        placed = info["window"]
        close(proc, wintool)
        proc = None

        stop(first_server)
        stop(second_server)
        first_log, second_log = access_log(first_dir), access_log(second_dir)
        for query in ("?register ", "?selectchannel+", "?requesttext+", "?isupdate+", "?requesttexturl+"):
            assert query in first_log, ("first server not asked", query, first_log)
        for query in ("?register ", "?selectchannel+", "?requesttext+", "?cancel+"):
            assert query in second_log, ("second server not asked", query, second_log)
        with open(ini, "rb") as f:
            stored = f.read().decode("cp932").split("\r\n")
        for line in ("x=%d" % MOVED_TO[0], "y=%d" % MOVED_TO[1], "Bars=1", "Host=127.0.0.1"):
            assert line in stored, ("not written at exit", line, stored)

        # The next start, nothing handed over: the same place and size, the status bar hidden.
        proc = e2elib.start(exe)
        info = e2elib.describe(wintool)
        assert info["window"] == placed, ("placement not restored", placed, info["window"])
        assert info["statusbarvisible"] == (0,), ("the hidden status bar came back", info)
        close(proc, wintool)
        proc = None
    finally:
        if proc is not None:
            proc.kill()
        end_browsers(wintool)
        stop(first_server)
        if second_server is not None:
            stop(second_server)
        if os.path.exists(ini):
            os.remove(ini)
    print("ok: first start, dialog registration, channel 1 in green with its receive time, update in yellow,"
          " address to the browser, launch file from a second copy, cancel and save, placement restored;"
          " screenshots in", outdir)


def via_proxy(exe, wintool, outdir, build):
    ini = settings_path(build)
    news_port, proxy_port = free_port(), free_port()
    server = fresh_server(build, outdir, news_port)
    proxy = None
    proc = None
    try:
        if os.path.exists(os.path.join(outdir, "tinyproxy.log")):
            os.remove(os.path.join(outdir, "tinyproxy.log"))
        proxy, proxy_log = start_tinyproxy(outdir, proxy_port)
        ranvcgi_client.write_settings(build, proxy_port)
        proc = e2elib.start(exe)
        register_and_select(wintool, outdir, news_port, "proxy")
        close(proc, wintool)
        proc = None
        stop(server)
        log = access_log(outdir)
        for query in ("?register ", "?channelinfo+", "?selectchannel+", "?requesttext+", "?cancel+"):
            assert query in log, ("not asked", query, log)
        with open(proxy_log) as f:
            relayed = f.read()
        for query in ("ranvcgi.exe?register", "ranvcgi.exe?requesttext+", "ranvcgi.exe?cancel+"):
            assert query in relayed, ("not through the proxy", query)
    finally:
        if proc is not None:
            proc.kill()
        if proxy is not None:
            stop(proxy)
        stop(server)
        if os.path.exists(ini):
            os.remove(ini)
    print("ok: dialog registration, channel 1 in green with its receive time, all through tinyproxy;"
          " screenshots in", outdir)


def main(exe, wintool, outdir, mode="direct"):
    outdir = os.path.abspath(outdir)
    build = os.path.dirname(os.path.dirname(outdir))
    os.makedirs(outdir, exist_ok=True)
    (via_proxy if mode == "proxy" else direct)(exe, wintool, outdir, build)


if __name__ == "__main__":
    main(*sys.argv[1:5])
