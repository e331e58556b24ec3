#!/usr/bin/env python3
"""Draws the program's own pictures into src/Qt/Images: the grey pictograms
(light grey on transparent, which the themed icons recolour), the splash
screen's background and the program's window icon; the dialogs' link
pictogram and welcome banners into src/Qt/Dialogs/images; and the Metasurface
window's pictograms into src/Qt/Metasurface/Images. Pure Python, so that anyone can redraw them:
    python3 scripts/make_images.py
"""
import math
import os
import struct
import zlib

OUT = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "src", "Qt", "Images")
DIALOGS_OUT = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "src", "Qt", "Dialogs", "images")
METASURFACE_OUT = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "src", "Qt", "Metasurface", "Images")
PARAMETER_CONTROL_OUT = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "src", "Qt",
                                     "ParameterControlDialog", "Images")
GREY = 230
SIZE = 16
SUBSAMPLES = 4


def write_png(path, width, height, rows):
    """rows: list of bytearrays of RGBA pixels."""
    raw = b"".join(b"\x00" + bytes(row) for row in rows)

    def chunk(kind, data):
        body = kind + data
        return struct.pack(">I", len(data)) + body + struct.pack(">I", zlib.crc32(body) & 0xFFFFFFFF)

    header = struct.pack(">IIBBBBB", width, height, 8, 6, 0, 0, 0)
    with open(path, "wb") as f:
        f.write(b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", header) + chunk(b"IDAT", zlib.compress(raw, 9))
                + chunk(b"IEND", b""))


# Shapes: functions (x, y) -> bool, in pixel units of a 16 x 16 picture.
def polygon(points):
    def inside(x, y):
        result = False
        j = len(points) - 1
        for i in range(len(points)):
            xi, yi = points[i]
            xj, yj = points[j]
            if (yi > y) != (yj > y) and x < (xj - xi) * (y - yi) / (yj - yi) + xi:
                result = not result
            j = i
        return result
    return inside


def disc(cx, cy, r):
    return lambda x, y: (x - cx) ** 2 + (y - cy) ** 2 <= r * r


def ring(cx, cy, r, width):
    return lambda x, y: abs(math.hypot(x - cx, y - cy) - r) <= width / 2


def segment(x0, y0, x1, y1, width):
    dx, dy = x1 - x0, y1 - y0
    length2 = dx * dx + dy * dy

    def inside(x, y):
        t = max(0.0, min(1.0, ((x - x0) * dx + (y - y0) * dy) / length2))
        return math.hypot(x - x0 - t * dx, y - y0 - t * dy) <= width / 2
    return inside


def box(x0, y0, x1, y1):
    return lambda x, y: x0 <= x <= x1 and y0 <= y <= y1


def frame(x0, y0, x1, y1, width):
    outer, inner = box(x0, y0, x1, y1), box(x0 + width, y0 + width, x1 - width, y1 - width)
    return lambda x, y: outer(x, y) and not inner(x, y)


def union(*shapes):
    return lambda x, y: any(s(x, y) for s in shapes)


def minus(shape, cut):
    return lambda x, y: shape(x, y) and not cut(x, y)


def page(x0=3.0, y0=1.5, x1=13.0, y1=14.5, fold=3.5, width=1.2):
    outline = polygon([(x0, y0), (x1 - fold, y0), (x1, y0 + fold), (x1, y1), (x0, y1)])
    hollow = polygon([(x0 + width, y0 + width), (x1 - fold - width * 0.4, y0 + width),
                      (x1 - width, y0 + fold + width * 0.4), (x1 - width, y1 - width),
                      (x0 + width, y1 - width)])
    corner = polygon([(x1 - fold, y0), (x1 - fold, y0 + fold), (x1, y0 + fold)])
    return union(minus(outline, hollow), corner)


