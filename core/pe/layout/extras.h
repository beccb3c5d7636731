// The records read past the headers and directories' usual tables: the CLR
// header of a .NET assembly and its metadata root with the stream headers, the
// certificate table's entry, and the Rich header's parts. Offsets are from the
// start of each record.
#pragma once

#include <cstdint>

#include "pe/layout/field.h"

namespace tarvil::layout {

// IMAGE_COR20_HEADER, where data directory 14 (COM_DESCRIPTOR) points.
namespace clr {
inline constexpr uint32_t kSize = 72;
inline constexpr uint32_t cb = 0x00;
inline constexpr uint32_t MajorRuntimeVersion = 0x04;
inline constexpr uint32_t MinorRuntimeVersion = 0x06;
inline constexpr uint32_t MetaData = 0x08;  // an RVA and a size
inline constexpr uint32_t MetaDataSize = 0x0C;
inline constexpr uint32_t Flags = 0x10;
inline constexpr uint32_t EntryPointToken = 0x14;  // an RVA with COMIMAGE_FLAGS_NATIVE_ENTRYPOINT
inline constexpr uint32_t Resources = 0x18;
inline constexpr uint32_t StrongNameSignature = 0x20;
inline constexpr uint32_t CodeManagerTable = 0x28;
inline constexpr uint32_t VTableFixups = 0x30;
inline constexpr uint32_t ExportAddressTableJumps = 0x38;
inline constexpr uint32_t ManagedNativeHeader = 0x40;
inline constexpr Field kFields[] = {
    {cb, 4, "cb"},
    {MajorRuntimeVersion, 2, "MajorRuntimeVersion"},
    {MinorRuntimeVersion, 2, "MinorRuntimeVersion"},
    {MetaData, 4, "MetaData.VirtualAddress"},
    {MetaDataSize, 4, "MetaData.Size"},
    {Flags, 4, "Flags"},
    {EntryPointToken, 4, "EntryPointToken"},
    {Resources, 4, "Resources.VirtualAddress"},
    {Resources + 4, 4, "Resources.Size"},
    {StrongNameSignature, 4, "StrongNameSignature.VirtualAddress"},
    {StrongNameSignature + 4, 4, "StrongNameSignature.Size"},
    {CodeManagerTable, 4, "CodeManagerTable.VirtualAddress"},
    {CodeManagerTable + 4, 4, "CodeManagerTable.Size"},
    {VTableFixups, 4, "VTableFixups.VirtualAddress"},
    {VTableFixups + 4, 4, "VTableFixups.Size"},
    {ExportAddressTableJumps, 4, "ExportAddressTableJumps.VirtualAddress"},
    {ExportAddressTableJumps + 4, 4, "ExportAddressTableJumps.Size"},
    {ManagedNativeHeader, 4, "ManagedNativeHeader.VirtualAddress"},
    {ManagedNativeHeader + 4, 4, "ManagedNativeHeader.Size"},
};
static_assert(Fits(kFields, kSize));

// The COMIMAGE_FLAGS_ bits of Flags.
inline constexpr uint32_t kIlOnly = 0x1;
inline constexpr uint32_t k32BitRequired = 0x2;
inline constexpr uint32_t kIlLibrary = 0x4;
inline constexpr uint32_t kStrongNameSigned = 0x8;
inline constexpr uint32_t kNativeEntryPoint = 0x10;
inline constexpr uint32_t kTrackDebugData = 0x10000;
inline constexpr uint32_t k32BitPreferred = 0x20000;
}  // namespace clr

// The metadata root where the CLR header's MetaData points: this fixed part,
// then Length bytes of the version string (NUL-terminated, padded to 4), then
// the part after the version.
namespace metadata_root {
inline constexpr uint32_t kSize = 16;
inline constexpr uint32_t Signature = 0x00;
inline constexpr uint32_t MajorVersion = 0x04;
inline constexpr uint32_t MinorVersion = 0x06;
inline constexpr uint32_t Reserved = 0x08;
inline constexpr uint32_t Length = 0x0C;                 // of the version string that follows
inline constexpr uint32_t kSignatureValue = 0x424A5342;  // "BSJB"
inline constexpr Field kFields[] = {
    {Signature, 4, "Signature"},
    {MajorVersion, 2, "MajorVersion"},
    {MinorVersion, 2, "MinorVersion"},
    {Reserved, 4, "Reserved"},
    {Length, 4, "Length"},
};
static_assert(Fits(kFields, kSize));
}  // namespace metadata_root

// After the version string: the flags and the count of stream headers that follow.
namespace metadata_tail {
inline constexpr uint32_t kSize = 4;
inline constexpr uint32_t Flags = 0x00;
inline constexpr uint32_t Streams = 0x02;
inline constexpr Field kFields[] = {
    {Flags, 2, "Flags"},
    {Streams, 2, "Streams"},
};
static_assert(Fits(kFields, kSize));
}  // namespace metadata_tail

// A stream header: where the stream lies (from the metadata root) and its
// size, then its NUL-terminated name padded to a multiple of 4 bytes.
namespace stream_header {
inline constexpr uint32_t kSize = 8;  // without the name
inline constexpr uint32_t Offset = 0x00;
inline constexpr uint32_t Size = 0x04;
inline constexpr uint32_t Name = 0x08;
inline constexpr uint32_t kNameMax = 32;  // the longest name, its NUL included
inline constexpr Field kFields[] = {
    {Offset, 4, "Offset"},
    {Size, 4, "Size"},
};
static_assert(Fits(kFields, kSize));
}  // namespace stream_header

// WIN_CERTIFICATE, an entry of the certificate table (data directory 4, whose
// "RVA" is a file offset). The certificate's bytes follow the header; the next
// entry starts at the next multiple of 8 after dwLength.
namespace certificate {
inline constexpr uint32_t kSize = 8;  // the header, without bCertificate
inline constexpr uint32_t dwLength = 0x00;
inline constexpr uint32_t wRevision = 0x04;
inline constexpr uint32_t wCertificateType = 0x06;
inline constexpr uint32_t kAlignment = 8;
inline constexpr Field kFields[] = {
    {dwLength, 4, "dwLength"},
    {wRevision, 2, "wRevision"},
    {wCertificateType, 2, "wCertificateType"},
};
static_assert(Fits(kFields, kSize));

inline constexpr uint16_t kRevision1 = 0x100;  // WIN_CERT_REVISION_1_0
inline constexpr uint16_t kRevision2 = 0x200;  // WIN_CERT_REVISION_2_0
inline constexpr uint16_t kTypeX509 = 1;       // WIN_CERT_TYPE_X509
inline constexpr uint16_t kTypePkcsSignedData = 2;
inline constexpr uint16_t kTypeReserved1 = 3;
inline constexpr uint16_t kTypeTsStackSigned = 4;
}  // namespace certificate

// The Rich header in the DOS stub, every dword of it XORed with the key: the
// marker "DanS" and three dwords of padding (zero before the XOR), then
// entries of (comp.id, count) up to the marker "Rich", which is not XORed and
// is followed by the key itself.
namespace rich {
inline constexpr uint32_t kDans = 0x536E6144;  // "DanS"
inline constexpr uint32_t kRich = 0x68636952;  // "Rich"
inline constexpr uint32_t kHeadSize = 16;      // "DanS" and the padding
inline constexpr uint32_t kPadding = 0x04;     // three dwords
inline constexpr uint32_t kPaddingDwords = 3;
inline constexpr uint32_t kTailSize = 8;  // "Rich" and the key

// An entry: the tool's comp.id (product id in the high 16 bits, its build in
// the low 16) and how many objects it made.
namespace entry {
inline constexpr uint32_t kSize = 8;
inline constexpr uint32_t CompId = 0x00;
inline constexpr uint32_t Count = 0x04;
inline constexpr Field kFields[] = {
    {CompId, 4, "comp.id"},
    {Count, 4, "count"},
};
static_assert(Fits(kFields, kSize));
}  // namespace entry
}  // namespace rich

}  // namespace tarvil::layout
