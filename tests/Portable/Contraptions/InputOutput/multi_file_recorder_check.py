#!/usr/bin/env python3
"""Checks a wave file a multi-file recorder wrote against what it should hold.

    multi_file_recorder_check.py <file.wav> <expected.f32> <channels>

The expected samples are raw little-endian 32-bit floats, interleaved with
<channels> channels. The wave file is read with Python's wave module (16-bit
integer samples) and numpy. Prints, one a line: the file's frame count, its
channel count, its sample rate, and the largest difference between its
samples and the expected ones (over the expected frames; 1e9 when the shapes
differ).
"""
import sys
import wave

import numpy as np


def main():
    path, expected_path, channels = sys.argv[1], sys.argv[2], int(sys.argv[3])
    with wave.open(path, "rb") as w:
        frames = w.getnframes()
        file_channels = w.getnchannels()
        rate = w.getframerate()
        width = w.getsampwidth()
        data = w.readframes(frames)
    expected = np.fromfile(expected_path, dtype="<f4").astype(np.float64)
    if width != 2 or file_channels != channels or expected.size != frames * channels:
        difference = 1e9
    else:
        samples = np.frombuffer(data, dtype="<i2").astype(np.float64) / 32768.0
        difference = float(np.max(np.abs(samples - expected))) if frames else 0.0
    print(frames)
    print(file_channels)
    print(rate)
    print(repr(difference))


if __name__ == "__main__":
    main()
