"""One pass of ranvfeed over 100 local feeds of 100 items each: wall time and peak memory, against
curl fetching the same 100 addresses from the same server, and against itself on feeds that are
ill-formed or say nothing of their encoding.

  ranvfeed_bench.py RANVFEED [ROUNDS]

The feeds (75 RSS 2.0, 25 Atom, UTF-8 Japanese titles and summaries, about 40 KB each) are
generated into a temporary folder and served by lighttpd on loopback (static files with ETag and
Last-Modified). Each round times, in a fresh channel folder, a first pass (every feed fetched and
parsed), a second pass (every feed answers 304) and a first pass over the same files as file://
addresses; curl fetches the 100 http addresses with up to 16 transfers at once, as ranvfeed does.
Three variants of the same feeds are passed over too: ill-formed (an unescaped "&" in every link
and an unclosed tag in the title, so that every feed goes through the recovering parse; goal: at
most twice the well-formed pass), and in Shift_JIS served without a charset, once with an XML
declaration naming it and once with none (the detector reads every feed; goal: at most 1.2 times
the declared pass). Each variant's pass is reported with the number of channels it filled, even
when some feeds failed. Peak memory is the child's maximum resident set (GNU time's %M). Figures
are medians; the goal of a pass is at most 2 s and 30 MB.
"""
import json
import os
import shutil
import statistics
import subprocess
import sys
import tempfile
import time

sys.path.insert(0, os.path.join(os.path.dirname(os.path.dirname(os.path.abspath(__file__))), "tests", "support"))
import netlib  # noqa: E402
from netlib import free_port  # noqa: E402

FEEDS = 100
ITEMS = 100
TIME = "/usr/bin/time"   # GNU time (Debian package time)


def make_feeds(folder, variant="utf-8"):
    """The feeds of a variant: "utf-8" (well-formed, declared), "ill-formed", "sjis-declared" or
    "sjis-undeclared"."""
    os.makedirs(folder, exist_ok=True)
    bad = variant == "ill-formed"
    sjis = variant.startswith("sjis")
    declare = variant != "sjis-undeclared"
    names = []
    for f in range(FEEDS):
        atom = f % 4 == 3
        items = []
        for i in range(ITEMS):
            title = "【速報%d-%d】各地の天気と交通の最新情報をお伝えします。午後は所により雨の見込み & 注意" % (f, i)
            summary = ("詳しい内容: 関東地方は高気圧に覆われ、今日は一日を通して晴れる見込みです。"
                       "西日本では夕方から雲が広がり、夜遅くには所により雨が降るでしょう。記事番号 %d。" % i)
            esc = lambda s: s.replace("&", "&amp;")
            # Ill-formed as feeds are on the web: the query's "&" left as it is.
            link = "http://bench.example/%d/%d" % (f, i) + ("?a=1&b=2" if bad else "")
            if atom:
                items.append("<entry><title type=\"html\">%s</title><link href=\"%s\"/>"
                             "<id>tag:bench,2026:%d/%d</id><updated>2026-12-23T00:00:00Z</updated>"
                             "<summary>%s</summary></entry>\n" % (esc(esc(title)), link, f, i, esc(summary)))
            else:
                items.append("<item><title>%s</title><link>%s</link>"
                             "<description><![CDATA[<p>%s</p>]]></description>"
                             "<pubDate>Wed, 23 Dec 2026 00:00:00 +0000</pubDate></item>\n" % (esc(title), link, summary))
        encoding = "Shift_JIS" if sjis else "UTF-8"
        declaration = '<?xml version="1.0" encoding="%s"?>\n' % encoding if declare else ""
        title = "ベンチ %d" % f + ("<b>" if bad else "")  # and an unclosed tag
        if atom:
            body = (declaration + '<feed xmlns="http://www.w3.org/2005/Atom">'
                    "<title>%s</title><link href=\"http://bench.example/%d/\"/>\n%s</feed>\n"
                    % (title, f, "".join(items)))
            name = "feed-%03d.atom" % f
        else:
            body = (declaration + '<rss version="2.0"><channel><title>%s</title>'
                    "<link>http://bench.example/%d/</link>\n%s</channel></rss>\n" % (title, f, "".join(items)))
            name = "feed-%03d.xml" % f
        with open(os.path.join(folder, name), "wb") as out:
            out.write(body.encode("cp932" if sjis else "utf-8"))
        names.append(name)
    return names


def start_feed_server(work, docroot, port):
    """lighttpd serving the folder `docroot` as static files (with ETag and Last-Modified)."""
    conf = os.path.join(work, "lighttpd.conf")
    with open(conf, "w") as f:
        f.write('server.bind = "127.0.0.1"\nserver.port = %d\nserver.document-root = "%s"\n'
                'server.errorlog = "%s/error.log"\nserver.max-keep-alive-requests = 1000\n'
                'mimetype.assign = ( ".xml" => "application/rss+xml", ".atom" => "application/atom+xml" )\n'
                % (port, docroot, work))
    lighttpd = shutil.which("lighttpd") or "/usr/sbin/lighttpd"
    return netlib.start_server([lighttpd, "-D", "-f", conf], port, "lighttpd", timeout=15)


