"""What an input stream should play, computed independently with numpy.

Usage: stream_model.py FILE.wav START REGION_START REGION_END LOOPING FACTOR FRAMES

Reads the PCM WAVE file with Python's wave module and writes FRAMES output
frames (all channels, interleaved, little-endian float64) to standard output:
the frames from START on through the region [REGION_START, REGION_END),
wrapping to REGION_START when LOOPING is 1 and ending in silence when it is 0,
resampled by linear interpolation at FACTOR input frames per output frame when
FACTOR is not 1. The interpolation lags the input by one frame, starting from
a zero frame, and its output ends where the input ends.
"""

import sys
import wave

import numpy as np


def read_wave(path):
    with wave.open(path, "rb") as w:
        channels = w.getnchannels()
        width = w.getsampwidth()
        raw = w.readframes(w.getnframes())
    if width == 2:
        samples = np.frombuffer(raw, "<i2").astype(np.float64) / 32768.0
    elif width == 3:
        b = np.frombuffer(raw, np.uint8).reshape(-1, 3).astype(np.int32)
        v = b[:, 0] | (b[:, 1] << 8) | (b[:, 2] << 16)
        v = np.where(v >= 1 << 23, v - (1 << 24), v)
        samples = v.astype(np.float64) / float(1 << 23)
    else:
        raise SystemExit("unsupported sample width %d" % width)
    return samples.reshape(-1, channels)


def main():
    path = sys.argv[1]
    start, region_start, region_end = (int(a) for a in sys.argv[2:5])
    looping = sys.argv[5] == "1"
    factor = float(sys.argv[6])
    frames = int(sys.argv[7])

    x = read_wave(path)
    channels = x.shape[1]
    region = x[region_start:region_end]
    needed = int(frames * factor) + 4
    played = [x[start:region_end]]
    count = len(played[0])
    while looping and count < needed:
        played.append(region)
        count += len(region)
    source = np.concatenate(played) if played else np.zeros((0, channels))

    out = np.zeros((frames, channels))
    if factor == 1.0:
        n = min(frames, len(source))
        out[:n] = source[:n]
    else:
        # The copier's own recurrence: the phase advances by the factor per
        # output frame and consumes an input frame each time it reaches 1.
        previous = np.zeros(channels)
        current = np.zeros(channels)
        phase = 1.0
        used = 0
        for j in range(frames):
            while phase >= 1.0 and used < len(source):
                previous, current = current, source[used]
                used += 1
                phase -= 1.0
            if phase >= 1.0:
                break
            out[j] = previous + phase * (current - previous)
            phase += factor
    sys.stdout.buffer.write(out.astype("<f8").tobytes())


if __name__ == "__main__":
    main()
