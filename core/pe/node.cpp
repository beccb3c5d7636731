#include "pe/node.h"

#include <cstddef>

#include "pe/image.h"
#include "text/format.h"
#include "text/hex.h"
#include "text/tr.h"

namespace tarvil::pe {

std::string OffsetCell(uint64_t offset) {
  return HexNumber(offset, 1, 'h');
}

std::string HexCell(uint64_t value) {
  return HexNumber(value);
}

std::string HexCell(uint64_t value, int digits) {
  return HexNumber(value, digits);
}

std::string NameCell(std::string_view bytes) {
  std::string out;
  AppendCp1251Text(out, reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size());
  return out;
}

uint64_t FieldNumber(const layout::Field& field, const uint8_t* bytes) {
  return field.width <= 8 ? LeValue(bytes + field.offset, field.width) : 0;
}

std::string FieldValue(const layout::Field& field, const uint8_t* bytes) {
  const uint8_t* p = bytes + field.offset;
  switch (field.show) {
    case layout::Show::kHex:
      return HexCell(LeValue(p, field.width), static_cast<int>(field.width * 2));
    case layout::Show::kBytes: {
      std::string out;
      for (uint32_t i = 0; i < field.width; ++i) {
        if (i != 0) out += ' ';
        out += HexCell(p[i], 2);
      }
      return out;
    }
    case layout::Show::kText: {
      uint32_t n = 0;
      while (n < field.width && p[n] != 0) ++n;
      return NameCell({reinterpret_cast<const char*>(p), n});
    }
  }
  return {};
}

void RowWriter::Add(std::optional<uint64_t> offset, std::optional<uint32_t> rva,
                    std::string_view name, std::string_view value, std::optional<Meaning> meaning) {
  Add(offset, rva, name, value);
  if (meaning && out_.with_meanings) out_.meanings.Add(out_.rows.size() - 1, std::move(*meaning));
}

void RowWriter::Add(std::optional<uint64_t> offset, std::optional<uint32_t> rva,
                    std::string_view name, std::string_view value) {
  AddNoNul(offset, rva, CutAtNul(name), CutAtNul(value));
}

void RowWriter::AddNoNul(std::optional<uint64_t> offset, std::optional<uint32_t> rva,
                         std::string_view name, std::string_view value) {
  if (offset && out_.file_size >= 0 && *offset >= static_cast<uint64_t>(out_.file_size)) {
    offset.reset();
  }
  // The offsets' texts (OffsetCell's form) are written straight into the
  // table; the name and value hold no NUL (Add cut them at theirs, as
  // Table::Add would).
  out_.rows.AddNumbered(offset, rva ? std::optional<uint64_t>(*rva) : std::nullopt, 'h', name,
                        value);
}

void RowWriter::AddField(const layout::Field& f, std::span<const uint8_t> record,
                         std::optional<uint64_t> offset, std::optional<uint32_t> rva) {
  if (f.offset + f.width > record.size()) return;
  std::optional<Meaning> meaning;
  if (f.meaning != nullptr && f.show == layout::Show::kHex && out_.with_meanings) {
    meaning = f.meaning(FieldNumber(f, record.data()));
  }
  Add(offset ? std::optional<uint64_t>(*offset + f.offset) : std::nullopt,
      rva ? std::optional<uint32_t>(*rva + f.offset) : std::nullopt, f.name,
      FieldValue(f, record.data()), std::move(meaning));
}

void RowWriter::AddFields(std::span<const layout::Field> fields, std::span<const uint8_t> record,
                          std::optional<uint64_t> offset, std::optional<uint32_t> rva) {
  for (const layout::Field& f : fields) AddField(f, record, offset, rva);
}

void RowWriter::AddLeftOut(uint64_t count) {
  Add(std::nullopt, std::nullopt, kLeftOutName,
      Format(Tr("Не показано записей: {0} (предел чтения)"), {std::to_string(count)}));
}

void RowWriter::AddProblem(std::string_view text) {
  Add(std::nullopt, std::nullopt, Tr(kProblemName.c_str()), text);
}

void RowWriter::AddProblem(const Problem& problem) {
  AddProblem(ProblemText(problem));
}

}  // namespace tarvil::pe
