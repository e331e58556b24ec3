"""What a recording of the stream holds, channel by channel.

Reads a WAVE file of 32-bit PCM (as jack_rec writes it) and prints one line
per channel: the frequency of its strongest component (Hz), the largest
break in continuity, the number of samples judged, and the channel's peak.

The recording starts and ends while the recorder connects and disconnects,
so only the stretch between the first and the last sample that is not
silent counts, less a margin of two blocks at each end. Continuity: a pure
sine obeys x[n-1] + x[n+1] = 2 cos(w) x[n] at every sample, so a block that
is lost, repeated or shifted shows as a large residual of that identity.
"""

import sys
import wave

import numpy as np


def analyse(samples, rate):
    peak = float(np.max(np.abs(samples))) if len(samples) else 0.0
    loud = np.nonzero(np.abs(samples) > 1e-6)[0]
    if len(loud) == 0:
        return 0.0, 0.0, 0, peak
    margin = 512
    x = samples[loud[0] + margin:loud[-1] - margin]
    if len(x) < 1024:
        return 0.0, 0.0, len(x), peak
    spectrum = np.abs(np.fft.rfft(x * np.hanning(len(x))))
    k = int(np.argmax(spectrum[1:-1])) + 1
    # The peak's true place between bins, from a parabola through the
    # logarithms of the three bins around it.
    a, b, c = np.log(spectrum[k - 1:k + 2] + 1e-30)
    offset = 0.5 * (a - c) / (a - 2 * b + c)
    frequency = (k + offset) * rate / len(x)
    w = 2 * np.pi * frequency / rate
    residual = float(np.max(np.abs(x[:-2] + x[2:] - 2 * np.cos(w) * x[1:-1])))
    return frequency, residual, len(x), peak


def main():
    with wave.open(sys.argv[1], "rb") as recording:
        channels = recording.getnchannels()
        rate = recording.getframerate()
        if recording.getsampwidth() != 4:
            raise SystemExit("expected 32-bit samples")
        frames = recording.readframes(recording.getnframes())
    data = np.frombuffer(frames, dtype="<i4").reshape(-1, channels) / 2.0**31
    for channel in range(channels):
        frequency, residual, count, peak = analyse(data[:, channel], rate)
        print(f"{frequency:.6f}\n{residual:.9g}\n{count}\n{peak:.9g}")


main()
