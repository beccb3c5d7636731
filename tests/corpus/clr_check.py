#!/usr/bin/env python3
"""The .NET metadata of tarvil-cli --structure --json against monodis (Debian's
mono-utils) on the Mono assemblies the tests install: the row count of every
table monodis lists, the names (nested ones after their enclosing types) and
flags of the TypeDefs, the TypeRefs with their scopes, the
assembly references (name, version, token), the ModuleRefs and the P/Invoke
entries (ImplMap: flags, entry, DLL); and each assembly's own name, version and
public key token against the folder of the global assembly cache that holds it
(NAME/VERSION__TOKEN/NAME.dll).

  clr_check.py TARVIL_CLI [ASSEMBLY...]

Without assemblies it reads /usr/lib/mono/4.5/*.dll and *.exe. Exits 77
(skipped) where monodis or the assemblies are missing, 1 on a difference.
"""
import glob
import json
import os
import re
import shutil
import subprocess
import sys

# monodis's option for a table, and the table's name in clr.metadata.tables.
# These print "... (1..N)" on their first line.
COUNTED = {
    "module": "Module", "fields": "Field", "method": "MethodDef", "memberref": "MemberRef",
    "constant": "Constant", "customattr": "CustomAttribute", "marshal": "FieldMarshal",
    "declsec": "DeclSecurity", "classlayout": "ClassLayout", "standalonesig": "StandAloneSig",
    "event": "Event", "propertymap": "PropertyMap", "property": "Property",
    "methodsem": "MethodSemantics", "methodimpl": "MethodImpl", "moduleref": "ModuleRef",
    "implmap": "ImplMap", "fieldrva": "FieldRVA", "file": "File", "exported": "ExportedType",
    "manifest": "ManifestResource", "nested": "NestedClass", "genericpar": "GenericParam",
    "methodspec": "MethodSpec", "parconst": "GenericParamConstraint", "interface": "InterfaceImpl",
    "fieldptr": "FieldPtr", "methodptr": "MethodPtr", "paramptr": "ParamPtr",
    "eventptr": "EventPtr", "propertyptr": "PropertyPtr",
}
# These list a row a line, "N: ...", under a title line.
LISTED = {"typedef": "TypeDef", "typeref": "TypeRef", "typespec": "TypeSpec", "param": "Param",
          "assemblyref": "AssemblyRef"}


def monodis(option, path):
    out = subprocess.run(["monodis", "--" + option, path], capture_output=True, check=True)
    return out.stdout.decode("utf-8", "replace").splitlines()


def rows_listed(lines):
    return [l for l in lines if re.match(r"^\d+: ", l)]


