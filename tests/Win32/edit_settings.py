#!/usr/bin/env python3
"""Edits a settings file in place as a person with a text editor might.

Usage: edit_settings.py FILE EDIT, where EDIT is one of
  crlf           every line ends in CR LF
  bom            a UTF-8 byte-order mark, the comment line gone, values first
  indent-spaces  every value line indented by four spaces
  indent-tabs    every value line indented by a tab
  reorder        lines in reverse order, with blank lines and comments between
  duplicate      every line twice
"""
import sys

path, edit = sys.argv[1], sys.argv[2]
with open(path, "rb") as f:
    lines = f.read().split(b"\n")
if lines and lines[-1] == b"":
    lines.pop()

start = b""
end = b"\n"
if edit == "crlf":
    end = b"\r\n"
elif edit == "bom":
    start = b"\xef\xbb\xbf"
    lines = [line for line in lines if line.startswith(b"V")] + [line for line in lines if line.startswith(b"K")]
elif edit == "indent-spaces":
    lines = [b"    " + line if line.startswith(b"V") else line for line in lines]
elif edit == "indent-tabs":
    lines = [b"\t" + line if line.startswith(b"V") else line for line in lines]
elif edit == "reorder":
    edited = []
    for line in reversed(lines):
        edited += [line, b"", b"# a note of my own"]
    lines = edited
elif edit == "duplicate":
    lines = [copy for line in lines for copy in (line, line)]
else:
    sys.exit("unknown edit " + edit)

with open(path, "wb") as f:
    f.write(start + b"".join(line + end for line in lines))
