#!/usr/bin/python3
"""Writes a document or a document set with Python's own XML writer, in the
form a Windows machine would give it: single-quoted declaration, no
indentation, CR LF line ends inside the texts.

    write_with_etree.py document OUT
    write_with_etree.py set OUT RECORDED_SET_FOLDER_URI INDEX=URI ...
"""

import sys
import xml.etree.ElementTree as ElementTree


def document():
    root = ElementTree.Element("velmora-document", {"version": "1.0"})
    patch = ElementTree.SubElement(root, "patch")
    gain = ElementTree.SubElement(patch, "contraption", {"name": "Lead", "class": "MGain"})
    properties = ElementTree.SubElement(gain, "properties")
    prop = ElementTree.SubElement(properties, "property", {"name": "Gain", "index": "0"})
    ElementTree.SubElement(prop, "double").text = "0.25"
    sources = ElementTree.SubElement(gain, "modulation-sources")
    target = ElementTree.SubElement(sources, "property-sources",
                                    {"property-index": "0", "property-name": "Gain"})
    controller = ElementTree.SubElement(target, "automation-controller", {"record": "0", "mute": "0"})
    ElementTree.SubElement(controller, "double-timepoints").text = "0\t0.5\n96\t0.75\n"
    views = ElementTree.SubElement(root, "contraption-views")
    ElementTree.SubElement(views, "contraption-view",
                           {"patcher-y": "-20", "patcher-x": "140", "contraption-name": "Lead"})
    lanes = ElementTree.SubElement(root, "automation-views")
    ElementTree.SubElement(lanes, "automation-view",
                           {"snap-to": "1", "height": "72", "property-name": "Gain",
                            "target-type": "property", "contraption-name": "Lead"})
    return root


def document_set(recorded_folder, entries):
    root = ElementTree.Element("velmora-document-set",
                               {"version": "1", "document-path": recorded_folder})
    for entry in entries:
        index, uri = entry.split("=", 1)
        ElementTree.SubElement(root, "document", {"index": index}).text = uri
    return root


root = document() if sys.argv[1] == "document" else document_set(sys.argv[3], sys.argv[4:])
with open(sys.argv[2], "w", encoding="utf-8", newline="\r\n") as out:
    ElementTree.ElementTree(root).write(out, encoding="unicode", xml_declaration=True)
