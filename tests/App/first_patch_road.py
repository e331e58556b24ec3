#!/usr/bin/env python3
"""The other side of the first patch's road: finds the program's widgets in
the accessibility tree and reads the recordings and the saved document.

Usage:
  first_patch_road.py find NAME [ROLE [below|left]]
      Prints "X Y W H" of the first showing accessible object named NAME
      (with ROLE, when given) in screen coordinates, asking the
      accessibility bus for up to five seconds. With "below" or "left", of
      the nearest showing object of ROLE below or left of the one named NAME
      (the knob under a label, the field before a unit).
  first_patch_road.py dump
      Prints every showing accessible object (role, name, extents), for a
      road that did not find what it looked for.
  first_patch_road.py recordings RATE MARKS.txt FIRST.wav SECOND.wav
      MARKS holds "name seconds" lines: when each step of the road
      happened, "end" when the first recording ended. Prints the dominant
      frequency and the level of the first recording's left channel in each
      stretch between marks ("segment NAME HZ RMS"), then the same for the
      whole second recording ("second HZ RMS").
  first_patch_road.py document FILE
      Prints, one a line, the saved document's contraptions (class and
      name), audio connections, "Frequency" values and each contraption
      view's editor placement.
"""
import sys
import time
import wave
import xml.etree.ElementTree as ElementTree

ROLE_SHOWING = 25  # ATSPI_STATE_SHOWING


def accessibility_bus():
    import dbus
    session = dbus.SessionBus()
    address = session.get_object('org.a11y.Bus', '/org/a11y/bus').GetAddress(dbus_interface='org.a11y.Bus')
    return dbus.bus.BusConnection(str(address))


