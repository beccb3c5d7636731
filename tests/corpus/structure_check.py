"""Checks tarvil-cli --structure --json against pefile, key by key, on real PE
files: wherever pefile gives the same fact, the two must agree.

Usage: structure_check.py [--keys KEY,KEY...] TARVIL_CLI FILE...
       structure_check.py [--keys KEY,KEY...] --debian TARVIL_CLI
         (the files real_pe_files.py finds in the Debian packages)

For each key it prints how many files agreed, differed, or were unchecked
(pefile could not read the file as PE, or gives nothing to compare for it),
then every difference. Exits 1 when any checked key differs (or tarvil-cli
fails on a file), 77 when no file could be compared, 0 otherwise. --keys limits the comparison to the keys
named (default: every key below).

Keys that pefile cannot check: sections' long_name (pefile does not read the
COFF string table), exceptions, clr, certificates and nodes.

Warnings: a file pefile reads without a warning (get_warnings() empty) must have
no warning of level "warning" (notes are facts, not faults); files where the two
part on purpose are listed in KNOWN_WARNINGS with the reason. Files pefile warns
about are counted unchecked.
"""

import argparse
import hashlib
import json
import math
import os
import struct
import subprocess
import sys
from collections import Counter

import pefile

from real_pe_files import real_pe_files

HEADER_KEYS = ["format", "machine", "timestamp", "characteristics", "image_base",
               "entry_rva", "subsystem", "dll_characteristics", "checksum",
               "size_of_image", "size_of_headers"]
KEYS = HEADER_KEYS + ["directories", "sections", "imports", "delay_imports",
                      "bound_imports", "exports", "resources", "version",
                      "relocations", "debug", "tls", "load_config", "rich", "overlay",
                      "fingerprints"]


def name_text(raw):
    """Bytes of a name as tarvil shows them: up to the first NUL, 80h and up as
    their Windows-1251 characters (98h, which has none, as U+0098)."""
    if raw is None:
        return None
    if isinstance(raw, str):
        return raw
    raw = raw.split(b"\0")[0]
    return "".join("\x98" if b == 0x98 else bytes([b]).decode("cp1251") for b in raw)


def utf8_text(raw):
    if isinstance(raw, bytes):
        return raw.decode("utf-8", "replace")
    return raw


# --- What pefile says, in the shape of tarvil's JSON -------------------------

def headers(pe):
    fh, oh = pe.FILE_HEADER, pe.OPTIONAL_HEADER
    return {
        "format": "PE32+" if oh.Magic == 0x20B else "PE32",
        "machine": fh.Machine, "timestamp": fh.TimeDateStamp,
        "characteristics": fh.Characteristics, "image_base": oh.ImageBase,
        "entry_rva": oh.AddressOfEntryPoint, "subsystem": oh.Subsystem,
        "dll_characteristics": oh.DllCharacteristics, "checksum": oh.CheckSum,
        "size_of_image": oh.SizeOfImage, "size_of_headers": oh.SizeOfHeaders,
    }


# pefile still calls directory 7 by its old name.
DIRECTORY_NAMES = {"COPYRIGHT": "ARCHITECTURE"}


def directories(pe):
    def name(d):
        short = d.name.replace("IMAGE_DIRECTORY_ENTRY_", "")
        return DIRECTORY_NAMES.get(short, short)

    return [{"name": name(d),
             "rva": d.VirtualAddress, "size": d.Size}
            for d in pe.OPTIONAL_HEADER.DATA_DIRECTORY]


def sections(pe):
    return [{"name": name_text(s.Name), "va": s.VirtualAddress, "vsize": s.Misc_VirtualSize,
             "raw": s.PointerToRawData, "rawsize": s.SizeOfRawData, "flags": s.Characteristics,
             "entropy": s.get_entropy()}
            for s in pe.sections]