def folder_shape(open_folder):
    back = union(frame(1.0, 3.5, 15.0, 13.5, 1.2), box(1.0, 2.5, 6.5, 4.0))
    if not open_folder:
        return union(back, box(1.0, 5.5, 15.0, 6.6))
    front = polygon([(3.5, 7.0), (15.8, 7.0), (13.2, 13.5), (1.0, 13.5)])
    return union(minus(back, box(2.2, 7.0, 16, 13.0)), front)


def tray():
    return union(box(2.0, 9.5, 3.4, 14.5), box(2.0, 13.1, 14.0, 14.5), box(12.6, 9.5, 14.0, 14.5))


def arc(cx, cy, r, width, start, end):
    """Part of a ring from angle start to end (degrees, counter-clockwise
    from the right with y pointing down, so 90 is straight up)."""
    def inside(x, y):
        if abs(math.hypot(x - cx, y - cy) - r) > width / 2:
            return False
        angle = math.degrees(math.atan2(cy - y, x - cx)) % 360
        return (angle - start) % 360 <= (end - start) % 360
    return inside


def floppy(x0, y0, x1, y1):
    """A diskette: the case, its shutter at the top and its label below."""
    w = x1 - x0
    return union(frame(x0, y0, x1, y1, 1.2), box(x0 + 0.3 * w, y0, x0 + 0.75 * w, y0 + 0.33 * w),
                 frame(x0 + 0.2 * w, y1 - 0.42 * w, x1 - 0.2 * w, y1, 1.0))


def speaker():
    return polygon([(1.5, 6.0), (4.5, 6.0), (8.5, 2.5), (8.5, 13.5), (4.5, 10.0), (1.5, 10.0)])


