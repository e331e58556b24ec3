#!/usr/bin/python3
"""Rewrites a saved document the way other tools leave it.

    rewrite_with_tools.py KIND IN OUT

xmllint-format: re-indented by xmllint --format (two spaces, "<x/>" for
empty elements). etree-stylesheet: read and written again by Python's
xml.etree with every element's attributes in reverse order, a comment in
each section, and a stylesheet instruction whose address has a query.
bom-crlf: a byte order mark and CR LF line ends, as Windows editors save.
"""

import subprocess
import sys
import xml.etree.ElementTree as ElementTree

kind, source, target = sys.argv[1:4]
if kind == "xmllint-format":
    with open(target, "wb") as out:
        out.write(subprocess.run(["xmllint", "--format", source], check=True, capture_output=True).stdout)
elif kind == "etree-stylesheet":
    root = ElementTree.parse(source).getroot()
    for element in root.iter():
        attributes = list(element.attrib.items())
        element.attrib.clear()
        for name, value in reversed(attributes):
            element.set(name, value)
    for section in list(root):
        section.insert(0, ElementTree.Comment(" edited "))
    text = ElementTree.tostring(root, encoding="unicode")
    with open(target, "w", encoding="utf-8") as out:
        out.write("<?xml version='1.0' encoding='UTF-8'?>\n"
                  "<?xml-stylesheet type=\"text/xsl\" href=\"view.xsl?sections=all\"?>\n" + text)
elif kind == "bom-crlf":
    with open(source, "rb") as file:
        data = file.read()
    with open(target, "wb") as out:
        out.write(b"\xef\xbb\xbf" + data.replace(b"\n", b"\r\n"))
else:
    sys.exit("unknown kind " + kind)
