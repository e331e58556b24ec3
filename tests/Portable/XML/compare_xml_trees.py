"""Compares the element trees that xml.etree reads from two XML files.

compare_xml_trees.py FIRST SECOND
    Exit 0 when the trees are the same: tags, attributes, and text and tails
    with surrounding whitespace removed (indentation is layout, not content).
    Exit 1 when they differ.

compare_xml_trees.py --exact FIRST SECOND
    Text counts byte for byte, except indentation: the text around the
    children of an element whose every such text is empty or whitespace that
    holds a line break. Prints "same", or "differ at PATH: WHAT" for the first
    difference, and exits 0 either way.

compare_xml_trees.py --exact-list LIST
    The same for every pair of a list file, one "FIRST<TAB>SECOND" a line;
    prints one verdict a line, in the order of the list. A file that
    xml.etree cannot read gives "unreadable: REASON".

compare_xml_trees.py --canonical-list LIST
    For every pair of the list, the canonical form of FIRST's tree, a tab and
    the verdict of the exact comparison, on one line. The form, with the
    indentation rule above: <TAG NAME=VALUE...> (attributes sorted), then
    the children in order: T(TEXT) for text, C(TEXT) for a comment, elements
    nested, and </> at the end; every byte of the UTF-8 outside printable
    ASCII, and any of \\()<>= and space, as \\xHH.

Comments are read as children (the exact comparisons count them), so that
the text between them and elements is compared as it stands.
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


def is_indentation(text):
    return text == "" or (text.strip(" \t\r\n") == "" and "\n" in text)


def is_layout(element):
    """Whether the text around the children is only indentation: whitespace
    without a line break (a space between two elements) is content."""
    if len(element) == 0:
        return False
    texts = [element.text or ""] + [child.tail or "" for child in element]
    return all(is_indentation(text) for text in texts)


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


def parse(path):
    parser = ElementTree.XMLParser(target=ElementTree.TreeBuilder(insert_comments=True))
    return ElementTree.parse(path, parser).getroot()


def escaped(text):
    out = []
    for byte in text.encode("utf-8"):
        character = chr(byte)
        if 0x20 <= byte < 0x7F and character not in "\\()<>= ":
            out.append(character)
        else:
            out.append("\\x%02X" % byte)
    return "".join(out)


def canonical(element):
    out = "<" + element.tag
    for name, value in sorted(element.attrib.items()):
        out += " " + name + "=" + escaped(value)
    out += ">"
    texts = [element.text or ""] + [child.tail or "" for child in element]
    layout = is_layout(element)
    for index, text in enumerate(texts):
        if not layout and text:
            out += "T(" + escaped(text) + ")"
        if index < len(element):
            child = element[index]
            if child.tag is ElementTree.Comment:
                out += "C(" + escaped(child.text or "") + ")"
            else:
                out += canonical(child)
    return out + "</>"


def verdict(first_path, second_path):
    try:
        first = parse(first_path)
        second = parse(second_path)
    except ElementTree.ParseError as error:
        return "unreadable: %s" % error
    difference = first_difference(first, second, "")
    return "differ at " + difference if difference else "same"


def main():
    if sys.argv[1] == "--canonical-list":
        with open(sys.argv[2], encoding="utf-8") as pairs:
            for line in pairs:
                first_path, second_path = line.rstrip("\n").split("\t")
                try:
                    form = canonical(parse(first_path))
                except ElementTree.ParseError as error:
                    form = "unreadable: %s" % error
                print(form + "\t" + verdict(first_path, second_path))
        return 0
    if sys.argv[1] == "--exact-list":
        with open(sys.argv[2], encoding="utf-8") as pairs:
            for line in pairs:
                first_path, second_path = line.rstrip("\n").split("\t")
                print(verdict(first_path, second_path))
        return 0
    if sys.argv[1] == "--exact":
        print(verdict(sys.argv[2], sys.argv[3]))
        return 0
    first = ElementTree.parse(sys.argv[1]).getroot()
    second = ElementTree.parse(sys.argv[2]).getroot()
    if shape(first) != shape(second):
        print("trees differ: %s %s" % (sys.argv[1], sys.argv[2]), file=sys.stderr)
        return 1
    return 0


if __name__ == "__main__":
    sys.exit(main())
