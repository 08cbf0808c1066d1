#pragma once

#include <QStyledItemDelegate>

namespace tovan {

class ConversationAvatarPainter;
class ConversationListModel;
class ConversationSwipeActions;

// Paints one conversation row: selection or pin tint, avatar with its unread badge, title, preview or draft, the
// time and the kind badge. Rows have one fixed height; nothing is a widget.
class ConversationTile : public QStyledItemDelegate {
  Q_OBJECT
 public:
  static constexpr int kRowHeight = 76;
  static constexpr int kAvatarSize = 48;
  static constexpr int kHorizontalPadding = 16;

  explicit ConversationTile(ConversationListModel* model, QObject* parent = nullptr);

  // Rows that are swiped open paint their action track and shift left.
  void setSwipeActions(const ConversationSwipeActions* swipe) { m_swipe = swipe; }

  void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override;
  QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override;

  // Geometry of a row of this width (tests check that nothing overlaps).
  struct Layout {
    QRectF avatar;
    QRectF badge;
    QRectF title;
    QRectF preview;
    QRectF time;
    QRectF kindBadge;
  };
  static Layout layoutFor(const QRect& row, int unreadCount, bool hasTime, bool showsKindBadge);
  // Paints the avatars; it asks for a repaint when a picture arrives.
  ConversationAvatarPainter* avatars() const { return m_avatars; }

 private:
  ConversationListModel* m_model;
  const ConversationSwipeActions* m_swipe = nullptr;
  ConversationAvatarPainter* m_avatars;
};

}  // namespace tovan