def nodes(bus, into_trees=True, into_panes=True):
    """Every showing accessible of the program: (name, role, x, y, w, h).
    Without into_trees, the rows of tree views are left out (the palette's
    hundreds of rows make each look slow); without into_panes, also what
    tool bars, the status bar, docks and panes hold (an open menu is none
    of them)."""
    import dbus
    accessible = 'org.a11y.atspi.Accessible'
    found = []

    def walk(owner, path, depth):
        if depth > 40:
            return
        try:
            node = bus.get_object(owner, path)
            properties = dbus.Interface(node, 'org.freedesktop.DBus.Properties')
            name = str(properties.Get(accessible, 'Name'))
            role = str(node.GetRoleName(dbus_interface=accessible))
            states = node.GetState(dbus_interface=accessible)
            showing = bool(states[ROLE_SHOWING // 32] & (1 << (ROLE_SHOWING % 32)))
            try:
                x, y, w, h = (int(v) for v in node.GetExtents(dbus.UInt32(0),
                                                              dbus_interface='org.a11y.atspi.Component'))
            except dbus.DBusException:
                x = y = w = h = 0
            if showing and w > 0 and h > 0:
                found.append((name, role, x, y, w, h))
            if role == 'tree' and not into_trees:
                return
            if not into_panes and (role in ('tool bar', 'status bar', 'filler', 'splitter') or
                                   (role == 'frame' and depth > 1)):
                return
            for child_owner, child_path in node.GetChildren(dbus_interface=accessible):
                walk(str(child_owner), str(child_path), depth + 1)
        except dbus.DBusException:
            pass

    root = bus.get_object('org.a11y.atspi.Registry', '/org/a11y/atspi/accessible/root')
    for owner, path in root.GetChildren(dbus_interface=accessible):
        walk(str(owner), str(path), 0)
    return found


def find(name, role=None, where=None):
    bus = accessibility_bus()
    deadline = time.time() + 5.0
    while True:
        everything = nodes(bus, role == 'tree item', role != 'menu item')
        named = [n for n in everything if n[0] == name and (where is not None or role is None or n[1] == role)]
        if named:
            _, _, x, y, w, h = named[0]
            if where is None:
                return x, y, w, h
            cx, cy = x + w / 2, y + h / 2
            if where == 'below':
                others = [n for n in everything if n[1] == role and n[3] >= y + h - 2]
                key = lambda n: abs(n[2] + n[4] / 2 - cx) + (n[3] - y)
            else:
                others = [n for n in everything if n[1] == role and n[2] + n[4] <= x + 2
                          and abs(n[3] + n[5] / 2 - cy) < h]
                key = lambda n: x - (n[2] + n[4])
            if others:
                _, _, x, y, w, h = min(others, key=key)
                return x, y, w, h
        if time.time() > deadline:
            return None
        time.sleep(0.2)


def dominant(samples, rate):
    import numpy
    if len(samples) < 64:
        return 0.0, 0.0
    windowed = samples * numpy.hanning(len(samples))
    spectrum = numpy.abs(numpy.fft.rfft(windowed))
    peak = int(numpy.argmax(spectrum[1:])) + 1
    # The peak between bins, from its neighbours (a parabola).
    if 1 <= peak < len(spectrum) - 1:
        a, b, c = spectrum[peak - 1], spectrum[peak], spectrum[peak + 1]
        offset = 0.5 * (a - c) / (a - 2 * b + c) if (a - 2 * b + c) != 0 else 0.0
    else:
        offset = 0.0
    rms = float(numpy.sqrt(numpy.mean(samples ** 2)))
    return (peak + offset) * rate / len(samples), rms


def left_channel(path):
    import numpy
    with wave.open(path, 'rb') as recording:
        rate = recording.getframerate()
        channels = recording.getnchannels()
        frames = numpy.frombuffer(recording.readframes(recording.getnframes()), dtype='<i2')
    return frames.reshape(-1, channels)[:, 0].astype(float) / 32768.0, rate


def recordings(marks_path, first, second):
    marks = []
    for line in open(marks_path):
        name, seconds = line.split()
        marks.append((name, float(seconds)))
    samples, rate = left_channel(first)
    end = len(samples) / rate
    # The recorder ends as soon as it has written its last frame, but may
    # take a while to begin: its start is taken back from its end.
    begun = dict(marks)['end'] - end
    marks = [(name, seconds - begun) for name, seconds in marks if name != 'end']
    for i, (name, start) in enumerate(marks):
        stop = marks[i + 1][1] if i + 1 < len(marks) else end
        # Judge each stretch by its second half, short of its last quarter
        # second: on a loaded machine a step can take effect, and the end
        # mark be taken, most of a second late.
        a, b = max(0, int((start + stop) / 2 * rate)), int((stop - 0.25) * rate)
        if b - a < rate // 10:
            print(f'segment {name} short')
            continue
        hz, rms = dominant(samples[a:b], rate)
        print(f'segment {name} {hz:.1f} {rms:.4f}')
    try:
        samples, rate = left_channel(second)
    except FileNotFoundError:
        print('second missing')
        return
    hz, rms = dominant(samples[rate // 4:], rate)
    print(f'second {hz:.1f} {rms:.4f}')


def document(path):
    root = ElementTree.parse(path).getroot()
    patch = root.find('patch')
    for contraption in patch.findall('contraption'):
        print(f"contraption {contraption.get('class')} {contraption.get('name')}")
        for prop in contraption.iter('property'):
            if prop.get('name') == 'Frequency':
                value = prop.find('double')
                print(f"frequency {contraption.get('name')} {float(value.text):g}")
    for connection in patch.findall('audio-connection'):
        print(f"connection {connection.get('from')} {connection.get('from-outlet')} "
              f"{connection.get('to')} {connection.get('to-inlet')}")
    for view in root.iter('contraption-view'):
        print(f"view {view.get('contraption-name')} editor-visible {view.get('editor-visible')} "
              f"editor-x {view.get('editor-x')} editor-y {view.get('editor-y')}")


def main():
    if sys.argv[1] == 'find':
        role = sys.argv[3] if len(sys.argv) > 3 else None
        where = sys.argv[4] if len(sys.argv) > 4 else None
        found = find(sys.argv[2], role, where)
        if found is None:
            print('none')
        else:
            print(' '.join(str(v) for v in found))
    elif sys.argv[1] == 'dump':
        for name, role, x, y, w, h in nodes(accessibility_bus(), False):
            print(f'shown {role} {name!r} {x} {y} {w} {h}')
    elif sys.argv[1] == 'recordings':
        recordings(sys.argv[3], sys.argv[4], sys.argv[5])
    elif sys.argv[1] == 'document':
        document(sys.argv[2])


if __name__ == '__main__':
    main()
