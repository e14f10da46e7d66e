"""One pass of ranvfeed over 100 local feeds of 100 items each: wall time and peak memory, against
curl fetching the same 100 addresses from the same server.

  ranvfeed_bench.py RANVFEED [ROUNDS]

The feeds (75 RSS 2.0, 25 Atom, UTF-8 Japanese titles and summaries, about 40 KB each) are
generated into a temporary folder and served by lighttpd on loopback (static files with ETag and
Last-Modified). Each round times, in a fresh channel folder, a first pass (every feed fetched and
parsed), a second pass (every feed answers 304) and a first pass over the same files as file://
addresses; curl fetches the 100 http addresses with up to 16 transfers at once, as ranvfeed does.
Peak memory is the child's maximum resident set (GNU time's %M). Figures are medians; the goal of a pass
is at most 2 s and 30 MB.
"""
import json
import os
import shutil
import socket
import statistics
import subprocess
import sys
import tempfile
import time

FEEDS = 100
ITEMS = 100
TIME = "/usr/bin/time"   # GNU time (Debian package time)


def free_port():
    s = socket.socket()
    s.bind(("127.0.0.1", 0))
    port = s.getsockname()[1]
    s.close()
    return port


def make_feeds(folder):
    names = []
    for f in range(FEEDS):
        atom = f % 4 == 3
        items = []
        for i in range(ITEMS):
            title = "【速報%d-%d】各地の天気と交通の最新情報をお伝えします。午後は所により雨の見込み & 注意" % (f, i)
            summary = ("詳しい内容: 関東地方は高気圧に覆われ、今日は一日を通して晴れる見込みです。"
                       "西日本では夕方から雲が広がり、夜遅くには所により雨が降るでしょう。記事番号 %d。" % i)
            esc = lambda s: s.replace("&", "&amp;")
            if atom:
                items.append("<entry><title type=\"html\">%s</title><link href=\"http://bench.example/%d/%d\"/>"
                             "<id>tag:bench,2026:%d/%d</id><updated>2026-12-23T00:00:00Z</updated>"
                             "<summary>%s</summary></entry>\n" % (esc(esc(title)), f, i, f, i, esc(summary)))
            else:
                items.append("<item><title>%s</title><link>http://bench.example/%d/%d</link>"
                             "<description><![CDATA[<p>%s</p>]]></description>"
                             "<pubDate>Wed, 23 Dec 2026 00:00:00 +0000</pubDate></item>\n" % (esc(title), f, i, summary))
        if atom:
            body = ('<?xml version="1.0" encoding="utf-8"?>\n<feed xmlns="http://www.w3.org/2005/Atom">'
                    "<title>ベンチ %d</title><link href=\"http://bench.example/%d/\"/>\n%s</feed>\n"
                    % (f, f, "".join(items)))
            name = "feed-%03d.atom" % f
        else:
            body = ('<?xml version="1.0" encoding="UTF-8"?>\n<rss version="2.0"><channel><title>ベンチ %d</title>'
                    "<link>http://bench.example/%d/</link>\n%s</channel></rss>\n" % (f, f, "".join(items)))
            name = "feed-%03d.xml" % f
        with open(os.path.join(folder, name), "wb") as out:
            out.write(body.encode("utf-8"))
        names.append(name)
    return names


