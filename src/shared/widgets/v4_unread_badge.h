#pragma once

#include <QWidget>

namespace tovan {

// The unread count in a blue circle with a glow: 26 px with 12 px text for one character, else 31 px with
// 11 px text ("99+" above 99).
class V4UnreadBadge : public QWidget {
  Q_OBJECT
 public:
  explicit V4UnreadBadge(int count = 0, QWidget* parent = nullptr);

  void setCount(int count);
  int count() const { return m_count; }
  QString text() const;
  int diameter() const;
  // The text size before the text scale.
  int textSize() const;

  QSize sizeHint() const override { return {diameter(), diameter()}; }

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  int m_count;
};

}  // namespace tovan
