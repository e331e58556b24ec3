#!/usr/bin/python3
"""Sibson's natural-neighbour areas by brute force, without any Delaunay code.

Reads a file of lines "site <x> <y>" and "query <x> <y>". For every query q,
the Voronoi cell of q among the sites plus q is built by clipping a large box
with the bisector half-planes of q and each site; the area q takes from site i
is that cell clipped further to the Voronoi cell of site i among the sites.
Prints, for each query, one line per site with a non-zero share:
"<query index> <site index> <area>", then "end <query index> <cell area>".
"""

import sys

import numpy as np


def clip(polygon, normal, offset):
    """The part of a convex polygon (n x 2 array) where normal . p <= offset."""
    if len(polygon) == 0:
        return polygon
    values = polygon @ normal - offset
    out = []
    n = len(polygon)
    for k in range(n):
        p, q = polygon[k], polygon[(k + 1) % n]
        vp, vq = values[k], values[(k + 1) % n]
        if vp <= 0:
            out.append(p)
        if (vp < 0 < vq) or (vq < 0 < vp):
            t = vp / (vp - vq)
            out.append(p + t * (q - p))
    return np.array(out) if out else np.zeros((0, 2))


def area(polygon):
    if len(polygon) < 3:
        return 0.0
    x, y = polygon[:, 0], polygon[:, 1]
    return 0.5 * float(np.dot(x, np.roll(y, -1)) - np.dot(y, np.roll(x, -1)))


def bisector(a, b):
    """Half-plane of points at least as near to a as to b: n . p <= c."""
    return b - a, (np.dot(b, b) - np.dot(a, a)) / 2.0


def main():
    sites, queries = [], []
    with open(sys.argv[1]) as f:
        for line in f:
            parts = line.split()
            if not parts:
                continue
            point = np.array([float(parts[1]), float(parts[2])])
            (sites if parts[0] == "site" else queries).append(point)
    sites = np.array(sites)
    box = 1e4
    start = np.array([[-box, -box], [box, -box], [box, box], [-box, box]])
    for qi, q in enumerate(queries):
        cell = start
        for s in sites:
            cell = clip(cell, *bisector(q, s))
        for si, s in enumerate(sites):
            part = cell
            for sj, t in enumerate(sites):
                if sj != si:
                    part = clip(part, *bisector(s, t))
            a = area(part)
            if a > 0.0:
                print(f"{qi} {si} {a!r}")
        print(f"end {qi} {area(cell)!r}")


if __name__ == "__main__":
    main()
