#include "pe/rich_products.h"

#include <iterator>

namespace tarvil::pe {

namespace {

// By id, from 0 on without a gap.
constexpr RichProduct kProducts[] = {
#include "pe/rich_products.inc"
};

}  // namespace

const RichProduct* FindRichProduct(uint16_t id) {
  if (id >= std::size(kProducts) || kProducts[id].id != id) return nullptr;
  return &kProducts[id];
}

std::string_view RichVsVersion(uint16_t id, uint16_t build) {
  const RichProduct* p = FindRichProduct(id);
  if (p == nullptr) return {};
  const std::string_view version = p->version;
  if (version != "14") return version;
  // Every Visual Studio since 2015 writes the ids of 14.0; the toolset's build
  // tells them apart: 2015 up to its update 3 (24215), 2017 from 15.0
  // (25017), 2019 from 16.0 (27508), 2022 from 17.0 (30705).
  if (build < 25000) return "Visual Studio 2015 (14.0)";
  if (build < 27500) return "Visual Studio 2017 (14.1x)";
  if (build < 30700) return "Visual Studio 2019 (14.2x)";
  return "Visual Studio 2022 (14.3x)";
}

std::string_view RichToolId(RichTool tool) {
  switch (tool) {
    case RichTool::kUnknown:
      return "unknown";
    case RichTool::kCCompiler:
      return "c_compiler";
    case RichTool::kCppCompiler:
      return "cpp_compiler";
    case RichTool::kBasicCompiler:
      return "basic_compiler";
    case RichTool::kLtcgC:
      return "ltcg_c";
    case RichTool::kLtcgCpp:
      return "ltcg_cpp";
    case RichTool::kLtcgMsil:
      return "ltcg_msil";
    case RichTool::kPgoInstrumentC:
      return "pgo_instrument_c";
    case RichTool::kPgoInstrumentCpp:
      return "pgo_instrument_cpp";
    case RichTool::kPgoOptimizeC:
      return "pgo_optimize_c";
    case RichTool::kPgoOptimizeCpp:
      return "pgo_optimize_cpp";
    case RichTool::kCilC:
      return "cil_c";
    case RichTool::kCilCpp:
      return "cil_cpp";
    case RichTool::kLinker:
      return "linker";
    case RichTool::kAssembler:
      return "assembler";
    case RichTool::kIlAssembler:
      return "il_assembler";
    case RichTool::kResourceCompiler:
      return "resource_compiler";
    case RichTool::kImportLibrary:
      return "import_library";
    case RichTool::kExport:
      return "export";
    case RichTool::kImport:
      return "import";
    case RichTool::kAliasObject:
      return "alias_object";
    case RichTool::kOmfConverter:
      return "omf_converter";
    case RichTool::kPgdConverter:
      return "pgd_converter";
    case RichTool::kVisualBasic:
      return "visual_basic";
    case RichTool::kResource:
      return "resource";
  }
  return "unknown";
}

}  // namespace tarvil::pe
