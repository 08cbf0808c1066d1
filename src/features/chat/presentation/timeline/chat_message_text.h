#pragma once

#include <QAbstractButton>
#include <QPointer>
#include <QTimer>
#include <QWidget>
#include <functional>
#include <memory>
#include <optional>

#include "features/chat/presentation/timeline/chat_message_text_layout.h"
#include "shared/utils/models/chat_message_delivery_state.h"

namespace tovan {

// A message text: its Markdown rendered (ChatMarkdownMessageText), which a tap turns into its raw,
// selectable source and back. A long press or a right click opens the message menu through onShowMenu,
// unless a non-blank part of the rendered text is selected: then the selection's own menu is built through
// buildSelectionMenu. Ctrl+C copies the selection.
class ChatMarkdownSelectableMessageText : public QWidget {
  Q_OBJECT
 public:
  // context: this view; exitSelection: leaves the source view.
  using ShowMenu = std::function<void(QWidget* context, std::function<void()> exitSelection)>;
  // anchor: the selection's primary anchor point in window coordinates; hideToolbar clears the selection.
  using BuildSelectionMenu =
      std::function<void(QWidget* context, QPointF anchor, QString selectedText, std::function<void()> hideToolbar)>;

  static constexpr int kLongPressMs = 500;

  ChatMarkdownSelectableMessageText(QString text, ChatMessageTextStyle style, bool trailingDot = false,
                                    QWidget* parent = nullptr);
  ~ChatMarkdownSelectableMessageText() override;

  // A new text leaves the source view and clears the selection; the same text changes nothing.
  void setText(const QString& text);
  const QString& text() const { return m_text; }
  void setOnShowMenu(ShowMenu onShowMenu) { m_onShowMenu = std::move(onShowMenu); }
  void setBuildSelectionMenu(BuildSelectionMenu build) { m_buildSelectionMenu = std::move(build); }
  void setTrailingColour(const QColor& colour);

  bool showingSource() const { return m_showingSource; }
  // The plain text of the selection, none when nothing is selected.
  std::optional<QString> selectedText() const;
  // Selects [start, end) of the shown text (document positions).
  void select(int start, int end);
  // What is shown: the rendered plain text or the raw source.
  QString displayedText() const;
  const ChatMessageTextLayout& shownLayout() const;

  bool hasHeightForWidth() const override { return true; }
  int heightForWidth(int width) const override;
  QSize sizeHint() const override;
  QSize minimumSizeHint() const override { return {0, 0}; }

 protected:
  void paintEvent(QPaintEvent* event) override;
  void mousePressEvent(QMouseEvent* event) override;
  void mouseMoveEvent(QMouseEvent* event) override;
  void mouseReleaseEvent(QMouseEvent* event) override;
  void keyPressEvent(QKeyEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;

 private:
  void toggleSource();
  void hideSource();
  void showMenu();
  ChatMessageTextLayout& shown() const;

  QString m_text;
  ChatMessageTextStyle m_style;
  bool m_trailing;
  QColor m_trailingColour;
  mutable std::unique_ptr<ChatMarkdownMessageText> m_rendered;
  mutable std::unique_ptr<ChatMessageTextLayout> m_source;
  bool m_showingSource = false;
  int m_selectionAnchor = -1;
  int m_selectionCursor = -1;
  QPoint m_pressPos;
  bool m_dragging = false;
  bool m_longPressed = false;
  QTimer m_longPress;
  ShowMenu m_onShowMenu;
  BuildSelectionMenu m_buildSelectionMenu;
};

// The sending indicator beside the user's own message: a 28 × 36 frame (key "message-delivery-status") with
// a 14 px spinner in the tertiary text colour, read as "正在发送"; an empty box in every other state.
class ChatMessageDeliveryStatus : public QWidget {
  Q_OBJECT
 public:
  explicit ChatMessageDeliveryStatus(ChatMessageDeliveryState state, QWidget* parent = nullptr);
  void setState(ChatMessageDeliveryState state);
  ChatMessageDeliveryState state() const { return m_state; }
  QSize sizeHint() const override;
  QSize minimumSizeHint() const override { return sizeHint(); }

 protected:
  void paintEvent(QPaintEvent* event) override;
  void showEvent(QShowEvent* event) override;
  void hideEvent(QHideEvent* event) override;

 private:
  ChatMessageDeliveryState m_state;
  QTimer m_spin;
  int m_angle = 0;
};

// "发送失败，重试" with a refresh icon in the warning colour (key "message-retry-action"); each click runs
// onRetry once.
class ChatMessageRetryAction : public QAbstractButton {
  Q_OBJECT
 public:
  explicit ChatMessageRetryAction(std::function<void()> onRetry, QWidget* parent = nullptr);
  QSize sizeHint() const override;

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  std::function<void()> m_onRetry;
};

// The user's own failed message: the bubble, 4 px, the retry action, aligned to the right edge.
class ChatMessageRetryBubble : public QWidget {
  Q_OBJECT
 public:
  ChatMessageRetryBubble(QWidget* child, std::function<void()> onRetry, QWidget* parent = nullptr);
  ChatMessageRetryAction* action() const { return m_action; }

 private:
  ChatMessageRetryAction* m_action;
};

}  // namespace tovan
