#!/usr/bin/python3
"""Reference model of a canon run, written from the looper's description:
voices entering one first cycle apart, the loop closed at a press, repeats
of the recording from each voice's entry, and the one-by-one ending (voice 1
at its cycle end after the ending press, every other voice at its own next
cycle end after that). Checks the looper's outlets with numpy on every frame
outside the 5 ms fades and seams, and dumps the voices through Python's wave
module as a 16-bit stereo-per-voice file for listening.

usage: canon_model.py INPUT OUTPUTS VOICES A CYCLE D E FADE WAV
INPUT: the mono input, raw little-endian float32
OUTPUTS: the voices' outlets, interleaved float32 (VOICES per frame)
A, D, E: the frames of the first, fourth and fifth presses; CYCLE: the first
cycle's length. Exits 1 with a message on the first mismatch.
"""
import sys
import wave

import numpy as np


def main():
    x = np.fromfile(sys.argv[1], dtype='<f4')
    voices = int(sys.argv[3])
    y = np.fromfile(sys.argv[2], dtype='<f4').reshape(-1, voices)
    a, cycle, d, e, fade = (int(v) for v in sys.argv[4:9])
    frames = y.shape[0]
    loop = d - a
    entries = [a + v * cycle for v in range(voices)]
    first_end = a + ((e - a) // loop + 1) * loop
    ends = [first_end] + [s + ((first_end - s) // loop + 1) * loop for s in entries[1:]]
    t = np.arange(frames)
    for v in range(voices):
        place = (t - entries[v]) % loop
        inside = (t >= entries[v] + fade) & (t < ends[v] - fade)
        seam = (t >= d) & ((place < fade) | (place >= loop - fade))
        check = inside & ~seam
        expected = x[a + place[check]]
        wrong = np.nonzero(y[check, v] != expected)[0]
        if len(wrong):
            at = t[check][wrong[0]]
            print(f'voice {v + 1}: frame {at} is {y[at, v]!r}, the model says {x[a + place[at]]!r}')
            return 1
        silent = (t < entries[v]) | (t >= ends[v])
        if np.any(y[silent, v] != 0.0):
            at = t[silent][np.nonzero(y[silent, v])[0][0]]
            print(f'voice {v + 1}: frame {at} sounds where the model is silent')
            return 1
        if check.sum() < loop:
            print(f'voice {v + 1}: only {check.sum()} frames checked')
            return 1

    pcm = np.clip(np.round(y * 32767.0), -32768, 32767).astype('<i2')
    with wave.open(sys.argv[9], 'wb') as w:
        w.setnchannels(voices)
        w.setsampwidth(2)
        w.setframerate(48000)
        w.writeframes(pcm.tobytes())
    with wave.open(sys.argv[9], 'rb') as w:
        if w.getnframes() != frames or w.getnchannels() != voices:
            print('the dump does not hold every frame')
            return 1
        back = np.frombuffer(w.readframes(frames), dtype='<i2').reshape(-1, voices)
        if not np.array_equal(back, pcm):
            print('the dump reads back differently')
            return 1
    return 0


if __name__ == '__main__':
    sys.exit(main())
