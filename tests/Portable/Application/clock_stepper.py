#!/usr/bin/python3
"""The engine's clock stepped period by period, as a peer for the closed forms
of the clock contraption's position conversions. The clock moves in control
periods of 64 frames; each moves it by 64 x 0.4 / rate x tempo(x) MIDI
clocks, with tempo(x) the tempo lane's value where the period starts (linear
between points, the end values outside, kept within 1..500 BPM).

usage: clock_stepper.py RATE POINTS QUERY...
POINTS: "t:v,t:v,..." in time order; each QUERY is one of
  after:START:SECONDS   the position after the periods that cover SECONDS
  before:END:FRAMES     the position from which ceil(FRAMES / 64) periods
                        reach END (found by bisection)
  between:START:END     the frames from START to END: whole periods, then
                        the last part at the last period's tempo
Prints one number a line (between prints the frames only).
"""
import bisect
import math
import sys


def main(argv):
    rate = float(argv[1])
    pairs = [p.split(":") for p in argv[2].split(",")]
    times = [float(t) for t, _ in pairs]
    values = [float(v) for _, v in pairs]
    k = 64.0 * 0.4 / rate

    def lane(x):
        if x <= times[0]:
            return values[0]
        if x >= times[-1]:
            return values[-1]
        # The segment with times[i - 1] < x <= times[i].
        i = bisect.bisect_left(times, x)
        t0, t1 = times[i - 1], times[i]
        return values[i - 1] + (values[i] - values[i - 1]) * (x - t0) / (t1 - t0)

    def tempo(x):
        return min(max(lane(x), 1.0), 500.0)

    def forward(x, periods):
        for _ in range(periods):
            x += k * tempo(x)
        return x

    for query in argv[3:]:
        kind, first, second = query.split(":")
        a, b = float(first), float(second)
        if kind == "after":
            print(repr(forward(a, math.ceil(b * rate / 64.0))))
        elif kind == "before":
            periods = math.ceil(b / 64.0)
            low, high = a - periods * k * 500.0 - 1.0, a
            for _ in range(80):
                middle = 0.5 * (low + high)
                if forward(middle, periods) < a:
                    low = middle
                else:
                    high = middle
            print(repr(0.5 * (low + high)))
        else:
            g, t = a, tempo(a)
            x = a + k * t
            frames = 0.0
            while x < b:
                g = x
                frames += 64.0
                t = tempo(x)
                x += k * t
            print(repr(frames + (b - g) / (t * 0.4 / rate)))


if __name__ == "__main__":
    main(sys.argv)
