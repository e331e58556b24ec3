"""Exit 0 when two XML files hold the same element tree as xml.etree reads
them: tags, attributes, and text and tails with surrounding whitespace
removed (indentation is layout, not content). Exit 1 when they differ."""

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


def main():
    first = ElementTree.parse(sys.argv[1]).getroot()
    second = ElementTree.parse(sys.argv[2]).getroot()
    if shape(first) != shape(second):
        print("trees differ: %s %s" % (sys.argv[1], sys.argv[2]), file=sys.stderr)
        return 1
    return 0


if __name__ == "__main__":
    sys.exit(main())