PICTOGRAMS = {
    "open": folder_shape(True),
    "close": union(segment(3.5, 3.5, 12.5, 12.5, 2.0), segment(12.5, 3.5, 3.5, 12.5, 2.0)),
    "clear": union(ring(8.0, 8.0, 5.6, 1.6), segment(4.0, 12.0, 12.0, 4.0, 1.6)),
    "play": polygon([(4.0, 2.5), (13.5, 8.0), (4.0, 13.5)]),
    "stop": box(3.5, 3.5, 12.5, 12.5),
    "record": disc(8.0, 8.0, 5.0),
    "mixer_mute": union(speaker(), segment(10.5, 5.5, 14.5, 10.5, 1.4), segment(14.5, 5.5, 10.5, 10.5, 1.4)),
    "mixer_solo": union(ring(8.0, 9.0, 5.5, 1.5), disc(8.0, 9.0, 2.2), box(7.3, 0.5, 8.7, 4.0)),
    "folder": folder_shape(False),
    "sound_file": union(page(), *[segment(4.8 + i, 9.0 - a, 4.8 + i, 9.0 + a, 0.9)
                                  for i, a in enumerate([0.6, 2.0, 3.2, 1.4, 2.6, 0.8, 1.6])]),
    "VL_doc": union(page(), box(5.0, 7.0, 11.0, 7.9), box(5.0, 9.5, 11.0, 10.4), box(5.0, 12.0, 9.0, 12.9)),
    "recall": union(tray(), segment(8.0, 5.0, 8.0, 12.0, 1.6), polygon([(4.5, 5.5), (11.5, 5.5), (8.0, 1.5)])),
    "store": union(tray(), segment(8.0, 1.5, 8.0, 8.0, 1.6), polygon([(4.5, 7.5), (11.5, 7.5), (8.0, 11.5)])),
    "new_preset": union(page(), box(7.3, 6.5, 8.7, 12.5), box(5.0, 8.8, 11.0, 10.2)),
    "previous": polygon([(12.0, 3.0), (12.0, 13.0), (4.0, 8.0)]),
    "next": polygon([(4.0, 3.0), (4.0, 13.0), (12.0, 8.0)]),
    "pin_horizontal": union(disc(12.0, 8.0, 2.6), box(7.5, 6.8, 12.0, 9.2), segment(1.5, 8.0, 7.5, 8.0, 1.0),
                            box(7.0, 4.5, 8.3, 11.5)),
    "pin_vertical": union(disc(8.0, 4.0, 2.6), box(6.8, 4.0, 9.2, 8.5), segment(8.0, 8.5, 8.0, 14.5, 1.0),
                          box(4.5, 7.7, 11.5, 9.0)),
    # The document switcher's tool bar: a blank page for a new set, a
    # diskette for saving (with a pen for saving under another name), a page
    # and a plus for inserting the open document, list rows struck through
    # for clearing every slot, a five-pin MIDI socket and a question mark.
    "new": page(),
    "save": floppy(1.5, 1.5, 14.5, 14.5),
    "save_as": union(floppy(1.0, 1.0, 11.5, 11.5), segment(9.0, 15.0, 14.5, 9.5, 1.8),
                     polygon([(7.2, 15.8), (8.0, 13.4), (9.6, 15.0)])),
    "add_current_document": union(page(1.0, 0.5, 9.5, 11.5, 3.0, 1.1), box(11.8, 8.8, 13.2, 15.6),
                                  box(9.0, 11.5, 16.0, 12.9)),
    "clear_all_documents": union(*[box(2.0, y, 14.0, y + 1.4) for y in (3.0, 7.3, 11.6)],
                                 segment(3.0, 14.5, 13.0, 1.5, 1.6)),
    "midi": union(ring(8.0, 8.0, 6.2, 1.4), box(7.2, 1.2, 8.8, 3.4),
                  *[disc(8.0 + 3.6 * math.cos(math.radians(a)), 8.0 + 3.6 * math.sin(math.radians(a)), 1.0)
                    for a in (0, 45, 90, 135, 180)]),
    # A question mark cut out of a disc: at toolbar size a bare one reads
    # as the button's text, not as a picture.
    "help": minus(disc(8.0, 8.0, 7.6),
                  union(arc(8.0, 6.0, 2.5, 1.7, 300, 180), segment(9.25, 8.2, 8.0, 9.7, 1.7),
                        box(7.15, 9.5, 8.85, 10.4), disc(8.0, 12.4, 1.1))),
    "file_missing": union(page(), segment(5.5, 7.5, 10.5, 12.5, 1.3), segment(10.5, 7.5, 5.5, 12.5, 1.3)),
    # A playback marker over an arrow that carries it to the right.
    "scroll_with_playback": union(box(7.3, 1.0, 8.7, 9.0), polygon([(5.0, 1.0), (11.0, 1.0), (8.0, 4.0)]),
                                  segment(2.0, 12.5, 11.5, 12.5, 1.4),
                                  polygon([(10.5, 9.5), (14.5, 12.5), (10.5, 15.5)])),
    # The automation lanes' header buttons; the blank one stands in for the
    # record disc while an armed lane's button blinks.
    "automation_channel_record": disc(8.0, 8.0, 4.5),
    "automation_channel_mute": union(speaker(), segment(15.0, 2.0, 1.0, 14.0, 1.3)),
    "automation_channel_blank": lambda x, y: False,
    # The loopers: clock sync on and off, the track-state glyphs (a bar at the
    # left edge marks a change that waits for the next sync point), the canon
    # looper's ending modes after their captions, and the track controls.
    "Looper_SyncOn": union(ring(8.0, 8.0, 5.5, 1.4), disc(8.0, 8.0, 2.5)),
    "Looper_SyncOff": union(ring(8.0, 8.0, 5.5, 1.4), segment(4.0, 12.0, 12.0, 4.0, 1.4)),
    "Looper_TrackStateGlyph_trackempty": frame(5.0, 5.0, 11.0, 11.0, 1.2),
    "Looper_TrackStateGlyph_recordnext": ring(8.0, 8.0, 4.5, 1.6),
    "Looper_TrackStateGlyph_recordingarmed": union(ring(8.0, 8.0, 4.5, 1.6), disc(8.0, 8.0, 1.6)),
    "Looper_TrackStateGlyph_recording": disc(8.0, 8.0, 5.0),
    "Looper_TrackStateGlyph_stopnextsync": union(ring(9.0, 8.0, 5.0, 1.2), box(7.0, 6.0, 11.0, 10.0)),
    "Looper_TrackStateGlyph_playnextsync": union(ring(9.0, 8.0, 5.0, 1.2),
                                                 polygon([(7.5, 5.5), (12.0, 8.0), (7.5, 10.5)])),
    "Looper_TrackStateGlyph_playagainnextsync": union(box(1.5, 3.0, 3.0, 13.0),
                                                      polygon([(6.0, 3.0), (14.0, 8.0), (6.0, 13.0)])),
    "Looper_TrackStateGlyph_playing": polygon([(4.0, 2.5), (13.5, 8.0), (4.0, 13.5)]),
    "Looper_TrackStateGlyph_stopagainnextsync": union(box(1.5, 3.0, 3.0, 13.0), box(6.0, 4.0, 14.0, 12.0)),
    "Looper_TrackStateGlyph_stopped": box(3.5, 3.5, 12.5, 12.5),
    "Looper_EndingMode_endV1end": union(box(4.0, 2.5, 6.0, 13.5), box(10.0, 2.5, 12.0, 13.5)),
    "Looper_EndingMode_endV1endeachend": union(segment(3.5, 3.0, 12.5, 13.0, 1.8),
                                               segment(12.5, 3.0, 3.5, 13.0, 1.8)),
    "Looper_EndingMode_eachend": union(box(2.0, 2.5, 3.6, 13.5), box(12.4, 2.5, 14.0, 13.5),
                                       segment(5.5, 13.0, 10.5, 3.0, 1.4)),
    "Looper_EndingMode_endimmediately": union(box(2.0, 2.5, 3.6, 13.5), box(12.4, 2.5, 14.0, 13.5),
                                              segment(5.5, 3.0, 10.5, 13.0, 1.4)),
    "Looper_Play": polygon([(5.0, 3.5), (12.5, 8.0), (5.0, 12.5)]),
    "Looper_Record": disc(8.0, 8.0, 4.0),
    "Looper_Stop": box(4.5, 4.5, 11.5, 11.5),
    # The stereo delay's feedback modes: where each side's echo goes next.
    "SDelay_StereoFeedback": union(box(3.0, 2.5, 5.0, 13.5), box(11.0, 2.5, 13.0, 13.5)),
    "SDelay_PingPongFeedback": union(segment(3.5, 3.0, 12.5, 13.0, 1.8), segment(12.5, 3.0, 3.5, 13.0, 1.8)),
    "SDelay_LeftFeedback": union(box(1.5, 2.5, 3.3, 13.5), box(12.7, 2.5, 14.5, 13.5),
                                 segment(5.0, 13.0, 11.0, 3.0, 1.6)),
    "SDelay_RightFeedback": union(box(1.5, 2.5, 3.3, 13.5), box(12.7, 2.5, 14.5, 13.5),
                                  segment(5.0, 3.0, 11.0, 13.0, 1.6)),
    # the bassline's two waveforms: a saw's rise and drop, a square's steps
    "Bassline_SawWave": union(segment(1.5, 12.5, 8.0, 3.5, 1.4), segment(8.0, 3.5, 8.0, 12.5, 1.4),
                              segment(8.0, 12.5, 14.5, 3.5, 1.4)),
    "Bassline_SquareWave": union(segment(1.0, 12.5, 4.5, 12.5, 1.4), segment(4.5, 12.5, 4.5, 3.5, 1.4),
                                 segment(4.5, 3.5, 11.5, 3.5, 1.4), segment(11.5, 3.5, 11.5, 12.5, 1.4),
                                 segment(11.5, 12.5, 15.0, 12.5, 1.4)),
}


