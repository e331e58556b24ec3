#!/usr/bin/python3
"""Reference model of the recurrent signal kernels, written from their
descriptions with numpy's float32 for every stored value and Python's double
arithmetic in between. Prints one output sample per line.

usage: kernel_model.py KERNEL COUNT
KERNEL: dc, lowpass, highpass, smoother, limiter
"""
import sys

import numpy as np


def f32(x):
    return float(np.float32(x))


def test_input(count):
    # Bursts of noise from a linear congruential generator: every value is
    # exact in float32, so both sides start from the same samples.
    state = 7
    out = []
    for i in range(count):
        u = (state >> 16) & 0x7FFF
        state = (state * 1103515245 + 12345) % 2**32
        amplitude = 1.0 if (i // 96) % 3 == 0 else 0.0625
        out.append((u / 8192.0 - 2.0) * amplitude)
    return out


def dc_blocker(xs):
    c_in = f32(0.999827)
    c_fb = f32(0.999655)
    previous, feedback, out = 0.0, 0.0, []
    for x in xs:
        y = f32((x - previous) * c_in + feedback)
        out.append(y)
        previous = x
        feedback = f32(y * c_fb)
    return out


def one_pole_coefficient(frequency, rate):
    k = 2.0 - np.cos(2.0 * np.pi * frequency / rate)
    c = f32(k - np.sqrt(k * k - 1.0))
    return c, f32(1.0 - c)


def lowpass(xs):
    c, g = one_pole_coefficient(1000.0, 44100.0)
    state, out = 0.0, []
    for x in xs:
        state = f32(x * g + c * state)
        out.append(state)
    return out


def highpass(xs):
    c, _ = one_pole_coefficient(1000.0, 44100.0)
    state, out = 0.0, []
    for x in xs:
        y = f32((x + state) * c)
        state = f32(y - x)
        out.append(y)
    return out


def smoother(xs):
    # Starts at 0.25 and glides to 1 with a period of 3 ms at 44100 Hz.
    w = 2.0 * 3.1415926 * (1.0 / 0.003) / 44100.0
    k = 2.0 - np.cos(w)
    c = k - np.sqrt(k * k - 1.0)
    g = 1.0 - c
    value, target, out = 0.25, 1.0, []
    for x in xs:
        value = target * g + value * c
        out.append(f32(value * x))
    return out


def limiter(xs):
    threshold, ceiling = f32(0.95), f32(1.5)
    attack, hold, release = 20, 7, 30
    state, gain, increment, counter = 0, 1.0, 0.0, 0
    out = []
    for x in xs:
        a = abs(x)
        counter -= 1
        if threshold < a * (gain + counter * increment):
            state = 1
            increment = f32((1.0 / a - gain) / attack)
            counter = attack
        elif counter <= 0:
            if state == 1:
                state, increment, counter = 2, 0.0, hold
            elif state == 2:
                state, increment, counter = 3, f32((1.0 - gain) / release), release
            elif state == 3:
                state, increment, counter = 0, 0.0, release
        y = min(max(f32(gain * x), -ceiling), ceiling)
        out.append(y)
        gain = f32(gain + increment)
    return out


KERNELS = {
    "dc": dc_blocker,
    "lowpass": lowpass,
    "highpass": highpass,
    "smoother": smoother,
    "limiter": limiter,
}


def main():
    kernel, count = sys.argv[1], int(sys.argv[2])
    for y in KERNELS[kernel](test_input(count)):
        print(repr(y))


if __name__ == "__main__":
    main()
