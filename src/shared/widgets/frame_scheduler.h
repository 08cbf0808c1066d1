#pragma once

#include <QObject>
#include <QPointer>
#include <QTimer>
#include <functional>
#include <vector>

namespace tovan {

// Runs "end of frame" steps on the next event-loop turn, after pending layouts. Tests call flush().
class FrameScheduler : public QObject {
  Q_OBJECT
 public:
  static FrameScheduler& instance();

  // Runs fn after the next frame unless context is gone by then.
  void afterNextFrame(QObject* context, std::function<void()> fn);
  // Runs every step scheduled so far (and those they schedule), now.
  void flush();
  bool hasPending() const { return !m_pending.empty(); }

 private:
  FrameScheduler();
  void runFrame();

  struct Step {
    QPointer<QObject> context;
    std::function<void()> fn;
  };
  std::vector<Step> m_pending;
  QTimer m_timer;
};

}  // namespace tovan
