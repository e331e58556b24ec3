#!/usr/bin/python3
"""What the consumer inside a feedback cycle hears when the cycle's source
puts out a constant from its first sample on: the source delayed by 256
samples, plus the denormal noise, through the DC blocker and the peak limiter.
Written from the description of those recurrences, sample by sample in
double precision, each stored value rounded to float32 as the signals are (the
noise is generated as the engine's generator does). Prints one sample per line.

usage: feedback_limiter_model.py COUNT VALUE
"""
import sys

import numpy as np

DELAY = 256
THRESHOLD, CLIP = 1.0, 2.0
ATTACK, HOLD, RELEASE = 2205, 0, 2205


def delayed_source(count, value):
    x = np.zeros(count, dtype=np.float32)
    x[DELAY:] = value
    return x


def denormal_noise(count):
    # The engine's generator: state 1 at start, never reseeded.
    state = 1
    out = np.empty(count, dtype=np.float32)
    for i in range(count):
        u = (state >> 16) & 0x7FFF
        state = (state * 1103515245 + 12345) % 2**32
        out[i] = u * 1.862645149230957e-12 - 3.0517578125e-8
    return out


def dc_blocker(xs):
    # Its output and its state are float32 like the signals.
    previous, s = 0.0, 0.0
    out = np.empty(len(xs), dtype=np.float32)
    for i, x in enumerate(xs):
        y = float(np.float32(0.999827 * (float(x) - previous) + s))
        previous, s = float(x), float(np.float32(0.999655 * y))
        out[i] = y
    return out


def peak_limiter(xs):
    IDLE, ATTACKING, HOLDING, RELEASING = range(4)
    phase, gain, step, left = IDLE, 1.0, 0.0, 0
    out = np.empty(len(xs))
    for i, x in enumerate(xs):
        a = abs(x)
        left -= 1
        if a * (gain + left * step) > THRESHOLD:
            phase, step, left = ATTACKING, (1.0 / a - gain) / ATTACK, ATTACK
        elif left <= 0:
            if phase == ATTACKING:
                phase, step, left = HOLDING, 0.0, HOLD
            elif phase == HOLDING:
                phase, step, left = RELEASING, (1.0 - gain) / RELEASE, RELEASE
            elif phase == RELEASING:
                phase, step, left = IDLE, 0.0, RELEASE
            else:
                left = 0
        out[i] = min(max(gain * x, -CLIP), CLIP)
        gain += step
    return out


def main():
    count, value = int(sys.argv[1]), float(sys.argv[2])
    noisy = delayed_source(count, value) + denormal_noise(count)
    for y in peak_limiter(dc_blocker(noisy)):
        print(repr(float(y)))


if __name__ == "__main__":
    main()
