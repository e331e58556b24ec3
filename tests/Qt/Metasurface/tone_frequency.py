"""The frequency of the tone in a one-channel recording.

Reads a WAVE file of 32-bit PCM (as jack_rec writes it) with one channel,
skips the first 4800 frames (the recorder connects its port after it starts)
and prints the frequency of the strongest spectral peak in Hz, refined by
parabolic interpolation of the log magnitudes around it under a Hann window,
then the RMS (full scale 1). Two lines.
"""

import sys
import wave

import numpy as np


def main():
    with wave.open(sys.argv[1], "rb") as recording:
        if recording.getsampwidth() != 4 or recording.getnchannels() != 1:
            raise SystemExit("expected one channel of 32-bit samples")
        rate = recording.getframerate()
        frames = recording.readframes(recording.getnframes())
    x = np.frombuffer(frames, dtype="<i4").astype(np.float64) / 2.0**31
    x = x[4800:]
    spectrum = np.abs(np.fft.rfft((x - x.mean()) * np.hanning(len(x))))
    k = int(np.argmax(spectrum[1:])) + 1
    a, b, c = np.log(spectrum[k - 1:k + 2] + 1e-30)
    offset = 0.5 * (a - c) / (a - 2 * b + c)
    print((k + offset) * rate / len(x))
    print(np.sqrt(np.mean(x * x)))


if __name__ == "__main__":
    main()
