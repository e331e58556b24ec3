#!/usr/bin/python3
# The compressor plot's points from the curve's description alone: slope 1
# below the knee, slope 1/ratio above it on the line through the point where
# the lower line reaches the knee's middle, and between the knee's limits the
# cubic whose value and slope meet both lines (solved here as a linear
# system). Arguments: ratio, knee start (dB), knee end (dB), N, x0, top.
# Prints x, then y, one a line, per point k = 0 .. N - 1, and last the largest mismatch of
# value and slope at the knee's two ends.
import sys

import numpy as np

ratio, low, high = (float(a) for a in sys.argv[1:4])
n, x0, top = (int(a) for a in sys.argv[4:7])
below, above = 1.0, 1.0 / ratio
middle = 0.5 * (low + high)


def upper(x):
    return below * middle + above * (x - middle)


mismatch = 0.0
if high > low:
    t = high - low
    # c3 t^3 + c2 t^2 + c1 t + c0 from the values and slopes at both ends.
    system = np.array([[0.0, 0.0, 0.0, 1.0], [0.0, 0.0, 1.0, 0.0], [t**3, t**2, t, 1.0], [3 * t**2, 2 * t, 1.0, 0.0]])
    values = np.array([below * low, below, upper(high), above])
    coefficients = np.linalg.solve(system, values)
    knee = np.poly1d(coefficients)
    slope = knee.deriv()
    mismatch = max(abs(knee(0.0) - below * low), abs(slope(0.0) - below), abs(knee(t) - upper(high)),
                   abs(slope(t) - above))

k = np.arange(n)
inputs = 100.0 * k / n - 100.0
outputs = np.where(inputs <= low, below * inputs, upper(inputs))
if high > low:
    inside = (inputs > low) & (inputs < high)
    outputs[inside] = knee(inputs[inside] - low)
ys = top + (-outputs / 100.0) * n
for x, y in zip(x0 + k, ys):
    print(x)
    print(f"{y:.9f}")
print(f"{mismatch:.3e}")
