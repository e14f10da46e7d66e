"""News from a feed to the screen: lighttpd serves a feed, ranvfeed writes the channel folder from
it, ranvcgi behind the same lighttpd serves that folder, and the real program registers through a
launch file and runs the feed's items in green; the feed changes, a second pass of ranvfeed
rewrites the channel, and the poll brings the new items in yellow."""
import os
import shutil
import subprocess
import sys
import time

import e2elib
from ranvcgi_client import start_lighttpd
from text_file import GREEN, YELLOW, lit_pixels, wait_for_colour, windows_path

sys.path.insert(0, os.path.join(e2elib.TOP, "tests", "support"))
from netlib import ask, free_port, stop  # noqa: E402

TIMER_POLL = 2
POLLS_PER_ISUPDATE = 5
FEED_TITLE = "フィード速報"
SITE = "http://127.0.0.1/feed-news/"


def write_feed(folder, items):
    body = ('<?xml version="1.0" encoding="UTF-8"?>\n<rss version="2.0"><channel>'
            "<title>%s</title><link>%s</link>\n%s</channel></rss>\n"
            % (FEED_TITLE, SITE, "".join("<item><title>%s</title></item>\n" % t for t in items)))
    path = os.path.join(folder, "news.xml")
    with open(path + ".new", "wb") as f:
        f.write(body.encode("utf-8"))
    os.replace(path + ".new", path)


def run_ranvfeed(ranvfeed, feeds_file, channels):
    proc = subprocess.run([ranvfeed, feeds_file, channels], capture_output=True, text=True, timeout=60)
    assert proc.returncode == 0, ("ranvfeed failed", proc.returncode, proc.stderr)


def main(exe, wintool, outdir):
    outdir = os.path.abspath(outdir)
    build = os.path.dirname(os.path.dirname(outdir))
    ranvfeed = os.path.join(build, "server", "ranvfeed")
    os.makedirs(outdir, exist_ok=True)
    feeds, channels = os.path.join(outdir, "feeds"), os.path.join(outdir, "channels")
    for folder in (feeds, channels, os.path.join(outdir, "lighttpd")):
        shutil.rmtree(folder, ignore_errors=True)
    os.makedirs(feeds)
    write_feed(feeds, ["【フィード】ranvfeed を通った最初のニュースです", "二つ目の記事〜波ダッシュ入り"])

    port = free_port()
    os.environ["RANVCGI_CHANNELS"] = channels
    os.environ["RANVCGI_FEEDS"] = feeds
    lighttpd, _ = start_lighttpd(build, outdir, port)
    proc = None
    try:
        feeds_file = os.path.join(outdir, "feeds.txt")
        with open(feeds_file, "w", encoding="utf-8") as f:
            f.write("# the one channel of this journey\n\thttp://127.0.0.1:%d/feeds/news.xml\n" % port)
        run_ranvfeed(ranvfeed, feeds_file, channels)

        # What the program will be told, asked as it asks.
        client = ask(port, "register")
        assert client.startswith(b"ROK "), client
        cid = client[5:-2].decode()
        assert ask(port, "channelinfo+" + cid) == b"1\r\n" + FEED_TITLE.encode("cp932") + b"\r\n"
        assert ask(port, "selectchannel+%s+0" % cid) == b"SCOK\r\n"
        with open(os.path.join(channels, "channel-001.txt"), "rb") as f:
            first_text = f.read()
        assert first_text.startswith("【フィード】ranvfeed を通った最初のニュースです\r\n".encode("cp932")), first_text
        assert b"\x81\x60" in first_text, first_text   # the wave dash as code page 932 has it
        assert ask(port, "requesttext+" + cid) == first_text
        assert ask(port, "requesttexturl+" + cid) == SITE.encode() + b"\r\n"
        assert ask(port, "cancel+" + cid) == b"COK \r\n"

        launch = os.path.join(outdir, "feed.rva")
        with open(launch, "wb") as f:
            f.write(b".RVA\r\n127.0.0.1:%d:1" % port)
        proc = e2elib.start(exe, windows_path(launch))
        info, shot, green = wait_for_colour(wintool, outdir, "feed.png", GREEN)
        assert green > 0, "no lit green LEDs: the feed's channel does not run"

        # The feed changes; the next pass rewrites the channel; the poll finds the update.
        write_feed(feeds, ["【更新】フィードが新しいニュースを届けました"])
        # lighttpd keeps what it learnt of a file for a second: until then it would still give the
        # old feed's validators, and answer the conditional request with 304.
        time.sleep(1.2)
        run_ranvfeed(ranvfeed, feeds_file, channels)
        with open(os.path.join(channels, "channel-001.txt"), "rb") as f:
            assert f.read() == "【更新】フィードが新しいニュースを届けました\r\n".encode("cp932")
        out = e2elib.wine(wintool, "timer", "ranvista", "ranvista", str(TIMER_POLL), str(POLLS_PER_ISUPDATE))
        assert out.returncode == 0, out.stderr
        info, shot, yellow = wait_for_colour(wintool, outdir, "feed-updated.png", YELLOW)
        assert yellow > 0, "after the poll the feed's new item does not show in yellow"
        assert lit_pixels(shot, info, GREEN) == 0, "the old items are still on the field"

        e2elib.close(proc, wintool)
        proc = None
        stop(lighttpd)
        with open(os.path.join(outdir, "lighttpd", "access.log")) as f:
            log = f.read()
        assert log.count("/feeds/news.xml") == 2 and "ranvfeed/" in log, log
        for query in ("?register ", "?selectchannel+", "?requesttext+", "?isupdate+"):
            assert query in log, ("not asked", query, log)
        print("ok: the feed's items ran in green, its update in yellow; screenshots in", outdir)
    finally:
        if proc is not None:
            proc.kill()
        stop(lighttpd)


if __name__ == "__main__":
    main(*sys.argv[1:4])
