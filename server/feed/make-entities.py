#!/usr/bin/env python3
"""Writes the table of HTML's named character references as C++ for entities.cpp.

  make-entities.py OUTPUT

The names and their characters come from Python's own copy of the HTML table
(html.entities.html5), and the C1 remapping from its windows-1252 codec, so that nothing is typed
by hand. The output holds kNamedReferences, sorted by name in byte order, and kC1Characters.
"""
import codecs
import html.entities
import sys


def main():
    table = html.entities.html5
    rows = []
    for name in sorted(table, key=lambda n: n.encode("ascii")):
        points = [ord(c) for c in table[name]]
        if not 1 <= len(points) <= 2:
            sys.exit("%s: %d characters" % (name, len(points)))
        points += [0] * (2 - len(points))
        rows.append('    {"%s", 0x%X, 0x%X},' % (name, points[0], points[1]))
    c1 = []
    for byte in range(0x80, 0xA0):
        character = codecs.decode(bytes([byte]), "cp1252", "ignore")
        c1.append("0x%X" % (ord(character) if character else byte))
    out = [
        "// Made by make-entities.py from Python's table of HTML's named character references.",
        "const NamedReference kNamedReferences[] = {",
        *rows,
        "};",
        "// U+0080 to U+009F as windows-1252 reads those bytes; unassigned ones stay as they are.",
        "const char32_t kC1Characters[32] = {" + ", ".join(c1) + "};",
        "",
    ]
    text = "\n".join(out)
    with open(sys.argv[1], "w", encoding="ascii") as f:
        f.write(text)


if __name__ == "__main__":
    main()
