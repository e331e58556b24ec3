"""A recording made by the file recorder, and what jack_rec heard when it was
played back.

Usage: recording_check.py FILE [HEARD]

For FILE (16-bit or 32-bit PCM WAVE) prints its frame count, channel count
and rate as Python's wave reads them, then for its left channel the
frequency (Hz) of the strongest spectral peak and its RMS (full scale 1).
With HEARD (jack_rec's WAVE of 32-bit samples), prints the same peak and RMS
of HEARD's loudest second (left channel), then the normalised
cross-correlation peak between FILE's middle second and HEARD's left channel.
"""

import sys
import wave

import numpy as np


def read(path):
    with wave.open(path, "rb") as w:
        width = w.getsampwidth()
        channels = w.getnchannels()
        frames = w.getnframes()
        rate = w.getframerate()
        data = w.readframes(frames)
    kind = {2: np.int16, 4: np.int32}[width]
    samples = np.frombuffer(data, dtype=kind).astype(np.float64) / float(2 ** (8 * width - 1))
    return frames, channels, rate, samples.reshape(-1, channels)


def peak_and_rms(x, rate):
    spectrum = np.abs(np.fft.rfft(x * np.hanning(len(x))))
    frequency = np.argmax(spectrum) * rate / len(x)
    return frequency, float(np.sqrt(np.mean(x * x)))


def main():
    frames, channels, rate, recorded = read(sys.argv[1])
    print(frames)
    print(channels)
    print(rate)
    left = recorded[:, 0]
    for value in peak_and_rms(left, rate):
        print(value)
    if len(sys.argv) < 3:
        return
    _, _, heard_rate, heard = read(sys.argv[2])
    h = heard[:, 0]
    window = heard_rate
    # The loudest second: where the play-back sounded.
    energies = [np.sum(h[i:i + window] ** 2) for i in range(0, max(1, len(h) - window), window // 10)]
    start = int(np.argmax(energies)) * (window // 10)
    loud = h[start:start + window]
    for value in peak_and_rms(loud, heard_rate):
        print(value)
    middle = left[len(left) // 4:len(left) // 4 + rate // 2]
    if len(loud) < len(middle):
        print(0.0)
        return
    correlation = np.correlate(loud, middle, mode="valid")
    energy = np.sqrt(np.convolve(loud * loud, np.ones(len(middle)), mode="valid") * np.sum(middle * middle))
    print(float(np.max(correlation / np.maximum(energy, 1e-12))))


main()
