#!/usr/bin/python3
"""Measures rendered filter output (raw little-endian 32-bit floats) with
numpy, and computes what the filters' formulas predict, independently of the
code that rendered it. Prints numbers, one a line.

usage: filter_analysis.py COMMAND FILE RATE [ARGUMENTS]

response FILE RATE F...
    The magnitude of the recorded impulse response at each frequency F (a
    direct Fourier sum over the whole response, which has died away).
equaliser FILE RATE HSF HSG B1F B1B B1G B2F B2B B2G LSF LSG F...
    The magnitude an equaliser with these settings should have at each F:
    the DC blocker, high shelf, low shelf and the two peaking bands, from
    their published formulas (FILE is not read).
comb FILE RATE D G START
    The largest difference between the recording from sample START on and a
    comb of integer delay D and feedback G (output = the comb's delayed
    signal) after the DC blocker, fed with a unit impulse at START.
peaks FILE RATE F0 COUNT
    For harmonics k = 1 to COUNT, the frequency of the spectral peak nearest
    k * F0 (a zero-padded spectrum, refined by a parabola through the log
    magnitudes of three bins).
decay FILE RATE START PERIOD
    Seconds for the level to fall by 60 dB: a line fitted to the dB level
    (half the peak-to-peak swing) of each PERIOD samples from START on, over
    the first 40 dB of the fall.
levels FILE RATE START F...
    The averaged power spectrum from START on (Hann segments of 16384
    samples, half overlapping) in dB around each frequency F: the mean power
    of the bins from F / 1.05 to F * 1.05, which steadies the estimate.
glide FILE RATE SPACING START
    The glide of a pattern repeating every SPACING in frequency, in octaves
    per second: each spectrogram frame's power is summed as a phasor at the
    angle 2 pi log2(f) / log2(SPACING); the unwrapped angle's slope over
    time, in turns, times log2(SPACING).
rms FILE RATE START
    The RMS level from START on.
ladder FILE RATE CUTOFF Q F...
    The magnitude at each F of the DC blocker followed by the four-stage
    ladder in its small-signal (linear) form: stages p (1 + 1/z) / (1 + k/z)
    with k and p from f = 2 CUTOFF / RATE rounded to single precision, and
    the fourth stage's previous output fed back with gain r (FILE is not
    read).
centroid FILE RATE START
    The spectral centroid in Hz of the averaged power spectrum from START
    on (Hann segments of 16384 samples, half overlapping).
bank FILE RATE Q COUNT (CENTRE LEVEL)... F...
    In dB around each F, the power of the sum of COUNT constant-peak
    band-pass biquads (the published band-pass with sharpness Q) at their
    centres, each scaled by its level: the mean over the bins that `levels`
    averages (FILE is not read).
"""
import sys

import numpy as np


def load(path):
    return np.fromfile(path, dtype='<f4').astype(np.float64)


def response_at(x, rate, frequencies):
    n = np.arange(len(x))
    return [abs(np.sum(x * np.exp(-2j * np.pi * f * n / rate))) for f in frequencies]


def biquad_response(b, a, w):
    z = np.exp(-1j * w)
    return (b[0] + b[1] * z + b[2] * z * z) / (a[0] + a[1] * z + a[2] * z * z)


def shelf(rate, frequency, gain, high):
    a = 10.0 ** (gain / 40.0)
    w0 = 2.0 * np.pi * frequency / rate
    c = np.cos(w0)
    e = np.sin(w0) * np.sqrt(2.0 * a)
    if high:
        b = [a * ((a + 1) + (a - 1) * c + e), -2 * a * ((a - 1) + (a + 1) * c), a * ((a + 1) + (a - 1) * c - e)]
        d = [(a + 1) - (a - 1) * c + e, 2 * ((a - 1) - (a + 1) * c), (a + 1) - (a - 1) * c - e]
    else:
        b = [a * ((a + 1) - (a - 1) * c + e), 2 * a * ((a - 1) - (a + 1) * c), a * ((a + 1) - (a - 1) * c - e)]
        d = [(a + 1) + (a - 1) * c + e, -2 * ((a - 1) + (a + 1) * c), (a + 1) + (a - 1) * c - e]
    return b, d


