#include "pe/present/exceptions.h"

#include <string>

#include "pe/decode.h"
#include "text/format.h"
#include "text/tr.h"

namespace tarvil::pe::present {

namespace {

void FillEntries(const ExceptionsPart& part, NodeRows& out) {
  RowWriter w(out);
  const std::string unwind_text = Tr("{0}-{1}, раскрутка {2}");
  const std::string packed_text = Tr("{0}-{1}, упакованная раскрутка {2}");
  const char* const continued = Tr("Бит 0 UnwindInfoAddress: продолжение записи по RVA {0}");
  const bool arm64 = part.kind() == ExceptionsPart::Kind::kArm64;
  const std::string packed_fields =
      Tr("Упакованная раскрутка: Flag {0}, FunctionLength {1} ({2}), RegF {3}, RegI {4}, "
         "H {5}, CR {6}, FrameSize {7} ({8})");
  const auto bytes = [](uint64_t n) {
    return decode::Counted(n, TrMark("байт"), TrMark("байта"), TrMark("байт"));
  };
  const char* const reserved_flag = Tr("; Flag 3 зарезервирован");
  part.ForEachEntry([&](const RuntimeFunction& f) {
    const std::string name = std::to_string(f.index + 1);
    const std::string value =
        Format(f.packed ? packed_text : unwind_text,
               {HexCell(f.begin, 8), HexCell(f.end, 8), HexCell(f.unwind, 8)});
    std::optional<Meaning> m;
    if (!arm64 && (f.unwind & 1) != 0) {
      m.emplace();
      m->text = Format(continued, {HexCell(f.unwind & ~1u, 8)});
    }
    if (f.packed) {
      const Arm64PackedUnwind u = DecodeArm64PackedUnwind(f.unwind);
      m.emplace();
      m->text =
          Format(packed_fields, {std::to_string(u.flag), std::to_string(u.function_length),
                                 bytes(u.function_length * 4), std::to_string(u.reg_f),
                                 std::to_string(u.reg_i), std::to_string(u.h), std::to_string(u.cr),
                                 std::to_string(u.frame_size), bytes(u.frame_size * 16)});
      if (u.flag == 3) m->text += reserved_flag;
    }
    w.Add(f.offset, f.rva, name, value, std::move(m));
  });
  if (part.left_out() > 0) w.AddLeftOut(part.left_out());
  for (const Problem& p : part.problems()) w.AddProblem(p);
}

}  // namespace

void ExceptionsNodes(const ExceptionsPart& part, std::vector<Node>& top) {
  if (!part.directory()) return;
  std::string title = Tr("Исключения");
  switch (part.kind()) {
    case ExceptionsPart::Kind::kX64:
      title += " (x64)";
      break;
    case ExceptionsPart::Kind::kIa64:
      title += " (IA-64)";
      break;
    case ExceptionsPart::Kind::kArm64:
      title += " (ARM64)";
      break;
    case ExceptionsPart::Kind::kNone:
      break;
  }
  top.push_back({title, part.readable() ? std::optional<uint64_t>(part.count()) : std::nullopt,
                 [&part](NodeRows& out) { FillEntries(part, out); }});
  top.back().id = "exceptions";
  for (const Problem& p : part.problems()) top.back().problems.push_back(&p);
}

void ExceptionsJson(const ExceptionsPart& part, JsonWriter& json) {
  json.Key("exceptions");
  if (!part.directory() || !part.readable()) {
    json.Null();
    return;
  }
  json.BeginObject();
  json.Member("entries", part.count());
  json.EndObject();
}

}  // namespace tarvil::pe::present
