"""Prints the real PE files that Debian packages install, one path a line:
every regular file of at least 64 bytes that begins with "MZ" under the
folders of the packages that ship Windows binaries (clamav-testfiles, nsis
and nsis-common, the MinGW i686 compilers and run-time, memtest86+). Prints
nothing when none of them is installed.

Usage: real_pe_files.py
"""

import os

FOLDERS = ["/usr/share/clamav-testfiles", "/usr/share/nsis", "/usr/lib/gcc/i686-w64-mingw32",
           "/usr/i686-w64-mingw32", "/boot"]


def real_pe_files():
    found = []
    for folder in FOLDERS:
        for root, dirs, files in os.walk(folder):
            dirs.sort()
            for name in sorted(files):
                path = os.path.join(root, name)
                if os.path.islink(path) or not os.path.isfile(path):
                    continue
                try:
                    with open(path, "rb") as f:
                        if os.fstat(f.fileno()).st_size >= 64 and f.read(2) == b"MZ":
                            found.append(path)
                except OSError:
                    pass
    return found


if __name__ == "__main__":
    for path in real_pe_files():
        print(path)
