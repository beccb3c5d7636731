"""Reads the COFF objects and archives of Debian's mingw-w64 run-time with
tarvil-cli --structure --json and holds each against objdump -h -r -t of the
same file: every object (an object file, or an object member of an archive)
with its symbols (index, name, value, section number, type, storage class,
count of auxiliary records; a .file symbol's name aside, which objdump replaces
by the file name), its sections (name or long name, size, file offset) and each
section's relocations (offset and symbol name), for every .o and .a file there.
Prints one line a file that disagrees, and the totals; exits 77 when neither the
run-time nor objdump is installed.

Usage: coff_check.py TARVIL_CLI
"""

import concurrent.futures
import glob
import json
import os
import shutil
import subprocess
import sys

# The run-time folders of each target, and the objdump that reads its objects.
TARGETS = [
    ("x86_64-w64-mingw32-objdump", ["/usr/x86_64-w64-mingw32/lib", "/usr/lib/gcc/x86_64-w64-mingw32/*"]),
    ("i686-w64-mingw32-objdump", ["/usr/i686-w64-mingw32/lib", "/usr/lib/gcc/i686-w64-mingw32/*"]),
]


def objdump(tool, path):
    """The objects objdump -h -r -t lists, each as a dict."""
    text = subprocess.run([tool, "-h", "-r", "-t", path], capture_output=True, text=True,
                          errors="replace").stdout
    out, current, relocations = [], None, None
    for line in text.split("\n"):
        if ":     file format " in line and not line.startswith(" "):
            current = {"name": line.split(":     file format ")[0], "sections": [], "relocations": {},
                       "symbols": []}
            out.append(current)
            relocations = None
            continue
        if current is None:
            continue
        if not line:
            relocations = None
        elif line.startswith("RELOCATION RECORDS FOR [") and line.endswith("]:"):
            relocations = line[24:-2]
            current["relocations"][relocations] = []
        elif line.startswith("["):
            head, _, rest = line.partition(") 0x")
            value, _, name = rest.partition(" ")
            fields = head.replace("(", " ").replace(")", " ").replace("[", " ").replace("]", " ").split()
            # [  0] sec -2 fl 0x00 ty 0 scl 103 nx 1
            current["symbols"].append((int(fields[0]), int(fields[2]), int(fields[6], 16),
                                       int(fields[8]), int(fields[10]), int(value, 16),
                                       None if int(fields[8]) == 103 else name))
        elif relocations is not None:
            parts = line.split()
            if len(parts) == 3 and parts[0] != "OFFSET":
                current["relocations"][relocations].append((int(parts[0], 16), parts[2]))
        else:
            parts = line.split()
            if len(parts) == 7 and parts[0].isdigit() and parts[6].startswith("2**"):
                current["sections"].append((parts[1], int(parts[2], 16), int(parts[5], 16)))
    return out


def disagreement(ours, theirs):
    """What differs between an object of ours and objdump's, or None."""
    symbols = [(s["index"], s["section"], s["type"], s["storage_class"], s["aux"], s["value"],
                None if s["storage_class"] == 103 else s["name"]) for s in ours["symbols"]]
    if symbols != theirs["symbols"]:
        for a, b in zip(symbols, theirs["symbols"]):
            if a != b:
                return "symbol %s, objdump %s" % (a, b)
        return "%d symbols, objdump %d" % (len(symbols), len(theirs["symbols"]))
    names = {s["index"]: s["name"] for s in ours["symbols"]}
    if len(ours["sections"]) != len(theirs["sections"]):
        return "%d sections, objdump %d" % (len(ours["sections"]), len(theirs["sections"]))
    for s, t in zip(ours["sections"], theirs["sections"]):
        name = s["long_name"] or s["name"]
        if (name, s["rawsize"], s["raw"]) != t:
            return "section %s, objdump %s" % ((name, s["rawsize"], s["raw"]), t)
        relocations = [(r["offset"], names.get(r["symbol"])) for r in s["relocations"]]
        if relocations != theirs["relocations"].get(name, []):
            return "relocations of %s" % name
    return None


def check(cli, tool, path):
    """(objects, symbols, why) of one file; why is None where it agrees."""
    result = subprocess.run([cli, "--structure", "--json", path], capture_output=True)
    if result.returncode != 0:
        return 0, 0, "tarvil-cli exited with %d" % result.returncode
    ours = json.loads(result.stdout)
    if ours["format"] in ("COFF", "COFF bigobj"):
        objects = [ours]
    elif ours["format"] == "archive":
        objects = [m for m in ours["members"] if m["kind"] in ("object", "bigobj")]
    else:
        return 0, 0, "read as %s" % ours["format"]
    theirs = objdump(tool, path)
    if len(objects) != len(theirs):
        return 0, 0, "%d objects, objdump %d" % (len(objects), len(theirs))
    for o, t in zip(objects, theirs):
        why = disagreement(o, t)
        if why:
            return 0, 0, "%s: %s" % (t["name"], why)
    return len(objects), sum(len(o["symbols"]) for o in objects), None


def main():
    args = sys.argv[1:]
    if len(args) != 1:
        print(__doc__, file=sys.stderr)
        return 2
    cli = args[0]
    jobs = []
    for tool, folders in TARGETS:
        if shutil.which(tool) is None:
            continue
        objects, archives = [], []
        for pattern in folders:
            for folder in sorted(glob.glob(pattern)):
                objects += sorted(glob.glob(os.path.join(folder, "*.o")))
                archives += sorted(glob.glob(os.path.join(folder, "*.a")))
        jobs += [(tool, p) for p in objects + archives]
    if not jobs:
        print("no mingw-w64 run-time and objdump: skipped")
        return 77
    files = objects_read = symbols_read = bad = 0
    with concurrent.futures.ThreadPoolExecutor(max_workers=4) as pool:
        for (tool, path), (n, s, why) in zip(jobs, pool.map(lambda j: check(cli, *j), jobs)):
            files += 1
            objects_read += n
            symbols_read += s
            if why:
                bad += 1
                print("DIFFERS %s: %s" % (path, why))
    print("%d files, %d agree with objdump (%d objects, %d symbols)" %
          (files, files - bad, objects_read, symbols_read))
    return 1 if bad else 0


if __name__ == "__main__":
    sys.exit(main())
