#!/usr/bin/env python3
"""The other side of the automation road: writes the document the program
opens, finds its double lane on the screen through the accessibility tree
and reads the points the program saved.

Usage:
  automation_road.py make FILE LEVEL [TICK]
      Writes a document: a TestGen "Tone" whose Amplitude is automated by
      one lane holding a single point at tick 0 with the value LEVEL (and a
      second one of the same value at TICK when given), shown in the
      automation dock, 100 pixels high, without snapping.
  automation_road.py lane
      Prints "X Y W H" of the automation dock's first lane in screen
      coordinates, asking the accessibility bus for up to ten seconds;
      "none" without one.
  automation_road.py far-clipping FILE TICK
      Writes the clipboard text of a copied stretch of the Amplitude lane
      that lasts TICK ticks, from 0.2 at its start to 0.8 at its end, as the
      program puts it on the clipboard.
  automation_road.py scroll-bar
      Prints "X Y W H" of the automation dock's scroll bar, the strip right
      under its table; "none" without one.
  automation_road.py dump
      Prints every showing accessible object (role, name, extents).
  automation_road.py points FILE
      Prints the Amplitude lane's points in the saved document, one
      "point TICK VALUE" a line, read from its "double-timepoints".
  automation_road.py heights FILE
      Prints the height of each automation view in the saved document, one
      "height H" a line.
"""
import os
import sys
import time
import xml.etree.ElementTree as ElementTree

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import first_patch_road  # noqa: E402  (its accessibility walk)


def make(path, level, far=None):
    root = ElementTree.Element("velmora-document", version="1")
    patch = ElementTree.SubElement(root, "patch")
    ElementTree.SubElement(patch, "clock", {"tempo": "120", "loop-start": "0", "loop-end": "768",
                                            "loop-enabled": "0"})
    tone = ElementTree.SubElement(patch, "contraption", {"class": "TestGen", "name": "Tone"})
    properties = ElementTree.SubElement(tone, "properties")
    for index, (name, value) in enumerate((("Amplitude", level), ("Frequency", "440"), ("Waveform", "1"))):
        prop = ElementTree.SubElement(properties, "property", {"index": str(index), "name": name})
        ElementTree.SubElement(prop, "double").text = value
    sources = ElementTree.SubElement(ElementTree.SubElement(tone, "modulation-sources"), "property-sources",
                                     {"property-name": "Amplitude", "property-index": "0"})
    controller = ElementTree.SubElement(sources, "automation-controller", {"mute": "0", "record": "0"})
    text = "0\t%s\n" % level
    if far is not None:
        text += "%s\t%s\n" % (far, level)
    ElementTree.SubElement(controller, "double-timepoints").text = text
    views = ElementTree.SubElement(root, "automation-views")
    ElementTree.SubElement(views, "automation-view", {
        "contraption-name": "Tone", "target-type": "property", "property-index": "0",
        "property-name": "Amplitude", "index": "0", "height": "100", "snap-to": "0"})
    ElementTree.ElementTree(root).write(path, encoding="UTF-8", xml_declaration=True)


def inside(node, frame):
    _, _, x, y, w, h = node
    _, _, fx, fy, fw, fh = frame
    return fx <= x and fy <= y and x + w <= fx + fw and y + h <= fy + fh


def find_under_table(pick):
    """What pick(everything, dock, table) finds in the automation dock,
    looked for again every 0.2 s for at most 10 s; None when it never
    shows."""
    bus = first_patch_road.accessibility_bus()
    deadline = time.time() + 10.0
    while True:
        everything = first_patch_road.nodes(bus, False, True)
        docks = [n for n in everything if n[0] == "Automation" and n[1] == "frame"]
        tables = [n for n in everything if n[1] == "table" and docks and inside(n, docks[0])]
        found = pick(everything, docks[0], tables[0]) if tables else None
        if found is not None:
            return found
        if time.time() > deadline:
            return None
        time.sleep(0.2)


def lane():
    """The lane of the first row of the automation dock's table. Its row
    starts with the lane's header buttons, which the accessibility tree
    does not show (they live in the table's cell); the lane itself starts
    where the ruler above the table does, since lanes and ruler share
    their time axis."""

    def pick(everything, dock, table):
        cells = [n for n in everything if n[1] == "cell" and inside(n, table)]
        rulers = [n for n in everything if n[1] == "filler" and inside(n, dock) and
                  abs(n[3] + n[5] - table[3]) <= 1 and n[2] > table[2] and n[4] > 200]
        if not cells or not rulers:
            return None
        cell = min(cells, key=lambda n: n[3])
        left = rulers[0][2]
        return left, cell[3], cell[2] + cell[4] - left, cell[5]

    return find_under_table(pick)


def scroll_bar():
    """The strip right under the dock's table, as wide as its lanes: the
    timeline's zooming scroll bar."""

    def pick(everything, dock, table):
        bars = [n for n in everything if n[1] == "filler" and inside(n, dock) and
                abs(n[3] - (table[3] + table[5])) <= 1 and n[4] > 200 and n[5] < 30]
        return bars[0][2:] if bars else None

    return find_under_table(pick)


def far_clipping(path, tick):
    with open(path, "w", encoding="utf-8") as out:
        out.write('<!-- Velmora clipboard hwnd: 0 seed: 0 -->\n<?xml version="1.0" encoding="UTF-8" ?>\n'
                  '<automation-clipping><automation-selection channel-count="1" duration="%s">'
                  '<automation-selection-item contraption-name="Tone" target-type="property" '
                  'property-index="0" value-type="double" minimum-value="0" maximum-value="1">'
                  '<double-timepoints>0\t0.2\n%s\t0.8\n</double-timepoints></automation-selection-item>'
                  '</automation-selection></automation-clipping>' % (tick, tick))


def points(path):
    root = ElementTree.parse(path).getroot()
    for sources in root.iter("property-sources"):
        if sources.get("property-name") != "Amplitude":
            continue
        for timepoints in sources.iter("double-timepoints"):
            tokens = (timepoints.text or "").split()
            for tick, value in zip(tokens[0::2], tokens[1::2]):
                print("point %.6f %.6f" % (float(tick), float(value)))


def heights(path):
    for view in ElementTree.parse(path).getroot().iter("automation-view"):
        print("height %s" % view.get("height"))


def main():
    if sys.argv[1] == "make":
        make(sys.argv[2], sys.argv[3], sys.argv[4] if len(sys.argv) > 4 else None)
    elif sys.argv[1] == "lane":
        found = lane()
        print("none" if found is None else " ".join(str(v) for v in found))
    elif sys.argv[1] == "far-clipping":
        far_clipping(sys.argv[2], sys.argv[3])
    elif sys.argv[1] == "scroll-bar":
        found = scroll_bar()
        print("none" if found is None else " ".join(str(v) for v in found))
    elif sys.argv[1] == "dump":
        for name, role, x, y, w, h in first_patch_road.nodes(first_patch_road.accessibility_bus(), False):
            print(f"shown {role} {name!r} {x} {y} {w} {h}")
    elif sys.argv[1] == "points":
        points(sys.argv[2])
    elif sys.argv[1] == "heights":
        heights(sys.argv[2])
    else:
        sys.exit("unknown command " + sys.argv[1])


if __name__ == "__main__":
    main()
