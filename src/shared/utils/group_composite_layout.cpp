/*
 * Splits a group's members into rows and turns those rows into square cells; cells() builds on
 * rows(), and both must choose the same column count.
 */
#include "shared/utils/group_composite_layout.h"

#include <algorithm>

namespace tovan {

QList<int> GroupCompositeLayout::rows(int memberCount) {
  const int count = std::min(memberCount, kMaxMembers);
  if (count < 2) return {};
  // The general rule below would give 3 + 2; seven members, for comparison, become 3, 3, 1.
  if (count == 5) return {2, 3};
  const int columns = count <= 4 ? 2 : 3;
  QList<int> out;
  for (int left = count; left > 0; left -= columns) out.append(std::min(columns, left));
  return out;
}

QList<QRectF> GroupCompositeLayout::cells(int memberCount, double size) {
  const QList<int> rowSizes = rows(memberCount);
  if (rowSizes.isEmpty()) return {};
  const int count = std::min(memberCount, kMaxMembers);
  const int columns = count <= 4 ? 2 : 3;
  const auto rowCount = static_cast<double>(rowSizes.size());
  const double padding = 0.08 * size;
  const double inner = size - 2 * padding;
  const double gap = 0.04 * inner;
  // The tighter direction sets the side. With size 100 and five members, inner is 84 and gap 3.36,
  // so three columns allow 25.76 and two rows 40.32; the cell is 25.76.
  const double cell = std::min((inner - (columns - 1) * gap) / columns, (inner - (rowCount - 1) * gap) / rowCount);
  const double blockHeight = rowCount * cell + (rowCount - 1) * gap;
  double y = padding + (inner - blockHeight) / 2;
  QList<QRectF> out;
  for (const int inRow : rowSizes) {
    const double rowWidth = inRow * cell + (inRow - 1) * gap;
    double x = padding + (inner - rowWidth) / 2;
    for (int i = 0; i < inRow; ++i) {
      out.append(QRectF(x, y, cell, cell));
      x += cell + gap;
    }
    y += cell + gap;
  }
  return out;
}

}  // namespace tovan
