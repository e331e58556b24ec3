#!/usr/bin/env python3
"""Writes MIDI device choices into a fresh settings file, as an older run or a
hand edit in a Latin-1 editor would leave them: names of bytes that are not
UTF-8.

Usage: midi_devices_settings.py FILE NAME
NAME (given as UTF-8) is written in Latin-1 as the display name, and NAME with
":port" after it as the unique name, of MidiIn1, MidiOut1 and both sync
devices. The MIDI system is JACK.
"""
import sys
import time

KEY = "Software\\Orvendel\\Velmora\\2.0\\MidiAndSync"


def escape(data):
    out = bytearray()
    for byte in data:
        if byte < 0x20 or byte == 0x7F or byte == ord("%"):
            out += b"%%%02X" % byte
        else:
            out.append(byte)
    return bytes(out)


def main():
    path, name = sys.argv[1], sys.argv[2].encode("latin-1")
    key = escape(KEY.encode("ascii"))
    device = escape(name + b"#!" + name + b":port")
    lines = [b"# Velmora settings. K: key, last-write time (ns). V: key, value name, type, data."]
    lines.append(b"K\t%s\t%d" % (key, time.time_ns()))
    lines.append(b"V\t%s\tMidiSystem\tsz\tJACK" % key)
    for value in (b"ControllersDevice0", b"OutputDevice0", b"SyncInDevice", b"SyncOutDevice"):
        lines.append(b"V\t%s\t%s\tsz\t%s" % (key, value, device))
    with open(path, "wb") as out:
        out.write(b"\n".join(lines) + b"\n")


main()