def timed(args, may_fail=False):
    """Wall seconds and peak resident kB of one child, which must succeed (or, with `may_fail`,
    end with ranvfeed's status for a feed that failed). GNU time reports the peak: a child's own
    rusage, as this process would read it, also counts this process's resident set, which the
    child held until its exec."""
    start = time.perf_counter()
    proc = subprocess.run([TIME, "-f", "%U %S %M", *args], stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL,
                          stderr=subprocess.PIPE)
    seconds = time.perf_counter() - start
    err = proc.stderr.decode("utf-8", "replace")
    if proc.returncode != 0 and not (may_fail and proc.returncode == 1):
        raise RuntimeError("%s ended with %d: %s" % (args[0], proc.returncode, err[-500:]))
    user, system, peak = err.split()[-3:]
    return seconds, int(peak), float(user) + float(system)


def check_folder(folder):
    names = [n for n in os.listdir(folder) if n.startswith("channel-")]
    assert len(names) == FEEDS, len(names)
    with open(os.path.join(folder, "channel-001.txt"), "rb") as f:
        assert f.read().count(b"\r\n") == 30


def filled(folder):
    """How many channels hold a feed's 30 lines."""
    count = 0
    for n in os.listdir(folder):
        if n.startswith("channel-"):
            with open(os.path.join(folder, n), "rb") as f:
                count += f.read().count(b"\r\n") == 30
    return count


VARIANTS = {"ill-formed": "ill-formed feeds, all recovered",
            "sjis-declared": "Shift_JIS, declared",
            "sjis-undeclared": "Shift_JIS, undeclared (detected)"}


def main(ranvfeed, rounds=5):
    work = tempfile.mkdtemp(prefix="ranvfeed-bench-")
    docroot = os.path.join(work, "feeds")
    os.makedirs(docroot)
    names = make_feeds(docroot)
    for variant in VARIANTS:
        make_feeds(os.path.join(docroot, variant), variant)
    size = sum(os.path.getsize(os.path.join(docroot, n)) for n in names)
    port = free_port()
    server = start_feed_server(work, docroot, port)
    try:
        urls = ["http://127.0.0.1:%d/%s" % (port, n) for n in names]
        http_list = os.path.join(work, "http.txt")
        file_list = os.path.join(work, "file.txt")
        with open(http_list, "w") as f:
            f.writelines("\t%s\n" % u for u in urls)
        with open(file_list, "w") as f:
            f.writelines("\tfile://%s\n" % os.path.join(docroot, n) for n in names)
        variant_lists = {}
        for variant in VARIANTS:
            variant_lists[variant] = os.path.join(work, variant + ".txt")
            with open(variant_lists[variant], "w") as f:
                f.writelines("\thttp://127.0.0.1:%d/%s/%s\n" % (port, variant, n) for n in names)
        figures = {"first": [], "again": [], "file": [], "curl": [], **{v: [] for v in VARIANTS}}
        read = {v: [] for v in VARIANTS}
        for r in range(rounds):
            for variant in VARIANTS:
                folder = os.path.join(work, "%s-channels-%d" % (variant, r))
                figures[variant].append(timed([ranvfeed, variant_lists[variant], folder], may_fail=True))
                read[variant].append(filled(folder))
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

    result = {k: {"seconds": med(k, 0), "peak_kb": med(k, 1), "cpu_seconds": med(k, 2)} for k in figures}
    for v in VARIANTS:
        result[v]["channels_filled"] = min(read[v])
    print("feeds: %d of %d items, %.1f MB in all, served by lighttpd on loopback; medians of %d rounds"
          % (FEEDS, ITEMS, size / 1e6, rounds))
    labels = {"first": "first pass over http (all fetched and parsed)", "again": "second pass (all 304)",
              "file": "first pass over file://", "curl": "curl, the same 100 http addresses"}
    for key in ("first", "again", "file", "curl"):
        print("  %-48s %7.3f s  %7d kB peak" % (labels[key], result[key]["seconds"], result[key]["peak_kb"]))
    print("  goal of a pass: 2 s and 30 MB; first pass %.2f of the time, %.2f of the memory goal"
          % (result["first"]["seconds"] / 2.0, result["first"]["peak_kb"] / 30720.0))
    print("  first pass against curl: %.2f times its time" % (result["first"]["seconds"] / result["curl"]["seconds"]))
    for v in VARIANTS:
        print("  %-48s %7.3f s  %7d kB peak  %3d of %d channels filled"
              % ("first pass, " + VARIANTS[v], result[v]["seconds"], result[v]["peak_kb"],
                 result[v]["channels_filled"], FEEDS))
    def ratio(a, b, key):
        return result[a][key] / result[b][key] if result[b][key] else float("nan")
    result["ratios"] = {}
    for name, a, b, goal in (("ill_formed_to_well_formed", "ill-formed", "first", 2.0),
                             ("undeclared_to_declared", "sjis-undeclared", "sjis-declared", 1.2)):
        wall, cpu = ratio(a, b, "seconds"), ratio(a, b, "cpu_seconds")
        result["ratios"][name] = {"wall": wall, "cpu": cpu, "goal": goal}
        print("  %-48s %5.2f times its wall time, %5.2f its CPU time (goal: at most %.1f)"
              % (VARIANTS[a] + " against " + ("well-formed" if b == "first" else "declared"), wall, cpu, goal))
    if os.environ.get("BENCH_JSON"):
        with open(os.environ["BENCH_JSON"], "w") as f:
            json.dump(result, f, indent=1)


if __name__ == "__main__":
    if len(sys.argv) < 2:
        sys.exit(__doc__)
    main(os.path.abspath(sys.argv[1]), int(sys.argv[2]) if len(sys.argv) > 2 else 5)
