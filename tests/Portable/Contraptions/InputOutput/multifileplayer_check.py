"""Fixtures and references for the multi-file player tests.

make PATH RATE CHANNELS FRAMES
    Writes a 16-bit WAVE file with Python's wave module, channel-tagged:
    channel c is a sawtooth of period 50 + 37 c frames, offset by 1000 c,
    so that a swapped, shifted or missing channel shows.

interp WAVE CHANNEL FILE_RATE PATCH_RATE RENDERED
    What a linear-interpolating reader at FILE_RATE / PATCH_RATE file frames
    per output frame makes of one channel of WAVE, starting from a zero frame
    before the first one, against RENDERED (raw little-endian 32-bit floats). Prints the
    largest absolute difference and the number of frames compared (every
    rendered frame whose reading position lies inside the file).
"""

import array
import sys
import wave

import numpy as np


def make(path, rate, channels, frames):
    data = array.array("h")
    for i in range(frames):
        for c in range(channels):
            period = 50 + 37 * c
            data.append(int(((i % period) / period - 0.5) * 20000) + 1000 * c)
    with wave.open(path, "wb") as w:
        w.setnchannels(channels)
        w.setsampwidth(2)
        w.setframerate(rate)
        w.writeframes(data.tobytes())


def interp(path, channel, factor, rendered):
    with wave.open(path, "rb") as w:
        channels = w.getnchannels()
        frames = w.readframes(w.getnframes())
    x = np.frombuffer(frames, dtype="<i2").reshape(-1, channels)[:, channel] / 32768.0
    padded = np.concatenate(([0.0], x))
    played = np.fromfile(rendered, dtype="<f4").astype(np.float64)
    positions = np.arange(len(played)) * factor
    inside = positions < len(x)
    expected = np.interp(positions[inside], np.arange(len(padded)), padded)
    print(f"{np.max(np.abs(played[inside] - expected)):.9f}")
    print(int(np.count_nonzero(inside)))


if sys.argv[1] == "make":
    make(sys.argv[2], int(sys.argv[3]), int(sys.argv[4]), int(sys.argv[5]))
else:
    interp(sys.argv[2], int(sys.argv[3]), int(sys.argv[4]) / int(sys.argv[5]), sys.argv[6])
