"""The real program against ranvcgi behind lighttpd, directly or through tinyproxy: a launch file
registers and selects channel 1, whose text then runs as lit green LEDs."""
import os
import shutil
import sys

import e2elib
from text_file import lit_pixels, wait_for_colour, windows_path

sys.path.insert(0, os.path.join(e2elib.TOP, "tests", "support"))
import netlib  # noqa: E402
from netlib import free_port, stop  # noqa: E402

GREEN = (0, 255, 0)


def start_lighttpd(build, outdir, port):
    """ranvcgi of the build behind lighttpd, with a new state folder and its run folder in `outdir`."""
    state = os.path.join(outdir, "state")
    shutil.rmtree(state, ignore_errors=True)
    proc = netlib.start_lighttpd(os.path.join(build, "server", "ranvcgi"), port,
                                 dict(RANVCGI_STATE=state, RANVCGI_RUN=os.path.join(outdir, "lighttpd")), timeout=15)
    return proc, state


def start_tinyproxy(outdir, port):
    conf = os.path.join(outdir, "tinyproxy.conf")
    log = os.path.join(outdir, "tinyproxy.log")
    with open(conf, "w") as f:
        f.write("Port %d\nListen 127.0.0.1\nTimeout 60\nAllow 127.0.0.1\nLogFile \"%s\"\nLogLevel Info\n"
                "MaxClients 10\n" % (port, log))
    proc = netlib.start_server(["tinyproxy", "-d", "-c", conf], port, "tinyproxy", timeout=15)
    return proc, log


def write_settings(build, proxy_port):
    """The settings file the program reads at start: no server yet, the proxy or none."""
    windows = os.path.join(os.environ.get("RANVISTA_BUILD", build), "wineprefix", "drive_c", "windows")
    with open(os.path.join(windows, "ranvista.ini"), "wb") as f:
        proxy = "127.0.0.1" if proxy_port else ""
        f.write(("[Proxy]\r\nProxy=%s\r\nProxyPort=%d\r\n" % (proxy, proxy_port or 0)).encode())


def run(exe, wintool, outdir, via_proxy):
    outdir = os.path.abspath(outdir)
    build = os.path.dirname(os.path.dirname(outdir))
    os.makedirs(outdir, exist_ok=True)
    news_port = free_port()
    lighttpd, state = start_lighttpd(build, outdir, news_port)
    proxy = None
    try:
        proxy_port = 0
        if via_proxy:
            proxy_port = free_port()
            proxy, proxy_log = start_tinyproxy(outdir, proxy_port)
        write_settings(build, proxy_port)
        launch = os.path.join(outdir, "channel1.rva")
        with open(launch, "wb") as f:
            f.write(b".RVA\r\n127.0.0.1:%d:1" % news_port)
        proc = e2elib.start(exe, windows_path(launch))
        with e2elib.closed_at_end(proc, wintool):
            info, shot, green = wait_for_colour(wintool, outdir, "channel.png", GREEN)
            assert green > 0, "no lit green LEDs: the channel's text does not run"
            assert lit_pixels(shot, info, (255, 0, 0)) == 0, "lit red LEDs: the text did not come in the next colour"

        # The server saw register, channelinfo, selectchannel 0, requesttext, requesttexturl and, at exit, cancel.
        # lighttpd writes its access log out in full only when it stops.
        stop(lighttpd)
        with open(os.path.join(outdir, "lighttpd", "access.log")) as f:
            log = f.read()
        for query in ("?register ", "?channelinfo+", "?selectchannel+", "+0 ", "?requesttext+",
                      "?requesttexturl+", "?cancel+"):
            assert query in log, ("not asked", query, log)
        if via_proxy:
            with open(proxy_log) as f:
                assert "ranvcgi.exe?register" in f.read(), "the requests did not go through the proxy"
        print("ok: channel 1 runs in green%s; screenshot in %s" % (" through tinyproxy" if via_proxy else "", outdir))
    finally:
        # The program saved the proxy at exit: later runs must not find it.
        write_settings(build, 0)
        if proxy is not None:
            stop(proxy)
        stop(lighttpd)


if __name__ == "__main__":
    run(*sys.argv[1:4], via_proxy=len(sys.argv) > 4 and sys.argv[4] == "proxy")
