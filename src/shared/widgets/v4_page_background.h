#pragma once

#include <QPointer>
#include <QWidget>

namespace tovan {

// The full-page background of the visual system: the page background role, and in the light palette a
// white vertical gradient with two soft circles behind the child.
class V4PageBackground : public QWidget {
  Q_OBJECT
 public:
  explicit V4PageBackground(QWidget* child = nullptr, QWidget* parent = nullptr);

  void setChild(QWidget* child);
  QWidget* child() const { return m_child; }

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  QPointer<QWidget> m_child;
};

}  // namespace tovan
