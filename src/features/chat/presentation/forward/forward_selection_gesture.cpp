/*
 * Tells a tap, a long press and a secondary click apart: press() notes the position and starts the
 * timer, move() stops it beyond the tolerance, and release() or cancel() clears the state again.
 */
#include "features/chat/presentation/forward/forward_selection_gesture.h"

#include <QLineF>

namespace tovan {

ForwardSelectionGesture::ForwardSelectionGesture(QObject* parent) : QObject(parent) {
  m_timer.setSingleShot(true);
  m_timer.setInterval(kLongPressMs);
  connect(&m_timer, &QTimer::timeout, this, [this] {
    m_fired = true;
    Q_EMIT longPressed();
  });
}

void ForwardSelectionGesture::reset() {
  m_timer.stop();
  m_pressedAt.reset();
  m_fired = false;
  m_moved = false;
}

void ForwardSelectionGesture::press(const QPointF& position, bool secondaryOnly) {
  reset();
  if (secondaryOnly) {
    Q_EMIT secondaryTapped();
    return;
  }
  m_pressedAt = position;
  m_timer.start();
}

void ForwardSelectionGesture::move(const QPointF& position) {
  if (!m_pressedAt) return;
  if (QLineF(*m_pressedAt, position).length() > kMoveTolerance) {
    m_moved = true;
    m_timer.stop();
  }
}

bool ForwardSelectionGesture::release() {
  // Read before reset() clears the state. A press at 0,0 moved to 15,10 has travelled 18.03 px, so
  // it is no tap.
  const bool pressed = m_pressedAt.has_value();
  const bool consumed = m_fired || m_moved;
  reset();
  if (!pressed || consumed) return false;
  if (m_selectionMode) Q_EMIT selectTapped();
  return true;
}

void ForwardSelectionGesture::cancel() { reset(); }

}  // namespace tovan