def peaking(rate, centre, bandwidth, gain):
    # H = (1 + A) / 2 + K (1 - A) / 2 with A the second-order allpass.
    k = 10.0 ** (gain / 20.0)
    t = np.tan(np.pi * bandwidth / rate)
    alpha = (1 - t) / (1 + t)
    beta = -np.cos(2 * np.pi * centre / rate)
    allpass_b = [alpha, beta * (1 + alpha), 1.0]
    allpass_a = [1.0, beta * (1 + alpha), alpha]
    return k, allpass_b, allpass_a


def equaliser(rate, settings, frequencies):
    hsf, hsg, b1f, b1b, b1g, b2f, b2b, b2g, lsf, lsg = settings
    w = 2 * np.pi * np.asarray(frequencies) / rate
    z = np.exp(-1j * w)
    h = 0.999827 * (1 - z) / (1 - 0.999655 * z)
    h = h * biquad_response(*shelf(rate, hsf, hsg, True), w)
    h = h * biquad_response(*shelf(rate, lsf, lsg, False), w)
    for centre, bandwidth, gain in ((b1f, b1b, b1g), (b2f, b2b, b2g)):
        k, ab, aa = peaking(rate, centre, bandwidth, gain)
        allpass = biquad_response(ab, aa, w)
        h = h * (0.5 * (1 + allpass) + 0.5 * k * (1 - allpass))
    return list(np.abs(h))


def comb(x, delay, feedback, start):
    x = x[start:]
    impulse = np.zeros(len(x))
    impulse[0] = 1.0
    blocked = np.zeros(len(x))
    previous_in = 0.0
    previous_out = 0.0
    for i in range(len(x)):
        blocked[i] = 0.999827 * (impulse[i] - previous_in) + 0.999655 * previous_out
        previous_in = impulse[i]
        previous_out = blocked[i]
    y = np.zeros(len(x))
    for i in range(len(x)):
        y[i] = blocked[i] + (feedback * y[i - delay] if i >= delay else 0.0)
    out = np.zeros(len(x))
    out[delay:] = y[:-delay]
    return [np.max(np.abs(x - out))]


def peaks(x, rate, fundamental, count):
    size = 1 << int(np.ceil(np.log2(len(x) * 8)))
    magnitude = np.abs(np.fft.rfft(x, size))
    bin_hz = rate / size
    out = []
    for k in range(1, count + 1):
        lo = int((k - 0.5) * fundamental / bin_hz)
        hi = int((k + 0.5) * fundamental / bin_hz)
        j = lo + int(np.argmax(magnitude[lo:hi]))
        a, b, c = np.log(magnitude[j - 1:j + 2] + 1e-300)
        out.append((j + 0.5 * (a - c) / (a - 2 * b + c)) * bin_hz)
    return out


def decay(x, rate, start, period):
    x = x[start:]
    count = len(x) // period
    # Half the peak-to-peak swing of each period: a slowly moving offset
    # (what the DC blocker's tail builds up in a comb) does not count.
    levels = np.array([np.ptp(x[i * period:(i + 1) * period]) / 2 for i in range(count)])
    db = 20 * np.log10(levels + 1e-30)
    below = np.nonzero(db <= db[0] - 40)[0]
    used = np.arange(below[0] if len(below) else count)
    slope = np.polyfit(used * period / rate, db[used], 1)[0]
    return [-60.0 / slope]


