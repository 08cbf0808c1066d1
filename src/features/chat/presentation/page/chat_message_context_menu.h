#pragma once

#include <QAbstractButton>
#include <QPointF>
#include <QPointer>
#include <QSizeF>
#include <QWidget>
#include <functional>

#include "shared/widgets/icon_glyph.h"

namespace tovan {

// The measured size of the message menu: a grid of up to four 70 px columns, 62 px rows, 13 px of vertical
// padding and the 9 px arrow, never wider than the window minus 16 px.
struct ChatMessageContextMenuMetrics {
  static constexpr double kArrowHeight = 9;
  double columnWidth = 0;
  QSizeF size;
  double bodyHeight() const { return size.height() - kArrowHeight; }
  static ChatMessageContextMenuMetrics measure(int itemCount, double availableWidth);
};

// Where the menu goes: its top-left in the window and the arrow's centre from the menu's left edge.
struct ChatMessageContextMenuPlacement {
  QPointF topLeft;
  double arrowX = 0;
};
// 8 px from every window edge, the arrow's tip 6 px above the anchor; near the top the menu is pushed down
// over the anchor (it never flips below).
ChatMessageContextMenuPlacement placeChatMessageContextMenu(const QPointF& anchor, const QSizeF& window,
                                                            const QSizeF& menu);

// One button of the menu without its value.
struct ChatMessageContextMenuEntry {
  IconGlyph icon;
  QString label;
  bool isDestructive = false;
};

// The dark menu body with its arrow, keyed "chat-message-menu-surface"; buttons keyed
// "chat-message-menu-action-<index>", the arrow "chat-message-menu-arrow".
class ChatMessageContextMenu : public QWidget {
  Q_OBJECT
 public:
  ChatMessageContextMenu(QList<ChatMessageContextMenuEntry> entries, double availableWidth, double arrowX,
                         QWidget* parent = nullptr);
  const ChatMessageContextMenuMetrics& metrics() const { return m_metrics; }
  // The arrow's centre, clamped 17 px inside the menu.
  double arrowCentre() const;
  QSize sizeHint() const override;

 Q_SIGNALS:
  void selected(int index);

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  QList<ChatMessageContextMenuEntry> m_entries;
  ChatMessageContextMenuMetrics m_metrics;
  double m_arrowX;
};

// The placed menu over the whole window, put into the window's overlay layer. With onDismiss, a transparent
// barrier (key "chat-message-menu-dismiss-barrier") calls it on a press, and the press still reaches what
// lies below; without it, presses outside the menu simply reach what lies below. onMetricsChanged is called
// once for each change of the window's size or pixel ratio while the menu is shown. With onDismiss the menu
// also takes the keyboard focus while shown, Escape calls onDismiss, and the focus goes back where it was when
// the menu goes. The menu never closes itself: the host removes it.
class AnchoredChatMessageContextMenuBase : public QWidget {
  Q_OBJECT
 public:
  AnchoredChatMessageContextMenuBase(QWidget* window, const QPointF& anchor, QList<ChatMessageContextMenuEntry> entries,
                                     std::function<void()> onDismiss, std::function<void()> onMetricsChanged);
  ~AnchoredChatMessageContextMenuBase() override;
  ChatMessageContextMenu* menu() const { return m_menu; }
  QWidget* barrier() const { return m_barrier; }
  // Inserts it into the window's overlay layer (modal: the menu decides where presses go).
  void show(QWidget* window);

 Q_SIGNALS:
  void selected(int index);

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;
  void keyPressEvent(QKeyEvent* event) override;
  void hideEvent(QHideEvent* event) override;
  void mousePressEvent(QMouseEvent* event) override;
  void mouseMoveEvent(QMouseEvent* event) override;
  void mouseReleaseEvent(QMouseEvent* event) override;

 private:
  friend class ChatMessageMenuBarrier;
  void place();
  void giveFocusBack();
  void pressOutside(QMouseEvent* event);
  void forward(QMouseEvent* event);

  QPointer<QWidget> m_window;
  QPointF m_anchor;
  QList<ChatMessageContextMenuEntry> m_entries;
  std::function<void()> m_onDismiss;
  std::function<void()> m_onMetricsChanged;
  ChatMessageContextMenu* m_menu = nullptr;
  QWidget* m_barrier = nullptr;
  QPointer<QWidget> m_forwardTarget;
  QPointer<QWidget> m_focusBefore;
  QSize m_lastWindowSize;
  double m_lastRatio = 0;
};

// An item of the menu, generic over the action type.
template <typename T>
struct ChatMessageContextMenuItem {
  T value;
  IconGlyph icon;
  QString label;
  bool isDestructive = false;
};

template <typename T>
class AnchoredChatMessageContextMenu : public AnchoredChatMessageContextMenuBase {
 public:
  AnchoredChatMessageContextMenu(QWidget* window, const QPointF& anchor, QList<ChatMessageContextMenuItem<T>> items,
                                 std::function<void(const T&)> onSelected, std::function<void()> onDismiss,
                                 std::function<void()> onMetricsChanged)
      : AnchoredChatMessageContextMenuBase(window, anchor, entriesOf(items), std::move(onDismiss),
                                           std::move(onMetricsChanged)),
        m_items(std::move(items)),
        m_onSelected(std::move(onSelected)) {
    QObject::connect(this, &AnchoredChatMessageContextMenuBase::selected, this, [this](int index) {
      if (index < 0 || index >= m_items.size() || !m_onSelected) return;
      const T value = m_items[index].value;
      m_onSelected(value);
    });
  }

 private:
  static QList<ChatMessageContextMenuEntry> entriesOf(const QList<ChatMessageContextMenuItem<T>>& items) {
    QList<ChatMessageContextMenuEntry> entries;
    for (const auto& item : items) entries.append({item.icon, item.label, item.isDestructive});
    return entries;
  }
  QList<ChatMessageContextMenuItem<T>> m_items;
  std::function<void(const T&)> m_onSelected;
};

}  // namespace tovan
