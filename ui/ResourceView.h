// The pictures of the structure window: an icon or cursor group, an RT_ICON,
// RT_CURSOR or RT_BITMAP shown as what it is, under the node's rows. The bytes
// are put together as the file on disk would hold them (an .ico or .cur of the
// group's entry, a .bmp with its BITMAPFILEHEADER in front) and decoded by Qt's
// image readers; a picture that does not decode shows its first bytes and a
// note instead.
#pragma once

#include <QByteArray>
#include <QImage>
#include <QString>
#include <QWidget>
#include <cstdint>
#include <vector>

class QHBoxLayout;
class QLabel;
class QScrollArea;

namespace tarvil::pe {
struct Node;
class Structure;
}  // namespace tarvil::pe

namespace tarvil::ui {

// One picture to show: its file's bytes, what it is, and the image read from them.
struct ResourcePicture {
  QByteArray data;  // the resource's own bytes
  QByteArray file;  // an .ico, .cur or .bmp file made of them
  QString caption;  // "32 × 32, 32 бит" or the resource's key
  QImage image;     // null where Qt's readers could not decode file
};

// The pictures of node (empty where it holds none): each entry of an icon or
// cursor group, or the one RT_ICON, RT_CURSOR or RT_BITMAP.
std::vector<ResourcePicture> PicturesOf(const pe::Structure& structure, const pe::Node& node);

class ResourceView : public QWidget {
  Q_OBJECT

 public:
  explicit ResourceView(QWidget* parent = nullptr);

  // Shows node's pictures, or hides where it has none.
  void Show(const pe::Structure* structure, const pe::Node* node);

  // The pictures shown, in order, and the note under them (empty where
  // every picture decoded).
  const std::vector<QLabel*>& pictures() const { return pictures_; }
  QLabel* note() const { return note_; }

 private:
  void Clear();

  QScrollArea* area_;
  QWidget* strip_;
  QHBoxLayout* strip_layout_;
  QLabel* note_;
  std::vector<QLabel*> pictures_;
};

}  // namespace tarvil::ui
