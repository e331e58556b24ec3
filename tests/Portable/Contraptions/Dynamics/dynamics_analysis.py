#!/usr/bin/python3
"""Measures what the dynamics contraptions made of sox-made fixtures (raw
little-endian 32-bit floats) with numpy, and computes what the textbook
forms predict. Prints numbers, one a line.

usage: dynamics_analysis.py COMMAND FILE RATE [ARGUMENTS]

static FILE RATE KEYFILE MAIN SEGMENT THRESHOLD RATIO KNEE
    FILE is a compressor's output for a constant main input of level MAIN,
    KEYFILE its key: segments of SEGMENT samples, each a steady tone. For
    each segment: the gain the compressor settled at (the mean output over
    the segment's last quarter divided by MAIN), then the gain of a
    soft-knee compressor with that threshold (linear), ratio and knee (dB)
    for the key's peak over the segment's second half:
    y = x + (1 / RATIO - 1) (x - T + W / 2)^2 / (2 W) inside the knee, with
    x, T and W in dB; the gain is y - x.
slopes FILE RATE MAIN START END
    The log10 gain g = log10(output / MAIN) of samples START to END: its
    largest fall and its largest rise from one sample to the next (both as
    positive numbers of log10 units), then g at START and at END - 1.
peak FILE RATE
    The largest |sample|.
"""
import sys

import numpy as np


def load(path):
    return np.fromfile(path, dtype='<f4').astype(np.float64)


def soft_knee_gain_db(level_db, threshold_db, ratio, knee_db):
    x = level_db
    if 2 * (x - threshold_db) < -knee_db:
        y = x
    elif 2 * (x - threshold_db) > knee_db:
        y = threshold_db + (x - threshold_db) / ratio
    else:
        y = x + (1 / ratio - 1) * (x - threshold_db + knee_db / 2) ** 2 / (2 * knee_db)
    return y - x


def static(out, key, main, segment, threshold, ratio, knee):
    result = []
    for start in range(0, len(key) - segment + 1, segment):
        peak = np.max(np.abs(key[start + segment // 2:start + segment]))
        settled = np.mean(out[start + 3 * segment // 4:start + segment]) / main
        gain_db = soft_knee_gain_db(20 * np.log10(peak), 20 * np.log10(threshold), ratio, knee)
        result += [settled, 10 ** (gain_db / 20)]
    return result


def slopes(out, main, start, end):
    g = np.log10(out[start:end] / main)
    d = np.diff(g)
    return [max(0.0, -np.min(d)), max(0.0, np.max(d)), g[0], g[-1]]


def main():
    command, path, rate = sys.argv[1], sys.argv[2], float(sys.argv[3])
    args = sys.argv[4:]
    x = load(path)
    if command == 'static':
        result = static(x, load(args[0]), float(args[1]), int(args[2]), float(args[3]), float(args[4]),
                        float(args[5]))
    elif command == 'slopes':
        result = slopes(x, float(args[0]), int(args[1]), int(args[2]))
    elif command == 'peak':
        result = [np.max(np.abs(x))]
    else:
        sys.exit('unknown command ' + command)
    for value in result:
        print(repr(float(value)))


if __name__ == '__main__':
    main()
