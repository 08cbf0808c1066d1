#pragma once

#include <QSizeF>
#include <QWidget>

class QPainter;

namespace tovan {

// The crop square's white outline with twelve marks flush with its edges: an L at each corner and a bar at the
// middle of each side. Its picture depends only on the size; nothing is drawn for an empty size.
class SquareAvatarCropFramePainter {
 public:
  static constexpr double kMarkLength = 24;
  static constexpr double kMarkThickness = 4;
  static void paint(QPainter& painter, QSizeF size);
};

// The frame over the crop square, announced as "裁剪头像"; it takes no pointer input.
class SquareAvatarCropFrame : public QWidget {
  Q_OBJECT
 public:
  explicit SquareAvatarCropFrame(QWidget* parent = nullptr);

 protected:
  void paintEvent(QPaintEvent* event) override;
};

}  // namespace tovan
