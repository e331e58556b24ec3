#!/usr/bin/env python3
"""Lists the pages stored in a help file, as another program reads it.

Usage: help_files.py FILE.qch
Prints the path of every file the help file holds, one a line.
"""
import sqlite3
import sys

connection = sqlite3.connect("file:" + sys.argv[1] + "?mode=ro", uri=True)
for (name,) in connection.execute("SELECT Name FROM FileNameTable WHERE Name != ''"):
    print(name)
