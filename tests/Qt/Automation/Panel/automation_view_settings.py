#!/usr/bin/env python3
"""Writes the automation view's settings into a fresh settings file, as
another program (or an older run) would leave them.

Usage: automation_view_settings.py FILE SNAP GRID
SNAP is the "SnapToResolution" text, GRID 0 or 1 for "GridVisible"; either may
be "-" to leave that value out. The file holds the key and its values only.
"""
import sys
import time

KEY = "Software\\Orvendel\\Velmora\\2.0\\AutomationView"


def escape(text):
    out = []
    for byte in text.encode("utf-8"):
        if byte < 0x20 or byte == 0x7F or byte == ord("%"):
            out.append("%%%02X" % byte)
        else:
            out.append(chr(byte))
    return "".join(out)


def main():
    path, snap, grid = sys.argv[1], sys.argv[2], sys.argv[3]
    lines = ["# Velmora settings. K: key, last-write time (ns). V: key, value name, type, data."]
    lines.append("K\t%s\t%d" % (escape(KEY), time.time_ns()))
    if snap != "-":
        lines.append("V\t%s\tSnapToResolution\tsz\t%s" % (escape(KEY), escape(snap)))
    if grid != "-":
        lines.append("V\t%s\tGridVisible\tdword\t%d" % (escape(KEY), int(grid)))
    with open(path, "w", encoding="latin-1", newline="") as out:
        out.write("\n".join(lines) + "\n")


main()
