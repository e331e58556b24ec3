"""How a recording of the preview outputs follows the sound file previewed.

Arguments: the sound file (16-bit PCM WAVE, one or two channels, as sox
writes it) and the recording (two channels of 32-bit PCM, as jack_rec writes
it). The recording's first channel must carry the file's first channel; its
second carries the file's second channel, or the first again for a mono file.

Finds where in the file the recording is, from a stretch of the first channel
well after both recorded ports were connected, then checks every recorded
frame from there on: inside the file both channels must equal the file's
samples; after the file's end both must be silent. Prints five lines: the
recording's frame at which the file's frame 0 lies (or "none" when the
stretch is found nowhere in the file), the frames compared inside the file,
the largest difference there (in full-scale units), the frames recorded after
the file's end, and the largest magnitude there.
"""

import sys
import wave

import numpy as np

SKIP = 8192
WINDOW = 256


def read(path, width):
    with wave.open(path, "rb") as sound:
        if sound.getsampwidth() != width:
            raise SystemExit(f"{path}: expected {8 * width}-bit samples")
        channels = sound.getnchannels()
        frames = sound.readframes(sound.getnframes())
    kind = "<i2" if width == 2 else "<i4"
    scale = 32768.0 if width == 2 else 2147483648.0
    return np.frombuffer(frames, dtype=kind).reshape(-1, channels).astype(np.float64) / scale


def main():
    source = read(sys.argv[1], 2)
    recording = read(sys.argv[2], 4)
    if recording.shape[1] != 2 or source.shape[1] not in (1, 2):
        raise SystemExit("unexpected channel counts")
    expected = source if source.shape[1] == 2 else np.repeat(source, 2, axis=1)

    loud = np.nonzero(np.any(recording != 0.0, axis=1))[0]
    if len(loud) == 0:
        print("none\n0\n0\n0\n0")
        return
    start = int(loud[0]) + SKIP
    window = recording[start:start + WINDOW, 0]
    found = None
    if len(window) == WINDOW:
        for k in np.nonzero(np.abs(expected[:, 0] - window[0]) < 1e-6)[0]:
            k = int(k)
            part = expected[k:k + WINDOW, 0]
            if len(part) == WINDOW and np.max(np.abs(part - window)) < 1e-6:
                found = k
                break
    if found is None:
        print("none\n0\n0\n0\n0")
        return
    origin = start - found
    end = len(recording) - 4096
    inside_end = min(end, origin + len(expected))
    inside = recording[start:inside_end]
    difference = np.max(np.abs(inside - expected[start - origin:inside_end - origin])) if len(inside) else 0.0
    after = recording[inside_end:end] if inside_end < end else np.zeros((0, 2))
    after_peak = np.max(np.abs(after)) if len(after) else 0.0
    print(f"{origin}\n{len(inside)}\n{difference:.3g}\n{len(after)}\n{after_peak:.3g}")


main()
