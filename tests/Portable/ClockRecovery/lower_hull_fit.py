#!/usr/bin/python3
"""Independent reference for clock recovery: reads callback time stamps (one a
line), fits their period by least squares with numpy, builds the lower convex
hull of (stamp number, stamp) by Andrew's monotone chain, and prints the line
with that period which supports the hull from below, then the least-squares
line for contrast:

    period
    intercept of the supporting line (time of stamp 0 on it)
    intercept of the least-squares line

usage: lower_hull_fit.py STAMPS_FILE
"""
import sys

import numpy as np


def lower_hull(x, y):
    hull = []
    for i in range(len(x)):
        while len(hull) >= 2:
            a, b = hull[-2], hull[-1]
            # Drop b unless it lies strictly below the segment a..i.
            cross = (x[b] - x[a]) * (y[i] - y[a]) - (y[b] - y[a]) * (x[i] - x[a])
            if cross <= 0:
                hull.pop()
            else:
                break
        hull.append(i)
    return hull


def main():
    stamps = np.loadtxt(sys.argv[1], dtype=np.float64)
    k = np.arange(len(stamps), dtype=np.float64)
    origin = stamps[0]
    y = stamps - origin
    period, ls_intercept = np.polyfit(k, y, 1)
    hull = lower_hull(k, y)
    # The supporting vertex for a slope: the one where the hull's edge slopes
    # pass from at most the slope to above it.
    hx = k[hull]
    hy = y[hull]
    offsets = hy - period * hx
    support = int(np.argmin(offsets))
    print(repr(float(period)))
    print(repr(float(origin + offsets[support])))
    print(repr(float(origin + ls_intercept)))


main()
