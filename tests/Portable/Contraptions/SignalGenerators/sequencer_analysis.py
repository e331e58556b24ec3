#!/usr/bin/python3
"""Measures what the sequenced generators rendered (raw little-endian 32-bit
floats) with numpy, independently of the code that rendered them. Prints
numbers, one a line.

usage: sequencer_analysis.py COMMAND FILE RATE [ARGUMENTS]

onsets THRESHOLD GAP
    The samples at which the magnitude rises above THRESHOLD after at least
    GAP samples at or below it (the first sample counts as after a gap).
pitches START PERIOD COUNT MARGIN
    For each of COUNT windows of PERIOD samples from START, less MARGIN
    samples at both ends: the strongest frequency by FFT (Hann window, eight
    times zero-padded, refined by a Gaussian fit of the peak's three bins).
rms START PERIOD COUNT LENGTH
    The RMS level of the first LENGTH samples of each of COUNT windows of
    PERIOD samples from START.
ramps START END
    The falling runs between START and END: for each run of samples that
    fall one after another (by more than 1e-7 each), its first sample (the
    last one still at the old level) and its length in samples.
"""
import sys

import numpy as np


def load(path):
    return np.fromfile(path, dtype='<f4').astype(np.float64)


def onsets(x, threshold, gap):
    loud = np.abs(x) > threshold
    out = []
    quiet = gap
    for i, is_loud in enumerate(loud):
        if is_loud:
            if quiet >= gap:
                out.append(i)
            quiet = 0
        else:
            quiet += 1
    return out


def strongest(x, rate):
    window = np.hanning(len(x))
    size = 8 * len(x)
    magnitude = np.abs(np.fft.rfft(x * window, size))
    k = int(np.argmax(magnitude[1:-1])) + 1
    a, b, c = np.log(magnitude[k - 1:k + 2] + 1e-300)
    return (k + 0.5 * (a - c) / (a - 2.0 * b + c)) * rate / size


def pitches(x, rate, start, period, count, margin):
    return [strongest(x[start + i * period + margin:start + (i + 1) * period - margin], rate)
            for i in range(count)]


def rms(x, start, period, count, length):
    return [np.sqrt(np.mean(x[start + i * period:start + i * period + length] ** 2)) for i in range(count)]


def ramps(x, start, end):
    d = np.diff(x[start:end])
    falling = d < -1e-7
    out = []
    i = 0
    while i < len(falling):
        if falling[i]:
            j = i
            while j < len(falling) and falling[j]:
                j += 1
            out += [start + i, j - i]
            i = j
        else:
            i += 1
    return out


def main():
    command, path, rate = sys.argv[1], sys.argv[2], float(sys.argv[3])
    args = sys.argv[4:]
    x = load(path)
    if command == 'onsets':
        result = onsets(x, float(args[0]), int(args[1]))
    elif command == 'pitches':
        result = pitches(x, rate, int(args[0]), int(args[1]), int(args[2]), int(args[3]))
    elif command == 'rms':
        result = rms(x, int(args[0]), int(args[1]), int(args[2]), int(args[3]))
    elif command == 'ramps':
        result = ramps(x, int(args[0]), int(args[1]))
    else:
        sys.exit('unknown command ' + command)
    for value in result:
        print(repr(float(value)))


if __name__ == '__main__':
    main()
