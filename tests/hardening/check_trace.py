#!/usr/bin/env python3
"""Checks an strace log (strace -f -x -y) of a start with hostile media.

Every file opened whose name begins with "1.jpg" or "win.wav" must be the
program folder's own 1.jpg or win.wav (no suffix probing, no file at the root
of the file system, no other folder); the folder's 1.jpg must have been
opened; nothing listed in the unreadable file may have been read. Files
created (the test writing the media before the start) are not the program's
reads.
"""
import os
import re
import sys

OPENS = ("open", "openat", "openat2", "creat")
READS = ("read", "pread64", "readv", "preadv", "preadv2")
CALL = re.compile(rb"^(?:\d+\s+)?(\w+)\((.*)")
QUOTED = re.compile(rb'"((?:[^"\\]|\\.)*)"')
FD_PATH = re.compile(rb"^\d+<((?:[^>\\]|\\.)*)>")
ESCAPES = {b"n": b"\n", b"t": b"\t", b"r": b"\r", b"v": b"\v", b"f": b"\f", b"\\": b"\\", b'"': b'"'}


def unescape(text):
    out = bytearray()
    i = 0
    while i < len(text):
        if text[i:i + 1] != b"\\":
            out += text[i:i + 1]
            i += 1
        elif text[i + 1:i + 2] == b"x":
            out.append(int(text[i + 2:i + 4], 16))
            i += 4
        elif text[i + 1:i + 2].isdigit():
            digits = re.match(rb"[0-7]{1,3}", text[i + 1:]).group(0)
            out.append(int(digits, 8))
            i += 1 + len(digits)
        else:
            out += ESCAPES.get(text[i + 1:i + 2], text[i + 1:i + 2])
            i += 2
    return bytes(out)


def main():
    trace, folder, unreadable_list = sys.argv[1], os.fsencode(sys.argv[2]), sys.argv[3]
    unreadable = set()
    if os.path.exists(unreadable_list):
        with open(unreadable_list, "rb") as f:
            unreadable = {line.rstrip(b"\n") for line in f if line.strip()}
    allowed = {folder + b"/1.jpg", folder + b"/win.wav"}
    faults = []
    opened_picture = False
    with open(trace, "rb") as f:
        for line in f:
            match = CALL.match(line)
            if not match:
                continue
            call, args = match.group(1).decode(), match.group(2)
            if call in OPENS and b"O_CREAT" not in args:
                quoted = QUOTED.search(args)
                if not quoted:
                    continue
                path = unescape(quoted.group(1))
                name = os.path.basename(path)
                if name.startswith(b"1.jpg") or name.startswith(b"win.wav"):
                    if path not in allowed:
                        faults.append("opened %r" % path)
                    if path == folder + b"/1.jpg":
                        opened_picture = True
            elif call in READS:
                fd = FD_PATH.match(args)
                if fd and unescape(fd.group(1)) in unreadable:
                    faults.append("read from %r" % unescape(fd.group(1)))
    if not opened_picture:
        faults.append("the folder's 1.jpg was never opened")
    for fault in faults[:20]:
        print("trace check: " + fault)
    if faults:
        sys.exit(1)
    print("trace check: media opened only in the program folder; nothing unreadable was read")


if __name__ == "__main__":
    main()
