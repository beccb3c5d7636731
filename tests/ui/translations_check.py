#!/usr/bin/env python3
"""Checks the desktop program's catalogue of English against its sources.

Runs lupdate over the sources into a copy of the catalogue, so that the
catalogue in the tree is left as it is, and fails where the copy differs
from it (a text of the sources is not in the catalogue, or an entry no text
has any more) or where an entry has no finished English, or English with a
Cyrillic letter in it.

Usage: translations_check.py LUPDATE CATALOGUE.ts SOURCE_DIR... -- LUPDATE_OPTION...
"""
import shutil
import subprocess
import sys
import tempfile
import xml.etree.ElementTree as ET
from pathlib import Path


def entries(path):
    """(context, source) -> (translation, its type) for every message."""
    found = {}
    for context in ET.parse(path).getroot().iter("context"):
        name = context.findtext("name")
        for message in context.iter("message"):
            translation = message.find("translation")
            text = "" if translation is None else "".join(translation.itertext())
            kind = None if translation is None else translation.get("type")
            found[(name, message.findtext("source"))] = (text, kind)
    return found


def main():
    args = sys.argv[1:]
    split = args.index("--") if "--" in args else len(args)
    lupdate, catalogue, *sources = args[:split]
    options = args[split + 1:]
    faults = []
    with tempfile.TemporaryDirectory() as work:
        copy = Path(work) / Path(catalogue).name
        shutil.copyfile(catalogue, copy)
        run = subprocess.run([lupdate, *options, "-extensions", "cpp,h", *sources, "-ts", str(copy)],
                             capture_output=True, text=True)
        if run.returncode != 0:
            print(run.stdout + run.stderr)
            return 1
        written = entries(catalogue)
        updated = entries(copy)
    for key in sorted(updated.keys() - written.keys()):
        faults.append("in the sources, not in the catalogue: %s %r" % key)
    for key in sorted(written.keys() - updated.keys()):
        faults.append("in the catalogue, no longer in the sources: %s %r" % key)
    for key, (text, kind) in sorted(written.items()):
        if kind is not None or not text:
            faults.append("no finished English (%s): %s %r" % (kind or "empty", *key))
        elif any("\u0400" <= c <= "\u04ff" for c in text):
            faults.append("Cyrillic in the English: %s %r" % key)
    for fault in faults:
        print(fault)
    if faults:
        print("%d fault(s) in %s; `cmake --build BUILD --target update_translations` brings it "
              "up to the sources" % (len(faults), catalogue))
        return 1
    print("%d entries, each with its English" % len(written))
    return 0


if __name__ == "__main__":
    sys.exit(main())
