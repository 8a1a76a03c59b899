#!/usr/bin/python3
"""A slow file system for tests: mounts SOURCE read-only at MOUNTPOINT (FUSE,
through python3-fusepy) and makes the open, or every read, of the files named
on the command line sleep before it answers, as a stalled network or FUSE
file system does. Runs in the foreground until killed (SIGTERM unmounts);
needs /dev/fuse and the right to mount: root, or a user through fuse3's
set-user-id fusermount3.

    slowfs.py SOURCE MOUNTPOINT [--open-delay NAME SECONDS] [--read-delay NAME SECONDS] ...

Each open and read is answered on a thread of its own, so one that sleeps
holds up nothing else in the mount.
"""

import argparse
import errno
import os
import sys
import time

from fusepy import FUSE, FuseOSError, Operations


class SlowFiles(Operations):
    def __init__(self, source, open_delays, read_delays):
        self.source = source
        self.open_delays = open_delays
        self.read_delays = read_delays

    def _path(self, path):
        return os.path.join(self.source, path.lstrip("/"))

    def getattr(self, path, fh=None):
        try:
            st = os.lstat(self._path(path))
        except OSError as error:
            raise FuseOSError(error.errno)
        keys = ("st_mode", "st_size", "st_nlink", "st_uid", "st_gid", "st_atime", "st_mtime", "st_ctime")
        return {key: getattr(st, key) for key in keys}

    def readdir(self, path, fh):
        return [".", ".."] + os.listdir(self._path(path))

    def open(self, path, flags):
        if flags & (os.O_WRONLY | os.O_RDWR):
            raise FuseOSError(errno.EROFS)
        delay = self.open_delays.get(path.lstrip("/"))
        if delay:
            time.sleep(delay)
        try:
            return os.open(self._path(path), os.O_RDONLY)
        except OSError as error:
            raise FuseOSError(error.errno)

    def read(self, path, size, offset, fh):
        delay = self.read_delays.get(path.lstrip("/"))
        if delay:
            time.sleep(delay)
        return os.pread(fh, size, offset)

    def release(self, path, fh):
        os.close(fh)
        return 0


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("source")
    parser.add_argument("mountpoint")
    parser.add_argument("--open-delay", nargs=2, action="append", default=[], metavar=("NAME", "SECONDS"))
    parser.add_argument("--read-delay", nargs=2, action="append", default=[], metavar=("NAME", "SECONDS"))
    args = parser.parse_args()
    open_delays = {name: float(seconds) for name, seconds in args.open_delay}
    read_delays = {name: float(seconds) for name, seconds in args.read_delay}
    # direct_io: every read reaches us, none is answered from the page cache.
    FUSE(SlowFiles(os.path.abspath(args.source), open_delays, read_delays), args.mountpoint,
         foreground=True, ro=True, direct_io=True)
    return 0


if __name__ == "__main__":
    sys.exit(main())
