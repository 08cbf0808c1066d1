#pragma once

#include <QObject>
#include <QVariantAnimation>
#include <functional>

class QScrollBar;
class QWidget;

namespace tovan {

// The scrolling of a message list: its slim scroll bar in the theme's colours, the user's gestures on the bar
// (each told as a start and an end, and stopping an animated scroll) and the animated scroll to an offset over
// a duration with an ease-out-cubic curve.
class ChatTimelineScrollControl : public QObject {
  Q_OBJECT
 public:
  // setOffset moves the list to an offset (it clamps it).
  ChatTimelineScrollControl(QScrollBar* bar, std::function<void(int)> setOffset, QObject* parent = nullptr);

  // Styles the bar in the colours of the widget's theme.
  void restyle(const QWidget* themed);
  bool isAnimating() const { return m_animation.state() == QAbstractAnimation::Running; }
  // Stops the animation where it is; what waits for its arrival waits on (the next animation replaces it).
  void stop() { m_animation.stop(); }
  // Stops the animation and drops what waits for it.
  void cancel();
  void animate(double from, double to, int durationMs, std::function<void()> done);
  // A running animation lands at its target at once and runs what waits for it.
  void finishNow();

 Q_SIGNALS:
  void userScrollStarted();
  void userScrollEnded();

 private:
  QScrollBar* m_bar;
  std::function<void(int)> m_setOffset;
  QVariantAnimation m_animation;
  std::function<void()> m_done;
};

}  // namespace tovan
