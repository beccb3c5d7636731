#include "ResourceView.h"

#include <QBuffer>
#include <QHBoxLayout>
#include <QImageReader>
#include <QLabel>
#include <QPixmap>
#include <QScrollArea>
#include <QVBoxLayout>
#include <algorithm>

#include "pe/node.h"
#include "pe/parts/resource_contents.h"
#include "pe/structure.h"

namespace tarvil::ui {

namespace {

namespace K = pe::resource_kind;

// The most bytes of one picture read from the file.
constexpr uint32_t kPictureBytes = 8 << 20;
// Pictures larger than this on a side are shown scaled down to it.
constexpr int kLargestSide = 512;

QByteArray LeafBytes(const pe::Structure& s, int32_t leaf) {
  const auto& leaves = s.resources().leaves();
  if (leaf < 0 || static_cast<size_t>(leaf) >= leaves.size()) return {};
  const pe::ResourcesPart::Leaf& l = leaves[static_cast<size_t>(leaf)];
  if (!l.mapped) return {};
  QByteArray bytes(static_cast<qsizetype>(std::min(l.size, kPictureBytes)), '\0');
  if (bytes.isEmpty()) return {};
  bytes.resize(static_cast<qsizetype>(
      s.image().ReadRva(l.data_rva, bytes.data(), static_cast<size_t>(bytes.size()))));
  return bytes;
}

uint32_t Le(const QByteArray& b, qsizetype at, int width) {
  uint32_t v = 0;
  for (int i = 0; i < width && at + i < b.size(); ++i) {
    v |= uint32_t{static_cast<uint8_t>(b[at + i])} << (8 * i);
  }
  return v;
}

uint32_t Be32(const QByteArray& b, qsizetype at) {
  uint32_t v = 0;
  for (int i = 0; i < 4 && at + i < b.size(); ++i) v = v << 8 | static_cast<uint8_t>(b[at + i]);
  return v;
}

void PutLe(QByteArray& b, uint32_t v, int width) {
  for (int i = 0; i < width; ++i) b.append(static_cast<char>((v >> (8 * i)) & 0xFF));
}

bool IsPng(const QByteArray& b) {
  return b.startsWith("\x89PNG\r\n\x1A\n");
}

// An .ico (type 1) or .cur (type 2) file of one image: its directory entry
// and then the image's bytes.
QByteArray IconFile(uint16_t type, uint32_t width, uint32_t height, uint8_t colors,
                    uint16_t planes_or_x, uint16_t bits_or_y, const QByteArray& image) {
  QByteArray f;
  PutLe(f, 0, 2);
  PutLe(f, type, 2);
  PutLe(f, 1, 2);
  f.append(static_cast<char>(width >= 256 ? 0 : width));
  f.append(static_cast<char>(height >= 256 ? 0 : height));
  f.append(static_cast<char>(colors));
  f.append('\0');
  PutLe(f, planes_or_x, 2);
  PutLe(f, bits_or_y, 2);
  PutLe(f, static_cast<uint32_t>(image.size()), 4);
  PutLe(f, 22, 4);
  f.append(image);
  return f;
}

// The size a DIB or PNG image says it has, for a directory entry.
void ImageSize(const QByteArray& image, uint32_t& width, uint32_t& height, uint16_t& bits) {
  if (IsPng(image)) {
    width = Be32(image, 16);
    height = Be32(image, 20);
    bits = 32;
    return;
  }
  width = Le(image, 4, 4);
  height = Le(image, 8, 4) / 2;  // the colour bits and the mask
  bits = static_cast<uint16_t>(Le(image, 14, 2));
}

// A .bmp of a DIB: the file header in front, its bits after the header,
// the masks and the palette the DIB's header says it has.
QByteArray BitmapFile(const QByteArray& dib) {
  const uint32_t header = Le(dib, 0, 4);
  uint32_t palette = 0;
  uint32_t masks = 0;
  if (header == 12) {  // BITMAPCOREHEADER: RGBTRIPLE entries
    const uint32_t bits = Le(dib, 10, 2);
    palette = bits <= 8 ? 3u << bits : 0;
  } else {
    const uint32_t bits = Le(dib, 14, 2);
    const uint32_t compression = Le(dib, 16, 4);
    const uint32_t used = Le(dib, 32, 4);
    palette = 4 * (used != 0 ? std::min<uint32_t>(used, 256) : bits <= 8 ? 1u << bits : 0);
    if (header == 40 && compression == 3) masks = 12;  // BI_BITFIELDS
    if (header == 40 && compression == 6) masks = 16;  // BI_ALPHABITFIELDS
  }
  QByteArray f("BM");
  PutLe(f, static_cast<uint32_t>(14 + dib.size()), 4);
  PutLe(f, 0, 4);
  PutLe(f, 14 + std::min<uint32_t>(header, 1024) + masks + palette, 4);
  f.append(dib);
  return f;
}

QImage Decode(const QByteArray& file, const char* format) {
  QBuffer buffer;
  buffer.setData(file);
  buffer.open(QIODevice::ReadOnly);
  QImageReader reader(&buffer, format);
  reader.setDecideFormatFromContent(format == nullptr);
  QImage image;
  if (!reader.read(&image)) return {};
  return image;
}

ResourcePicture GroupEntry(const pe::Structure& s, const pe::ResourceContent& group,
                           const pe::ResourceContent::IconEntry& e) {
  ResourcePicture p;
  const QByteArray data = LeafBytes(s, e.leaf);
  // An RT_CURSOR starts with its hot spot; the image follows it.
  const QByteArray image = group.cursors ? data.mid(4) : data;
  // The size the image itself says (the group's entry of a cursor counts the
  // mask in its height, or not, as the tool that wrote it chose).
  uint32_t width = !group.cursors && e.width == 0 ? 256 : e.width;
  uint32_t height = !group.cursors && e.height == 0 ? 256 : e.height;
  uint16_t bits = e.bits;
  uint32_t said_width = 0;
  uint32_t said_height = 0;
  uint16_t said_bits = 0;
  ImageSize(image, said_width, said_height, said_bits);
  if (said_width > 0 && said_width <= 1024 && said_height > 0 && said_height <= 1024) {
    width = said_width;
    height = said_height;
    if (said_bits != 0) bits = said_bits;
  }
  p.caption = ResourceView::tr("№ %1: %2 × %3, %4 бит").arg(e.id).arg(width).arg(height).arg(bits);
  if (group.cursors) {
    p.file = IconFile(2, width, height, 0, static_cast<uint16_t>(Le(data, 0, 2)),
                      static_cast<uint16_t>(Le(data, 2, 2)), image);
  } else {
    p.file = IconFile(1, width, height, e.colors, e.planes, bits, image);
  }
  p.image = IsPng(image) ? Decode(image, "PNG") : Decode(p.file, "ICO");
  p.data = data;
  return p;
}

ResourcePicture Single(const pe::Structure& s, int32_t leaf, uint32_t type) {
  ResourcePicture p;
  const QByteArray data = LeafBytes(s, leaf);
  if (type == K::kBitmap) {
    p.file = BitmapFile(data);
    p.image = Decode(p.file, "BMP");
  } else {
    const QByteArray image = type == K::kCursor ? data.mid(4) : data;
    uint32_t width = 0;
    uint32_t height = 0;
    uint16_t bits = 0;
    ImageSize(image, width, height, bits);
    if (IsPng(image)) {
      p.file = image;
      p.image = Decode(image, "PNG");
    } else if (type == K::kCursor) {
      p.file = IconFile(2, width, height, 0, static_cast<uint16_t>(Le(data, 0, 2)),
                        static_cast<uint16_t>(Le(data, 2, 2)), image);
      p.image = Decode(p.file, "ICO");
    } else {
      p.file = IconFile(1, width, height, 0, 1, bits, image);
      p.image = Decode(p.file, "ICO");
    }
  }
  if (!p.image.isNull()) {
    p.caption = QStringLiteral("%1 × %2").arg(p.image.width()).arg(p.image.height());
  }
  p.data = data;
  return p;
}

QString HexStart(const QByteArray& bytes) {
  constexpr qsizetype kShown = 16;
  QString out = QString::fromLatin1(bytes.left(kShown).toHex(' ').toUpper());
  if (bytes.size() > kShown) out += QStringLiteral(" …");
  return out;
}

}  // namespace

std::vector<ResourcePicture> PicturesOf(const pe::Structure& structure, const pe::Node& node) {
  std::vector<ResourcePicture> out;
  if (node.item < 0) return out;
  const pe::ResourcesPart& part = structure.resources();
  const uint32_t type = pe::ResourceContents::TypeOf(part, node.item);
  if (type == K::kGroupIcon || type == K::kGroupCursor) {
    const pe::ResourceContent* group = part.contents().Of(node.item);
    if (group == nullptr) return out;
    for (const pe::ResourceContent::IconEntry& e : group->icons) {
      if (e.leaf >= 0) out.push_back(GroupEntry(structure, *group, e));
    }
  } else if (type == K::kIcon || type == K::kCursor || type == K::kBitmap) {
    out.push_back(Single(structure, node.item, type));
  }
  return out;
}

ResourceView::ResourceView(QWidget* parent) : QWidget(parent) {
  setObjectName(QStringLiteral("resourceView"));
  setAccessibleName(tr("Картинки"));
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  area_ = new QScrollArea(this);
  area_->setWidgetResizable(true);
  area_->setFrameShape(QFrame::StyledPanel);
  strip_ = new QWidget(area_);
  strip_layout_ = new QHBoxLayout(strip_);
  strip_layout_->setContentsMargins(8, 8, 8, 8);
  strip_layout_->setSpacing(16);
  area_->setWidget(strip_);
  layout->addWidget(area_);
  note_ = new QLabel(this);
  note_->setObjectName(QStringLiteral("labPictureNote"));
  note_->setWordWrap(true);
  note_->setTextFormat(Qt::PlainText);
  note_->setTextInteractionFlags(Qt::TextSelectableByMouse);
  layout->addWidget(note_);
  hide();
}

void ResourceView::Clear() {
  pictures_.clear();
  while (QLayoutItem* item = strip_layout_->takeAt(0)) {
    delete item->widget();
    delete item;
  }
  note_->clear();
  note_->hide();
}

void ResourceView::Show(const pe::Structure* structure, const pe::Node* node) {
  Clear();
  const std::vector<ResourcePicture> shown = structure != nullptr && node != nullptr
                                                 ? PicturesOf(*structure, *node)
                                                 : std::vector<ResourcePicture>{};
  if (shown.empty()) {
    hide();
    return;
  }
  QStringList notes;
  int tallest = 0;
  for (const ResourcePicture& p : shown) {
    auto* cell = new QWidget(strip_);
    auto* cell_layout = new QVBoxLayout(cell);
    cell_layout->setContentsMargins(0, 0, 0, 0);
    auto* picture = new QLabel(cell);
    picture->setAlignment(Qt::AlignHCenter | Qt::AlignBottom);
    auto* caption = new QLabel(p.caption, cell);
    caption->setAlignment(Qt::AlignHCenter);
    caption->setTextFormat(Qt::PlainText);
    if (p.image.isNull()) {
      picture->setText(QStringLiteral("?"));
      picture->setAccessibleName(tr("Картинка не декодируется"));
      notes << tr("%1: не декодируется (%2 байт: %3)")
                   .arg(p.caption.isEmpty() ? tr("Картинка") : p.caption)
                   .arg(p.data.size())
                   .arg(HexStart(p.data));
    } else {
      QImage image = p.image;
      if (image.width() > kLargestSide || image.height() > kLargestSide) {
        image =
            image.scaled(kLargestSide, kLargestSide, Qt::KeepAspectRatio, Qt::SmoothTransformation);
      }
      picture->setPixmap(QPixmap::fromImage(image));
      picture->setAccessibleName(p.caption);
      tallest = std::max(tallest, image.height());
    }
    cell_layout->addWidget(picture, 1);
    cell_layout->addWidget(caption);
    strip_layout_->addWidget(cell);
    pictures_.push_back(picture);
  }
  strip_layout_->addStretch(1);
  if (!notes.isEmpty()) {
    note_->setText(notes.join(QLatin1Char('\n')));
    note_->show();
  }
  const int caption_height = fontMetrics().height();
  area_->setFixedHeight(std::max(tallest, caption_height) + caption_height + 40);
  show();
}

}  // namespace tarvil::ui
