"""The gates a synthesiser played, as a recording shows them.

Reads a WAVE file of 32-bit PCM (as jack_rec writes it) with two channels
and prints, for the second channel, one line per run of equal non-zero
samples: its length in frames and its value as a float (full scale 1.0).
"""

import sys
import wave

import numpy as np


def main():
    with wave.open(sys.argv[1], "rb") as recording:
        if recording.getsampwidth() != 4 or recording.getnchannels() != 2:
            raise SystemExit("expected two channels of 32-bit samples")
        frames = recording.readframes(recording.getnframes())
    played = np.frombuffer(frames, dtype="<i4").reshape(-1, 2)[:, 1].astype(np.int64)
    edges = np.flatnonzero(np.diff(played)) + 1
    starts = np.concatenate(([0], edges))
    ends = np.concatenate((edges, [len(played)]))
    for start, end in zip(starts, ends):
        if played[start] != 0:
            print(end - start)
            print(played[start] / 2147483648.0)


main()
