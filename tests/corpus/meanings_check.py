"""Checks the meanings tarvil-cli gives with --json --meanings against pefile's
tables, file by file: the machine, the file flags, the optional header's magic,
the subsystem, the DLL flags, the flags of the section header the view reads
(the first one behind an optional header of E0h bytes) and the date; and that a
PE32+ file's rows say what they hold.

Usage: meanings_check.py TARVIL_CLI FILE...

A file is compared where pefile reads its headers; for the others only the
shape of the meanings is checked. Prints one line per file that differs and a
summary; exits 1 when any file differs, 77 when no file could be compared.
"""

import datetime
import json
import subprocess
import sys

import pefile

# pefile lists some values under two names (0x284, section bits 0x4000, 0x8000
# and 0x20000); any of its names for a value is taken as the same name.
def names_of(pairs, value):
    return {name for name, v in pairs if v == value}


def flag_names(pairs, value, bits):
    """pefile's names for the set bits of value among bits, in bit order, one
    set of accepted names per bit that has a name."""
    expected = []
    for bit in range(32):
        flag = 1 << bit
        if bits & flag and value & flag:
            accepted = names_of(pairs, flag)
            if accepted:
                expected.append(accepted)
    return expected


def section_flag_names(value):
    expected = flag_names(pefile.section_characteristics, value, 0x000FFFFF)
    align = value & 0x00F00000
    if align and align != 0x00F00000:
        expected.append(names_of(pefile.section_characteristics, align))
    expected += flag_names(pefile.section_characteristics, value, 0xFF000000)
    return expected


def matches(names, expected):
    return len(names) == len(expected) and all(n in e for n, e in zip(names, expected))


def meaning_of(step, row_name):
    """The meaning of the first row of a step's table with that name."""
    for row, meaning in zip(step["lsvData"], step["lsvDataMeanings"]):
        if row[2] == row_name:
            return meaning
    raise KeyError(row_name)


def run(cli, path):
    out = subprocess.run([cli, "--json", "--meanings", "open=" + path, "dos", "pe", "section"],
                         capture_output=True, timeout=60, check=False)
    steps = {}
    for line in out.stdout.splitlines():
        step = json.loads(line)
        steps[step["step"].split("=")[0]] = step
    return steps


def shape_problems(steps):
    problems = []
    for name, step in steps.items():
        if "lsvDataMeanings" not in step:
            problems.append(f"{name}: no lsvDataMeanings")
            continue
        if len(step["lsvDataMeanings"]) != len(step["lsvData"]):
            problems.append(f"{name}: lsvDataMeanings and lsvData differ in length")
        for m in step["lsvDataMeanings"]:
            if m is not None and not (isinstance(m.get("text"), str) and m["text"]
                                      and isinstance(m.get("names"), list)):
                problems.append(f"{name}: malformed meaning {m!r}")
    return problems


def utc_of(stamp):
    if stamp in (0, 0xFFFFFFFF):
        return None
    moment = datetime.datetime.fromtimestamp(stamp, datetime.timezone.utc)
    return moment.strftime("%Y-%m-%dT%H:%M:%SZ")


