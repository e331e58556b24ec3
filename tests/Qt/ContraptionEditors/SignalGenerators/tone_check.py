"""Channels, frames and tones of a PCM WAVE file.

Reads the file with Python's wave module (8, 16, 24 or 32-bit PCM) and
prints, one number a line: the channel count, the frame count, then for
each channel the frequency (Hz) of its strongest FFT bin and its RMS (full
scale 1). The first `skip` frames (an optional second argument) are left
out of the tone measurement, so that a start-up edge does not count.
"""

import sys
import wave

import numpy as np


def read(path):
    with wave.open(path, "rb") as w:
        channels = w.getnchannels()
        width = w.getsampwidth()
        rate = w.getframerate()
        frames = w.getnframes()
        raw = w.readframes(frames)
    if width == 1:
        data = (np.frombuffer(raw, np.uint8).astype(np.float64) - 128.0) / 128.0
    elif width == 2:
        data = np.frombuffer(raw, "<i2").astype(np.float64) / 32768.0
    elif width == 3:
        b = np.frombuffer(raw, np.uint8).reshape(-1, 3).astype(np.int32)
        v = b[:, 0] | (b[:, 1] << 8) | (b[:, 2] << 16)
        v = np.where(v >= 1 << 23, v - (1 << 24), v)
        data = v.astype(np.float64) / float(1 << 23)
    else:
        data = np.frombuffer(raw, "<i4").astype(np.float64) / float(1 << 31)
    return channels, rate, frames, data.reshape(-1, channels) if frames else np.zeros((0, channels))


def main():
    path = sys.argv[1]
    skip = int(sys.argv[2]) if len(sys.argv) > 2 else 0
    channels, rate, frames, data = read(path)
    print(channels)
    print(frames)
    for c in range(channels):
        x = data[skip:, c]
        if len(x) < 2:
            print(0.0)
            print(0.0)
            continue
        spectrum = np.abs(np.fft.rfft(x * np.hanning(len(x))))
        peak = int(np.argmax(spectrum[1:])) + 1
        print("%.3f" % (peak * rate / len(x)))
        print("%.6f" % np.sqrt(np.mean(x * x)))


main()
