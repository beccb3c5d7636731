// "Перейти" of the structure window: a file offset, an RVA or a VA typed in
// hexadecimal (the choice beside the box says which, or a suffix: "1000 rva",
// "401000 va", "400 off") is shown with the other two and the section that
// holds it, and the bytes pane is moved there.
#pragma once

#include <QString>
#include <QWidget>
#include <cstdint>
#include <optional>

#include "StructureReader.h"
#include "pe/addresses.h"

class QComboBox;
class QLabel;
class QLineEdit;

namespace tarvil::ui {

class GoToBox : public QWidget {
  Q_OBJECT

 public:
  explicit GoToBox(QWidget* parent = nullptr);

  // The file whose addresses it converts (null: none).
  void Set(Loaded loaded);

  QComboBox* kind;  // "Смещение", "RVA", "VA", in AddressKind's order
  QLineEdit* box;
  QLabel* result;  // the three addresses and the section, or why there are none

  // Converts the box's text as kind says and shows the result; gives the file
  // offset to move to, where the file holds the byte.
  std::optional<int64_t> Go();

  // The text of a place, as the result shows it.
  static QString Describe(const pe::Image& image, const pe::AddressPlace& place);

 signals:
  void goToOffset(qint64 offset);

 private:
  Loaded loaded_;
};

}  // namespace tarvil::ui
