#!/usr/bin/python3
"""Measures rendered effect output (raw little-endian 32-bit floats) with
numpy, independently of the code that rendered it. Prints numbers, one a
line.

usage: effect_analysis.py COMMAND RATE FILES [ARGUMENTS]
FILES is a comma-separated list of the signals the command reads.

echoes OUT THRESHOLD
    Position and value of every local peak of |OUT| above THRESHOLD, in
    time order (position, value, position, value, ...).
crossfade OUT,IN CHANGE D1 D2
    OUT is the delayed, DC-blocked IN whose delay moves from D1 to D2
    samples at CHANGE through a linear cross-fade. Prints the fade's start
    and its length (a line fitted to the share of the new delay), the
    largest difference from the old delay before the fade and the largest
    difference from the new delay after it.
delaytrack OUT,IN FREQUENCY START END FILTERS
    IN is a sine of FREQUENCY; OUT carries it delayed by a moving delay.
    From the analytic signals' phases between START and END: the smallest
    and largest delay in samples, where each first occurs, the largest
    change from one sample to the next, and the smallest gain. FILTERS
    names what the signal passed besides the delay, whose phase is taken
    out: "dc" (the DC blocker), "lp:CUTOFF" (the one-pole low-pass), joined
    by "+", or "none".
delayerror OUT,IN DELAY START END
    The largest difference, from START to END, between OUT and the
    DC-blocked IN delayed by DELAY whole samples.
decay OUT
    The reverberation time: -60 dB over the slope of the backward-integrated
    energy between -5 and -35 dB, in seconds.
peaks OUT START COUNT FLOOR
    The spectral peaks above FLOOR (amplitude of a sine) over COUNT samples
    from START: frequency then amplitude for each, in rising frequency.
sinegain OUT,IN FREQUENCY START
    Gain and delay (samples, within one period) of OUT against IN, both
    carrying a sine of FREQUENCY, over whole periods from START.
period OUT START SHORTEST
    The lag, in seconds and not below SHORTEST seconds, at which OUT from
    START on best repeats itself.
digigrunge IN,OUT GAIN BITS DECIMATION
    Counts the samples of OUT that differ from the bit reducer's quantised
    and held IN, the first that differs (-1 for none) and how many times
    the held value changed.
onsets OUT
    Where OUT becomes non-zero after a zero sample, and how long each
    non-zero run lasts (position, length, ...).
"""
import sys

import numpy as np


def load(path):
    return np.fromfile(path, dtype='<f4').astype(np.float64)


def f32(x):
    return float(np.float32(x))


def dc_blocked(xs):
    c_in = f32(0.999827)
    c_fb = f32(0.999655)
    previous, feedback = 0.0, 0.0
    out = np.empty(len(xs))
    for i, x in enumerate(xs):
        y = f32((x - previous) * c_in + feedback)
        out[i] = y
        previous = x
        feedback = f32(y * c_fb)
    return out


