#!/usr/bin/python3
"""Measures rendered generator output (raw little-endian 32-bit floats) with
numpy, independently of the code that rendered it. Prints numbers, one a
line.

usage: generator_analysis.py COMMAND FILE RATE [ARGUMENTS]

tone START
    From sample START on: the strongest frequency by FFT (Hann window,
    refined by a Gaussian fit of the peak's three bins), the frequency from
    upward zero crossings, and the RMS level.
rise FREQUENCY
    The largest difference from a sine of FREQUENCY that starts at phase 0
    (sample n is sin((n + 1) w)) under the level of a one-pole smoother of
    period 0.05 s rising from 0 to 1: 1 - p^(n + 1), with p from
    b = 2 - cos(2 pi / (0.05 RATE)), p = b - sqrt(b^2 - 1).
noise SEED
    The largest difference from Park-Miller noise seeded with SEED under
    that same rising level, then the minimum, maximum, mean and variance of
    the noise over the second half (divided by the level).
harmonics FUNDAMENTAL START COUNT
    Amplitudes of harmonics 1 to 10 of FUNDAMENTAL over COUNT samples from
    START (a whole number of periods: a rectangular window is exact).
peaks START COUNT FLOOR
    The spectral peaks above FLOOR (amplitude of a sine) over COUNT samples
    from START: frequency then amplitude for each, in rising frequency, each
    frequency refined by a Gaussian fit and each amplitude measured at that
    frequency.
"""
import sys

import numpy as np


def load(path):
    return np.fromfile(path, dtype='<f4').astype(np.float64)


def smoother_pole(rate):
    b = 2.0 - np.cos(2.0 * np.pi / (0.05 * rate))
    return b - np.sqrt(b * b - 1.0)


def refined_peak(magnitude, k):
    # A Gaussian through three bins: exact for a Hann-windowed sine's main
    # lobe to a small fraction of a bin.
    a, b, c = np.log(magnitude[k - 1:k + 2] + 1e-300)
    return k + 0.5 * (a - c) / (a - 2.0 * b + c)


def amplitude_at(x, window, rate, frequency):
    n = np.arange(len(x))
    phasor = np.exp(-2j * np.pi * frequency * n / rate)
    return 2.0 * abs(np.sum(x * window * phasor)) / np.sum(window)


def tone(x, rate, start):
    x = x[start:]
    window = np.hanning(len(x))
    magnitude = np.abs(np.fft.rfft(x * window))
    k = int(np.argmax(magnitude[1:-1])) + 1
    fft_frequency = refined_peak(magnitude, k) * rate / len(x)
    rising = np.nonzero((x[:-1] < 0.0) & (x[1:] >= 0.0))[0]
    # Interpolated crossing times; the rate is crossings per second between
    # the first and the last.
    times = rising + (-x[rising]) / (x[rising + 1] - x[rising])
    crossing_frequency = (len(times) - 1) / ((times[-1] - times[0]) / rate)
    return [fft_frequency, crossing_frequency, np.sqrt(np.mean(x * x))]


def rising_level(count, rate):
    return 1.0 - smoother_pole(rate) ** np.arange(1, count + 1)


def rise(x, rate, frequency):
    n = np.arange(1, len(x) + 1)
    model = np.sin(2.0 * np.pi * frequency / rate * n) * rising_level(len(x), rate)
    return [np.max(np.abs(x - model))]


def noise(x, rate, seed):
    values = np.empty(len(x))
    s = seed
    for i in range(len(x)):
        s = s * 16807 % 2147483647
        values[i] = (s - 1) / 2147483646.0 * 2.0 - 1.0
    level = rising_level(len(x), rate)
    error = np.max(np.abs(x - values * level))
    half = x[len(x) // 2:] / level[len(x) // 2:]
    return [error, half.min(), half.max(), half.mean(), half.var()]


def harmonics(x, rate, fundamental, start, count):
    x = x[start:start + count]
    window = np.ones(len(x))
    return [amplitude_at(x, window, rate, h * fundamental) for h in range(1, 11)]


def peaks(x, rate, start, count, floor):
    x = x[start:start + count]
    window = np.hanning(len(x))
    magnitude = np.abs(np.fft.rfft(x * window)) * 2.0 / np.sum(window)
    out = []
    for k in range(2, len(magnitude) - 2):
        if magnitude[k] > floor and magnitude[k] >= magnitude[k - 1] and magnitude[k] > magnitude[k + 1]:
            frequency = refined_peak(magnitude, k) * rate / len(x)
            out += [frequency, amplitude_at(x, window, rate, frequency)]
    return out


def main():
    command, path, rate = sys.argv[1], sys.argv[2], float(sys.argv[3])
    args = sys.argv[4:]
    x = load(path)
    if command == 'tone':
        result = tone(x, rate, int(args[0]))
    elif command == 'rise':
        result = rise(x, rate, float(args[0]))
    elif command == 'noise':
        result = noise(x, rate, int(args[0]))
    elif command == 'harmonics':
        result = harmonics(x, rate, float(args[0]), int(args[1]), int(args[2]))
    elif command == 'peaks':
        result = peaks(x, rate, int(args[0]), int(args[1]), float(args[2]))
    else:
        sys.exit('unknown command ' + command)
    for value in result:
        print(repr(float(value)))


if __name__ == '__main__':
    main()
