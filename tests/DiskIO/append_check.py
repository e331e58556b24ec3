"""Whether files appended to, and interrupted, still say what they hold.

Usage: append_check.py ORIGINAL FILE...

ORIGINAL is a 16-bit PCM WAVE or AIFF file whose sample data is followed by
other chunks (and maybe bytes after its form). Each FILE began as a copy of it
and had frames appended, frame g in channel c holding the 16-bit value
((37 g + 1000 c) mod 65535) - 32767, until the appending program was killed or
failed. For each FILE one line is printed:

  ok DECLARED SPAN       the header is whole and true: the form lies within
                         the file and its chunks exactly fill it, the sample
                         data lies within the file, the chunks after it are
                         those of ORIGINAL byte for byte, and so are the
                         bytes after the form (which a move that was cut
                         short may have followed with more), and the
                         original frames are unchanged; DECLARED frames are
                         declared, and the appended ones that do not hold
                         the pattern lie within SPAN frames (0: none)
  bad REASON             anything else
"""

import struct
import sys


class Bad(Exception):
    pass


def chunks(data, start, end, big_endian):
    """(id, payload start, payload size) of the chunks from start to end,
    which they must fill exactly."""
    found = []
    position = start
    while position < end:
        if position + 8 > end:
            raise Bad("a chunk header crosses the form's end at %d" % position)
        cid = data[position:position + 4]
        size = struct.unpack(">I" if big_endian else "<I", data[position + 4:position + 8])[0]
        payload = position + 8
        if payload + size > end:
            raise Bad("chunk %r of %d bytes runs past the form's end" % (cid, size))
        found.append((cid, payload, size))
        position = payload + size + (size & 1)
    if position != end:
        raise Bad("the chunks end at %d, the form at %d" % (position, end))
    return found


def layout(data):
    """channels, declared frames, data start, data end (pad included),
    form end."""
    if len(data) < 12:
        raise Bad("too short for a header")
    big_endian = data[:4] == b"FORM"
    if data[:4] not in (b"RIFF", b"FORM"):
        raise Bad("no RIFF or FORM")
    form_size = struct.unpack(">I" if big_endian else "<I", data[4:8])[0]
    form_end = 8 + form_size
    if form_end > len(data):
        raise Bad("the form (%d bytes) is longer than the file (%d)" % (form_end, len(data)))
    found = chunks(data, 12, form_end, big_endian)
    ids = [c[0] for c in found]
    if big_endian:
        if b"COMM" not in ids or b"SSND" not in ids:
            raise Bad("COMM or SSND missing")
        _, comm, _ = found[ids.index(b"COMM")]
        channels, frames, bits = struct.unpack(">hIh", data[comm:comm + 8])
        _, ssnd, ssnd_size = found[ids.index(b"SSND")]
        offset = struct.unpack(">I", data[ssnd:ssnd + 4])[0]
        start = ssnd + 8 + offset
        if ssnd_size != 8 + offset + frames * channels * bits // 8:
            raise Bad("SSND holds %d bytes for %d frames" % (ssnd_size, frames))
        end = ssnd + ssnd_size + (ssnd_size & 1)
    else:
        if b"fmt " not in ids or b"data" not in ids:
            raise Bad("fmt or data missing")
        _, fmt, _ = found[ids.index(b"fmt ")]
        channels, = struct.unpack("<H", data[fmt + 2:fmt + 4])
        bits, = struct.unpack("<H", data[fmt + 14:fmt + 16])
        _, start, size = found[ids.index(b"data")]
        if size % (channels * bits // 8):
            raise Bad("data of %d bytes is not whole frames" % size)
        frames = size // (channels * bits // 8)
        end = start + size + (size & 1)
    if bits != 16:
        raise Bad("not 16-bit")
    return channels, frames, start, end, form_end, big_endian


def samples(data, start, count, big_endian):
    return struct.unpack((">" if big_endian else "<") + "%dh" % count, data[start:start + 2 * count])


def main():
    original = open(sys.argv[1], "rb").read()
    channels, first, start, end, form_end, big_endian = layout(original)
    tail = original[end:]
    tail_in_form = form_end - end
    original_samples = samples(original, start, first * channels, big_endian)
    for path in sys.argv[2:]:
        data = open(path, "rb").read()
        try:
            c, frames, s, e, f, b = layout(data)
            if (c, s, b) != (channels, start, big_endian):
                raise Bad("the format changed")
            if frames < first:
                raise Bad("%d frames declared, fewer than the %d there were" % (frames, first))
            if data[e:e + len(tail)] != tail:
                raise Bad("the chunks after the data differ from the original's")
            if f - e != tail_in_form:
                raise Bad("the form holds %d bytes after the data, not %d" % (f - e, tail_in_form))
            if samples(data, s, first * channels, b) != original_samples:
                raise Bad("the original frames changed")
            appended = samples(data, s + 2 * first * channels, (frames - first) * channels, b)
            first_wrong = None
            last_wrong = None
            for k in range(frames - first):
                g = first + k
                expected = tuple(((37 * g + 1000 * ch) % 65535) - 32767 for ch in range(channels))
                if appended[k * channels:(k + 1) * channels] != expected:
                    if first_wrong is None:
                        first_wrong = k
                    last_wrong = k
            span = 0 if first_wrong is None else last_wrong - first_wrong + 1
            print("ok %d %d" % (frames, span))
        except Bad as reason:
            print("bad %s" % reason)


if __name__ == "__main__":
    main()