def compare(steps, pe):
    """What differs between the meanings and pefile's reading."""
    problems = []
    fh, oh = pe.FILE_HEADER, pe.OPTIONAL_HEADER
    view = steps["pe"]

    def check(row, expected, what):
        meaning = meaning_of(view, row)
        if meaning is None:
            problems.append(f"{what}: the {row} row has no meaning")
            return
        names = meaning["names"]
        if not matches(names, expected):
            problems.append(f"{what}: {names} where pefile has {[sorted(e) for e in expected]}")

    check("CPUType", [names_of(pefile.machine_types, fh.Machine)]
          if names_of(pefile.machine_types, fh.Machine) else [], "machine")
    check("Flags", flag_names(pefile.image_characteristics, fh.Characteristics, 0xFFFF),
          "file flags")
    magic_names = {pefile.OPTIONAL_HEADER_MAGIC_PE: "IMAGE_NT_OPTIONAL_HDR32_MAGIC",
                   pefile.OPTIONAL_HEADER_MAGIC_PE_PLUS: "IMAGE_NT_OPTIONAL_HDR64_MAGIC"}
    optional_magic = [m for m in view["lsvDataMeanings"]
                      if m and any(n.endswith("OPTIONAL_HDR32_MAGIC") or
                                   n.endswith("OPTIONAL_HDR64_MAGIC") for n in m["names"])]
    if oh.Magic in magic_names and (not optional_magic or
                                    optional_magic[0]["names"] != [magic_names[oh.Magic]]):
        problems.append(f"optional magic {oh.Magic:#x}: not named {magic_names[oh.Magic]}")
    subsystem = names_of(pefile.subsystem_types, oh.Subsystem)
    check("SubSystem", [subsystem] if subsystem else [], "subsystem")
    check("DllFlags", flag_names(pefile.dll_characteristics, oh.DllCharacteristics, 0xFFFF),
          "DLL flags")
    date = meaning_of(view, "DateTime") or {}
    if date.get("utc", "absent") != utc_of(fh.TimeDateStamp):
        problems.append(f"date {fh.TimeDateStamp:#x}: {date.get('utc', 'absent')}")

    section = steps["section"]
    flags = meaning_of(section, "SectFlags") or {"names": [], "text": ""}
    # The section view reads 248 bytes after the PE header, where the section
    # table starts only behind an optional header of E0h bytes; it may also
    # land on a later header, or between fields.
    delta = 0xF8 - (0x18 + fh.SizeOfOptionalHeader)
    if delta >= 0 and delta % 40 == 0:
        # pefile orders its sections by address, and leaves some out: take the
        # one it read where the view reads.
        read_at = pe.DOS_HEADER.e_lfanew + 0xF8
        read = [sec for sec in pe.sections if sec.get_file_offset() == read_at]
        if read:
            expected = section_flag_names(read[0].Characteristics)
            if not matches(flags["names"], expected):
                problems.append(f"section header at {read_at:#x}, flags "
                                f"{read[0].Characteristics:#x}: {flags['names']}")
    elif "Не поле SectFlags" not in flags["text"]:
        problems.append(f"optional header of {fh.SizeOfOptionalHeader:#x} bytes: the section "
                        f"flags row does not say what it holds ({flags['text']!r})")
    if oh.Magic == pefile.OPTIONAL_HEADER_MAGIC_PE_PLUS:
        for row, held in (("ImageBase", "старшая половина ImageBase"),
                          ("DataBase", "младшая половина ImageBase"),
                          ("StackReserveSize", "младшая половина SizeOfStackReserve"),
                          ("ImportDir (Addr, Size)", "LoaderFlags")):
            if held not in (meaning_of(view, row) or {"text": ""})["text"]:
                problems.append(f"PE32+ row {row} does not say it holds {held}")
        wanted = f"ImageBase = {oh.ImageBase:016X}h"
        if wanted not in (meaning_of(view, "ImageBase") or {"text": ""})["text"]:
            problems.append(f"PE32+ ImageBase row does not give {wanted}")
    return problems


def main():
    cli, files = sys.argv[1], sys.argv[2:]
    compared = differing = 0
    not_compared = []
    for path in files:
        steps = run(cli, path)
        if not {"dos", "pe", "section"} <= steps.keys():
            not_compared.append(f"{path}: the steps did not all run")
            continue
        problems = shape_problems(steps)
        try:
            pe = pefile.PE(path, fast_load=True)
        except pefile.PEFormatError as e:
            pe = None
            not_compared.append(f"{path}: pefile: {e}")
        if pe is not None and not problems:
            if pe.DOS_HEADER.e_magic != 0x5A4D or pe.NT_HEADERS.Signature != 0x4550:
                not_compared.append(f"{path}: no MZ and PE signatures")
            else:
                problems = compare(steps, pe)
                compared += 1
        if problems:
            differing += 1
            print(f"DIFFERS {path}:")
            for p in problems:
                print(f"  {p}")
    print(f"meanings: {compared} files compared with pefile, {differing} differ, "
          f"{len(not_compared)} not compared")
    for why in not_compared:
        print(f"  {why}")
    if differing:
        sys.exit(1)
    if compared == 0:
        sys.exit(77)


if __name__ == "__main__":
    main()
