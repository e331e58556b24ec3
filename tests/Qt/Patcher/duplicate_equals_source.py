#!/usr/bin/python3
"""Reads two "contraption" elements with Python's xml.etree and says whether
they are equal but for the "name" attribute of the element itself.

    duplicate_equals_source.py SOURCE DUPLICATE
prints "equal" or the first difference, then both names.
"""

import sys
import xml.etree.ElementTree as ElementTree


def difference(a, b, path):
    if a.tag != b.tag:
        return "%s: tag %s != %s" % (path, a.tag, b.tag)
    if a.attrib != b.attrib:
        return "%s: attributes %r != %r" % (path, a.attrib, b.attrib)
    if (a.text or "").strip() != (b.text or "").strip():
        return "%s: text %r != %r" % (path, a.text, b.text)
    if len(a) != len(b):
        return "%s: %d != %d children" % (path, len(a), len(b))
    for index, (x, y) in enumerate(zip(a, b)):
        found = difference(x, y, "%s/%s[%d]" % (path, x.tag, index))
        if found:
            return found
    return None


source = ElementTree.parse(sys.argv[1]).getroot()
duplicate = ElementTree.parse(sys.argv[2]).getroot()
names = (source.attrib.pop("name", ""), duplicate.attrib.pop("name", ""))
found = difference(source, duplicate, source.tag)
print(found or "equal")
print(names[0])
print(names[1])