def import_list(pe, attribute):
    base = pe.OPTIONAL_HEADER.ImageBase
    result = []
    for entry in getattr(pe, attribute, []):
        functions = []
        for imp in entry.imports:
            # pefile names some ordinal-only imports (oleaut32, ws2_32) from a
            # table of its own; in the file they are ordinals.
            by_name = imp.name is not None and not imp.import_by_ordinal
            functions.append({
                "name": name_text(imp.name) if by_name else None,
                "hint": imp.hint if by_name else None,
                "ordinal": None if by_name else imp.ordinal,
                "iat_rva": (imp.address - base) & 0xFFFFFFFF if imp.address is not None else None,
            })
        result.append({"dll": name_text(entry.dll), "functions": functions})
    return result


def bound_imports(pe):
    return [{"dll": name_text(e.name), "timestamp": e.struct.TimeDateStamp}
            for e in getattr(pe, "DIRECTORY_ENTRY_BOUND_IMPORT", [])]


def export_key(f):
    return (f["ordinal"], f["name"] or "", f["rva"], f["forwarder"] or "")


def exports(pe):
    e = getattr(pe, "DIRECTORY_ENTRY_EXPORT", None)
    if e is None:
        return None
    functions = [{"ordinal": s.ordinal, "rva": s.address, "name": name_text(s.name),
                  "forwarder": name_text(s.forwarder)} for s in e.symbols]
    return {"dll": name_text(e.name), "timestamp": e.struct.TimeDateStamp,
            "base": e.struct.Base, "functions": sorted(functions, key=export_key)}


def resource_id(entry):
    return str(entry.name) if entry.name is not None else entry.id


def resources(pe):
    leaves = []
    root = getattr(pe, "DIRECTORY_ENTRY_RESOURCE", None)
    for t in root.entries if root else []:
        for n in t.directory.entries if hasattr(t, "directory") else []:
            for lang in n.directory.entries if hasattr(n, "directory") else []:
                if not hasattr(lang, "data"):
                    continue
                d = lang.data.struct
                leaves.append({"type": resource_id(t), "name": resource_id(n),
                               "lang": resource_id(lang), "rva": d.OffsetToData,
                               "size": d.Size, "codepage": d.CodePage})
    return leaves


def version(pe):
    fixed = getattr(pe, "VS_FIXEDFILEINFO", None)
    if not fixed:
        return None
    f = fixed[0]

    def dotted(ms, ls):
        return f"{ms >> 16}.{ms & 0xFFFF}.{ls >> 16}.{ls & 0xFFFF}"

    strings = []
    for info in getattr(pe, "FileInfo", []):
        for item in info:
            for table in getattr(item, "StringTable", []):
                for key, value in table.entries.items():
                    strings.append({"table": utf8_text(table.LangID).upper(),
                                    "key": utf8_text(key), "value": utf8_text(value)})
    return {"file_version": dotted(f.FileVersionMS, f.FileVersionLS),
            "product_version": dotted(f.ProductVersionMS, f.ProductVersionLS),
            "strings": strings}


def relocations(pe):
    blocks = getattr(pe, "DIRECTORY_ENTRY_BASERELOC", None)
    if blocks is None and len(pe.OPTIONAL_HEADER.DATA_DIRECTORY) > 5:
        # pefile stops parsing the directories at the first one past
        # NumberOfRvaAndSizes that it expects (memtest86+'s EFI images have 6);
        # its relocation reader itself is called for those.
        d = pe.OPTIONAL_HEADER.DATA_DIRECTORY[5]
        if d.VirtualAddress and d.Size:
            try:
                blocks = pe.parse_relocations_directory(d.VirtualAddress, d.Size)
            except Exception:
                blocks = None
    if not blocks:
        return None
    return {"blocks": len(blocks), "entries": sum(len(b.entries) for b in blocks)}


def guid_text(cv):
    """pefile splits the GUID's last 8 bytes into Data4 and Data5 (a byte each)
    and Data6 (six bytes)."""
    return "%08X-%04X-%04X-%02X%02X-%s" % (cv.Signature_Data1, cv.Signature_Data2,
                                          cv.Signature_Data3, cv.Signature_Data4,
                                          cv.Signature_Data5, cv.Signature_Data6.hex().upper())


