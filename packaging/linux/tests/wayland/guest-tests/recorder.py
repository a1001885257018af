#!/usr/bin/env python3
"""Runs inside a terminal of the test session and appends every byte the
terminal hands it (what the user typed, as that program received it) to a
file. Usage: recorder.py FILE"""
import os
import sys
import tty

path = sys.argv[1]
fd = sys.stdin.fileno()
tty.setraw(fd)
with open(path, "ab", buffering=0) as out:
    with open(path + ".ready", "w"):
        pass
    while True:
        data = os.read(fd, 1024)
        if not data:
            break
        out.write(data)
