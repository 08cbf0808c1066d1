#pragma once

#include <QList>
#include <QWidget>
#include <optional>

#include "shared/widgets/norvi_avatar.h"

namespace tovan {

class AvatarImageLoad;

// The light rounded box behind a group's member cells, filling `box`.
void paintGroupCompositeBox(QPainter& painter, const QRectF& box);

// One member of a composite group avatar.
struct GroupCompositeAvatarItem {
  int placeholderIndex = 0;
  QString imageUrl;
  QString fallbackUrl;
  NorviAvatarShape shape = NorviAvatarShape::rounded;
};

// A group's avatar: with 0 or 1 member one rounded avatar; with 2 to 9 (more are cut) a grid of member cells
// in a light rounded box.
class GroupCompositeAvatar : public QWidget {
  Q_OBJECT
 public:
  GroupCompositeAvatar(QList<GroupCompositeAvatarItem> items, double size, int placeholderIndex = 0,
                       std::optional<QString> imageUrl = std::nullopt, QWidget* parent = nullptr);

  void setItems(QList<GroupCompositeAvatarItem> items);
  // The members drawn (the first 9).
  QList<GroupCompositeAvatarItem> shownItems() const { return m_items; }
  // The cells of the grid, empty with 0 or 1 member.
  QList<QRectF> cells() const;
  // The single avatar with 0 or 1 member, else nullptr.
  NorviAvatar* singleAvatar() const { return m_single; }

  QSize sizeHint() const override;

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  void rebuild();
  void paintCell(QPainter& painter, const QRectF& cell, int index) const;

  QList<GroupCompositeAvatarItem> m_items;
  double m_size;
  int m_placeholderIndex;
  std::optional<QString> m_imageUrl;
  NorviAvatar* m_single = nullptr;
  QList<AvatarImageLoad*> m_loads;
  QList<bool> m_failedAtOnce;
};

}  // namespace tovan
