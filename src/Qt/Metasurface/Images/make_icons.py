#!/usr/bin/env python3
"""Draws the Metasurface window's 16 x 16 grey icons (the themed icons recolour
grey (230, 230, 230) to the palette's text colour). Run from this folder."""
import math
import struct
import zlib

SIZE = 16
SUB = 4  # supersampling per axis


def png(path, alpha):
    rows = b''
    for y in range(SIZE):
        rows += b'\x00' + b''.join(bytes((230, 230, 230, alpha[y][x])) for x in range(SIZE))

    def chunk(kind, data):
        return struct.pack('>I', len(data)) + kind + data + struct.pack('>I', zlib.crc32(kind + data) & 0xffffffff)

    with open(path, 'wb') as f:
        f.write(b'\x89PNG\r\n\x1a\n')
        f.write(chunk(b'IHDR', struct.pack('>IIBBBBB', SIZE, SIZE, 8, 6, 0, 0, 0)))
        f.write(chunk(b'IDAT', zlib.compress(rows, 9)))
        f.write(chunk(b'IEND', b''))


def render(inside):
    alpha = []
    for y in range(SIZE):
        row = []
        for x in range(SIZE):
            hits = 0
            for sy in range(SUB):
                for sx in range(SUB):
                    if inside(x + (sx + 0.5) / SUB, y + (sy + 0.5) / SUB):
                        hits += 1
            row.append(round(255 * hits / (SUB * SUB)))
        alpha.append(row)
    return alpha


def segment(ax, ay, bx, by, width):
    def inside(x, y):
        dx, dy = bx - ax, by - ay
        t = max(0.0, min(1.0, ((x - ax) * dx + (y - ay) * dy) / (dx * dx + dy * dy)))
        return math.hypot(x - ax - t * dx, y - ay - t * dy) <= width / 2
    return inside


def disc(cx, cy, r):
    return lambda x, y: math.hypot(x - cx, y - cy) <= r


def ring(cx, cy, r, width):
    return lambda x, y: abs(math.hypot(x - cx, y - cy) - r) <= width / 2


def box(x0, y0, x1, y1):
    return lambda x, y: x0 <= x <= x1 and y0 <= y <= y1


def triangle(a, b, c):
    def side(p, q, x, y):
        return (q[0] - p[0]) * (y - p[1]) - (q[1] - p[1]) * (x - p[0])

    def inside(x, y):
        s = [side(a, b, x, y), side(b, c, x, y), side(c, a, x, y)]
        return all(v >= 0 for v in s) or all(v <= 0 for v in s)
    return inside


def union(*shapes):
    return lambda x, y: any(s(x, y) for s in shapes)


ICONS = {
    # a plus beside a dot: a new snapshot
    'new_snapshot.png': union(disc(5.5, 10.5, 3.5), segment(12, 2, 12, 9, 2), segment(8.5, 5.5, 15.5, 5.5, 2)),
    # a cursor ring among three dots: blending
    'interpolate.png': union(ring(8, 8, 3.2, 1.4), disc(2.5, 3, 1.8), disc(13.5, 3.5, 1.8), disc(8, 14, 1.8)),
    # four corners pointing out
    'fullscreen.png': union(segment(1.5, 1.5, 6, 1.5, 1.6), segment(1.5, 1.5, 1.5, 6, 1.6),
                            segment(14.5, 1.5, 10, 1.5, 1.6), segment(14.5, 1.5, 14.5, 6, 1.6),
                            segment(1.5, 14.5, 6, 14.5, 1.6), segment(1.5, 14.5, 1.5, 10, 1.6),
                            segment(14.5, 14.5, 10, 14.5, 1.6), segment(14.5, 14.5, 14.5, 10, 1.6)),
    # numbered rows: dots and lines
    'snapshots.png': union(disc(2.5, 3.5, 1.6), disc(2.5, 8, 1.6), disc(2.5, 12.5, 1.6),
                           box(6, 2.7, 15, 4.3), box(6, 7.2, 15, 8.8), box(6, 11.7, 15, 13.3)),
    # a tree: a branch with leaves
    'properties_list.png': union(box(1, 1.5, 9, 3.5), segment(3, 3, 3, 13, 1.4), segment(3, 8, 6, 8, 1.4),
                                 segment(3, 13, 6, 13, 1.4), box(7, 7, 15, 9), box(7, 12, 15, 14)),
    # arrows along each axis
    'x_axis.png': union(segment(1, 8, 12, 8, 1.8), triangle((11, 4), (15.5, 8), (11, 12))),
    'y_axis.png': union(segment(8, 15, 8, 4, 1.8), triangle((4, 5), (8, 0.5), (12, 5))),
    # play: recall a snapshot
    'metasurface_recall.png': triangle((4, 2), (13.5, 8), (4, 14)),
    # an arrow into a tray: store
    'metasurface_store.png': union(segment(8, 1, 8, 8, 2), triangle((4, 7), (12, 7), (8, 11.5)),
                                   box(1.5, 12.5, 14.5, 14.5), box(1.5, 9.5, 3.2, 14.5), box(12.8, 9.5, 14.5, 14.5)),
}

if __name__ == '__main__':
    for name, shape in ICONS.items():
        png(name, render(shape))
