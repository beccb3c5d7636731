// The Rich header's product ids (the high 16 bits of comp.id): the tool that
// made the objects an entry counts and the Visual Studio it came with, from
// the generated table rich_products.inc (scripts/rich-products.py).
#pragma once

#include <cstdint>
#include <string_view>

namespace tarvil::pe {

// What kind of tool a product id stands for.
enum class RichTool : uint8_t {
  kUnknown,
  kCCompiler,
  kCppCompiler,
  kBasicCompiler,
  kLtcgC,  // link-time code generation
  kLtcgCpp,
  kLtcgMsil,
  kPgoInstrumentC,  // profile-guided optimisation: instrumented build
  kPgoInstrumentCpp,
  kPgoOptimizeC,  // profile-guided optimisation: optimised build
  kPgoOptimizeCpp,
  kCilC,  // C compiled to CIL (/clr)
  kCilCpp,
  kLinker,
  kAssembler,
  kIlAssembler,
  kResourceCompiler,  // cvtres: a .res made into an object
  kImportLibrary,     // lib /def, implib
  kExport,            // an export record of a library
  kImport,            // import records of objects without comp.id
  kAliasObject,
  kOmfConverter,
  kPgdConverter,
  kVisualBasic,
  kResource,
};

struct RichProduct {
  uint16_t id;
  // The linker's own name of the id ("Utc1900_CPP"), ASCII.
  const char* name;
  RichTool tool;
  // The Visual Studio version; "" where none is known, "14" where the build decides.
  const char* version;
};

// The product of id; null where the table does not know it.
const RichProduct* FindRichProduct(uint16_t id);

// The Visual Studio version of a product id and build ("Visual Studio 2019
// (14.2x)"); empty where none is known.
std::string_view RichVsVersion(uint16_t id, uint16_t build);

// The ASCII id of a tool for the JSON ("cpp_compiler").
std::string_view RichToolId(RichTool tool);

}  // namespace tarvil::pe
