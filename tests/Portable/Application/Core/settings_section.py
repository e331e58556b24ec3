#!/usr/bin/env python3
"""Prints the values of one section of a Velmora settings file, one
"name=type:data" line each, sorted by name.

The file holds one line per key ("K", path, time) and per value ("V", key
path, value name, type, data), tab-separated, with bytes below 0x20, 0x7F and
'%' written as %XX. Usage: settings_section.py SETTINGS_FILE SECTION
"""
import re
import sys


def unescape(text):
    return re.sub(r"%([0-9A-Fa-f]{2})", lambda m: chr(int(m.group(1), 16)), text)


def main():
    path, section = sys.argv[1], sys.argv[2]
    values = {}
    with open(path, encoding="utf-8") as f:
        for line in f:
            fields = line.rstrip("\n").split("\t")
            if fields[0] != "V" or len(fields) != 5:
                continue
            key = unescape(fields[1])
            if key.split("\\")[-1].lower() != section.lower():
                continue
            values[unescape(fields[2])] = fields[3] + ":" + unescape(fields[4])
    for name in sorted(values):
        print(name + "=" + values[name])


main()
