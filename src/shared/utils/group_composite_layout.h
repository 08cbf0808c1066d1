#pragma once

#include <QList>
#include <QRectF>

namespace tovan {

// The layout of a group's composite avatar: at most 9 members in rows of 2 (up to 4 members) or 3, the last
// row taking the rest; exactly 5 members are laid out 2 + 3.
class GroupCompositeLayout {
 public:
  static constexpr int kMaxMembers = 9;

  // The number of members in each row; empty below 2 members.
  static QList<int> rows(int memberCount);
  // The cells of the members in order, inside a box of the given size (padding 0.08 × size, gaps 0.04 × inner
  // width, rows centred horizontally and the block centred vertically).
  static QList<QRectF> cells(int memberCount, double size);
};

}  // namespace tovan
