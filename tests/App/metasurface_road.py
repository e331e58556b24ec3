#!/usr/bin/env python3
"""The other side of the Metasurface road: writes the document the program
opens and reads what the program saved.

Usage:
  metasurface_road.py make FILE COUNT
      Writes a document: a TestGen "Tone" into the sound output "Out", and
      COUNT snapshots in slots 0 to COUNT - 1, each holding its own Tone
      frequency (100 + slot) and placed on the plane on a grid, with the
      Metasurface window shown at (10, 10), 900 by 700 pixels.
  metasurface_road.py count FILE
      Prints "snapshots N points M" for the saved document.
  metasurface_road.py frequency FILE
      Prints "frequency F", the Tone's Frequency in the saved document.
"""
import math
import sys
import xml.etree.ElementTree as ElementTree


def make(path, count):
    root = ElementTree.Element("velmora-document", version="1")
    patch = ElementTree.SubElement(root, "patch")
    tone = ElementTree.SubElement(patch, "contraption", {"class": "TestGen", "name": "Tone"})
    properties = ElementTree.SubElement(tone, "properties")
    for index, (name, value) in enumerate((("Amplitude", "0.25"), ("Frequency", "440"), ("Waveform", "1"))):
        prop = ElementTree.SubElement(properties, "property", {"index": str(index), "name": name})
        ElementTree.SubElement(prop, "double").text = value
    ElementTree.SubElement(patch, "contraption", {"class": "SoundOut", "name": "Out"})
    for inlet in ("0", "1"):
        ElementTree.SubElement(patch, "audio-connection",
                               {"from": "Tone", "from-outlet": "0", "to": "Out", "to-inlet": inlet})
    metasurface = ElementTree.SubElement(root, "metasurface")
    mask = ElementTree.SubElement(metasurface, "document-snapshot-restore-mask")
    tone_mask = ElementTree.SubElement(mask, "contraption-snapshot-restore-mask", {"contraption-name": "Tone"})
    ElementTree.SubElement(tone_mask, "property-snapshot-restore-mask", {"property-index": "1", "restore": "1"})
    snapshots = ElementTree.SubElement(metasurface, "document-snapshots")
    for slot in range(count):
        snapshot = ElementTree.SubElement(snapshots, "document-snapshot",
                                          {"index": str(slot), "name": "s%d" % slot, "colour": "#80C0FF"})
        held = ElementTree.SubElement(snapshot, "contraption-snapshot", {"contraption-name": "Tone"})
        frequency = ElementTree.SubElement(held, "property-snapshot", {"property-index": "1"})
        ElementTree.SubElement(frequency, "double").text = str(100 + slot)
    points = ElementTree.SubElement(metasurface, "metasurface-points")
    side = max(2, math.ceil(math.sqrt(count)))
    for slot in range(count):
        ElementTree.SubElement(points, "metasurface-point", {
            "snapshot-index": str(slot), "x": repr((slot % side) / (side - 1)),
            "y": repr((slot // side) / (side - 1))})
    view = ElementTree.SubElement(root, "application-view")
    ElementTree.SubElement(view, "metasurface-view", {"visible": "1", "left": "10", "top": "10", "width": "900",
                                                      "height": "700", "interpolate-mode": "0"})
    ElementTree.ElementTree(root).write(path, encoding="UTF-8", xml_declaration=True)


def count(path):
    root = ElementTree.parse(path).getroot()
    print("snapshots %d points %d" % (len(root.findall("metasurface/document-snapshots/document-snapshot")),
                                      len(root.findall("metasurface/metasurface-points/metasurface-point"))))


def frequency(path):
    root = ElementTree.parse(path).getroot()
    for prop in root.findall("patch/contraption[@name='Tone']/properties/property[@name='Frequency']"):
        print("frequency %s" % prop.find("double").text.strip())


def main():
    if sys.argv[1] == "make":
        make(sys.argv[2], int(sys.argv[3]))
    elif sys.argv[1] == "count":
        count(sys.argv[2])
    elif sys.argv[1] == "frequency":
        frequency(sys.argv[2])
    else:
        sys.exit("unknown command " + sys.argv[1])


if __name__ == "__main__":
    main()
