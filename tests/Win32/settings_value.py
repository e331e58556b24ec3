#!/usr/bin/env python3
"""Reads values from the program's settings file, as another program would.

Usage: settings_value.py FILE KEY NAME [NAME ...]
KEY is a backslash-separated key path below the user's root; names compare
without regard to ASCII case, as the store's do. Prints one line per name:
the value's text, or <absent>.
"""
import sys


def unescape(field):
    out = bytearray()
    data = field.encode("latin-1")
    i = 0
    while i < len(data):
        if data[i] == ord("%") and i + 2 < len(data):
            out.append(int(data[i + 1:i + 3], 16))
            i += 3
        else:
            out.append(data[i])
            i += 1
    return out.decode("utf-8", "replace")


def main():
    path, key, names = sys.argv[1], sys.argv[2], sys.argv[3:]
    values = {}
    with open(path, encoding="latin-1", newline="") as text:
        for line in text.read().splitlines():
            fields = line.split("\t")
            if len(fields) != 5 or fields[0] != "V":
                continue
            if unescape(fields[1]).lower() != key.lower():
                continue
            data = unescape(fields[4])
            values[unescape(fields[2]).lower()] = data[:-1] if data.endswith("\0") else data
    for name in names:
        print(values.get(name.lower(), "<absent>"))


main()
