#include "GoTo.h"

#include <QComboBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <algorithm>

#include "QtText.h"
#include "pe/node.h"
#include "text/hex.h"

namespace tarvil::ui {

namespace {

QString Address(const std::optional<uint64_t>& value) {
  return value ? OffsetText(*value) : GoToBox::tr("нет");
}

}  // namespace

GoToBox::GoToBox(QWidget* parent) : QWidget(parent) {
  setObjectName(QStringLiteral("goTo"));
  auto* layout = new QHBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  kind = new QComboBox(this);
  kind->setObjectName(QStringLiteral("cboAddressKind"));
  kind->setAccessibleName(tr("Адрес как"));
  kind->addItem(tr("Смещение"));
  kind->addItem(QStringLiteral("RVA"));
  kind->addItem(QStringLiteral("VA"));
  box = new QLineEdit(this);
  box->setObjectName(QStringLiteral("edtGoTo"));
  box->setAccessibleName(tr("Перейти"));
  box->setPlaceholderText(tr("Перейти: адрес в hex (Ctrl+G)"));
  box->setToolTip(tr("Адрес в hex; rva, va или off после него говорит, что это за адрес"));
  // Room for the placeholder and a 64-bit VA.
  const QFontMetrics metrics(box->font());
  box->setMinimumWidth(std::max(metrics.horizontalAdvance(box->placeholderText()),
                                metrics.horizontalAdvance(QStringLiteral("FFFFFFFFFFFFFFFFh"))) +
                       4 * metrics.horizontalAdvance(QLatin1Char('x')));
  result = new QLabel(this);
  result->setObjectName(QStringLiteral("labGoTo"));
  result->setTextFormat(Qt::PlainText);
  result->setTextInteractionFlags(Qt::TextSelectableByMouse);
  layout->addWidget(kind);
  layout->addWidget(box);
  layout->addWidget(result, 1);
  connect(box, &QLineEdit::returnPressed, this, [this] { Go(); });
  setEnabled(false);
}

void GoToBox::Set(Loaded loaded) {
  loaded_ = std::move(loaded);
  setEnabled(loaded_ != nullptr && loaded_->structure != nullptr);
  result->clear();
}

QString GoToBox::Describe(const pe::Image& image, const pe::AddressPlace& place) {
  QString where;
  if (place.past_file) {
    where = tr("за концом файла");
  } else if (place.section >= 0) {
    const pe::Section& s = image.sections()[static_cast<size_t>(place.section)];
    QString name = Text(pe::NameCell(s.name));
    if (s.long_name) name += QStringLiteral(" (%1)").arg(Text(pe::NameCell(*s.long_name)));
    where = tr("секция %1: %2").arg(place.section + 1).arg(name);
  } else if (place.in_headers) {
    where = tr("заголовки");
  } else {
    where = tr("ни в одной секции");
  }
  if (place.zeros) where += tr(", нули, которых нет в файле");
  return tr("Смещение %1, RVA %2, VA %3: %4")
      .arg(Address(place.offset),
           Address(place.rva ? std::optional<uint64_t>(*place.rva) : std::nullopt),
           Address(place.va), where);
}

std::optional<int64_t> GoToBox::Go() {
  if (loaded_ == nullptr || loaded_->structure == nullptr) return std::nullopt;
  const std::optional<pe::TypedAddress> typed = pe::ParseTypedAddress(box->text().toStdString());
  if (!typed) {
    result->setText(tr("Не адрес в hex: %1").arg(box->text()));
    return std::nullopt;
  }
  // A suffix ("1000 rva") makes the choice.
  if (typed->kind) kind->setCurrentIndex(static_cast<int>(*typed->kind));
  const pe::Image& image = loaded_->structure->image();
  const auto address_kind = static_cast<pe::AddressKind>(kind->currentIndex());
  const pe::AddressPlace place = pe::PlaceOf(image, address_kind, typed->value);
  result->setText(Describe(image, place));
  if (!place.offset || place.past_file) return std::nullopt;
  const auto offset = static_cast<int64_t>(*place.offset);
  emit goToOffset(offset);
  return offset;
}

}  // namespace tarvil::ui
