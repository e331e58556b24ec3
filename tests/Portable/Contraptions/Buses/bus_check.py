"""The sum a bus must make, from its inlets' samples, checked with numpy.

bus_check.py <mono|stereo> <pairs-or-inlets> <mask> <inputs.f32> <outputs.f32>

inputs.f32 holds every inlet's block of samples one after the other (inlet 0
first), outputs.f32 every outlet's the same way, as 32-bit floats. mask has
one character per inlet, 1 for connected. A mono bus adds its connected
inlets; a stereo bus adds its pairs, a pair with one side connected feeding
both sides. Sums are made in single precision in inlet order, as a sequence
of float additions would. Prints the largest difference between what the
bus gave and the sum (0 when they agree), then the number of frames.
"""
import sys

import numpy as np

kind, count, mask, inputs_path, outputs_path = sys.argv[1:6]
count = int(count)
connected = [c == "1" for c in mask]
inlets = len(connected)
inputs = np.fromfile(inputs_path, dtype=np.float32).reshape(inlets, -1)
frames = inputs.shape[1]
outlet_count = 1 if kind == "mono" else 2
outputs = np.fromfile(outputs_path, dtype=np.float32).reshape(outlet_count, frames)


def add(total, signal):
    return signal.copy() if total is None else np.float32(total + signal)


expected = [None] * outlet_count
if kind == "mono":
    for i in range(inlets):
        if connected[i]:
            expected[0] = add(expected[0], inputs[i])
else:
    for pair in range(inlets // 2):
        left, right = connected[2 * pair], connected[2 * pair + 1]
        if not (left or right):
            continue
        to_left = inputs[2 * pair] if left else inputs[2 * pair + 1]
        to_right = inputs[2 * pair + 1] if right else inputs[2 * pair]
        expected[0] = add(expected[0], to_left)
        expected[1] = add(expected[1], to_right)
expected = [np.zeros(frames, dtype=np.float32) if e is None else e for e in expected]
print(max(float(np.max(np.abs(outputs[k] - expected[k]))) for k in range(outlet_count)))
print(frames)
