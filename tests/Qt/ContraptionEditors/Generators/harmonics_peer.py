"""What the filter and generator editors' tests compare against, from numpy.

Usage:
  harmonics_peer.py sum N A1 .. A10
      prints, one a line, the N samples A1 sin(2 pi i / N) + ... +
      A10 sin(2 pi 10 i / N), i = 0 .. N-1.
  harmonics_peer.py harmonics FILE STEP
      FILE holds 32-bit float samples (native order) whose length is a whole
      number of periods; prints the amplitude (a sine of amplitude a gives a)
      of the spectrum at bins STEP, 2 STEP .. 10 STEP.
  harmonics_peer.py peak FILE RATE LOW HIGH
      prints the frequency (Hz) of the strongest bin between LOW and HIGH Hz
      of the Hann-windowed spectrum of FILE (32-bit floats at RATE), then the
      width of one bin.
"""

import sys

import numpy as np


def main():
    mode = sys.argv[1]
    if mode == "sum":
        n = int(sys.argv[2])
        amplitudes = [float(a) for a in sys.argv[3:13]]
        i = np.arange(n)
        total = np.zeros(n)
        for k, a in enumerate(amplitudes, start=1):
            total += a * np.sin(2.0 * np.pi * k * i / n)
        for value in total:
            print(repr(float(value)))
    elif mode == "harmonics":
        samples = np.fromfile(sys.argv[2], dtype=np.float32).astype(np.float64)
        step = int(sys.argv[3])
        spectrum = np.abs(np.fft.rfft(samples)) * 2.0 / len(samples)
        for k in range(1, 11):
            print(repr(float(spectrum[k * step])))
    elif mode == "peak":
        samples = np.fromfile(sys.argv[2], dtype=np.float32).astype(np.float64)
        rate, low, high = float(sys.argv[3]), float(sys.argv[4]), float(sys.argv[5])
        spectrum = np.abs(np.fft.rfft(samples * np.hanning(len(samples))))
        frequencies = np.fft.rfftfreq(len(samples), 1.0 / rate)
        band = (frequencies >= low) & (frequencies <= high)
        print(repr(float(frequencies[band][np.argmax(spectrum[band])])))
        print(repr(float(rate / len(samples))))
    else:
        raise SystemExit("unknown mode " + mode)


if __name__ == "__main__":
    main()
