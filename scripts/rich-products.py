#!/usr/bin/env python3
"""Writes core/pe/rich_products.inc: the Rich header's product ids (the high
16 bits of comp.id) with their tool and Visual Studio version.

The ids and their names are the linker's own prodid names as published in
richheader (github.com/kirschju/richheader, prodids.py; 0xE3 there is printed
as a second 0xD3 and is put back here); the Visual Studio version of a
product id follows the ranges of that list, and for the ids of 14.0 and later
(0xFD on), which every Visual Studio since 2015 writes, the build numbers of
richprint's comp_id.txt (github.com/dishather/richprint) decide it.

Run: scripts/rich-products.py > core/pe/rich_products.inc
"""

import re

# The ids from 0 up, in order.
NAMES = """
Unknown Import0 Linker510 Cvtomf510 Linker600 Cvtomf600 Cvtres500 Utc11_Basic
Utc11_C Utc12_Basic Utc12_C Utc12_CPP AliasObj60 VisualBasic60 Masm613 Masm710
Linker511 Cvtomf511 Masm614 Linker512 Cvtomf512 Utc12_C_Std Utc12_CPP_Std
Utc12_C_Book Utc12_CPP_Book Implib700 Cvtomf700 Utc13_Basic Utc13_C Utc13_CPP
Linker610 Cvtomf610 Linker601 Cvtomf601 Utc12_1_Basic Utc12_1_C Utc12_1_CPP
Linker620 Cvtomf620 AliasObj70 Linker621 Cvtomf621 Masm615 Utc13_LTCG_C
Utc13_LTCG_CPP Masm620 ILAsm100 Utc12_2_Basic Utc12_2_C Utc12_2_CPP
Utc12_2_C_Std Utc12_2_CPP_Std Utc12_2_C_Book Utc12_2_CPP_Book Implib622
Cvtomf622 Cvtres501 Utc13_C_Std Utc13_CPP_Std Cvtpgd1300 Linker622 Linker700
Export622 Export700 Masm700 Utc13_POGO_I_C Utc13_POGO_I_CPP Utc13_POGO_O_C
Utc13_POGO_O_CPP Cvtres700 Cvtres710p Linker710p Cvtomf710p Export710p
Implib710p Masm710p Utc1310p_C Utc1310p_CPP Utc1310p_C_Std Utc1310p_CPP_Std
Utc1310p_LTCG_C Utc1310p_LTCG_CPP Utc1310p_POGO_I_C Utc1310p_POGO_I_CPP
Utc1310p_POGO_O_C Utc1310p_POGO_O_CPP Linker624 Cvtomf624 Export624 Implib624
Linker710 Cvtomf710 Export710 Implib710 Cvtres710 Utc1310_C Utc1310_CPP
Utc1310_C_Std Utc1310_CPP_Std Utc1310_LTCG_C Utc1310_LTCG_CPP Utc1310_POGO_I_C
Utc1310_POGO_I_CPP Utc1310_POGO_O_C Utc1310_POGO_O_CPP AliasObj710
AliasObj710p Cvtpgd1310 Cvtpgd1310p Utc1400_C Utc1400_CPP Utc1400_C_Std
Utc1400_CPP_Std Utc1400_LTCG_C Utc1400_LTCG_CPP Utc1400_POGO_I_C
Utc1400_POGO_I_CPP Utc1400_POGO_O_C Utc1400_POGO_O_CPP Cvtpgd1400 Linker800
Cvtomf800 Export800 Implib800 Cvtres800 Masm800 AliasObj800 PhoenixPrerelease
Utc1400_CVTCIL_C Utc1400_CVTCIL_CPP Utc1400_LTCG_MSIL Utc1500_C Utc1500_CPP
Utc1500_C_Std Utc1500_CPP_Std Utc1500_CVTCIL_C Utc1500_CVTCIL_CPP
Utc1500_LTCG_C Utc1500_LTCG_CPP Utc1500_LTCG_MSIL Utc1500_POGO_I_C
Utc1500_POGO_I_CPP Utc1500_POGO_O_C Utc1500_POGO_O_CPP Cvtpgd1500 Linker900
Export900 Implib900 Cvtres900 Masm900 AliasObj900 Resource AliasObj1000
Cvtpgd1600 Cvtres1000 Export1000 Implib1000 Linker1000 Masm1000 Phx1600_C
Phx1600_CPP Phx1600_CVTCIL_C Phx1600_CVTCIL_CPP Phx1600_LTCG_C Phx1600_LTCG_CPP
Phx1600_LTCG_MSIL Phx1600_POGO_I_C Phx1600_POGO_I_CPP Phx1600_POGO_O_C
Phx1600_POGO_O_CPP Utc1600_C Utc1600_CPP Utc1600_CVTCIL_C Utc1600_CVTCIL_CPP
Utc1600_LTCG_C Utc1600_LTCG_CPP Utc1600_LTCG_MSIL Utc1600_POGO_I_C
Utc1600_POGO_I_CPP Utc1600_POGO_O_C Utc1600_POGO_O_CPP AliasObj1010
Cvtpgd1610 Cvtres1010 Export1010 Implib1010 Linker1010 Masm1010 Utc1610_C
Utc1610_CPP Utc1610_CVTCIL_C Utc1610_CVTCIL_CPP Utc1610_LTCG_C Utc1610_LTCG_CPP
Utc1610_LTCG_MSIL Utc1610_POGO_I_C Utc1610_POGO_I_CPP Utc1610_POGO_O_C
Utc1610_POGO_O_CPP AliasObj1100 Cvtpgd1700 Cvtres1100 Export1100 Implib1100
Linker1100 Masm1100 Utc1700_C Utc1700_CPP Utc1700_CVTCIL_C Utc1700_CVTCIL_CPP
Utc1700_LTCG_C Utc1700_LTCG_CPP Utc1700_LTCG_MSIL Utc1700_POGO_I_C
Utc1700_POGO_I_CPP Utc1700_POGO_O_C Utc1700_POGO_O_CPP AliasObj1200
Cvtpgd1800 Cvtres1200 Export1200 Implib1200 Linker1200 Masm1200 Utc1800_C
Utc1800_CPP Utc1800_CVTCIL_C Utc1800_CVTCIL_CPP Utc1800_LTCG_C Utc1800_LTCG_CPP
Utc1800_LTCG_MSIL Utc1800_POGO_I_C Utc1800_POGO_I_CPP Utc1800_POGO_O_C
Utc1800_POGO_O_CPP AliasObj1210 Cvtpgd1810 Cvtres1210 Export1210 Implib1210
Linker1210 Masm1210 Utc1810_C Utc1810_CPP Utc1810_CVTCIL_C Utc1810_CVTCIL_CPP
Utc1810_LTCG_C Utc1810_LTCG_CPP Utc1810_LTCG_MSIL Utc1810_POGO_I_C
Utc1810_POGO_I_CPP Utc1810_POGO_O_C Utc1810_POGO_O_CPP AliasObj1400
Cvtpgd1900 Cvtres1400 Export1400 Implib1400 Linker1400 Masm1400 Utc1900_C
Utc1900_CPP Utc1900_CVTCIL_C Utc1900_CVTCIL_CPP Utc1900_LTCG_C Utc1900_LTCG_CPP
Utc1900_LTCG_MSIL Utc1900_POGO_I_C Utc1900_POGO_I_CPP Utc1900_POGO_O_C
Utc1900_POGO_O_CPP
""".split()

