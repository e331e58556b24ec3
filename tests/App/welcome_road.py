#!/usr/bin/env python3
"""Reads the welcome road's recording.

Usage:
  welcome_road.py levels FILE.wav
      Prints the level (RMS) of the first channel over the recording's
      first second after a quarter second ("quiet R") and over its last
      second ("loud R"), and the dominant frequency of the last second
      ("hz F").
"""
import os
import sys
import wave

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from first_patch_road import dominant  # noqa: E402


def levels(path):
    import numpy
    with wave.open(path, 'rb') as recording:
        rate = recording.getframerate()
        channels = recording.getnchannels()
        frames = numpy.frombuffer(recording.readframes(recording.getnframes()), dtype='<i2')
    samples = frames.reshape(-1, channels)[:, 0].astype(float) / 32768.0
    quiet = samples[rate // 4:rate + rate // 4]
    loud = samples[-rate:]
    print(f'quiet {numpy.sqrt(numpy.mean(quiet ** 2)):.4f}')
    print(f'loud {numpy.sqrt(numpy.mean(loud ** 2)):.4f}')
    hz, _ = dominant(loud, rate)
    print(f'hz {hz:.1f}')


if __name__ == '__main__':
    if sys.argv[1] == 'levels':
        levels(sys.argv[2])
