#!/usr/bin/env python3
"""The other side of the automation recording road: writes the document
the program opens, finds the automation dock's ruler on the screen through
the accessibility tree and reads the points the program saved.

Usage:
  automation_record_road.py make FILE
      Writes a document played at 30 beats a minute (12 ticks a second): a
      TestGen "Tone" whose Amplitude is automated by a lane armed for
      recording ("record" 1) that holds a point every 96 ticks from 0 to
      96000, alternating between 0.25 and 0.75, shown in the automation
      dock.
  automation_record_road.py make-int FILE
      Writes a document: a CanonLooper "Canon" whose TrackLimit (16 as
      the contraption starts) is automated by a lane armed for recording
      that holds 3 at tick 0, shown in the automation dock.
  automation_record_road.py ruler
      Prints "X Y W H" of the automation dock's ruler in screen
      coordinates; "none" without one.
  automation_record_road.py points FILE
      Prints the Amplitude or TrackLimit lane's points in the saved
      document, one "point TICK VALUE" a line.
"""
import os
import sys
import xml.etree.ElementTree as ElementTree

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import automation_road  # noqa: E402  (the dock's accessibility walk)

LAST_TICK = 96000


def make(path):
    root = ElementTree.Element("velmora-document", version="1")
    patch = ElementTree.SubElement(root, "patch")
    ElementTree.SubElement(patch, "clock", {"tempo": "30", "loop-start": "0", "loop-end": "768",
                                            "loop-enabled": "0"})
    tone = ElementTree.SubElement(patch, "contraption", {"class": "TestGen", "name": "Tone"})
    properties = ElementTree.SubElement(tone, "properties")
    for index, (name, value) in enumerate((("Amplitude", "0.5"), ("Frequency", "440"), ("Waveform", "1"))):
        prop = ElementTree.SubElement(properties, "property", {"index": str(index), "name": name})
        ElementTree.SubElement(prop, "double").text = value
    sources = ElementTree.SubElement(ElementTree.SubElement(tone, "modulation-sources"), "property-sources",
                                     {"property-name": "Amplitude", "property-index": "0"})
    controller = ElementTree.SubElement(sources, "automation-controller", {"mute": "0", "record": "1"})
    text = "".join("%d\t%s\n" % (tick, "0.25" if (tick // 96) % 2 == 0 else "0.75")
                   for tick in range(0, LAST_TICK + 1, 96))
    ElementTree.SubElement(controller, "double-timepoints").text = text
    ElementTree.SubElement(patch, "contraption", {"class": "SoundOut", "name": "Out"})
    for inlet in ("0", "1"):
        ElementTree.SubElement(patch, "audio-connection", {"from": "Tone", "from-outlet": "0", "to": "Out",
                                                          "to-inlet": inlet})
    views = ElementTree.SubElement(root, "automation-views")
    ElementTree.SubElement(views, "automation-view", {
        "contraption-name": "Tone", "target-type": "property", "property-index": "0",
        "property-name": "Amplitude", "index": "0", "height": "100", "snap-to": "0"})
    ElementTree.ElementTree(root).write(path, encoding="UTF-8", xml_declaration=True)


def make_int(path):
    root = ElementTree.Element("velmora-document", version="1")
    patch = ElementTree.SubElement(root, "patch")
    ElementTree.SubElement(patch, "clock", {"tempo": "120", "loop-start": "0", "loop-end": "768",
                                            "loop-enabled": "0"})
    looper = ElementTree.SubElement(patch, "contraption", {"class": "CanonLooper", "name": "Canon"})
    sources = ElementTree.SubElement(ElementTree.SubElement(looper, "modulation-sources"), "property-sources",
                                     {"property-name": "TrackLimit", "property-index": "2"})
    controller = ElementTree.SubElement(sources, "automation-controller", {"mute": "0", "record": "1"})
    ElementTree.SubElement(controller, "int-timepoints").text = "0\t3\n"
    ElementTree.SubElement(patch, "contraption", {"class": "SoundOut", "name": "Out"})
    views = ElementTree.SubElement(root, "automation-views")
    ElementTree.SubElement(views, "automation-view", {
        "contraption-name": "Canon", "target-type": "property", "property-index": "2",
        "property-name": "TrackLimit", "index": "0", "height": "100", "snap-to": "0"})
    ElementTree.ElementTree(root).write(path, encoding="UTF-8", xml_declaration=True)


def ruler():
    """The strip right above the dock's table that starts where the lanes
    do: the timeline's ruler."""

    def pick(everything, dock, table):
        rulers = [n for n in everything if n[1] == "filler" and automation_road.inside(n, dock) and
                  abs(n[3] + n[5] - table[3]) <= 1 and n[2] > table[2] and n[4] > 200]
        return rulers[0][2:] if rulers else None

    return automation_road.find_under_table(pick)


def points(path):
    root = ElementTree.parse(path).getroot()
    for sources in root.iter("property-sources"):
        if sources.get("property-name") not in ("Amplitude", "TrackLimit"):
            continue
        for timepoints in list(sources.iter("double-timepoints")) + list(sources.iter("int-timepoints")):
            tokens = (timepoints.text or "").split()
            for tick, value in zip(tokens[0::2], tokens[1::2]):
                print("point %.6f %.6f" % (float(tick), float(value)))


def main():
    if sys.argv[1] == "make":
        make(sys.argv[2])
    elif sys.argv[1] == "make-int":
        make_int(sys.argv[2])
    elif sys.argv[1] == "ruler":
        found = ruler()
        print("none" if found is None else " ".join(str(v) for v in found))
    elif sys.argv[1] == "points":
        points(sys.argv[2])
    else:
        sys.exit("unknown command " + sys.argv[1])


if __name__ == "__main__":
    main()
