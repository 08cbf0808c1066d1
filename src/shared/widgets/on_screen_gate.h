#pragma once

#include <QObject>
#include <QPointer>
#include <QWidget>

namespace tovan {

// Follows whether a widget can be seen moving: shown, in a window that is neither minimised nor in the
// background. Looping animations run only while it holds, so nothing ticks while the window is hidden,
// minimised or not active.
class OnScreenGate : public QObject {
  Q_OBJECT
 public:
  // Watches `widget`; the gate is its child.
  explicit OnScreenGate(QWidget* widget);

  bool isOnScreen() const { return m_onScreen; }

 Q_SIGNALS:
  void onScreenChanged(bool onScreen);

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  void watchWindow();
  void evaluate();

  QWidget* m_widget;
  QPointer<QWidget> m_window;
  bool m_shown = false;
  bool m_onScreen = false;
};

}  // namespace tovan
