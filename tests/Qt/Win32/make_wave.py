#!/usr/bin/env python3
"""Writes a WAVE file with Python's wave module: a slow ramp on every channel.

Usage: make_wave.py PATH CHANNELS SAMPLE_WIDTH_BYTES RATE FRAMES
"""
import sys
import wave

path, channels, width, rate, frames = sys.argv[1], *map(int, sys.argv[2:6])
with wave.open(path, "wb") as sound:
    sound.setnchannels(channels)
    sound.setsampwidth(width)
    sound.setframerate(rate)
    data = bytearray()
    for frame in range(frames):
        for channel in range(channels):
            value = ((frame * 37 + channel * 1000) % 200) - 100
            if width == 1:
                data += bytes([(value + 128) & 0xFF])
            else:
                data += (value * 64).to_bytes(width, "little", signed=True)
    sound.writeframes(bytes(data))
