"""Compares the element trees that xml.etree reads from two XML files.

compare_xml_trees.py FIRST SECOND
    Exit 0 when the trees are the same: tags, attributes, and text and tails
    with surrounding whitespace removed (indentation is layout, not content).
    Exit 1 when they differ.

compare_xml_trees.py --exact FIRST SECOND
    Text counts byte for byte, except whitespace between the children of an
    element whose text is all whitespace (layout). Prints "same", or
    "differ at PATH: WHAT" for the first difference, and exits 0 either way.
"""

import sys
import xml.etree.ElementTree as ElementTree


def shape(element):
    return (
        element.tag,
        sorted(element.attrib.items()),
        (element.text or "").strip(),
        (element.tail or "").strip(),
        [shape(child) for child in element],
    )


def is_layout(element):
    """Whether the text around the children is only indentation."""
    if len(element) == 0:
        return False
    texts = [element.text or ""] + [child.tail or "" for child in element]
    return all(text.strip(" \t\r\n") == "" for text in texts)


def first_difference(first, second, path):
    path = "%s/%s" % (path, first.tag)
    if first.tag != second.tag:
        return "%s: tag %r != %r" % (path, first.tag, second.tag)
    if sorted(first.attrib.items()) != sorted(second.attrib.items()):
        return "%s: attributes %r != %r" % (path, sorted(first.attrib.items()), sorted(second.attrib.items()))
    if len(first) != len(second):
        return "%s: %d children != %d" % (path, len(first), len(second))
    layout = is_layout(first) and is_layout(second)
    if not layout and (first.text or "") != (second.text or ""):
        return "%s: text %r != %r" % (path, first.text or "", second.text or "")
    for index, (a, b) in enumerate(zip(first, second)):
        if not layout and (a.tail or "") != (b.tail or ""):
            return "%s: tail of child %d %r != %r" % (path, index, a.tail or "", b.tail or "")
        difference = first_difference(a, b, path)
        if difference:
            return difference
    return None


def main():
    if sys.argv[1] == "--exact":
        first = ElementTree.parse(sys.argv[2]).getroot()
        second = ElementTree.parse(sys.argv[3]).getroot()
        difference = first_difference(first, second, "")
        print("differ at " + difference if difference else "same")
        return 0
    first = ElementTree.parse(sys.argv[1]).getroot()
    second = ElementTree.parse(sys.argv[2]).getroot()
    if shape(first) != shape(second):
        print("trees differ: %s %s" % (sys.argv[1], sys.argv[2]), file=sys.stderr)
        return 1
    return 0


if __name__ == "__main__":
    sys.exit(main())