def debug(pe):
    result = []
    for d in getattr(pe, "DIRECTORY_ENTRY_DEBUG", []):
        s = d.struct
        entry = {"type": s.Type, "timestamp": s.TimeDateStamp, "size": s.SizeOfData,
                 "rva": s.AddressOfRawData, "offset": s.PointerToRawData,
                 "pdb": None, "guid": None, "age": None}
        cv = d.entry
        if cv is not None and hasattr(cv, "PdbFileName"):
            entry["pdb"] = name_text(cv.PdbFileName)
            entry["age"] = cv.Age
            if hasattr(cv, "Signature_Data1"):
                entry["guid"] = guid_text(cv)
        result.append(entry)
    return result


def tls(pe):
    t = getattr(pe, "DIRECTORY_ENTRY_TLS", None)
    if t is None:
        return None
    s = t.struct
    base = pe.OPTIONAL_HEADER.ImageBase
    width = 8 if pe.OPTIONAL_HEADER.Magic == 0x20B else 4
    callbacks = []
    if s.AddressOfCallBacks >= base:
        rva = s.AddressOfCallBacks - base
        while len(callbacks) < 10000:
            data = pe.get_data(rva, width)
            if len(data) < width:
                break
            va = struct.unpack("<Q" if width == 8 else "<I", data)[0]
            if va == 0:
                break
            callbacks.append(va)
            rva += width
    return {"start": s.StartAddressOfRawData, "end": s.EndAddressOfRawData,
            "index": s.AddressOfIndex, "callbacks_va": s.AddressOfCallBacks,
            "callbacks": callbacks}


def load_config(pe):
    lc = getattr(pe, "DIRECTORY_ENTRY_LOAD_CONFIG", None)
    if lc is None:
        return None
    s = lc.struct
    return {"size": s.Size, "security_cookie": getattr(s, "SecurityCookie", None),
            "guard_flags": getattr(s, "GuardFlags", None)}


def rol32(value, count):
    count %= 32
    value &= 0xFFFFFFFF
    return ((value << count) | (value >> (32 - count))) & 0xFFFFFFFF


def rich(pe):
    r = pe.parse_rich_header()
    if not r:
        return None
    key = struct.unpack("<I", r["key"])[0]
    values = r["values"]
    entries = [{"product": values[i] >> 16, "build": values[i] & 0xFFFF, "count": values[i + 1]}
               for i in range(0, len(values) - 1, 2)]
    # The checksum the linker writes: the DOS header (e_lfanew read as 0) and
    # stub up to "DanS", each byte rotated by its offset, plus each entry's
    # id rotated by its count, plus the offset of "DanS".
    start = 0x80
    data = pe.__data__
    total = start
    for i in range(start):
        if 0x3C <= i < 0x40:
            continue
        total = (total + rol32(data[i], i)) & 0xFFFFFFFF
    for i in range(0, len(values) - 1, 2):
        total = (total + rol32(values[i], values[i + 1])) & 0xFFFFFFFF
    return {"key": key, "checksum_ok": total == key, "entries": entries}


def overlay(pe):
    start = pe.get_overlay_data_start_offset()
    if start is None:
        return None
    return {"offset": start, "size": len(pe.__data__) - start}


def entropy(data):
    """Shannon entropy in bits per byte, as pefile's entropy_H computes it."""
    if not data:
        return 0.0
    total = len(data)
    return -sum(n / total * math.log(n / total, 2) for n in Counter(data).values())


def fingerprints(pe, path):
    with open(path, "rb") as f:
        data = f.read()
    overlay_data = pe.get_overlay()
    # generate_checksum() sums what pefile's write() gives, and write() puts back
    # the structures as pefile holds them: old-style delay-import descriptors
    # (clam_ISmsi_*.exe) with their virtual addresses turned into RVAs. The
    # checksum is of the file as it is, so write() gives the file's own bytes.
    pe.write = lambda filename=None: data
    return {
        "md5": hashlib.md5(data).hexdigest(), "sha1": hashlib.sha1(data).hexdigest(),
        "sha256": hashlib.sha256(data).hexdigest(),
        "imphash": pe.get_imphash() or None,
        "checksum_computed": pe.generate_checksum(),
        "overlay_entropy": None if overlay_data is None else entropy(overlay_data),
    }


