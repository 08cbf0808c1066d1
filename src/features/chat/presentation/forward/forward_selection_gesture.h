#pragma once

#include <QObject>
#include <QPointF>
#include <QTimer>
#include <optional>

namespace tovan {

// The press-and-hold of a message row: a primary press held 500 ms without moving more than 18 px fires
// longPressed; a secondary press fires secondaryTapped at once; a release that neither fired nor moved is a
// tap (selectTapped while selection mode is on). The timer runs only while a press is held.
class ForwardSelectionGesture : public QObject {
  Q_OBJECT
 public:
  static constexpr int kLongPressMs = 500;
  static constexpr double kMoveTolerance = 18;

  explicit ForwardSelectionGesture(QObject* parent = nullptr);

  void setSelectionMode(bool on) { m_selectionMode = on; }
  void press(const QPointF& position, bool secondaryOnly);
  void move(const QPointF& position);
  // Answers whether the release was a tap (no long press, no move).
  bool release();
  void cancel();
  bool isHolding() const { return m_timer.isActive(); }

 Q_SIGNALS:
  void longPressed();
  void secondaryTapped();
  void selectTapped();

 private:
  void reset();
  QTimer m_timer;
  std::optional<QPointF> m_pressedAt;
  bool m_fired = false;
  bool m_moved = false;
  bool m_selectionMode = false;
};

}  // namespace tovan
