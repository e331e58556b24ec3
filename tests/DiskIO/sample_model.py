"""What the sample loader should make of a sound file, computed independently
with numpy.

Usage: sample_model.py FILE.wav RATE MIN_CHANNELS MAX_CHANNELS BUFFER_TYPE
                       MIN_SECONDS MAX_SECONDS EXTRA_SECONDS GUARD_MODE

Reads the PCM WAVE file (16 or 24 bits, plain or extensible) on its own and writes a
line "FRAMES CHANNELS TYPE RATE", TYPE 0 for 16-bit integers and 1 for floats,
followed by the whole buffer, guard frames included, as little-endian float64
(16-bit samples as their integer values).

The rules: the rate is RATE, or the file's rate when RATE is 0; the file's
channel count is raised to MIN_CHANNELS or lowered to MAX_CHANNELS; the length
is trunc(F / (Fr / R)), cut to trunc(R x MAX_SECONDS) unless that is 0, raised
to trunc(R x MIN_SECONDS) (at least 1), and trunc(R x EXTRA_SECONDS) frames
are added; BUFFER_TYPE 2 means floats for files wider than 16 bits. The file
is read from frame 0 up to trunc(min(frames x ratio, F)), ratio = Fr / R, and
silence follows. When the ratio is not 1 each output frame is a linear
interpolation between two input frames in single precision: the read position
(the phase, a double) advances by the ratio per output frame and consumes an
input frame each time it reaches 1, so that the output lags the file by one
input frame, starting from a zero frame. A mono file loaded as two channels
is read as mono and doubled; a stereo file loaded as one channel is read as
stereo and mixed ((l + r) >> 1 for 16-bit, (l + r) x 0.5 for floats); any
other combination keeps the file's first channels and fills the rest with 0.
The two guard frames repeat the last frame (GUARD_MODE 0 or 2) or the first
(GUARD_MODE 1).
"""

import math
import struct
import sys

import numpy as np


def read_wave(path):
    """(rate, bytes per sample, samples as float64 frames x channels)."""
    with open(path, "rb") as f:
        data = f.read()
    if data[0:4] != b"RIFF" or data[8:12] != b"WAVE":
        raise SystemExit("not a WAVE file")
    position = 12
    fmt = None
    samples = None
    while position + 8 <= len(data):
        code = data[position:position + 4]
        size = struct.unpack("<I", data[position + 4:position + 8])[0]
        body = data[position + 8:position + 8 + size]
        if code == b"fmt ":
            fmt = struct.unpack("<HHIIHH", body[:16])
        elif code == b"data":
            samples = body
        position += 8 + size + (size & 1)
    tag, channels, rate, _, _, bits = fmt
    width = bits // 8
    frames = len(samples) // (width * channels)
    raw = np.frombuffer(samples[:frames * width * channels], np.uint8)
    if width == 2:
        v = raw.view("<i2").astype(np.float64) / 32768.0
    elif width == 3:
        b = raw.reshape(-1, 3).astype(np.int32)
        v = b[:, 0] | (b[:, 1] << 8) | (b[:, 2] << 16)
        v = np.where(v >= 1 << 23, v - (1 << 24), v).astype(np.float64) / float(1 << 23)
    else:
        raise SystemExit("unsupported sample width %d" % width)
    return float(rate), width, v.reshape(-1, channels)


def trunc_frames(rate, seconds):
    return math.trunc(rate * seconds) if seconds > 0 else 0


def interpolate(source, frames, factor):
    """Output frames x channels of float32, the copier's recurrence."""
    channels = source.shape[1]
    out = np.zeros((frames, channels), dtype=np.float32)
    current_index = np.zeros(frames, dtype=np.int64)
    phases = np.zeros(frames, dtype=np.float64)
    phase = 1.0
    used = 0
    produced = 0
    n = len(source)
    for j in range(frames):
        while phase >= 1.0 and used < n:
            used += 1
            phase -= 1.0
        if phase >= 1.0:
            break
        current_index[j] = used - 1
        phases[j] = phase
        phase += factor
        produced += 1
    padded = np.vstack([np.zeros((1, channels), dtype=np.float32), source.astype(np.float32)])
    current = padded[current_index[:produced] + 1]
    previous = padded[current_index[:produced]]
    t = phases[:produced].astype(np.float32)[:, None]
    out[:produced] = previous + t * (current - previous)
    return out


def main():
    path = sys.argv[1]
    rate = float(sys.argv[2])
    min_channels, max_channels, buffer_type = (int(a) for a in sys.argv[3:6])
    min_seconds, max_seconds, extra_seconds = (float(a) for a in sys.argv[6:9])
    guard_mode = int(sys.argv[9])

    file_rate, width, x = read_wave(path)
    file_frames, file_channels = x.shape

    if not (rate > 0 and math.isfinite(rate)):
        rate = file_rate
    channels = file_channels
    if channels < min_channels:
        channels = min_channels
    elif channels > max_channels:
        channels = max_channels
    channels = min(max(channels, 1), 32)
    floats = buffer_type == 1 or (buffer_type == 2 and width > 2)

    ratio = file_rate / rate
    length = math.trunc(file_frames / ratio)
    min_frames = max(trunc_frames(rate, min_seconds), 1)
    max_frames = trunc_frames(rate, max_seconds)
    if max_frames != 0 and length >= max_frames:
        length = max_frames
    if length < min_frames:
        length = min_frames
    frames = length + trunc_frames(rate, extra_seconds)
    region_end = math.trunc(min(frames * ratio, file_frames))
    source = x[:region_end]

    # The channels the stream is read with.
    if file_channels == 1 and channels == 2:
        read_channels = 1
    elif file_channels == 2 and channels == 1:
        read_channels = 2
    else:
        read_channels = channels
    kept = min(read_channels, file_channels)

    # The file's samples as the stream converts them: exact integers, or
    # single-precision floats.
    scale = 32768.0 if width == 2 else float(1 << 23)
    if ratio == 1.0:
        n = min(frames, len(source))
        if floats:
            read = np.zeros((frames, read_channels), dtype=np.float32)
            read[:n, :kept] = source[:n, :kept].astype(np.float32)
        else:
            read = np.zeros((frames, read_channels), dtype=np.int64)
            ints = np.rint(source[:n, :kept] * scale).astype(np.int64)
            read[:n, :kept] = ints if width == 2 else ints >> 8
    else:
        y = interpolate(source[:, :kept], frames, ratio)
        if floats:
            read = np.zeros((frames, read_channels), dtype=np.float32)
            read[:, :kept] = y
        else:
            read = np.zeros((frames, read_channels), dtype=np.int64)
            scaled = np.clip(np.trunc(32767.0 * y.astype(np.float64)), -32768, 32767)
            read[:, :kept] = scaled.astype(np.int64)

    if read_channels == 1 and channels == 2:
        data = np.repeat(read, 2, axis=1)
    elif read_channels == 2 and channels == 1:
        if floats:
            data = ((read[:, 0] + read[:, 1]) * np.float32(0.5))[:, None]
        else:
            data = ((read[:, 0] + read[:, 1]) >> 1)[:, None]
    else:
        data = read

    guard = data[0] if guard_mode == 1 else data[-1]
    data = np.vstack([data, guard[None, :], guard[None, :]])

    sys.stdout.write("%d %d %d %.17g\n" % (frames, channels, 1 if floats else 0, rate))
    sys.stdout.flush()
    sys.stdout.buffer.write(data.astype("<f8").tobytes())


if __name__ == "__main__":
    main()