def expected(pe, path):
    facts = headers(pe)
    facts.update({
        "directories": directories(pe), "sections": sections(pe),
        "imports": import_list(pe, "DIRECTORY_ENTRY_IMPORT"),
        "delay_imports": import_list(pe, "DIRECTORY_ENTRY_DELAY_IMPORT"),
        "bound_imports": bound_imports(pe), "exports": exports(pe),
        "resources": resources(pe), "version": version(pe),
        "relocations": relocations(pe), "debug": debug(pe), "tls": tls(pe),
        "load_config": load_config(pe), "rich": rich(pe), "overlay": overlay(pe),
        "fingerprints": fingerprints(pe, path),
    })
    return facts


# --- Comparing ---------------------------------------------------------------

def project(ours, theirs):
    """Ours reduced to the shape of theirs: the fields pefile gives, no more."""
    if isinstance(theirs, dict) and isinstance(ours, dict):
        return {k: project(ours.get(k), v) for k, v in theirs.items()}
    if isinstance(theirs, list) and isinstance(ours, list) and theirs:
        return [project(o, theirs[min(i, len(theirs) - 1)]) for i, o in enumerate(ours)]
    return ours


# Where the two readers part on purpose, by file name and key, with the reason.
# Each is still compared and reported; it does not fail the check.
KNOWN = {
    ("clam-upack.exe", "imports"):
        "the descriptor runs from the section's raw bytes into the zeros the loader "
        "maps after them: tarvil-cli reads it as the loader does, pefile refuses it",
    ("clam-upack.exe", "relocations"):
        "the directory points at RVA 476FFA5h, outside the image: tarvil-cli gives "
        "0 blocks and a problem row, pefile gives no directory",
}


# Warnings tarvil-cli gives on files pefile finds clean, by file name and rule
# id, with the reason the fault is real. Each is reported; it does not fail.
KNOWN_WARNINGS = {
    ("clam-pespin.exe", "size-of-image"):
        "SizeOfImage is 82C3h, no multiple of SectionAlignment 1000h, where the last "
        "section (5000h +32C3h) gives 9000h (objdump -p shows SizeOfImage 000082c3)",
    ("clam-pespin.exe", "entry-not-executable"):
        "the entry point 5087h lies in the fifth section, whose flags C0000040h have no "
        "IMAGE_SCN_MEM_EXECUTE (objdump -h: every section DATA, none CODE); it runs only "
        "because DllCharacteristics 400h does not ask for NX",
}


def unexpected_warnings(pe, ours):
    """The ids of ours of level "warning" on a file pefile finds clean, or None
    where pefile warns (nothing to compare)."""
    if pe.get_warnings():
        return None
    return [w["id"] for w in ours.get("warnings", []) if w.get("level") == "warning"]


def normalise(key, ours):
    if key == "exports" and isinstance(ours, dict) and isinstance(ours.get("functions"), list):
        ours = dict(ours, functions=sorted(ours["functions"], key=export_key))
    if key == "version" and isinstance(ours, dict) and isinstance(ours.get("strings"), list):
        ours = dict(ours, strings=[dict(s, table=str(s.get("table")).upper())
                                   for s in ours["strings"]])
    return ours


def first_difference(ours, theirs, path=""):
    if isinstance(ours, dict) and isinstance(theirs, dict):
        for k in theirs:
            d = first_difference(ours.get(k), theirs[k], f"{path}.{k}")
            if d:
                return d
        return None
    if isinstance(ours, list) and isinstance(theirs, list):
        for i, (o, t) in enumerate(zip(ours, theirs)):
            d = first_difference(o, t, f"{path}[{i}]")
            if d:
                return d
        if len(ours) != len(theirs):
            return f"{path}: {len(ours)} entries, pefile {len(theirs)}"
        return None
    if isinstance(ours, float) and isinstance(theirs, float) and math.isclose(
            ours, theirs, rel_tol=0, abs_tol=1e-9):
        return None
    if ours != theirs:
        return f"{path}: {json.dumps(ours, ensure_ascii=False)[:200]}, " \
               f"pefile {json.dumps(theirs, ensure_ascii=False)[:200]}"
    return None


