#!/usr/bin/python3
"""Measures what the sample-playing generators rendered (raw little-endian
32-bit floats) against the sound files they played, read here with Python's
own wave module, independently of the code under test. Prints numbers, one a
line.

usage: sample_player_analysis.py COMMAND RENDERED RATE [ARGUMENTS]

runs
    The runs of non-zero samples: the count, then the start and the length
    of each.
grains WAVE LENGTH SUSTAIN ATTACK DECAY GAIN POSITION INCREMENT
    Every run of non-zero samples taken as one grain that starts at the run's
    first sample: LENGTH samples of the sound file WAVE (mono) read from frame
    POSITION on, INCREMENT frames a sample, with linear interpolation, under
    the raised-cosine envelope (ATTACK samples of 1 - cos(pi (n + 1) /
    ATTACK), SUSTAIN samples of 2, DECAY samples of 1 + cos(pi (n + 1) /
    DECAY)) times GAIN. Prints the number of grains, the largest difference
    from that model over all of them, and the smallest distance between two
    grain starts.
loop WAVE STEP OFFSET START COUNT MAXLAG
    The rendered samples from START for COUNT against the sound file WAVE
    played as a loop: sample i should be the file's frame ((i + OFFSET) x
    STEP) modulo its length, interpolated. Prints the lag (within +-MAXLAG)
    at which the two correlate best (positive: the rendering is late), that
    best normalised correlation, and the largest difference at lag 0.
"""
import sys
import wave

import numpy as np


def load(path):
    return np.fromfile(path, dtype='<f4').astype(np.float64)


def load_wave(path):
    with wave.open(path, 'rb') as w:
        assert w.getsampwidth() == 2, '16-bit files only'
        channels = w.getnchannels()
        data = np.frombuffer(w.readframes(w.getnframes()), dtype='<i2').astype(np.float64) / 32768.0
    return data.reshape(-1, channels)[:, 0]


def runs(x):
    nonzero = np.concatenate(([False], x != 0.0, [False]))
    edges = np.flatnonzero(nonzero[1:] != nonzero[:-1])
    starts, ends = edges[0::2], edges[1::2]
    return starts, ends - starts


def interpolate(frames, positions, guard=None):
    # Past the last frame come two guard frames: copies of the last one, or
    # of guard.
    k = np.floor(positions).astype(np.int64)
    f = positions - k
    g = frames[-1] if guard is None else guard
    padded = np.concatenate((frames, [g, g]))
    inside = positions < len(frames)
    k = np.minimum(k, len(frames))
    return np.where(inside, padded[k] + f * (padded[k + 1] - padded[k]), 0.0)


def envelope(sustain, attack, decay):
    a = 1.0 - np.cos(np.pi * np.arange(1, attack + 1) / attack)
    d = 1.0 + np.cos(np.pi * np.arange(1, decay + 1) / decay)
    return np.concatenate((a, np.full(sustain, 2.0), d))


def grains(x, wave_path, length, sustain, attack, decay, gain, position, increment):
    frames = load_wave(wave_path)
    shape = envelope(sustain, attack, decay)[:length]
    model = gain * shape * interpolate(frames, position + increment * np.arange(length))
    starts, _ = runs(x)
    error = 0.0
    for s in starts:
        segment = x[s:s + length]
        error = max(error, float(np.max(np.abs(segment - model[:len(segment)]))))
    gaps = np.diff(starts)
    return [len(starts), error, float(gaps.min()) if len(gaps) else 0.0]


def loop(x, wave_path, step, offset, start, count, maxlag):
    frames = load_wave(wave_path)
    n = np.arange(start - maxlag, start + count + maxlag)
    expected = interpolate(frames, np.mod((n + offset) * step, len(frames)), frames[0])
    segment = x[start:start + count]
    best, best_lag = -2.0, 0
    for lag in range(-maxlag, maxlag + 1):
        e = expected[maxlag - lag:maxlag - lag + count]
        c = float(np.dot(segment, e) / np.sqrt(np.dot(segment, segment) * np.dot(e, e) + 1e-300))
        if c > best:
            best, best_lag = c, lag
    at_zero = expected[maxlag:maxlag + count]
    return [best_lag, best, float(np.max(np.abs(segment - at_zero)))]


def main():
    command, path, rate = sys.argv[1], sys.argv[2], float(sys.argv[3])
    args = sys.argv[4:]
    x = load(path)
    if command == 'runs':
        starts, lengths = runs(x)
        result = [len(starts)]
        for s, l in zip(starts, lengths):
            result += [s, l]
    elif command == 'grains':
        result = grains(x, args[0], int(args[1]), int(args[2]), int(args[3]), int(args[4]), float(args[5]),
                        float(args[6]), float(args[7]))
    elif command == 'loop':
        result = loop(x, args[0], float(args[1]), float(args[2]), int(args[3]), int(args[4]), int(args[5]))
    else:
        sys.exit('unknown command ' + command)
    del rate
    for value in result:
        print(repr(float(value)))


if __name__ == '__main__':
    main()
