"""Copies a 64-bit little-endian ELF shared object with one field changed.

usage: elf_patch.py INPUT FOLDER CASE...

writes FOLDER/CASE.so for each case.

The changes are made with Python's struct module from the published ELF
layout, independently of the program's own reading. The entry point changed
by the symbol cases is the first dynamic symbol named VSTPluginMain, main or
Main. Prints each case's name when its copy is written.
"""

import struct
import sys

ENTRY_NAMES = (b"VSTPluginMain", b"main", b"Main")
SHT_DYNSYM = 11


def section_headers(data):
    shoff, = struct.unpack_from("<Q", data, 0x28)
    shentsize, shnum = struct.unpack_from("<HH", data, 0x3A)
    headers = []
    for index in range(shnum):
        at = shoff + index * shentsize
        name, kind, flags, addr, offset, size, link, info, align, entsize = struct.unpack_from(
            "<IIQQQQIIQQ", data, at)
        headers.append(dict(at=at, type=kind, offset=offset, size=size, link=link, entsize=entsize))
    return headers


def dynamic_tables(data):
    headers = section_headers(data)
    symbols = next(h for h in headers if h["type"] == SHT_DYNSYM)
    strings = headers[symbols["link"]]
    return symbols, strings


def entry_symbol(data):
    """The file offset of the entry point's symbol and its name offset."""
    symbols, strings = dynamic_tables(data)
    for index in range(1, symbols["size"] // 24):
        at = symbols["offset"] + index * 24
        name, = struct.unpack_from("<I", data, at)
        start = strings["offset"] + name
        end = data.index(b"\0", start)
        if bytes(data[start:end]) in ENTRY_NAMES:
            return at, name
    raise SystemExit("no entry point in the input")


def patch(data, case):
    size = len(data)
    symbols, strings = dynamic_tables(data)
    if case == "unchanged":
        pass
    elif case == "class32":
        data[4] = 1
    elif case == "big-endian":
        data[5] = 2
    elif case == "other-machine":
        struct.pack_into("<H", data, 0x12, 183)  # AArch64 on x86-64
    elif case == "executable":
        struct.pack_into("<H", data, 0x10, 2)
    elif case == "relocatable":
        struct.pack_into("<H", data, 0x10, 1)
    elif case == "section-table-past-end":
        struct.pack_into("<Q", data, 0x28, size - 10)
    elif case == "symbols-past-end":
        struct.pack_into("<Q", data, symbols["at"] + 0x18, size - 8)
    elif case == "strings-past-end":
        struct.pack_into("<Q", data, strings["at"] + 0x20, size)
    elif case == "string-table-link-out-of-range":
        struct.pack_into("<I", data, symbols["at"] + 0x28, 0xFFFF)
    elif case == "entry-undefined":
        at, _ = entry_symbol(data)
        struct.pack_into("<H", data, at + 6, 0)
    elif case == "entry-object":
        at, _ = entry_symbol(data)
        data[at + 4] = (data[at + 4] & 0xF0) | 1
    elif case == "entry-local":
        at, _ = entry_symbol(data)
        data[at + 4] = data[at + 4] & 0x0F
    elif case == "entry-weak":
        at, _ = entry_symbol(data)
        data[at + 4] = (2 << 4) | (data[at + 4] & 0x0F)
    elif case == "entry-renamed":
        _, name = entry_symbol(data)
        start = strings["offset"] + name
        end = data.index(b"\0", start)
        data[end - 1] = ord("N") if data[end - 1] != ord("N") else ord("n")
    elif case == "entry-name-unterminated":
        # The string table ends right before the name's terminating zero.
        _, name = entry_symbol(data)
        start = strings["offset"] + name
        end = data.index(b"\0", start)
        struct.pack_into("<Q", data, strings["at"] + 0x20, end - strings["offset"])
    elif case == "section-count-huge":
        struct.pack_into("<H", data, 0x3C, 0xFFFF)
    else:
        raise SystemExit("unknown case " + case)


def main():
    source, folder = sys.argv[1:3]
    with open(source, "rb") as f:
        original = f.read()
    for case in sys.argv[3:]:
        data = bytearray(original)
        patch(data, case)
        with open("%s/%s.so" % (folder, case), "wb") as f:
            f.write(data)
        print(case)


main()
