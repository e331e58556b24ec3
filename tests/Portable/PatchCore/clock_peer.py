"""Python's own XML stack as a peer for the "clock" element.

clock_peer.py write       prints a document whose "clock" element was built
                          by ElementTree (its own quoting, attribute order
                          and number forms, CR LF lines in the points text).
clock_peer.py read FILE   reads a document written by the program and prints
                          the clock's tempo, loop start, loop end and loop
                          flag, then each point as time, numerator and
                          denominator, one value a line.
"""
import sys
import xml.etree.ElementTree as ET


def write():
    patch = ET.Element("patch")
    clock = ET.SubElement(patch, "clock")
    # Attributes in another order than the program writes them.
    clock.set("loop-enabled", "true")
    clock.set("loop-end", "9.6e2")
    clock.set("tempo", "97.50")
    clock.set("loop-start", "192.0")
    points = ET.SubElement(clock, "time-signature-timepoints")
    points.text = "0 4 | 4\r\n384.0\t3 + 2 + 2\t|\t8\r\n1e3\t(2+2)+3 | 8/3\r\n"
    sys.stdout.write(ET.tostring(patch, encoding="unicode"))


def read(path):
    clock = ET.parse(path).getroot()
    if clock.tag != "clock":
        clock = clock.find(".//clock")
    for name in ("tempo", "loop-start", "loop-end", "loop-enabled"):
        print(float(clock.get(name)))
    text = clock.find("time-signature-timepoints").text or ""
    for line in text.splitlines():
        time, numerator, bar, denominator = line.split("\t")
        assert bar == "|", line
        print(float(time))
        print(numerator)
        print(denominator)


if __name__ == "__main__":
    if sys.argv[1] == "write":
        write()
    else:
        read(sys.argv[2])
