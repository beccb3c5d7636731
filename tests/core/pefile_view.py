"""Prints what pefile reads from a PE file, as JSON, in the row order of the
viewer's DOS, PE, section and import views.

Each field is [row name, value, file offset]; values are numbers, except the
two-character magic texts, which are strings.

With --headers, reads only the headers and leaves the imports out. When pefile
cannot read the headers, or reads them otherwise than the viewer does (which
always takes the PE32 layout and the section table right after it), prints
{"problem": why} instead.
"""

import json
import sys

import pefile

DOS_FIELDS = [
    ("LastByteCount", "e_cblp"), ("PageCount", "e_cp"), ("RelocCount", "e_crlc"),
    ("HeaderSize", "e_cparhdr"), ("MinAlloc", "e_minalloc"), ("MaxAlloc", "e_maxalloc"),
    ("InitSS", "e_ss"), ("InitSP", "e_sp"), ("CheckSum", "e_csum"), ("InitIP", "e_ip"),
    ("InitCS", "e_cs"), ("RelocAddr", "e_lfarlc"), ("OverlayCount", "e_ovno"),
    ("OEMIdentifier", "e_oemid"), ("OEMInfo", "e_oeminfo"), ("PEHeaderAddr", "e_lfanew"),
]

FILE_FIELDS = [
    ("CPUType", "Machine"), ("SectionCount", "NumberOfSections"), ("DateTime", "TimeDateStamp"),
    ("SymbolTableAddr", "PointerToSymbolTable"), ("SymbolTableSize", "NumberOfSymbols"),
    ("OptionalHeaderSize", "SizeOfOptionalHeader"), ("Flags", "Characteristics"),
]

OPTIONAL_FIELDS = [
    ("Magic", "Magic"), ("MajorLinkVer", "MajorLinkerVersion"),
    ("MinorLinkVer", "MinorLinkerVersion"), ("CodeSize", "SizeOfCode"),
    ("InitDataSize", "SizeOfInitializedData"), ("UnInitDataSize", "SizeOfUninitializedData"),
    ("EntryPointAddr", "AddressOfEntryPoint"), ("CodeBase", "BaseOfCode"),
    ("DataBase", "BaseOfData"), ("ImageBase", "ImageBase"), ("SectionAlign", "SectionAlignment"),
    ("FileAlign", "FileAlignment"), ("MajorOSVer", "MajorOperatingSystemVersion"),
    ("MinorOSVer", "MinorOperatingSystemVersion"), ("MajorImageVer", "MajorImageVersion"),
    ("MinorImageVer", "MinorImageVersion"), ("MajorSubSysVer", "MajorSubsystemVersion"),
    ("MinorSubSysVer", "MinorSubsystemVersion"), ("ImageSize", "SizeOfImage"),
    ("HeaderSize", "SizeOfHeaders"), ("CheckSum", "CheckSum"), ("SubSystem", "Subsystem"),
    ("DllFlags", "DllCharacteristics"), ("StackReserveSize", "SizeOfStackReserve"),
    ("StackCommitSize", "SizeOfStackCommit"), ("HeapReserveSize", "SizeOfHeapReserve"),
    ("HeapComitSize", "SizeOfHeapCommit"), ("LoaderFlags", "LoaderFlags"),
    ("DataDirSize", "NumberOfRvaAndSizes"),
]

DIRECTORY_NAMES = [
    "ExportDir", "ImportDir", "ResourceDir", "ExceptionDir", "SecurityDir", "BaseRelocDir",
    "DebugDir", "CopyrightDir", "CpuSpecDir", "TLSDir", "ConfigDir",
]

SECTION_FIELDS = [
    ("VirtualSize", "Misc_VirtualSize"), ("VirtualAddr", "VirtualAddress"),
    ("PhysicalSize", "SizeOfRawData"), ("PhysicalAddr", "PointerToRawData"),
    ("SectFlags", "Characteristics"),
]


def fields(structure, table):
    return [[row, getattr(structure, name), structure.get_field_absolute_offset(name)]
            for row, name in table]


def cp1251(raw):
    """The text of Windows-1251 bytes as the viewer shows it; 98h, unassigned in
    that code page, stays U+0098."""
    return "".join("\x98" if b == 0x98 else bytes([b]).decode("cp1251") for b in raw)


def two_chars(value):
    return cp1251(value.to_bytes(2, "little")).split("\0")[0]


def header_problem(pe):
    """Why the viewer's reading of the headers differs from pefile's, or None."""
    if pe.OPTIONAL_HEADER.Magic != 0x10B:
        return "not a PE32 file (optional header magic %Xh)" % pe.OPTIONAL_HEADER.Magic
    if pe.FILE_HEADER.SizeOfOptionalHeader != 224:
        return "the optional header has %d bytes, not 224" % pe.FILE_HEADER.SizeOfOptionalHeader
    if len(pe.OPTIONAL_HEADER.DATA_DIRECTORY) < len(DIRECTORY_NAMES):
        return "%d data directories" % len(pe.OPTIONAL_HEADER.DATA_DIRECTORY)
    return None


def main(path, headers_only):
    try:
        pe = pefile.PE(path, fast_load=headers_only)
        problem = header_problem(pe)
    except pefile.PEFormatError as error:
        problem = str(error)
    if problem:
        json.dump({"problem": problem}, sys.stdout)
        return
    dos = pe.DOS_HEADER
    nt = pe.NT_HEADERS
    result = {
        "dos": [["Magic", two_chars(dos.e_magic), 0]] + fields(dos, DOS_FIELDS),
        "pe": [["Magic", two_chars(nt.Signature & 0xFFFF), nt.get_file_offset()]]
              + fields(pe.FILE_HEADER, FILE_FIELDS) + fields(pe.OPTIONAL_HEADER, OPTIONAL_FIELDS),
        "directories": [
            [name + " (Addr, Size)", [d.VirtualAddress, d.Size], d.get_file_offset()]
            for name, d in zip(DIRECTORY_NAMES, pe.OPTIONAL_HEADER.DATA_DIRECTORY)
        ],
        "sections": [
            {
                "offset": s.get_file_offset(),
                "name": cp1251(s.Name.split(b"\0")[0]),
                "fields": [["SectName", cp1251(s.Name.split(b"\0")[0]), s.get_file_offset()]]
                          + fields(s, SECTION_FIELDS),
            }
            for s in pe.sections
        ],
    }
    if headers_only:
        json.dump(result, sys.stdout)
        return
    result["imports"] = [
        {
            "offset": entry.struct.get_file_offset(),
            "library": cp1251(entry.dll),
            "name_rva": entry.struct.Name,
            "original_first_thunk": entry.struct.OriginalFirstThunk,
            "original_first_thunk_offset": pe.get_offset_from_rva(entry.struct.OriginalFirstThunk),
            "first_thunk": entry.struct.FirstThunk,
            "first_thunk_offset": pe.get_offset_from_rva(entry.struct.FirstThunk),
            "functions": [
                {
                    "name": cp1251(imp.name),
                    "hint": imp.hint,
                    "rva": imp.hint_name_table_rva,
                    "offset": pe.get_offset_from_rva(imp.hint_name_table_rva),
                }
                for imp in entry.imports
                if not imp.import_by_ordinal
            ],
        }
        for entry in getattr(pe, "DIRECTORY_ENTRY_IMPORT", [])
    ]
    json.dump(result, sys.stdout)


if __name__ == "__main__":
    if sys.argv[1:2] == ["--headers"]:
        main(sys.argv[2], True)
    else:
        main(sys.argv[1], False)
