"""Which tone each channel of a recording carries.

Reads a WAVE file of integer PCM (as jack_rec writes it). Prints, for each
channel, two lines: the frequency (Hz) of the strongest spectral peak over
the channel's non-silent stretch, and how many of its samples are not
silent.
"""

import sys
import wave

import numpy as np


def main():
    with wave.open(sys.argv[1], "rb") as recording:
        width = recording.getsampwidth()
        channels = recording.getnchannels()
        rate = recording.getframerate()
        frames = recording.readframes(recording.getnframes())
    kind = {2: "<i2", 4: "<i4"}[width]
    data = np.frombuffer(frames, dtype=kind).reshape(-1, channels).astype(np.float64)
    for c in range(channels):
        signal = data[:, c]
        loud = np.nonzero(np.abs(signal) > 0)[0]
        if len(loud) < 1024:
            print(f"0\n{len(loud)}")
            continue
        stretch = signal[loud[0]:loud[-1] + 1]
        spectrum = np.abs(np.fft.rfft(stretch * np.hanning(len(stretch))))
        peak = int(np.argmax(spectrum[1:])) + 1
        print(f"{peak * rate / len(stretch):.3f}\n{len(loud)}")


main()