# The Visual Studio version of the ids from 0x5A to 0xFC: the first id of each range.
RANGES = [
    (0x005A, "Visual Studio .NET 2003 (7.1)"),
    (0x006D, "Visual Studio 2005 (8.0)"),
    (0x0083, "Visual Studio 2008 (9.0)"),
    (0x0098, "Visual Studio 2010 (10.0)"),
    (0x00B5, "Visual Studio 2010 SP1 (10.1)"),
    (0x00C7, "Visual Studio 2012 (11.0)"),
    (0x00D9, "Visual Studio 2013 (12.0)"),
    (0x00EB, "Visual Studio 2013 (12.1)"),
    (0x00FD, "14"),  # decided by the build
]

# The tool of an id, by its name: (pattern, tool kind).
TOOLS = [
    (r"^Import0$", "kImport"),
    (r"^Linker", "kLinker"),
    (r"^Cvtomf", "kOmfConverter"),
    (r"^Cvtres", "kResourceCompiler"),
    (r"^Cvtpgd", "kPgdConverter"),
    (r"^Implib", "kImportLibrary"),
    (r"^Export", "kExport"),
    (r"^Masm", "kAssembler"),
    (r"^ILAsm", "kIlAssembler"),
    (r"^AliasObj", "kAliasObject"),
    (r"^VisualBasic", "kVisualBasic"),
    (r"^Resource$", "kResource"),
    (r"_Basic$", "kBasicCompiler"),
    (r"_LTCG_MSIL$", "kLtcgMsil"),
    (r"_LTCG_CPP$", "kLtcgCpp"),
    (r"_LTCG_C$", "kLtcgC"),
    (r"_POGO_I_CPP$", "kPgoInstrumentCpp"),
    (r"_POGO_I_C$", "kPgoInstrumentC"),
    (r"_POGO_O_CPP$", "kPgoOptimizeCpp"),
    (r"_POGO_O_C$", "kPgoOptimizeC"),
    (r"_CVTCIL_CPP$", "kCilCpp"),
    (r"_CVTCIL_C$", "kCilC"),
    (r"_CPP(_Std|_Book)?$", "kCppCompiler"),
    (r"_C(_Std|_Book)?$", "kCCompiler"),
]


