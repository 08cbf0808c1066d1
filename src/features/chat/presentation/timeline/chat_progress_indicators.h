#pragma once

#include <QTimer>
#include <QVariantAnimation>
#include <QWidget>
#include <memory>

#include "features/chat/presentation/timeline/chat_message_text_layout.h"
#include "features/chat/presentation/timeline/message_bubble_layout.h"

namespace tovan {

// Three 8 px dots, 8 px apart (keys "agent-typing-dot-0" … "-2"); the active one (0, 1, 2, 0, … every
// 240 ms) is 0xFF707070, the others 0xFFA8A8A8, each change blended over 180 ms (ease-out cubic). The timer
// runs only while the view is shown.
class AgentTypingIndicator : public QWidget {
  Q_OBJECT
 public:
  static constexpr int kIntervalMs = 240;
  static constexpr int kBlendMs = 180;
  explicit AgentTypingIndicator(QWidget* parent = nullptr);
  int activeIndex() const { return m_activeIndex; }
  // One timer step; ignored while the view is not shown.
  void tick();
  const QTimer& timer() const { return m_timer; }
  // The colour of dot i now.
  QColor dotColour(int index) const;
  QSize sizeHint() const override { return {40, 8}; }

 protected:
  void paintEvent(QPaintEvent* event) override;
  void showEvent(QShowEvent* event) override;
  void hideEvent(QHideEvent* event) override;

 private:
  int m_activeIndex = 0;
  QTimer m_timer;
  QVariantAnimation m_blend;
};

// An 8 px circle (key "sending-pulse-dot") whose colour moves from 0xFF565656 to 0xFFFAFAFA and back,
// 650 ms each way with an ease-in-out curve, while it is shown.
class SendingPulseDot : public QWidget {
  Q_OBJECT
 public:
  static constexpr int kDurationMs = 650;
  explicit SendingPulseDot(QWidget* parent = nullptr);
  QColor colour() const;
  bool isRunning() const { return m_animation.state() == QAbstractAnimation::Running; }
  QSize sizeHint() const override { return {8, 8}; }
  // The colour at an animation value (0 … 1, before the curve).
  static QColor colourAt(double value);

 protected:
  void paintEvent(QPaintEvent* event) override;
  void showEvent(QShowEvent* event) override;
  void hideEvent(QHideEvent* event) override;

 private:
  QVariantAnimation m_animation;
};

// The plain, non-selectable text of a reply while it streams in, with an optional pulse dot that follows
// the last character (6 px after it, centred on the last line), even when the text wraps.
class StreamingMessageText : public QWidget {
  Q_OBJECT
 public:
  StreamingMessageText(QString text, ChatMessageTextStyle style, bool trailingPulse, QWidget* parent = nullptr);
  void setText(const QString& text);
  const ChatMessageTextLayout& textLayout() const { return *m_layout; }
  SendingPulseDot* pulse() const { return m_pulse; }
  bool hasHeightForWidth() const override { return true; }
  int heightForWidth(int width) const override;
  QSize sizeHint() const override;

 protected:
  void paintEvent(QPaintEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;

 private:
  void placePulse();
  QString m_text;
  ChatMessageTextStyle m_style;
  std::unique_ptr<ChatMessageTextLayout> m_layout;
  SendingPulseDot* m_pulse = nullptr;
};

// The animation values of a painted timeline: one typing step timer and one pulse animation for all rows.
// The host runs it only while animated rows are visible and the window is shown, and repaints on ticked().
class ChatTimelineAnimationClock : public QObject {
  Q_OBJECT
 public:
  explicit ChatTimelineAnimationClock(QObject* parent = nullptr);
  void setRunning(bool running);
  bool isRunning() const { return m_typing.isActive(); }
  ChatItemAnimationState state() const { return m_state; }

 Q_SIGNALS:
  void ticked();

 private:
  QTimer m_typing;
  QVariantAnimation m_blend;
  QVariantAnimation m_pulse;
  ChatItemAnimationState m_state;
};

}  // namespace tovan
