#!/usr/bin/env python3
"""Bank files (".fxb") read and made with Python's struct, as an independent peer.

  bank_peer.py describe FILE
      prints one "name value" line per field of the bank and its records
  bank_peer.py make FOLDER ID
      writes banks for a plug-in with that id (3 programs of 2 parameters unless
      a file's name says otherwise), good and bad, one file per case
"""
import os
import struct
import sys


def describe(path):
    data = open(path, "rb").read()
    out = ["size %d" % len(data)]
    magic, byte_size, fx_magic, version, fx_id, fx_version, count = struct.unpack(">4si4siiii", data[:28])
    out += ["magic %s" % magic.decode(), "byteSize %d" % byte_size, "fxMagic %s" % fx_magic.decode(),
            "version %d" % version, "id %d" % fx_id, "pluginVersion %d" % fx_version, "count %d" % count]
    reserved = data[28:156]
    out.append("reservedZero %d" % (1 if reserved == bytes(128) else 0))
    if fx_magic == b"FBCh":
        (chunk_size,) = struct.unpack(">i", data[156:160])
        chunk = data[160:]
        out.append("chunkSize %d" % chunk_size)
        out.append("chunkBytesPresent %d" % len(chunk))
        tail_ok = all(chunk[i] == (i * 7 + 3) & 0xFF for i in range(64, len(chunk)))
        out.append("chunkPatternFrom64 %d" % (1 if tail_ok else 0))
    else:
        offset = 156
        for p in range(count):
            rmagic, rsize, rfx, rversion, rid, rfxversion, nparams = struct.unpack(">4si4siiii", data[offset:offset + 28])
            name = data[offset + 28:offset + 56].split(b"\0", 1)[0].decode("latin-1")
            values = struct.unpack(">%df" % nparams, data[offset + 56:offset + 56 + 4 * nparams])
            out.append("program%d %s %d %s %d %d %d %d %s %s" % (
                p, rmagic.decode(), rsize, rfx.decode(), rversion, rid, rfxversion, nparams, name.replace(" ", "_"),
                ",".join(repr(v) for v in values)))
            out.append("name%d %s" % (p, data[offset + 28:offset + 56].hex()))
            offset += 56 + 4 * nparams
        out.append("end %d" % offset)
    print("\n".join(out))


def program(fx_id, name, values, magic=b"FxCk", count=None, version=1, fx_version=1):
    """name: text (encoded as UTF-8) or the field's raw bytes."""
    count = len(values) if count is None else count
    body = struct.pack(">4si4siiii", b"CcnK", 48 + 4 * len(values), magic, version, fx_id, fx_version, count)
    body += (name if isinstance(name, bytes) else name.encode()).ljust(28, b"\0")[:28]
    body += struct.pack(">%df" % len(values), *values)
    return body


def bank(fx_id, programs, count=None, magic=b"FxBk", version=1, current=0, fx_version=1, byte_size=None):
    """A version 2 bank states its current program in the first reserved word."""
    count = len(programs) if count is None else count
    records = b"".join(programs)
    byte_size = 148 + len(records) if byte_size is None else byte_size
    reserved = struct.pack(">i", current) + bytes(124) if version == 2 else bytes(128)
    return struct.pack(">4si4siiii", b"CcnK", byte_size, magic, version, fx_id, fx_version, count) + reserved + records


def make(folder, fx_id):
    def write(name, data):
        with open(os.path.join(folder, name), "wb") as f:
            f.write(data)

    three = [program(fx_id, "Py %d" % p, [0.1 * (p + 1), 0.05 * (p + 1)]) for p in range(3)]
    eight = [program(fx_id, "Eight %d" % p, [p / 10.0, 1.0 - p / 10.0]) for p in range(8)]
    write("good.fxb", bank(fx_id, three))
    write("eight-programs.fxb", bank(fx_id, eight))
    write("another-id.fxb", bank(fx_id + 1, [program(fx_id + 1, "Other", [0.9, 0.9]) for _ in range(3)]))
    write("record-of-another-id.fxb", bank(fx_id, three[:2] + [program(fx_id + 1, "Other", [0.9, 0.9])]))
    write("single-program.fxp", program(fx_id, "Alone", [0.3, 0.3], magic=b"FxCk"))
    write("truncated.fxb", bank(fx_id, three)[:-5])
    write("header-only.fxb", bank(fx_id, three)[:100])
    write("huge-count.fxb", bank(fx_id, three, count=0x7FFFFFFF))
    write("negative-count.fxb", bank(fx_id, three, count=-1))
    write("huge-parameter-count.fxb", bank(fx_id, [program(fx_id, "Huge", [0.5, 0.5], count=0x40000000)] * 3))
    write("chunk-bank.fxb", struct.pack(">4si4siiii", b"CcnK", 152 + 16, b"FBCh", 1, fx_id, 1, 3) + bytes(128)
          + struct.pack(">i", 16) + bytes(16))
    write("chunk-huge-size.fxb", struct.pack(">4si4siiii", b"CcnK", 152 + 16, b"FBCh", 1, fx_id, 1, 3) + bytes(128)
          + struct.pack(">i", 0x7FFFFFF0) + bytes(16))
    write("empty.fxb", b"")
    # Chunk banks as other hosts write them, for a plug-in of a 1000-byte
    # chunk that starts with its two values as native floats.
    def chunk_bank(bank_id, chunk, version=1, byte_size=None):
        byte_size = 152 + len(chunk) if byte_size is None else byte_size
        reserved = struct.pack(">i", 3) + bytes(124) if version == 2 else bytes(128)
        return (struct.pack(">4si4siiii", b"CcnK", byte_size, b"FBCh", version, bank_id, 0x10203, 4) + reserved
                + struct.pack(">i", len(chunk)) + chunk)
    chunk = struct.pack("<ff", 0.25, 0.5) + bytes(992)
    write("chunk-version-2.fxb", chunk_bank(fx_id, chunk, version=2, byte_size=5) + b"trailing")
    write("chunk-empty.fxb", chunk_bank(fx_id, b""))
    write("chunk-another-id.fxb", chunk_bank(fx_id + 1, chunk))
    # Values beyond the plug-in's parameters and out of range.
    wide = [program(fx_id, "Wide %d" % p, [2.0, -1.0, 0.5, 0.25, 0.125]) for p in range(3)]
    wide[1] = program(fx_id, "Wide NaN", [float("nan"), 0.75, 0.5])
    write("wide.fxb", bank(fx_id, wide))
    # Odd but legal, as other hosts and versions write them.
    write("one-program.fxb", bank(fx_id, [program(fx_id, "One", [0.5, 0.25])]))
    two = [program(fx_id, "Two %d" % p, [0.5, 0.125 * (p + 1)], version=2, fx_version=0x10203) for p in range(2)]
    write("version-2.fxb", bank(fx_id, two, version=2, current=1, fx_version=0x10203, byte_size=0) + b"trailing")
    # Names that fill the 28-byte field without a terminator, and UTF-8.
    write("full-names.fxb", bank(fx_id, [program(fx_id, b"ABCDEFGHIJKLMNOPQRSTUVWXYZ01", [0.5, 0.5]),
                                         program(fx_id, "Caf\u00e9 \u00fc", [0.5, 0.5])]))
    write("fewer-parameters.fxb", bank(fx_id, [program(fx_id, "Fewer %d" % p, [0.75]) for p in range(4)]))


if __name__ == "__main__":
    if sys.argv[1] == "describe":
        describe(sys.argv[2])
    elif sys.argv[1] == "make":
        make(sys.argv[2], int(sys.argv[3]))
    else:
        sys.exit("unknown command")
