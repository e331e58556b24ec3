"""Files for the file player and recorder tests, and what a player must
produce from them.

make PATH RATE FRAMES
    Writes a stereo 16-bit WAVE file with Python's wave module whose
    channels are told apart by their shape: the left a rising ramp from
    -0.9 to 0.9, the right a falling ramp from 0.8 to -0.4 with a 97-frame
    wobble on it. No sample is 0.

interp PATH RAW_LEFT RAW_RIGHT OUTPUT_RATE
    The rendered outlets (raw 32-bit floats from the frame the player
    started) against numpy's linear interpolation of the file at the
    player's read positions. Output frame k reads file position
    k x (file rate / output rate) - 1: the stream's copier starts from a
    zero frame ahead of the file (position -1). The pass ends once the
    stream has consumed the file, and the copier reads one frame ahead of
    what it emits, so the output frames of the file's last two frames may be
    cut short: compared are the frames whose position lies before them.
    Prints the count compared and, per channel, the largest difference.
"""

import sys
import wave

import numpy as np


def make(path, rate, frames):
    i = np.arange(frames, dtype=np.float64)
    left = -0.9 + 1.8 * i / max(frames - 1, 1)
    right = 0.8 - 1.2 * i / max(frames - 1, 1) + 0.05 * np.sin(2.0 * np.pi * i / 97.0)
    data = np.empty((frames, 2), dtype="<i2")
    data[:, 0] = np.round(left * 32767.0)
    data[:, 1] = np.round(right * 32767.0)
    data[data == 0] = 1
    with wave.open(path, "wb") as w:
        w.setnchannels(2)
        w.setsampwidth(2)
        w.setframerate(rate)
        w.writeframes(data.tobytes())


def interp(path, raw_left, raw_right, output_rate):
    with wave.open(path, "rb") as w:
        rate = w.getframerate()
        channels = w.getnchannels()
        frames = w.getnframes()
        data = np.frombuffer(w.readframes(frames), dtype="<i2").reshape(-1, channels) / 32768.0
    outputs = [np.fromfile(raw_left, dtype="<f4"), np.fromfile(raw_right, dtype="<f4")]
    count = min(len(o) for o in outputs)
    positions = np.arange(count, dtype=np.float64) * (rate / output_rate) - 1.0
    positions = positions[positions <= frames - 3]
    print(len(positions))
    for c in range(2):
        known = np.concatenate(([0.0], data[:, c]))
        expected = np.interp(positions, np.arange(-1, frames), known)
        print(float(np.max(np.abs(outputs[c][: len(positions)] - expected))))


def main():
    if sys.argv[1] == "make":
        make(sys.argv[2], int(sys.argv[3]), int(sys.argv[4]))
    elif sys.argv[1] == "interp":
        interp(sys.argv[2], sys.argv[3], sys.argv[4], float(sys.argv[5]))
    else:
        raise SystemExit("unknown command " + sys.argv[1])


main()
