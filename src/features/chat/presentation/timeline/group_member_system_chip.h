#pragma once

#include <QRect>
#include <QSize>
#include <QString>
#include <QTextLayout>

#include "shared/widgets/v4_theme_colors.h"

class QPainter;

namespace tovan {

// A system message of the timeline (a member joined or left, the group was renamed): its text centred and
// wrapped in a rounded chip at most 280 px wide, 7 px above and below. Laid out once per width and text scale.
class GroupMemberSystemChip {
 public:
  static constexpr int kMaxWidth = 280;
  static constexpr int kPaddingH = 12;
  static constexpr int kPaddingV = 7;
  static constexpr int kMargin = 7;
  static constexpr double kRadius = 14;
  static constexpr double kFontPx = 13;
  static constexpr double kLineHeight = 1.25;

  explicit GroupMemberSystemChip(QString text);
  GroupMemberSystemChip(const GroupMemberSystemChip&) = delete;
  GroupMemberSystemChip& operator=(const GroupMemberSystemChip&) = delete;

  const QString& text() const { return m_text; }
  // The row's size at this width: the chip centred with its margins.
  QSize layout(int width);
  // The chip's rect in row coordinates (after layout).
  QRect chipRect() const { return m_chip; }
  int lineCount() const { return m_layout.lineCount(); }
  // Paints the chip of a row whose top-left is at origin.
  void paint(QPainter& painter, const QPoint& origin, const V4ThemeColors& colors) const;

 private:
  QString m_text;
  QTextLayout m_layout;
  int m_width = -1;
  double m_scale = -1;
  QSize m_size;
  QRect m_chip;
};

}  // namespace tovan
