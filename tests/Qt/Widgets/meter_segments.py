#!/usr/bin/env python3
"""The level meter's segment of amplitudes, computed independently in numpy's
single precision: prints 'amplitude segment' lines for a seeded sweep.
Amplitudes whose decibel value lies within 1e-3 of a segment boundary are
left out, so that single-precision rounding cannot decide the answer."""
import sys
import numpy as np

count = int(sys.argv[1])
rng = np.random.default_rng(int(sys.argv[2]))
# Mostly within the meter's scale, a few beyond it and below it.
amplitudes = np.concatenate([10 ** rng.uniform(-4, 0.05, count), rng.uniform(0, 1.2, count // 10)])
amplitudes = amplitudes.astype(np.float32)

def segment(a):
    db = np.float32(20) * np.log10(a, dtype=np.float32)
    if a > np.float32(1.0):
        return 41, None
    if a >= np.float32(0.1):
        x = db
        return int(np.ceil(x)) + 40, x
    if a >= np.float32(0.031623):
        x = (db + np.float32(20)) * np.float32(0.8)
        return int(np.ceil(x)) + 20, x
    if a >= np.float32(0.01):
        x = (db + np.float32(30)) * np.float32(0.6)
        return int(np.ceil(x)) + 12, x
    for threshold, s in ((0.006813, 6), (0.004642, 5), (0.003162, 4), (0.001778, 3), (0.001, 2), (0.000316, 1)):
        if a >= np.float32(threshold):
            return s, None
    return 0, None

for a in amplitudes:
    s, x = segment(a)
    if x is not None and abs(float(x) - round(float(x))) < 1e-3:
        continue
    thresholds = (1.0, 0.1, 0.031623, 0.01, 0.006813, 0.004642, 0.003162, 0.001778, 0.001, 0.000316)
    if any(abs(float(a) - t) < 1e-7 for t in thresholds):
        continue
    print(f"{float(a).hex()} {s}")