def tool_of(name):
    for pattern, tool in TOOLS:
        if re.search(pattern, name):
            return tool
    return "kUnknown"


# Below 0x5A the list gives no ranges: the ids of the compilers and linkers
# carry their own version in their names (compiler 11 came with Visual C++ 5.0,
# 12 with 6.0, 13.00 with Visual Studio .NET 2002; the linker's 5.x with 5.0,
# 6.x with 6.0, 7.00 with 2002), which tells the Visual Studio; the
# assemblers, converters and the prerelease ids ("710p") say nothing here.
OLD_VERSIONS = [
    (r"^Utc11_", "Visual C++ 5.0"),
    (r"^Utc12(_[12])?_", "Visual C++ 6.0"),
    (r"^Utc13_", "Visual Studio .NET 2002 (7.0)"),
    (r"^(Linker|Implib|Export)5\d\d$", "Visual C++ 5.0"),
    (r"^(Linker|Implib|Export)6\d\d$", "Visual C++ 6.0"),
    (r"^(Linker|Implib|Export)700$", "Visual Studio .NET 2002 (7.0)"),
]


def version_of(product, name):
    if product < 0x5A:
        for pattern, version in OLD_VERSIONS:
            if re.search(pattern, name):
                return version
        return None
    found = None
    for first, version in RANGES:
        if product >= first:
            found = version
    return found


def main():
    print("// Generated by scripts/rich-products.py from the linker's prodid names as")
    print("// richheader (github.com/kirschju/richheader, prodids.py) lists them; do not edit.")
    print("// {id, name, tool, Visual Studio version (\"\" none known, \"14\" by the build)}")
    for product, name in enumerate(NAMES):
        version = version_of(product, name)
        text = "" if version is None else version
        print(f'{{0x{product:04X}, "{name}", RichTool::{tool_of(name)}, "{text}"}},')


main()
