#!/usr/bin/env python3
"""Reads and writes the palette's drag payload as another program would.

read FILE: prints each QString of the stream on its own line ("<null>" for a
null string); the stream must hold nothing else.
write FILE TEXT...: writes each TEXT as a QString (big-endian length in bytes,
then UTF-16BE); the TEXT "<null>" writes a null string, "<cut>" ends the file
in the middle of a length.
"""
import struct
import sys


def read(path):
    data = open(path, "rb").read()
    at = 0
    while at < len(data):
        (length,) = struct.unpack_from(">I", data, at)
        at += 4
        if length == 0xFFFFFFFF:
            print("<null>")
            continue
        if length % 2 or at + length > len(data):
            raise SystemExit("a string runs past the end")
        print(data[at:at + length].decode("utf-16-be"))
        at += length


def write(path, texts):
    out = bytearray()
    for text in texts:
        if text == "<null>":
            out += struct.pack(">I", 0xFFFFFFFF)
        elif text == "<cut>":
            out += b"\x00\x00"
        else:
            encoded = text.encode("utf-16-be")
            out += struct.pack(">I", len(encoded)) + encoded
    open(path, "wb").write(bytes(out))


if __name__ == "__main__":
    if sys.argv[1] == "read":
        read(sys.argv[2])
    else:
        write(sys.argv[2], sys.argv[3:])