# The Metasurface window's own pictures, kept with its library.
METASURFACE_PICTOGRAMS = {
    # a plus beside a dot: a new snapshot
    "new_snapshot": union(disc(5.5, 10.5, 3.5), segment(12, 2, 12, 9, 2), segment(8.5, 5.5, 15.5, 5.5, 2)),
    # a cursor ring among three dots: blending
    "interpolate": union(ring(8, 8, 3.2, 1.4), disc(2.5, 3, 1.8), disc(13.5, 3.5, 1.8), disc(8, 14, 1.8)),
    # four corners pointing out
    "fullscreen": union(segment(1.5, 1.5, 6, 1.5, 1.6), segment(1.5, 1.5, 1.5, 6, 1.6),
                            segment(14.5, 1.5, 10, 1.5, 1.6), segment(14.5, 1.5, 14.5, 6, 1.6),
                            segment(1.5, 14.5, 6, 14.5, 1.6), segment(1.5, 14.5, 1.5, 10, 1.6),
                            segment(14.5, 14.5, 10, 14.5, 1.6), segment(14.5, 14.5, 14.5, 10, 1.6)),
    # numbered rows: dots and lines
    "snapshots": union(disc(2.5, 3.5, 1.6), disc(2.5, 8, 1.6), disc(2.5, 12.5, 1.6),
                           box(6, 2.7, 15, 4.3), box(6, 7.2, 15, 8.8), box(6, 11.7, 15, 13.3)),
    # a tree: a branch with leaves
    "properties_list": union(box(1, 1.5, 9, 3.5), segment(3, 3, 3, 13, 1.4), segment(3, 8, 6, 8, 1.4),
                                 segment(3, 13, 6, 13, 1.4), box(7, 7, 15, 9), box(7, 12, 15, 14)),
    # arrows along each axis
    "x_axis": union(segment(1, 8, 12, 8, 1.8), polygon([(11, 4), (15.5, 8), (11, 12)])),
    "y_axis": union(segment(8, 15, 8, 4, 1.8), polygon([(4, 5), (8, 0.5), (12, 5)])),
    # play: recall a snapshot
    "metasurface_recall": polygon([(4, 2), (13.5, 8), (4, 14)]),
    # an arrow into a tray: store
    "metasurface_store": union(segment(8, 1, 8, 8, 2), polygon([(4, 7), (12, 7), (8, 11.5)]),
                                   box(1.5, 12.5, 14.5, 14.5), box(1.5, 9.5, 3.2, 14.5), box(12.8, 9.5, 14.5, 14.5)),
}


