"""How the second channel of a recording follows the first.

Reads a WAVE file of 32-bit PCM (as jack_rec writes it) with two channels:
the signal fed to the program's input, and what the program played. Prints
three lines: the smallest delay (frames, 0 to 8192) at which every sample of
the second channel equals the first channel's sample that many frames
earlier, over the stretch where both are recorded (-1 when no delay does);
the number of samples compared there that are not silent; and the largest
difference at that delay.
"""

import sys
import wave

import numpy as np


def main():
    with wave.open(sys.argv[1], "rb") as recording:
        if recording.getsampwidth() != 4 or recording.getnchannels() != 2:
            raise SystemExit("expected two channels of 32-bit samples")
        frames = recording.readframes(recording.getnframes())
    data = np.frombuffer(frames, dtype="<i4").reshape(-1, 2).astype(np.int64)
    fed, played = data[:, 0], data[:, 1]
    # The recorder connects its ports one after the other: judge only the
    # stretch where the played channel has started, far enough in for every
    # delay to have its earlier samples, and the recording has not yet begun
    # to end.
    loud = np.nonzero(played)[0]
    if len(loud) == 0:
        print("-1\n0\n0")
        return
    start, end = max(int(loud[0]), 8192), len(played) - 4096
    best = -1
    for delay in range(0, 8193):
        if start - delay < 0 or end <= start:
            continue
        if np.array_equal(played[start:end], fed[start - delay:end - delay]):
            best = delay
            break
    if best < 0:
        print(f"-1\n{len(loud)}\n0")
        return
    compared = played[start:end]
    difference = np.max(np.abs(compared - fed[start - best:end - best]))
    print(f"{best}\n{int(np.count_nonzero(compared))}\n{int(difference)}")


main()
