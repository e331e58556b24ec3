"""The plug-in cache file, made and read independently of the program.

usage:
  plugin_cache.py cases FOLDER   writes one cache file per case into FOLDER
                                 (NAME.cache) and prints the names
  plugin_cache.py check FILE     reads a cache file the program wrote, checks
                                 its form and every line against os.stat of
                                 the file it names, and prints "FLAG PATH"
                                 for each line; exits 1 on the first fault

A line is path|size|time|flag: size the low 32 bits of the file's size, time
its st_mtime_ns, flag 1 for a plug-in and 0 otherwise; lines end in LF and
are in byte-wise order of the paths.
"""

import os
import sys

CASES = {
    "plain": b"/p/a.so|10|20|1\n/p/b.so|11|21|0\n",
    "no-final-line-feed": b"/p/a.so|10|20|1\n/p/b.so|11|21|0",
    "crlf": b"/p/a.so|10|20|1\r\n/p/b.so|11|21|0\r\n",
    "blank-crlf-lines-between": b"/p/a.so|10|20|1\r\n\r\n\n\r\n/p/b.so|11|21|0\r\n",
    "flag-two": b"/p/a.so|10|20|2\n",
    "blank-lines-only": b"\n\n\r\n\n",
    "lines-without-bars-only": b"/p/a.so\n/p/b.so\n",
    "line-without-bar-joins-the-next": b"/p/a.so\n/p/b.so|11|21|1\n",
    "duplicate-path": b"/p/a.so|10|20|1\n/p/a.so|12|22|0\n",
    "numbers-not-converting": b"/p/a.so|ten|20|1\n/p/b.so|11|21|1\n/p/c.so|12||1\n",
    "bar-in-path": b"/p/a|b.so|10|20|1\n/p/c.so|12|22|1\n",
    "sizes-as-bit-patterns": b"/p/a.so|4294967295|18446744073709551615|1\n/p/b.so|-1|-2|1\n",
    "damaged-tail": b"/p/a.so|10|20|1\n/p/b.so|11|2",
    "cut-after-bar": b"/p/a.so|10|20|1\n/p/b.so|",
    "spaces-before-numbers": b"/p/a.so| 10| 20| 1\n",
    "empty": b"",
}


def write_cases(folder):
    for name, text in CASES.items():
        with open(os.path.join(folder, name + ".cache"), "wb") as f:
            f.write(text)
        print(name)


def check(path):
    with open(path, "rb") as f:
        data = f.read()
    if data and not data.endswith(b"\n"):
        raise SystemExit("the last line has no line feed")
    lines = data.split(b"\n")[:-1] if data else []
    previous = None
    for line in lines:
        if b"\r" in line:
            raise SystemExit("carriage return in %r" % line)
        fields = line.rsplit(b"|", 3)
        if len(fields) != 4 or not all(f.isdigit() for f in fields[1:]):
            raise SystemExit("malformed line %r" % line)
        name, size, time, flag = fields[0], int(fields[1]), int(fields[2]), fields[3]
        if b"|" in name:
            raise SystemExit("bar in path %r" % line)
        if flag not in (b"0", b"1"):
            raise SystemExit("flag %r" % flag)
        if previous is not None and not previous < name:
            raise SystemExit("out of order: %r after %r" % (name, previous))
        previous = name
        status = os.stat(name)
        if size != status.st_size & 0xFFFFFFFF or time != status.st_mtime_ns:
            raise SystemExit("%r: cached %d %d, file %d %d" % (name, size, time, status.st_size,
                                                             status.st_mtime_ns))
        sys.stdout.buffer.write(flag + b" " + name + b"\n")


def main():
    if sys.argv[1] == "cases":
        write_cases(sys.argv[2])
    elif sys.argv[1] == "check":
        check(sys.argv[2])
    else:
        raise SystemExit("unknown mode")


main()
