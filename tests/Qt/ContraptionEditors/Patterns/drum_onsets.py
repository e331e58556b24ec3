"""Where drum hits start in a rendered signal.

Usage: drum_onsets.py FILE

FILE holds 32-bit little-endian float samples of one channel. Prints, one
per line, the index of every sample whose magnitude rises above a fiftieth
of the signal's peak after at least 200 samples below it.
"""

import sys

import numpy as np


def main():
    samples = np.fromfile(sys.argv[1], dtype="<f4").astype(np.float64)
    loud = np.abs(samples) > np.max(np.abs(samples)) / 50.0
    quiet_run = 0
    for i, on in enumerate(loud):
        if on:
            if quiet_run >= 200:
                print(i)
            quiet_run = 0
        else:
            quiet_run += 1
    return 0


if __name__ == "__main__":
    sys.exit(main())