# The Parameter Control window's tree icons, kept with its library.
PARAMETER_CONTROL_PICTOGRAMS = {
    # a box with a port on each side: a contraption
    "contraption_node": union(frame(3, 3, 13, 13, 1.6), box(0.5, 7, 3, 9), box(13, 7, 15.5, 9)),
    # a knob: a ring with its pointer
    "parameter_node": union(ring(8, 8, 5, 1.5), segment(8, 8, 8, 3.5, 1.6)),
    # a five-pin socket: MIDI
    "midi_controlled_indicator": union(ring(8, 8, 6.5, 1.3), disc(4.5, 8, 1.1), disc(11.5, 8, 1.1),
                                       disc(5.5, 4.8, 1.1), disc(10.5, 4.8, 1.1), disc(8, 3.5, 1.1)),
    # a breakpoint line: automation
    "automated_indicator": union(segment(1.5, 12.5, 6, 5, 1.5), segment(6, 5, 10, 10, 1.5),
                                 segment(10, 10, 14.5, 3.5, 1.5), disc(6, 5, 1.8), disc(10, 10, 1.8)),
}


def draw_pictogram(shape):
    rows = []
    for py in range(SIZE):
        row = bytearray()
        for px in range(SIZE):
            hits = 0
            for sy in range(SUBSAMPLES):
                for sx in range(SUBSAMPLES):
                    if shape(px + (sx + 0.5) / SUBSAMPLES, py + (sy + 0.5) / SUBSAMPLES):
                        hits += 1
            alpha = round(255 * hits / SUBSAMPLES ** 2)
            row += bytes((GREY, GREY, GREY, alpha) if alpha else (0, 0, 0, 0))
        rows.append(row)
    return rows


