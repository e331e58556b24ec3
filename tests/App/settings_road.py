#!/usr/bin/env python3
"""The other side of the settings road: finds the settings dialog's widgets
in the accessibility tree and reads the recordings.

Usage:
  settings_road.py find NAME [ROLE [right|below]]
      Prints "X Y W H" of the first showing accessible object named NAME
      (with ROLE, when given), or with a direction of the nearest showing
      object of ROLE right of (the field after a label) or below it;
      "none" when nothing shows within five seconds.
  settings_road.py cells
      Prints the showing table's cells row by row, "cell ROW COLUMN X Y W H
      NAME", rows and columns counted from 0 in screen order.
  settings_road.py dump
      Prints every showing accessible object (role, name, extents).
  settings_road.py tone FILE.wav
      Prints the dominant frequency and level of each channel of the
      recording after its first quarter second, "channel N HZ RMS".
"""
import os
import sys
import time
import wave

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from first_patch_road import ROLE_SHOWING, accessibility_bus, dominant  # noqa: E402


def shown_nodes(dialogs_only=False, into_trees=True):
    """Every showing accessible of the program: (name, role, x, y, w, h).
    What does not show is not walked into (the dialog's hidden pages hold
    tables of hundreds of cells, and each object asked costs calls on a bus
    that a busy machine answers slowly), nor a table's rows past its
    viewport; with dialogs_only, the main window is left out; without
    into_trees, the rows of tree views."""
    import dbus
    bus = accessibility_bus()
    accessible = 'org.a11y.atspi.Accessible'
    found = []

    def walk(owner, path, depth):
        if depth > 40:
            return
        try:
            node = bus.get_object(owner, path)
            role = str(node.GetRoleName(dbus_interface=accessible))
            if depth == 1 and dialogs_only and role != 'dialog':
                return
            states = node.GetState(dbus_interface=accessible)
            if depth > 0 and not states[ROLE_SHOWING // 32] & (1 << (ROLE_SHOWING % 32)):
                return 'hidden'
            properties = dbus.Interface(node, 'org.freedesktop.DBus.Properties')
            name = str(properties.Get(accessible, 'Name'))
            try:
                x, y, w, h = (int(v) for v in node.GetExtents(dbus.UInt32(0),
                                                              dbus_interface='org.a11y.atspi.Component'))
            except dbus.DBusException:
                x = y = w = h = 0
            if w > 0 and h > 0:
                found.append((name, role, x, y, w, h))
            if role == 'tree' and not into_trees:
                return
            hidden = 0
            for child_owner, child_path in node.GetChildren(dbus_interface=accessible):
                if walk(str(child_owner), str(child_path), depth + 1) == 'hidden' and role == 'table':
                    hidden += 1
                    # Past the last shown row.
                    if hidden > 8:
                        break
        except dbus.DBusException:
            pass

    root = bus.get_object('org.a11y.atspi.Registry', '/org/a11y/atspi/accessible/root')
    for owner, path in root.GetChildren(dbus_interface=accessible):
        walk(str(owner), str(path), 0)
    return found


def find_shown(name, role=None, where=None, dialogs_only=False):
    """As first_patch_road.find, over what shows, with "right" for the
    nearest object of ROLE right of the one named."""
    deadline = time.time() + 5.0
    while True:
        everything = shown_nodes(dialogs_only, role == 'tree item')
        named = [n for n in everything if n[0] == name and (where is not None or role is None or n[1] == role)]
        if named:
            _, _, x, y, w, h = named[0]
            if where is None:
                return x, y, w, h
            cy = y + h / 2
            if where == 'right':
                others = [n for n in everything if n[1] == role and n[2] >= x + w - 2
                          and abs(n[3] + n[5] / 2 - cy) < max(h, n[5])]
                key = lambda n: n[2] - (x + w)
            else:
                others = [n for n in everything if n[1] == role and n[3] >= y + h - 2]
                key = lambda n: abs(n[2] + n[4] / 2 - x - w / 2) + (n[3] - y)
            if others:
                _, _, x, y, w, h = min(others, key=key)
                return x, y, w, h
        if time.time() > deadline:
            return None
        time.sleep(0.2)


def cells():
    found = sorted((n for n in shown_nodes(True, False) if n[1] == 'cell'), key=lambda n: (n[3], n[2]))
    rows = []
    for cell in found:
        if rows and abs(rows[-1][0][3] - cell[3]) < 3:
            rows[-1].append(cell)
        else:
            rows.append([cell])
    for r, row in enumerate(rows):
        for c, (name, _, x, y, w, h) in enumerate(sorted(row, key=lambda n: n[2])):
            print(f'cell {r} {c} {x} {y} {w} {h} {name}')


def tone(path):
    import numpy
    with wave.open(path, 'rb') as recording:
        rate = recording.getframerate()
        channels = recording.getnchannels()
        frames = numpy.frombuffer(recording.readframes(recording.getnframes()), dtype='<i2')
    frames = frames.reshape(-1, channels).astype(float) / 32768.0
    for channel in range(channels):
        hz, rms = dominant(frames[rate // 4:, channel], rate)
        print(f'channel {channel + 1} {hz:.1f} {rms:.4f}')


def main():
    if sys.argv[1] == 'find':
        role = sys.argv[3] if len(sys.argv) > 3 else None
        where = sys.argv[4] if len(sys.argv) > 4 else None
        found = find_shown(sys.argv[2], role, where)
        print('none' if found is None else ' '.join(str(v) for v in found))
    elif sys.argv[1] == 'cells':
        cells()
    elif sys.argv[1] == 'dump':
        for name, role, x, y, w, h in shown_nodes(False, False):
            print(f'shown {role} {name!r} {x} {y} {w} {h}')
    elif sys.argv[1] == 'tone':
        tone(sys.argv[2])


if __name__ == '__main__':
    main()
