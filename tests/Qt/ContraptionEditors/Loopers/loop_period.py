"""The loop periods of a two-channel recording.

Reads a WAVE file of 32-bit PCM (as jack_rec writes it) with two channels
and a track length in frames. For each channel prints the shortest lag
(frames, from 1000 to half the recording) at which the channel's normalised
autocorrelation comes within 5% of its peak, then that channel's normalised
autocorrelation at the given track length, then its RMS (full scale 1). Six
lines in all.
"""

import sys
import wave

import numpy as np


def autocorrelation(x):
    n = len(x)
    size = 1 << (2 * n - 1).bit_length()
    spectrum = np.fft.rfft(x, size)
    full = np.fft.irfft(spectrum * np.conj(spectrum), size)[:n]
    # Each lag compares n - lag pairs: normalise by that and by lag 0.
    full = full / (n - np.arange(n))
    return full / full[0] if full[0] > 0 else full


def main():
    with wave.open(sys.argv[1], "rb") as recording:
        if recording.getsampwidth() != 4 or recording.getnchannels() != 2:
            raise SystemExit("expected two channels of 32-bit samples")
        frames = recording.readframes(recording.getnframes())
    length = int(sys.argv[2])
    data = np.frombuffer(frames, dtype="<i4").reshape(-1, 2).astype(np.float64) / 2.0**31
    # The recorder connects its ports one after the other: skip the start.
    data = data[4800:]
    for channel in (0, 1):
        x = data[:, channel]
        r = autocorrelation(x - x.mean())
        half = len(x) // 2
        # A track that repeats exactly correlates as well at every multiple
        # of its length, and noise decides which of them peaks highest: the
        # period is the shortest lag that comes within 5% of the peak.
        window = r[1000:half]
        near = np.nonzero(window >= 0.95 * window.max())[0]
        print(int(near[0]) + 1000)
        print(float(r[length]) if length < len(r) else 0.0)
        print(float(np.sqrt(np.mean(x * x))))


if __name__ == "__main__":
    main()