def analytic(x):
    n = len(x)
    spectrum = np.fft.fft(x)
    h = np.zeros(n)
    h[0] = 1.0
    if n % 2 == 0:
        h[n // 2] = 1.0
        h[1:n // 2] = 2.0
    else:
        h[1:(n + 1) // 2] = 2.0
    return np.fft.ifft(spectrum * h)


def filter_response(filters, w, rate):
    z1 = np.exp(-1j * w)
    h = 1.0 + 0j
    for name in filters.split('+'):
        if name == 'none':
            continue
        if name == 'dc':
            h *= f32(0.999827) * (1.0 - z1) / (1.0 - f32(0.999655) * z1)
        elif name.startswith('lp:'):
            cutoff = float(name[3:])
            k = 2.0 - np.cos(2.0 * np.pi * cutoff / rate)
            c = f32(k - np.sqrt(k * k - 1.0))
            g = f32(1.0 - c)
            h *= g / (1.0 - c * z1)
        else:
            raise SystemExit('unknown filter ' + name)
    return h


def echoes(rate, files, threshold):
    x = load(files[0])
    a = np.abs(x)
    threshold = float(threshold)
    for i in range(len(x)):
        if a[i] <= threshold:
            continue
        if i > 0 and a[i - 1] > a[i]:
            continue
        if i + 1 < len(x) and a[i + 1] >= a[i]:
            continue
        print(i)
        print(x[i])


def crossfade(rate, files, change, d1, d2):
    out = load(files[0])
    x = dc_blocked(load(files[1]))
    change, d1, d2 = int(change), int(d1), int(d2)

    def delayed(d, t):
        return x[t - d] if t >= d else 0.0

    shares = []
    for t in range(change, min(change + 1000, len(out))):
        old, new = delayed(d1, t), delayed(d2, t)
        if abs(new - old) > 0.05:
            g = (out[t] - old) / (new - old)
            if 0.01 < g < 0.99:
                shares.append((t, g))
    ts = np.array([s[0] for s in shares], dtype=float)
    gs = np.array([s[1] for s in shares])
    slope, intercept = np.polyfit(ts, gs, 1)
    start = -intercept / slope
    print(start - change)
    print(1.0 / slope)
    before = max(abs(out[t] - delayed(d1, t)) for t in range(max(d1, change - 2000), change + 50))
    end = change + int(np.ceil(start - change + 1.0 / slope)) + 2
    after = max(abs(out[t] - delayed(d2, t)) for t in range(end, min(end + 4000, len(out))))
    print(before)
    print(after)


def delayerror(rate, files, delay, start, end):
    out = load(files[0])
    x = dc_blocked(load(files[1]))
    delay, start, end = int(delay), int(start), int(end)
    expected = np.array([x[t - delay] if t >= delay else 0.0 for t in range(start, end)])
    print(np.abs(out[start:end] - expected).max())


def delaytrack(rate, files, frequency, start, end, filters):
    out, x = load(files[0]), load(files[1])
    frequency, start, end = float(frequency), int(start), int(end)
    w = 2.0 * np.pi * frequency / rate
    period = rate / frequency
    zx, zy = analytic(x), analytic(out)
    lag = np.angle(zx * np.conj(zy)) / w
    lag -= -np.angle(filter_response(filters, w, rate)) / w
    lag = np.mod(lag, period)[start:end]
    gain = (np.abs(zy) / np.abs(zx))[start:end]
    print(lag.min())
    print(lag.max())
    print(start + int(np.argmin(lag)))
    print(start + int(np.argmax(lag)))
    print(np.abs(np.diff(lag)).max())
    print(gain.min())


def decay(rate, files):
    x = load(files[0])
    energy = np.cumsum((x * x)[::-1])[::-1]
    edc = 10.0 * np.log10(energy / energy[0] + 1e-300)
    begin = int(np.argmax(edc <= -5.0))
    end = int(np.argmax(edc <= -35.0))
    t = np.arange(begin, end) / rate
    slope, _ = np.polyfit(t, edc[begin:end], 1)
    print(-60.0 / slope)


def refined_peak(magnitude, k):
    a, b, c = np.log(magnitude[k - 1:k + 2] + 1e-300)
    return k + 0.5 * (a - c) / (a - 2.0 * b + c)


def amplitude_at(x, window, rate, frequency):
    n = np.arange(len(x))
    return 2.0 * abs(np.sum(x * window * np.exp(-2j * np.pi * frequency * n / rate))) / np.sum(window)


def peaks(rate, files, start, count, floor):
    x = load(files[0])[int(start):int(start) + int(count)]
    floor = float(floor)
    window = np.hanning(len(x))
    magnitude = np.abs(np.fft.rfft(x * window)) * 2.0 / np.sum(window)
    for k in range(2, len(magnitude) - 2):
        if magnitude[k] < floor or magnitude[k] < magnitude[k - 1] or magnitude[k] <= magnitude[k + 1]:
            continue
        frequency = refined_peak(magnitude, k) * rate / len(x)
        print(frequency)
        print(amplitude_at(x, window, rate, frequency))


def sinegain(rate, files, frequency, start):
    out, x = load(files[0]), load(files[1])
    frequency, start = float(frequency), int(start)
    period = rate / frequency
    count = int(np.floor((len(out) - start) / period) * period)
    n = np.arange(start, start + count)
    phasor = np.exp(-2j * np.pi * frequency * n / rate)
    y = np.sum(out[start:start + count] * phasor)
    r = np.sum(x[start:start + count] * phasor)
    print(abs(y) / abs(r))
    print(np.mod(np.angle(r * np.conj(y)) / (2.0 * np.pi * frequency / rate), period))


def period(rate, files, start, shortest):
    x = load(files[0])[int(start):]
    x = x - x.mean()
    n = len(x)
    spectrum = np.fft.rfft(x, 2 * n)
    correlation = np.fft.irfft(spectrum * np.conj(spectrum))[:n]
    correlation /= (n - np.arange(n))
    first = int(float(shortest) * rate)
    lag = first + int(np.argmax(correlation[first:n // 2]))
    print(lag / rate)


def digigrunge(rate, files, gain, bits, decimation):
    x, out = np.fromfile(files[0], dtype='<f4'), np.fromfile(files[1], dtype='<f4')
    scale = 2.0 ** (float(bits) - 1.0) * float(gain)
    inverse = 1.0 / scale if scale > 0.0 else 0.0
    step = np.float32(1.0 / float(decimation))
    phase = np.float32(0.0)
    held = np.float32(0.0)
    mismatches, first, changes = 0, -1, 0
    for i in range(len(out)):
        phase = np.float32(phase + step)
        if phase >= np.float32(1.0):
            phase = np.float32(phase - np.float32(1.0))
            level = float(x[i]) * scale
            q = float(np.trunc(level)) if level == level else 0.0
            q = min(max(q, -8388607.0), 8388608.0)
            new = np.float32(q * inverse)
            if new != held:
                changes += 1
            held = new
        if out[i] != held:
            mismatches += 1
            if first < 0:
                first = i
    print(mismatches)
    print(first)
    print(changes)


def onsets(rate, files):
    x = load(files[0])
    i, n = 0, len(x)
    while i < n:
        if x[i] != 0.0 and (i == 0 or x[i - 1] == 0.0):
            j = i
            while j < n and x[j] != 0.0:
                j += 1
            print(i)
            print(j - i)
            i = j
        else:
            i += 1


def main():
    command, rate, files = sys.argv[1], float(sys.argv[2]), sys.argv[3].split(',')
    arguments = sys.argv[4:]
    commands = {
        'echoes': echoes,
        'crossfade': crossfade,
        'delayerror': delayerror,
        'delaytrack': delaytrack,
        'decay': decay,
        'peaks': peaks,
        'sinegain': sinegain,
        'period': period,
        'digigrunge': digigrunge,
        'onsets': onsets,
    }
    commands[command](rate, files, *arguments)


if __name__ == '__main__':
    main()