def check(cli, path, problems):
    def differ(what, ours, theirs, peer="monodis"):
        problems.append(f"{path}: {what}: tarvil {ours!r}, {peer} {theirs!r}")

    out = subprocess.run([cli, "--structure", "--json", path], capture_output=True, check=True)
    m = json.loads(out.stdout)["clr"]["metadata"]
    tables = m["tables"]
    compared = 0
    for option, table in list(COUNTED.items()) + list(LISTED.items()):
        lines = monodis(option, path)
        if option in COUNTED:
            found = re.search(r"\(1\.\.(\d+)\)", lines[0] if lines else "")
            if not found:
                differ(f"monodis --{option} title", None, lines[:1])
                continue
            theirs = int(found.group(1))
        else:
            theirs = len(rows_listed(lines))
        compared += 1
        if tables.get(table, 0) != theirs:
            differ(f"rows of {table}", tables.get(table, 0), theirs)
    assembly = 1 if any(l.startswith("Name:") for l in monodis("assembly", path)) else 0
    if tables.get("Assembly", 0) != assembly:
        differ("rows of Assembly", tables.get("Assembly", 0), assembly)

    # TypeDef: "N: Namespace.Name (flist=, mlist=, flags=0x..., extends=0x...)", a
    # nested type as "Outer/Inner" (its enclosing types by NestedClass); the
    # first row, <Module>, as "(null)".
    types = m["types"]
    for line, ours in zip(rows_listed(monodis("typedef", path)), types):
        found = re.match(r"^(\d+): (.*) \(flist=\d+, mlist=\d+, flags=(0x[0-9a-f]+), extends=", line)
        if not found:
            differ("typedef line", None, line)
            continue
        name, flags = found.group(2), int(found.group(3), 16)
        full = ours["name"] if not ours["namespace"] else ours["namespace"] + "." + ours["name"]
        if ours["enclosing"] is not None:
            full = ours["enclosing"] + "/" + full
        if name != "(null)" and full != name:
            differ(f"TypeDef {found.group(1)}", full, name)
        if ours["flags"] != flags:
            differ(f"TypeDef {found.group(1)} flags", ours["flags"], flags)

    # TypeRef: "N: [SCOPE]Namespace.Name", a nested one after the types it lies
    # in and "/", the scope that of the outermost.
    typerefs = 0
    for line, ours in zip(rows_listed(monodis("typeref", path)), m["type_refs"]):
        found = re.match(r"^(\d+): \[([^\]]*)\](.*)$", line)
        if not found:
            continue
        full = ours["name"] if not ours["namespace"] else ours["namespace"] + "." + ours["name"]
        if ours["enclosing"] is not None:
            full = ours["enclosing"] + "/" + full
        typerefs += 1
        if (ours["scope"], full) != (found.group(2), found.group(3)):
            differ(f"TypeRef {found.group(1)}", (ours["scope"], full), found.groups()[1:])

    # AssemblyRef: "N: Version=a.b.c.d", then "\tName=...", and the token's bytes.
    lines = monodis("assemblyref", path)
    refs = []
    for i, line in enumerate(lines):
        found = re.match(r"^\d+: Version=(\S+)$", line)
        if not found:
            continue
        name = lines[i + 1].strip().removeprefix("Name=")
        token = None
        if i + 4 < len(lines) and lines[i + 3].strip() == "Public Key:":
            data = lines[i + 4].split(":", 1)[1].split()
            if len(data) == 8:
                token = "".join(data).lower()
        refs.append((name, found.group(1), token))
    ours = [(r["name"], r["version"], r["public_key_token"]) for r in m["assembly_refs"]]
    if ours != refs:
        differ("assembly references", ours, refs)

    theirs = [l.split(": ", 1)[1] for l in rows_listed(monodis("moduleref", path))]
    # ImplMap: "N: SIGNATURE FLAGS (ENTRY DLL)".
    pinvoke = []
    for line in rows_listed(monodis("implmap", path)):
        found = re.match(r"^\d+: .* (\d+) \((\S+) (.+)\)$", line)
        if not found:
            differ("implmap line", None, line)
            continue
        pinvoke.append((int(found.group(1)), found.group(2), found.group(3)))
    ours = [(p["flags"], p["entry"], p["dll"]) for p in m["pinvoke"]]
    if ours != pinvoke:
        differ("P/Invoke entries", ours[:5], pinvoke[:5])
    dlls = {p["dll"] for p in m["pinvoke"]}
    if not dlls <= set(theirs):
        differ("P/Invoke DLLs among the ModuleRefs", sorted(dlls), theirs)

    # The global assembly cache keeps an assembly in NAME/VERSION__TOKEN/.
    real = os.path.realpath(path)
    found = re.search(r"/gac/([^/]+)/([^/_]+)__([0-9a-f]{16})/[^/]+$", real)
    if found:
        a = m["assembly"] or {}
        got = (a.get("name"), a.get("version"), a.get("public_key_token"))
        if got != found.groups():
            differ("assembly", got, found.groups(), "its folder in the cache")
    return compared, len(types), typerefs, len(m["assembly_refs"]), len(m["pinvoke"])


def main():
    if len(sys.argv) < 2:
        print(__doc__, file=sys.stderr)
        return 2
    cli = sys.argv[1]
    files = sys.argv[2:] or sorted(glob.glob("/usr/lib/mono/4.5/*.dll") +
                                   glob.glob("/usr/lib/mono/4.5/*.exe"))
    if shutil.which("monodis") is None or not files:
        print("skipped: monodis (mono-utils) or the Mono assemblies are missing")
        return 77
    problems = []
    totals = [0, 0, 0, 0, 0]
    for path in files:
        for i, n in enumerate(check(cli, path, problems)):
            totals[i] += n
    for p in problems:
        print(p)
    print(f"{len(files)} assemblies: {totals[0]} table counts, {totals[1]} types, "
          f"{totals[2]} type references, {totals[3]} assembly references, "
          f"{totals[4]} P/Invoke entries compared; "
          f"{len(problems)} differences")
    return 1 if problems else 0


if __name__ == "__main__":
    sys.exit(main())