def run_cli(cli, path):
    out = subprocess.run([cli, "--structure", "--json", "--fingerprints", "--nodes", path],
                         capture_output=True, timeout=120, check=False)
    lines = out.stdout.decode("utf-8").splitlines()
    if out.returncode != 0 or len(lines) != 1:
        raise RuntimeError(f"tarvil-cli exit status {out.returncode}, {len(lines)} lines: "
                           f"{out.stderr.decode('utf-8', 'replace')[:300]}")
    return json.loads(lines[0])


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--keys", default=",".join(KEYS),
                        help="the keys to compare, separated by commas")
    parser.add_argument("--debian", action="store_true",
                        help="read the Windows binaries of the Debian packages")
    parser.add_argument("cli")
    parser.add_argument("files", nargs="*")
    args = parser.parse_args()
    if args.debian:
        args.files += real_pe_files()
    if not args.files:
        print("SKIP: no file to read (the Debian packages of Windows binaries are not installed)")
        return 77
    keys = [k for k in args.keys.split(",") if k]
    unknown = [k for k in keys if k not in KEYS]
    if unknown:
        parser.error("unknown keys: " + ", ".join(unknown))

    counts = {k: [0, 0, 0] for k in keys}  # agreed, differed, unchecked
    warnings_count = [0, 0, 0]
    differences = []
    failures = []
    known = []
    compared = 0
    for path in args.files:
        try:
            ours = run_cli(args.cli, path)
        except (RuntimeError, subprocess.TimeoutExpired, json.JSONDecodeError) as e:
            failures.append(f"{path}: {e}")
            continue
        try:
            # Every export, not pefile's default of 8192 (libgnat has more).
            pe = pefile.PE(path, max_symbol_exports=10**7)
            theirs = expected(pe, path)
        except Exception as e:  # pefile gives up on some hostile files
            for k in keys:
                counts[k][2] += 1
            print(f"unchecked {path}: pefile: {type(e).__name__}: {str(e)[:100]}")
            continue
        if ours.get("error") is not None:
            failures.append(f"{path}: tarvil-cli says {ours['error']!r}, pefile reads it")
            continue
        compared += 1
        found = unexpected_warnings(pe, ours)
        if found is None:
            warnings_count[2] += 1
        else:
            name = os.path.basename(path)
            for rule in found:
                if (name, rule) in KNOWN_WARNINGS:
                    known.append(f"{path}: warning {rule} ({KNOWN_WARNINGS[(name, rule)]})")
            unexplained = [r for r in found if (name, r) not in KNOWN_WARNINGS]
            if unexplained:
                warnings_count[1] += 1
                differences.append(f"{path}: warnings {', '.join(unexplained)} on a file "
                                   f"pefile finds clean")
            else:
                warnings_count[0] += 1
        for k in keys:
            mine = normalise(k, ours.get(k))
            diff = first_difference(project(mine, theirs[k]), theirs[k], k)
            if diff is None:
                counts[k][0] += 1
            elif (os.path.basename(path), k) in KNOWN:
                counts[k][0] += 1
                known.append(f"{path}: {diff} ({KNOWN[(os.path.basename(path), k)]})")
            else:
                counts[k][1] += 1
                differences.append(f"{path}: {diff}")

    print(f"{'key':<20} {'agreed':>7} {'differed':>9} {'unchecked':>10}")
    for k in keys:
        a, d, u = counts[k]
        print(f"{k:<20} {a:>7} {d:>9} {u:>10}")
    a, d, u = warnings_count
    print(f"{'(warnings)':<20} {a:>7} {d:>9} {u:>10}")
    for line in known:
        print("KNOWN " + line)
    for line in failures + differences:
        print("DIFF " + line)
    print(f"structure_check: {compared} of {len(args.files)} files compared with pefile, "
          f"{len(differences)} differences, {len(failures)} failures")
    if failures or differences:
        return 1
    return 0 if compared else 77


if __name__ == "__main__":
    sys.exit(main())
