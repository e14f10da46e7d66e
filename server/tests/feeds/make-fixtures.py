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

# One document per encoding family, each under another of its labels: a character that code page
# 932 holds (Cyrillic, Greek, kanji, Hanja) and one it does not (it shows as the geta mark).
ENCODINGS = [
    ("cp1251.xml", "cp1251", "cp1251", "Новости Ґ"),
    ("koi8-r.xml", "KOI8-R", "koi8_r", "Новости ▒"),
    ("ibm866.xml", "866", "cp866", "Москва ░"),
    ("mac-cyrillic.xml", "x-mac-cyrillic", "mac_cyrillic", "Новости ∆"),
    ("iso-8859-7.xml", "ISO_8859-7", "iso8859_7", "ΑΘΗΝΑ ά"),
    ("latin2.xml", "latin2", "iso8859_2", "§×÷ Łódź"),
    ("windows_1252.xml", "windows_1252", "cp1252", "café § “q”"),
    ("tis-620.xml", "TIS-620", "cp874", "ข่าว 1"),
    ("gb2312.xml", "gb2312", "gbk", "中国 们"),
    ("gb18030.xml", "GB18030", "gb18030", "北京 们 \U00020000"),
    ("big5.xml", "Big5", "big5", "臺灣新聞 們 妳"),
    ("euc-kr.xml", "ks_c_5601-1987", "euc_kr", "大韓 한국"),
    ("x-sjis.xml", "x-sjis", "cp932", "日本～①"),
]
for name, label, codec, title in ENCODINGS:
    write("enc-" + name, rss(label, "Encoding " + label, "https://enc.example.org/", [title, "2"]).encode(codec))

# No byte order mark, no declaration (and, in the tests, no HTTP charset): the detector tells.
UNDECLARED_JA = ["東京都内で今年初めての雪が観測されました", "新しい駅が来月開業する予定です",
                 "週末は全国的に晴れるでしょう"]
UNDECLARED = [
    ("shift_jis", "cp932", "日本のニュース速報", UNDECLARED_JA),
    ("euc-jp", "euc_jp", "日本のニュース速報", UNDECLARED_JA),
    ("iso-2022-jp", "iso2022_jp", "日本のニュース速報", UNDECLARED_JA),
    ("gb18030", "gb18030", "中国新闻", ["北京今天下雪了，气温很低", "新的火车站下个月开通", "周末全国大部分地区天气晴朗"]),
    ("big5", "big5", "臺灣新聞", ["台北今天下雨，氣溫很低", "新的火車站下個月開通", "週末全國大部分地區天氣晴朗"]),
    ("euc-kr", "euc_kr", "한국 뉴스", ["서울에 오늘 첫눈이 내렸습니다", "새로운 역이 다음 달에 개통됩니다",
                                  "주말에는 전국적으로 맑겠습니다"]),
    ("koi8-r", "koi8_r", "Новости России", ["В Москве сегодня выпал первый снег", "Новая станция метро откроется в следующем месяце",
                                          "В выходные по всей стране будет солнечно"]),
    ("windows-1251", "cp1251", "Новости России", ["В Москве сегодня выпал первый снег", "Новая станция метро откроется в следующем месяце",
                                                "В выходные по всей стране будет солнечно"]),
]
for name, codec, title, items in UNDECLARED:
    write("undeclared-%s.xml" % name, rss("", title, "https://undeclared.example.org/", items).encode(codec))

# Declared UTF-8, but written in Shift_JIS: the bytes are read for what they are.
write("utf8-declared-shift_jis.xml", rss("UTF-8", "日本のニュース速報", "https://mislabelled.example.jp/",
                                         UNDECLARED_JA).encode("cp932"))
