#pragma once

#include <QWidget>

namespace tovan {

// A box in 0xFFF7F9FD with a centred broken-image glyph, shown where a picture could not be loaded.
class AvatarLoadFailurePlaceholder : public QWidget {
  Q_OBJECT
 public:
  AvatarLoadFailurePlaceholder(double width, double height, QWidget* parent = nullptr);
  QSize sizeHint() const override;

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  QSizeF m_size;
};

}  // namespace tovan
