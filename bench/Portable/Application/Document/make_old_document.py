#!/usr/bin/env python3
"""Writes a document of gains ("MGain") chained by connections, in one of the
forms the program reads:

  make_old_document.py FORM CONNECTIONS PATH

FORM is "text" (a legacy text document, ".vlh 0.5"), "xml" (an XML document
of version 0.9, whose connections the upgrade rewrites one by one) or
"current" (an XML document of version 1.0). The document holds
CONNECTIONS + 1 gains, each one's output connected to the next one's input.
The XML goes through ElementTree, not through the program's writer."""

import sys
import xml.etree.ElementTree as ET


def gain_name(i):
    return "g%d" % i


def write_text(connections, path):
    with open(path, "w", encoding="ascii", newline="\n") as out:
        out.write(".vlh 0.5\ntempo:\n\t100\ncontraptions:\n")
        for i in range(connections + 1):
            out.write("\tMGain\t%s\t{ 0.5 }\t{ }\t0 0\t{ %d %d F ,, -1 -1 ,,,, }\n"
                      % (gain_name(i), 40 + (i % 50) * 80, 60 + (i // 50) * 80))
        out.write("connections:\n")
        for i in range(connections):
            out.write("\t%s 0 %s 0\n" % (gain_name(i), gain_name(i + 1)))
        out.write("end\n")


def write_xml(connections, path, current):
    root = ET.Element("velmora-document", version="1.0" if current else "0.9")
    patch = ET.SubElement(root, "patch")
    ET.SubElement(patch, "clock", tempo="100")
    for i in range(connections + 1):
        contraption = ET.SubElement(patch, "contraption", {"class": "MGain", "name": gain_name(i)})
        properties = ET.SubElement(contraption, "properties")
        prop = ET.SubElement(properties, "property", {"index" if current else "id": "0", "name": "Gain"})
        ET.SubElement(prop, "double").text = "0.5"
    for i in range(connections):
        if current:
            ET.SubElement(patch, "audio-connection", {"from": gain_name(i), "from-outlet": "0",
                                                      "to": gain_name(i + 1), "to-inlet": "0"})
        else:
            ET.SubElement(patch, "connection", {"src": gain_name(i), "src-outlet": "0",
                                                "dest": gain_name(i + 1), "dest-inlet": "0"})
    views = ET.SubElement(root, "contraption-views")
    for i in range(connections + 1):
        ET.SubElement(views, "contraption-view", {"contraption-name": gain_name(i),
                                                  "patcher-x": str(40 + (i % 50) * 80),
                                                  "patcher-y": str(60 + (i // 50) * 80)})
    ET.ElementTree(root).write(path, encoding="UTF-8", xml_declaration=True)


def main():
    if len(sys.argv) != 4 or sys.argv[1] not in ("text", "xml", "current"):
        sys.exit("usage: make_old_document.py text|xml|current CONNECTIONS PATH")
    connections = int(sys.argv[2])
    if sys.argv[1] == "text":
        write_text(connections, sys.argv[3])
    else:
        write_xml(connections, sys.argv[3], sys.argv[1] == "current")


if __name__ == "__main__":
    main()
