/*
 * Collects steps and runs them from a zero-delay timer, or at once through flush(), after
 * delivering the layout requests still queued.
 */
#include "shared/widgets/frame_scheduler.h"

#include <QCoreApplication>
#include <QEvent>

namespace tovan {

FrameScheduler& FrameScheduler::instance() {
  static auto* scheduler = new FrameScheduler();
  return *scheduler;
}

FrameScheduler::FrameScheduler() {
  m_timer.setSingleShot(true);
  m_timer.setInterval(0);
  connect(&m_timer, &QTimer::timeout, this, &FrameScheduler::runFrame);
}

void FrameScheduler::afterNextFrame(QObject* context, std::function<void()> fn) {
  m_pending.push_back({QPointer<QObject>(context), std::move(fn)});
  if (!m_timer.isActive()) m_timer.start();
}

void FrameScheduler::runFrame() {
  QCoreApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
  // The list is moved out first, so steps added while running wait for the next round and do not
  // disturb the loop.
  auto steps = std::move(m_pending);
  m_pending.clear();
  for (auto& step : steps) {
    if (step.context) step.fn();
  }
}

void FrameScheduler::flush() {
  // The limit of 16 rounds stops steps that keep rescheduling themselves.
  for (int guard = 0; guard < 16 && !m_pending.empty(); ++guard) {
    m_timer.stop();
    runFrame();
  }
}

}  // namespace tovan
