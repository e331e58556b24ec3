#!/usr/bin/python3
"""Numbers about exported sound files, one per line, for the export tests.

  tone FILE FROM TO      peak frequency (Hz), RMS left, RMS right over the
                         seconds FROM..TO (full scale = 1)
  difference A B         the largest difference between two files of equal
                         size and format, in steps of their last bit
  aligned SOURCE OUT     where SOURCE starts in OUT (frames, by
                         cross-correlation), how many frames of it OUT holds
                         from there, and the largest difference over them in
                         steps of the last bit (both files of one width)
"""
import sys
import wave

import numpy


def read(path):
    with wave.open(path, "rb") as f:
        channels = f.getnchannels()
        width = f.getsampwidth()
        rate = f.getframerate()
        raw = f.readframes(f.getnframes())
    data = numpy.frombuffer(raw, dtype=numpy.uint8)
    if width == 3:
        data = data.reshape(-1, 3).astype(numpy.int32)
        values = data[:, 0] | (data[:, 1] << 8) | (data[:, 2] << 16)
        values = numpy.where(values >= 1 << 23, values - (1 << 24), values)
    elif width == 2:
        values = numpy.frombuffer(raw, dtype="<i2").astype(numpy.int32)
    else:
        values = numpy.frombuffer(raw, dtype="<i4").astype(numpy.int64)
    return rate, width, values.reshape(-1, channels)


def tone(path, start, end):
    rate, width, frames = read(path)
    scale = float(1 << (8 * width - 1))
    part = frames[int(start * rate):int(end * rate)] / scale
    left = part[:, 0]
    window = numpy.hanning(len(left))
    spectrum = numpy.abs(numpy.fft.rfft(left * window))
    peak = numpy.argmax(spectrum)
    # Parabolic interpolation between the bins round the peak.
    a, b, c = spectrum[peak - 1], spectrum[peak], spectrum[peak + 1]
    offset = 0.5 * (a - c) / (a - 2 * b + c)
    print((peak + offset) * rate / len(left))
    for channel in range(2):
        print(numpy.sqrt(numpy.mean(part[:, channel] ** 2)))


def difference(a, b):
    _, _, first = read(a)
    _, _, second = read(b)
    if first.shape != second.shape:
        print(-1)
        return
    print(int(numpy.max(numpy.abs(first.astype(numpy.int64) - second.astype(numpy.int64)))))


def aligned(source_path, out_path):
    _, _, source = read(source_path)
    _, _, out = read(out_path)
    a = out[:, 0].astype(numpy.float64)
    b = source[:, 0].astype(numpy.float64)
    size = 1
    while size < len(a) + len(b):
        size *= 2
    correlation = numpy.fft.irfft(numpy.fft.rfft(a, size) * numpy.conj(numpy.fft.rfft(b, size)), size)
    lag = int(numpy.argmax(correlation[:len(a)]))
    count = min(len(out) - lag, len(source))
    print(lag)
    print(count)
    difference = out[lag:lag + count].astype(numpy.int64) - source[:count].astype(numpy.int64)
    print(int(numpy.max(numpy.abs(difference))))


if __name__ == "__main__":
    if sys.argv[1] == "tone":
        tone(sys.argv[2], float(sys.argv[3]), float(sys.argv[4]))
    elif sys.argv[1] == "aligned":
        aligned(sys.argv[2], sys.argv[3])
    elif sys.argv[1] == "difference":
        difference(sys.argv[2], sys.argv[3])
