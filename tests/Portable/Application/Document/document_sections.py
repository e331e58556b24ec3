#!/usr/bin/python3
"""Prints the root tag of an XML file and the tags of its children, one a
line, as Python's own XML reader sees them: an independent check of a
document's section order."""

import sys
import xml.etree.ElementTree as ElementTree

root = ElementTree.parse(sys.argv[1]).getroot()
print(root.tag)
for child in root:
    print(child.tag)
