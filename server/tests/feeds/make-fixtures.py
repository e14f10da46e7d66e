#!/usr/bin/env python3
# Writes the feed fixtures whose bytes are not plain UTF-8 text or are too repetitive to write by hand.
# The checked-in files are what the tests use; run this only to change them.
import os

HERE = os.path.dirname(os.path.abspath(__file__))


def write(name, data):
    with open(os.path.join(HERE, name), "wb") as f:
        f.write(data)


def rss(encoding_name, title, link, item_titles):
    items = "".join("  <item><title>%s</title></item>\n" % t for t in item_titles)
    decl = '<?xml version="1.0" encoding="%s"?>\n' % encoding_name if encoding_name else ""
    return (decl + '<rss version="2.0">\n<channel>\n  <title>%s</title>\n  <link>%s</link>\n%s'
            '</channel>\n</rss>\n') % (title, link, items)


# Shift_JIS as Windows writes it: NEC (①, №) and IBM (髙) extensions, and the wave dash as the
# byte pair 0x81 0x60 (the code page writes it from FULLWIDTH TILDE).
write("shift_jis.xml", rss("Shift_JIS", "シフトJIS 速報", "https://sjis.example.jp/",
                           ["①台風接近～髙橋さん", "№2 予報", "ソース表示"]).encode("cp932"))

write("euc-jp.xml", rss("EUC-JP", "EUC-JP 新聞", "https://eucjp.example.jp/",
                        ["東京で初雪を観測", "予報〜明日"]).encode("euc_jp"))

write("iso-2022-jp.xml", rss("ISO-2022-JP", "JIS 便り", "https://jis.example.jp/",
                             ["天気予報：晴れのち曇り", "交通情報"]).encode("iso2022_jp"))

write("utf16le-bom.xml", "\ufeff".encode("utf-16-le") +
      rss("UTF-16", "UTF-16 ニュース", "https://utf16.example.jp/",
          ["リトルエンディアンの記事", "二件目"]).encode("utf-16-le"))

# Declared ISO-8859-1 but written by a Windows tool: 0x93 and 0x94 are its "smart quotes".
write("latin1-smart-quotes.xml", rss("ISO-8859-1", "Caf\u00e9 Latin", "https://latin1.example.com/",
                                     ["\u201cCaf\u00e9\u201d news", "Na\u00efve"]).encode("cp1252"))

write("windows-1252.xml", rss("windows-1252", "Windows feed", "https://cp1252.example.com/",
                              ["Prices up 5 \u20ac \u2013 it\u2019s official", "Second"]).encode("cp1252"))

# An item title of 250 characters, which the channel text cuts at 200.
write("long-title.xml", rss("UTF-8", "Long title", "https://long.example.jp/",
                            ["長" * 100 + "a" * 50 + "い" * 100, "short"]).encode("utf-8"))

# Elements nested 1000 deep inside an item.
write("deep-nesting.xml", rss("UTF-8", "Deep", "https://deep.example.org/", ["x"]).replace(
    "<title>x</title>", "<a>" * 1000 + "</a>" * 1000).encode("utf-8"))

write("deep-nesting.json", ('{"version": "https://jsonfeed.org/version/1.1", "title": "Deep JSON", '
                            '"items": [{"title": "x", "extra": ' + "[" * 1000 + "]" * 1000 + "}]}\n")
      .encode("utf-8"))