def averaged_spectrum(x, size):
    window = np.hanning(size)
    frames = [x[i:i + size] * window for i in range(0, len(x) - size + 1, size // 2)]
    return np.mean([np.abs(np.fft.rfft(f)) ** 2 for f in frames], axis=0)


LEVEL_SIZE = 16384


def level_bins(rate, f):
    lo = int(np.ceil(f / 1.05 * LEVEL_SIZE / rate))
    hi = int(np.floor(f * 1.05 * LEVEL_SIZE / rate))
    return np.arange(lo, hi + 1)


def levels(x, rate, start, frequencies):
    power = averaged_spectrum(x[start:], LEVEL_SIZE)
    return [10 * np.log10(np.mean(power[level_bins(rate, f)]) + 1e-300) for f in frequencies]


def glide(x, rate, spacing, start):
    x = x[start:]
    size = 8192
    hop = 1024
    window = np.hanning(size)
    frequencies = np.fft.rfftfreq(size, 1.0 / rate)
    used = frequencies > 40.0
    angle = 2 * np.pi * np.log2(frequencies[used]) / np.log2(spacing)
    phasor = np.exp(1j * angle)
    times = []
    phases = []
    for i in range(0, len(x) - size + 1, hop):
        power = np.abs(np.fft.rfft(x[i:i + size] * window)) ** 2
        phases.append(np.angle(np.sum(power[used] * phasor)))
        times.append((i + size / 2) / rate)
    unwrapped = np.unwrap(np.array(phases))
    slope = np.polyfit(np.array(times), unwrapped, 1)[0]
    return [slope / (2 * np.pi) * np.log2(spacing)]


def bank(rate, q, count, pairs, frequencies):
    result = []
    for f in frequencies:
        w = 2 * np.pi * level_bins(rate, f) / LEVEL_SIZE
        z = np.exp(-1j * w)
        total = np.zeros(len(w), dtype=complex)
        for k in range(count):
            centre, level = pairs[2 * k], pairs[2 * k + 1]
            w0 = 2 * np.pi * centre / rate
            alpha = np.sin(w0) * np.sinh(1 / (2 * q))
            b0 = alpha / (1 + alpha)
            a1 = -2 * np.cos(w0) / (1 + alpha)
            a2 = (1 - alpha) / (1 + alpha)
            total += level * b0 * (1 - z * z) / (1 + a1 * z + a2 * z * z)
        result.append(10 * np.log10(np.mean(np.abs(total) ** 2) + 1e-300))
    return result


def ladder(rate, cutoff, q, frequencies):
    f = np.float32(2 * cutoff / rate)
    k = np.float32(3.6 * float(f) - 1.6 * float(f) ** 2 - 1)
    p = np.float32((float(k) + 1) / 2)
    r = np.float32(np.exp((1 - float(p)) * float(np.float32(1.386249))) * q)
    result = []
    for frequency in frequencies:
        z1 = np.exp(-2j * np.pi * frequency / rate)
        blocker = np.float32(0.9998270273208618) * (1 - z1) / (1 - np.float32(0.99965500831604) * z1)
        stage = float(p) * (1 + z1) / (1 + float(k) * z1)
        forward = stage ** 4
        result.append(abs(blocker * forward / (1 + float(r) * z1 * forward)))
    return result


def main():
    command, path, rate = sys.argv[1], sys.argv[2], float(sys.argv[3])
    args = [float(a) for a in sys.argv[4:]]
    if command == 'ladder':
        result = ladder(rate, args[0], args[1], args[2:])
    elif command == 'equaliser':
        result = equaliser(rate, args[:10], args[10:])
    elif command == 'bank':
        count = int(args[1])
        result = bank(rate, args[0], count, args[2:2 + 2 * count], args[2 + 2 * count:])
    else:
        x = load(path)
        if command == 'response':
            result = response_at(x, rate, args)
        elif command == 'comb':
            result = comb(x, int(args[0]), args[1], int(args[2]))
        elif command == 'peaks':
            result = peaks(x, rate, args[0], int(args[1]))
        elif command == 'decay':
            result = decay(x, rate, int(args[0]), int(args[1]))
        elif command == 'levels':
            result = levels(x, rate, int(args[0]), args[1:])
        elif command == 'glide':
            result = glide(x, rate, args[0], int(args[1]))
        elif command == 'centroid':
            x = x[int(args[0]):]
            size = 16384
            window = np.hanning(size)
            power = np.zeros(size // 2 + 1)
            for start in range(0, len(x) - size + 1, size // 2):
                power += np.abs(np.fft.rfft(x[start:start + size] * window)) ** 2
            bins = np.fft.rfftfreq(size, 1 / rate)
            result = [np.sum(bins * power) / np.sum(power)]
        elif command == 'rms':
            result = [np.sqrt(np.mean(x[int(args[0]):] ** 2))]
        else:
            sys.exit('unknown command ' + command)
    for value in result:
        print(repr(float(value)))


if __name__ == '__main__':
    main()