def start_lighttpd(work, docroot, port):
    conf = os.path.join(work, "lighttpd.conf")
    with open(conf, "w") as f:
        f.write('server.bind = "127.0.0.1"\nserver.port = %d\nserver.document-root = "%s"\n'
                'server.errorlog = "%s/error.log"\nserver.max-keep-alive-requests = 1000\n'
                'mimetype.assign = ( ".xml" => "application/rss+xml", ".atom" => "application/atom+xml" )\n'
                % (port, docroot, work))
    lighttpd = shutil.which("lighttpd") or "/usr/sbin/lighttpd"
    proc = subprocess.Popen([lighttpd, "-D", "-f", conf], stdin=subprocess.DEVNULL,
                            stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    end = time.monotonic() + 15
    while time.monotonic() < end:
        try:
            socket.create_connection(("127.0.0.1", port), timeout=1).close()
            return proc
        except OSError:
            time.sleep(0.05)
    proc.kill()
    raise RuntimeError("lighttpd did not start")


def timed(args):
    """Wall seconds and peak resident kB of one child, which must succeed. GNU time reports the
    peak: a child's own rusage, as this process would read it, also counts this process's
    resident set, which the child held until its exec."""
    start = time.perf_counter()
    proc = subprocess.run([TIME, "-f", "%M", *args], stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL,
                          stderr=subprocess.PIPE)
    seconds = time.perf_counter() - start
    err = proc.stderr.decode("utf-8", "replace")
    if proc.returncode != 0:
        raise RuntimeError("%s ended with %d: %s" % (args[0], proc.returncode, err[-500:]))
    return seconds, int(err.split()[-1])


def check_folder(folder):
    names = [n for n in os.listdir(folder) if n.startswith("channel-")]
    assert len(names) == FEEDS, len(names)
    with open(os.path.join(folder, "channel-001.txt"), "rb") as f:
        assert f.read().count(b"\r\n") == 30


def main(ranvfeed, rounds=5):
    work = tempfile.mkdtemp(prefix="ranvfeed-bench-")
    docroot = os.path.join(work, "feeds")
    os.makedirs(docroot)
    names = make_feeds(docroot)
    size = sum(os.path.getsize(os.path.join(docroot, n)) for n in names)
    port = free_port()
    server = start_lighttpd(work, docroot, port)
    try:
        urls = ["http://127.0.0.1:%d/%s" % (port, n) for n in names]
        http_list = os.path.join(work, "http.txt")
        file_list = os.path.join(work, "file.txt")
        with open(http_list, "w") as f:
            f.writelines("\t%s\n" % u for u in urls)
        with open(file_list, "w") as f:
            f.writelines("\tfile://%s\n" % os.path.join(docroot, n) for n in names)
        figures = {"first": [], "again": [], "file": [], "curl": []}
        for r in range(rounds):
            folder = os.path.join(work, "channels-%d" % r)
            figures["first"].append(timed([ranvfeed, http_list, folder]))
            check_folder(folder)
            figures["again"].append(timed([ranvfeed, http_list, folder]))
            folder = os.path.join(work, "file-channels-%d" % r)
            figures["file"].append(timed([ranvfeed, file_list, folder]))
            check_folder(folder)
            curl = ["curl", "-s", "--compressed", "--parallel", "--parallel-max", "16"]
            for u in urls:
                curl += [u, "-o", "/dev/null"]
            figures["curl"].append(timed(curl))
    finally:
        server.terminate()
        server.wait()
        shutil.rmtree(work, ignore_errors=True)

    def med(key, i):
        return statistics.median(v[i] for v in figures[key])

    result = {k: {"seconds": med(k, 0), "peak_kb": med(k, 1)} for k in figures}
    print("feeds: %d of %d items, %.1f MB in all, served by lighttpd on loopback; medians of %d rounds"
          % (FEEDS, ITEMS, size / 1e6, rounds))
    labels = {"first": "first pass over http (all fetched and parsed)", "again": "second pass (all 304)",
              "file": "first pass over file://", "curl": "curl, the same 100 http addresses"}
    for key in ("first", "again", "file", "curl"):
        print("  %-48s %7.3f s  %7d kB peak" % (labels[key], result[key]["seconds"], result[key]["peak_kb"]))
    print("  goal of a pass: 2 s and 30 MB; first pass %.2f of the time, %.2f of the memory goal"
          % (result["first"]["seconds"] / 2.0, result["first"]["peak_kb"] / 30720.0))
    print("  first pass against curl: %.2f times its time" % (result["first"]["seconds"] / result["curl"]["seconds"]))
    if os.environ.get("BENCH_JSON"):
        with open(os.environ["BENCH_JSON"], "w") as f:
            json.dump(result, f, indent=1)


if __name__ == "__main__":
    if len(sys.argv) < 2:
        sys.exit(__doc__)
    main(os.path.abspath(sys.argv[1]), int(sys.argv[2]) if len(sys.argv) > 2 else 5)
