#!/usr/bin/python3
"""Predicts with numpy what the mixing contraptions should output for
recorded inputs, from their published gain laws, and compares it with what
they did output. Files hold raw little-endian 32-bit floats, frames
interleaved (all inlets of frame 0, then of frame 1, ...). Prints the
largest absolute difference.

usage: mixer_model.py COMMAND IN OUT [ARGUMENTS]

channelmix IN OUT FAMILY CHANNELS L MASTER CONNECTED GAIN... [PAN...]
    A channel mixer (FAMILY mono, panpot or stereo) whose master gain and
    channel gains were set before its first block: each channel's gain
    glides linearly from 0 to its level over L samples. CONNECTED holds a
    0 or 1 per inlet. Pan-pot levels are rounded to single precision and
    scaled by the pan law c(p) on the left and c(1 - p) on the right, read
    from a 1024-interval table with linear interpolation.
matrix IN OUT N STEP CHANGES
    An N x N gate matrix, every cell closed at the start, whose gates change
    at the frames listed in CHANGES ("frame:bits,frame:bits", bits = N x N
    characters 0 or 1 by input, then output); a cell's fade position moves
    by STEP per sample and its gain is 1 - p^3.
crossfade IN OUT RATE TARGET_A TARGET_B
    A crossfader with four inlets (A left, A right, B left, B right) whose
    side gains glide from 0 through one-pole smoothers of period 0.1 s
    towards the two targets.
gain IN OUT CHANNELS L CHANGES
    A gain of CHANNELS channels whose level changes at the frames in
    CHANGES ("frame:level,..."); each change glides linearly over L samples
    from wherever the gain is.
"""
import sys

import numpy as np


def load(path, channels):
    data = np.fromfile(path, dtype='<f4').astype(np.float64)
    return data.reshape(-1, channels)


def ramp(level, frames, length, start=0.0):
    i = np.arange(frames, dtype=np.float64)
    return np.where(i < length, start + i * ((level - start) / length), level)


def pan_table():
    fractions = (np.arange(1025) / 1024.0).astype(np.float32).astype(np.float64)
    x = fractions * 1.5707963
    return (np.cos(x) * 1.41421356 * np.sin(x + 0.785398163)).astype(np.float32).astype(np.float64)


def pan_law(u):
    return float(np.float32(np.interp(u * 1024.0, np.arange(1025), pan_table())))


def channelmix(args):
    inp, out, family, channels, length, master = args[:6]
    channels, length, master = int(channels), int(length), float(master)
    connected = [c == '1' for c in args[6]]
    values = [float(v) for v in args[7:]]
    gains = values[:channels]
    pans = values[channels:]
    inlets = 2 * channels if family == 'stereo' else channels
    outlets = 1 if family == 'mono' else 2
    x = load(inp, inlets)
    y = load(out, outlets)
    frames = x.shape[0]
    master = float(np.float32(master))
    expected = np.zeros((frames, outlets))
    for n in range(channels):
        level = master * gains[n]
        if family == 'mono':
            if connected[n]:
                expected[:, 0] += x[:, n] * ramp(level, frames, length)
        elif family == 'panpot':
            if connected[n]:
                level = float(np.float32(level))
                expected[:, 0] += x[:, n] * ramp(level * pan_law(pans[n]), frames, length)
                expected[:, 1] += x[:, n] * ramp(level * pan_law(1.0 - pans[n]), frames, length)
        else:
            left, right = 2 * n, 2 * n + 1
            if not connected[left] and not connected[right]:
                continue
            sources = (left if connected[left] else right, right if connected[right] else left)
            g = ramp(level, frames, length)
            expected[:, 0] += x[:, sources[0]] * g
            expected[:, 1] += x[:, sources[1]] * g
    print(np.max(np.abs(expected - y)))


def matrix(args):
    inp, out, n, step, changes = args[:5]
    n, step = int(n), float(step)
    x = load(inp, n)
    y = load(out, n)
    frames = x.shape[0]
    gates = np.zeros((frames, n, n), dtype=bool)
    for change in changes.split(','):
        frame, bits = change.split(':')
        gates[int(frame):] = np.array([b == '1' for b in bits]).reshape(n, n)
    expected = np.zeros((frames, n))
    for r in range(n):
        for c in range(n):
            p = 1.0
            gain = np.zeros(frames)
            for i in range(frames):
                if gates[i, r, c]:
                    p = 0.0 if p - step < 1e-7 else p - step
                else:
                    p = 1.0 if p + step > 0.9999999 else p + step
                gain[i] = 1.0 - p ** 3
            expected[:, c] += gain * x[:, r]
    print(np.max(np.abs(expected - y)))


def crossfade(args):
    inp, out, rate, target_a, target_b = args[:5]
    rate = float(rate)
    x = load(inp, 4)
    y = load(out, 2)
    frames = x.shape[0]
    w = 2 * 3.1415926 * (1 / 0.1) / rate
    k = 2 - np.cos(w)
    coefficient = k - np.sqrt(k * k - 1)
    rise = 1.0 - coefficient ** np.arange(1, frames + 1)
    a = float(np.float32(float(target_a))) * rise
    b = float(np.float32(float(target_b))) * rise
    left = a * x[:, 0] + b * x[:, 2]
    right = a * x[:, 1] + b * x[:, 3]
    print(max(np.max(np.abs(left - y[:, 0])), np.max(np.abs(right - y[:, 1]))))


def gain(args):
    inp, out, channels, length, changes = args[:5]
    channels, length = int(channels), int(length)
    x = load(inp, channels)
    y = load(out, channels)
    frames = x.shape[0]
    g = np.zeros(frames)
    for change in changes.split(','):
        frame, level = change.split(':')
        frame, level = int(frame), float(level)
        # A new glide starts from the gain the old one has reached.
        start = g[frame]
        g[frame:] = ramp(level, frames - frame, length, start)
    print(np.max(np.abs(x * g[:, None] - y)))


COMMANDS = {'channelmix': channelmix, 'matrix': matrix, 'crossfade': crossfade, 'gain': gain}

if __name__ == '__main__':
    COMMANDS[sys.argv[1]](sys.argv[2:])
