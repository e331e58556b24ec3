#!/usr/bin/python3
"""What the patch's sound output hears when a clock-following sine runs
through a gain, rendered block by block as the engine renders it. Written
from the description of the patch clock and of the block steps, sample by
sample, with numpy's float32 for the stored samples.

The clock moves in control periods of 64 frames, cut into chunks that never
cross a period boundary. At a period's start it takes the changes made since
(tempo, clamped to 1..500 BPM; start; play from start) and the gain takes its
new value; after each chunk a running clock advances by frames x ticks per
sample, and then stop and go-to-start take effect. The source puts out
sin(2 pi 10 (p + i t)) with p the position and t the ticks per sample while
running (0 while stopped).

usage: patch_render_model.py PLAN
PLAN lines: "rate R", "tempo T", "chunks N1 N2 ..." and "event FRAME KIND
[VALUE]" with KIND tempo, gain, start, stop, gotostart or playfromstart.
Prints one sample a line.
"""
import math
import sys

import numpy as np


def main(path):
    rate = 44100.0
    tempo = 120.0
    chunks = []
    events = {}
    with open(path) as plan:
        for line in plan:
            words = line.split()
            if not words:
                continue
            if words[0] == "rate":
                rate = float(words[1])
            elif words[0] == "tempo":
                tempo = float(words[1])
            elif words[0] == "chunks":
                chunks = [int(w) for w in words[1:]]
            elif words[0] == "event":
                value = float(words[3]) if len(words) > 3 else None
                events.setdefault(int(words[1]), []).append((words[2], value))

    seconds_per_sample = 1.0 / rate
    ticks_per_sample = tempo * 0.4 * seconds_per_sample
    position = 0.0
    running = False
    gain = np.float32(1.0)
    pending = {}
    out = []
    frame = 0
    for n in chunks:
        for kind, value in events.get(frame, []):
            pending[kind] = value
        if frame % 64 == 0:
            if "tempo" in pending:
                tempo = min(max(pending.pop("tempo"), 1.0), 500.0)
                ticks_per_sample = tempo * 0.4 * seconds_per_sample
            if "start" in pending:
                pending.pop("start")
                running = True
            if "playfromstart" in pending:
                pending.pop("playfromstart")
                position = 0.0
                running = True
            if "gain" in pending:
                gain = np.float32(pending.pop("gain"))
        step = ticks_per_sample if running else 0.0
        for i in range(n):
            sample = np.float32(math.sin(2.0 * math.pi * 10.0 * (position + i * step)))
            out.append(np.float32(sample * gain))
        if running:
            position = position + n * ticks_per_sample
        if "stop" in pending:
            pending.pop("stop")
            running = False
        if "gotostart" in pending:
            pending.pop("gotostart")
            position = 0.0
            running = False
        frame += n
    sys.stdout.write("".join("%.9g\n" % float(v) for v in out))


if __name__ == "__main__":
    main(sys.argv[1])
