// The .NET metadata tables of an assembly of 1,000,000 TypeDefs: the reading
// of the whole structure (which checks every row once), its JSON written to
// nowhere (every type named), and the rows of the TypeDef node made.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <string>
#include <vector>

#include "file/stream.h"
#include "image_builder.h"
#include "pe/structure.h"
#include "text/json.h"

namespace {

constexpr uint32_t kTypes = 1'000'000;

void Put(std::vector<uint8_t>& out, uint64_t v, int width) {
  for (int i = 0; i < width; ++i) out.push_back(static_cast<uint8_t>(v >> (8 * i)));
}

// A CLR header and metadata of three streams: "#~" with one Module row and
// kTypes TypeDef rows "N.T", "#Strings" and "#GUID".
std::vector<uint8_t> ManyTypes() {
  const std::vector<uint8_t> strings = {0, 'm', '.', 'd', 'l', 'l', 0, 'T', 0, 'N', 0, 0};
  std::vector<uint8_t> tables;
  Put(tables, 0, 4);
  Put(tables, 0x01000002, 4);  // version 2.0, HeapSizes 0, Reserved 1
  Put(tables, 0b101, 8);       // Module, TypeDef
  Put(tables, 0, 8);
  Put(tables, 1, 4);
  Put(tables, kTypes, 4);
  Put(tables, 0, 2);
  Put(tables, 1, 2);
  Put(tables, 1, 2);
  Put(tables, 0, 4);
  // Flags, TypeName, TypeNamespace, Extends (4 bytes past 16,383 TypeDefs), the lists.
  for (uint32_t i = 0; i < kTypes; ++i) {
    Put(tables, 0x100001, 4);
    Put(tables, 7, 2);
    Put(tables, 9, 2);
    Put(tables, 0, 4);
    Put(tables, 1, 2);
    Put(tables, 1, 2);
  }
  tarvil::testing::SectionBytes text(0x1000);
  const uint32_t header = text.U32(72);
  text.U16(2);
  text.U16(5);
  const uint32_t metadata_at = text.U32(0);
  const uint32_t metadata_size = text.U32(0);
  text.U32(1);
  text.Zeros(72 - 20);
  const uint32_t root = text.U32(0x424A5342);
  text.U16(1);
  text.U16(1);
  text.U32(0);
  text.U32(12);
  text.Bytes({'v', '4', '.', '0', '.', '3', '0', '3', '1', '9', 0, 0});
  text.U16(0);
  text.U16(3);
  // The headers end 50h bytes from the root: 20h, then 0Ch, 14h and 10h.
  uint32_t at = 0x50;
  for (const auto& [name, size] : {std::pair<const char*, size_t>{"#~", tables.size()},
                                   {"#Strings", strings.size()},
                                   {"#GUID", 16}}) {
    text.U32(at);
    text.U32(static_cast<uint32_t>(size));
    text.String(name);
    text.Align(4);
    at += static_cast<uint32_t>((size + 3) / 4 * 4);
  }
  text.Bytes(tables);
  text.Align(4);
  text.Bytes(strings);
  text.Zeros(16);
  text.Set32(metadata_at, root);
  text.Set32(metadata_size, text.Here() - root);
  tarvil::testing::ImageLayout l;
  l.entry_rva = 0x1000;
  l.sections.push_back({".text", 0x1000, text.bytes(), 0, 0x60000020});
  l.directories[14] = {header, 72};
  return tarvil::testing::BuildImage(l);
}

const tarvil::pe::ClrMetadata& Tables(const tarvil::pe::Structure& s) {
  return s.clr().tables();
}

void BM_ClrManyTypesRead(benchmark::State& state) {
  tarvil::MemoryStream file(ManyTypes(), "types.dll");
  for (auto _ : state) {
    const tarvil::pe::Structure s(file);
    if (Tables(s).listed(tarvil::pe::clr_table::kTypeDef) != kTypes) {
      state.SkipWithError("the TypeDefs were not read");
      break;
    }
  }
  state.SetItemsProcessed(state.iterations() * kTypes);
}

void BM_ClrManyTypesJson(benchmark::State& state) {
  tarvil::MemoryStream file(ManyTypes(), "types.dll");
  const tarvil::pe::Structure s(file);
  for (auto _ : state) {
    size_t bytes = 0;
    {
      tarvil::JsonWriter json([&bytes](std::string_view piece) { bytes += piece.size(); });
      s.WriteJson(json, "types.dll");
    }
    benchmark::DoNotOptimize(bytes);
    state.counters["bytes"] = static_cast<double>(bytes);
  }
  state.SetItemsProcessed(state.iterations() * kTypes);
}

void BM_ClrManyTypesRows(benchmark::State& state) {
  tarvil::MemoryStream file(ManyTypes(), "types.dll");
  const tarvil::pe::Structure s(file);
  const std::vector<tarvil::pe::Node> nodes = s.Nodes();
  const tarvil::pe::Node* typedefs = nullptr;
  for (const tarvil::pe::Node& n : nodes) {
    if (n.id != "clr") continue;
    for (const tarvil::pe::Node& t : n.children.at(0).children.at(0).children) {
      if (t.title == "TypeDef") typedefs = &t;
    }
  }
  if (typedefs == nullptr) {
    state.SkipWithError("no TypeDef node");
    return;
  }
  tarvil::pe::NodeRows rows;
  for (auto _ : state) {
    typedefs->FillRows(rows, false);
    benchmark::DoNotOptimize(rows.rows.size());
  }
  state.SetItemsProcessed(state.iterations() * kTypes);
}

BENCHMARK(BM_ClrManyTypesRead)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ClrManyTypesJson)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ClrManyTypesRows)->Unit(benchmark::kMillisecond);

}  // namespace
