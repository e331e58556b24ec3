#!/usr/bin/python3
# Writes a short sine with sox into FOLDER under each NAME, taken as the
# bytes the shell handed over (a name need not be valid UTF-8), and prints
# the URI list a file manager sends when they are dragged: each path
# percent-encoded byte for byte, CR LF after each.
#
# raw_name_sound_files.py FOLDER "SOX FORMAT OPTIONS" NAME...
import os
import subprocess
import sys
import urllib.parse

folder = os.fsencode(sys.argv[1])
options = sys.argv[2].split()
for name in sys.argv[3:]:
    path = folder + b"/" + os.fsencode(name)
    subprocess.run(["sox", "-n", *options, path, "synth", "0.3", "sine", "440"], check=True)
    sys.stdout.write("file://" + urllib.parse.quote(path) + "\r\n")