def draw_splash_background(width=498, height=373):
    """A dark field with a few sagging patch cords between round sockets and a
    quiet lower band for the texts."""
    sockets = [(70, 70), (190, 40), (300, 110), (430, 60), (250, 190), (120, 170), (400, 170)]
    cords = [(0, 1), (1, 2), (2, 3), (2, 4), (5, 4), (4, 6), (0, 5)]
    pieces = []  # straight pieces of the cords, each with its bounding box
    for (a, c) in cords:
        (x0, y0), (x1, y1) = sockets[a], sockets[c]
        points = [(x0 + (x1 - x0) * i / 12, y0 + (y1 - y0) * i / 12 + 18 * math.sin(math.pi * i / 12))
                  for i in range(13)]
        for (ax, ay), (bx, by) in zip(points, points[1:]):
            pieces.append((ax, ay, bx, by, min(ax, bx) - 3, max(ax, bx) + 3, min(ay, by) - 3, max(ay, by) + 3))
    rows = []
    for y in range(height):
        row = bytearray()
        for x in range(width):
            t = y / (height - 1)
            r, g, b = 34 - 14 * t, 38 - 15 * t, 46 - 18 * t
            glow = 0.0
            for (ax, ay, bx, by, left, right, top, bottom) in pieces:
                if left <= x <= right and top <= y <= bottom:
                    dx, dy = bx - ax, by - ay
                    s = max(0.0, min(1.0, ((x - ax) * dx + (y - ay) * dy) / (dx * dx + dy * dy)))
                    d = math.hypot(x - ax - s * dx, y - ay - s * dy)
                    glow = max(glow, 0.7 * max(0.0, 1.0 - d / 1.6))
            for (sx, sy) in sockets:
                if abs(x - sx) < 10 and abs(y - sy) < 10:
                    d = math.hypot(x - sx, y - sy)
                    glow = max(glow, max(0.0, 1.0 - abs(d - 7.0) / 1.4), max(0.0, 1.0 - d / 3.0))
            k = 0.55 * glow
            r, g, b = r + (120 - r) * k, g + (150 - g) * k, b + (180 - b) * k
            row += bytes((int(r), int(g), int(b), 255))
        rows.append(row)
    return rows


# The dialogs' own pictures: an arrow leaving a box for links that open the
# web browser.
DIALOG_PICTOGRAMS = {
    "off_site_link": union(frame(1.5, 4.5, 11.5, 14.5, 1.4), segment(6.5, 9.5, 14.0, 2.0, 1.6),
                           polygon([(8.5, 1.0), (15.0, 1.0), (15.0, 7.5)])),
}


def draw_welcome_banner(dark, width=700, height=100):
    """The welcome screen's banner: a band that fades into the dialog's own
    colour, with three patched modules at the right (the banner is aligned
    right), drawn in the scheme's colours."""
    base = (0x2B, 0x2E, 0x36) if dark else (0xEC, 0xEE, 0xF2)
    band = (0x1C, 0x1F, 0x26) if dark else (0xD3, 0xDA, 0xE6)
    modules = [((560, 34), (0xE8, 0xA3, 0x3D)), ((620, 60), (0x5F, 0xBF, 0x7F)), ((670, 30), (0xD9, 0x58, 0x4C))]
    cord = (0x8F, 0xB8, 0xE8) if dark else (0x3A, 0x6F, 0xB0)
    cords = [segment(560, 34, 620, 60, 3), segment(620, 60, 670, 30, 3)]
    rows = []
    for y in range(height):
        row = bytearray()
        for x in range(width):
            t = min(1.0, x / (width * 0.7))
            colour = [base[i] + (band[i] - base[i]) * t for i in range(3)]
            if any(c(x + 0.5, y + 0.5) for c in cords):
                colour = list(cord)
            for (cx, cy), fill in modules:
                if math.hypot(x + 0.5 - cx, y + 0.5 - cy) <= 12:
                    colour = list(fill)
            row += bytes((int(colour[0]), int(colour[1]), int(colour[2]), 255))
        rows.append(row)
    return rows


def draw_program_icon(size=64):
    """The desktop entry's program icon (a patch of three modules on a dark
    face, drawn as an SVG in the document-type registration) as a picture for
    the windows."""
    def face(x, y):
        if not (4 <= x <= 60 and 4 <= y <= 60):
            return False
        cx, cy = min(max(x, 14), 50), min(max(y, 14), 50)
        return (x - cx) ** 2 + (y - cy) ** 2 <= 100
    layers = [(face, (0x23, 0x26, 0x2E)),
              (union(segment(20, 22, 44, 32, 3), segment(44, 32, 20, 44, 3)), (0x8F, 0xB8, 0xE8)),
              (disc(20, 22, 7), (0xE8, 0xA3, 0x3D)), (disc(44, 32, 7), (0x5F, 0xBF, 0x7F)),
              (disc(20, 44, 7), (0xD9, 0x58, 0x4C))]
    rows = []
    for py in range(size):
        row = bytearray()
        for px in range(size):
            total = [0, 0, 0]
            hits = 0
            for sy in range(SUBSAMPLES):
                for sx in range(SUBSAMPLES):
                    x, y = px + (sx + 0.5) / SUBSAMPLES, py + (sy + 0.5) / SUBSAMPLES
                    colour = None
                    for shape, c in layers:
                        if shape(x, y):
                            colour = c
                    if colour:
                        hits += 1
                        total = [t + c for t, c in zip(total, colour)]
            if hits:
                row += bytes([t // hits for t in total] + [round(255 * hits / SUBSAMPLES ** 2)])
            else:
                row += bytes(4)
        rows.append(row)
    return rows


def main():
    os.makedirs(OUT, exist_ok=True)
    for name, shape in PICTOGRAMS.items():
        write_png(os.path.join(OUT, name + ".png"), SIZE, SIZE, draw_pictogram(shape))
    write_png(os.path.join(OUT, "splash_background.png"), 498, 373, draw_splash_background())
    write_png(os.path.join(OUT, "velmora.png"), 64, 64, draw_program_icon())
    os.makedirs(DIALOGS_OUT, exist_ok=True)
    for name, shape in DIALOG_PICTOGRAMS.items():
        write_png(os.path.join(DIALOGS_OUT, name + ".png"), SIZE, SIZE, draw_pictogram(shape))
    write_png(os.path.join(DIALOGS_OUT, "welcome_screen_banner_light.png"), 700, 100, draw_welcome_banner(False))
    write_png(os.path.join(DIALOGS_OUT, "welcome_screen_banner_dark.png"), 700, 100, draw_welcome_banner(True))
    for name, shape in METASURFACE_PICTOGRAMS.items():
        write_png(os.path.join(METASURFACE_OUT, name + ".png"), SIZE, SIZE, draw_pictogram(shape))
    os.makedirs(PARAMETER_CONTROL_OUT, exist_ok=True)
    for name, shape in PARAMETER_CONTROL_PICTOGRAMS.items():
        write_png(os.path.join(PARAMETER_CONTROL_OUT, name + ".png"), SIZE, SIZE, draw_pictogram(shape))


if __name__ == "__main__":
    main()
