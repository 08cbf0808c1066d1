/*
 * Draws one row from rectangles worked out on demand from the current size and fonts: the label's
 * box sets where the value starts, the chevron slot where it ends. Press and click handling come
 * from the button base class, and whether a tap callback was given decides the cursor, the focus,
 * the response to presses and the chevron.
 */
#include "shared/widgets/profile_detail_info_row.h"

#include <QMouseEvent>
#include <QPainter>
#include <cmath>

#include "shared/widgets/kit_style.h"
#include "shared/widgets/v4_theme_colors.h"

namespace tovan {
namespace {
constexpr int kInfoRowPadH = 18;
constexpr int kInfoRowPadV = 14;
constexpr int kInfoRowIcon = 24;
constexpr int kSlot = 20;
}  // namespace

ProfileDetailInfoRow::ProfileDetailInfoRow(const IconGlyph& icon, const QString& label, const QString& value,
                                           std::optional<QColor> valueColor, std::function<void()> onTap,
                                           QWidget* parent)
    : QAbstractButton(parent),
      m_icon(icon),
      m_label(label),
      m_value(value),
      m_valueColor(std::move(valueColor)),
      m_onTap(std::move(onTap)) {
  setObjectName(QStringLiteral("profileDetailInfoRow"));
  setAccessibleName(label);
  setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
  if (m_onTap) setCursor(Qt::PointingHandCursor);
  // Tab focus only, so clicking a tappable row does not take the focus from another widget.
  setFocusPolicy(m_onTap ? Qt::TabFocus : Qt::NoFocus);
  connect(this, &QAbstractButton::clicked, this, [this] {
    // click() can be called on a row without a callback, and calling an empty std::function
    // throws.
    if (m_onTap) m_onTap();
  });
  followAppearance(this);
}

int ProfileDetailInfoRow::contentHeight() const {
  // The tallest of the icon and the two fonts, so the row grows with large fonts; it is at least
  // 24, which makes the row at least 24 + 2 * 14 = 52 high.
  return std::max({kInfoRowIcon, QFontMetrics(kitFont(15)).height(), QFontMetrics(kitFont(14)).height()});
}

QSize ProfileDetailInfoRow::sizeHint() const { return {320, contentHeight() + 2 * kInfoRowPadV}; }

QRect ProfileDetailInfoRow::labelRect() const {
  // 18 + 24 + 14 = 56: the label starts 14 px after the icon.
  const int left = kInfoRowPadH + kInfoRowIcon + 14;
  // Rounded up: a width rounded down elides a label that fits.
  const int width =
      std::min(kLabelMaxWidth, static_cast<int>(std::ceil(QFontMetricsF(kitFont(15)).horizontalAdvance(m_label))) + 1);
  return {left, kInfoRowPadV, width, height() - 2 * kInfoRowPadV};
}

QRect ProfileDetailInfoRow::chevronSlot() const {
  // The slot is reserved in every row, tappable or not. In a row of 320 by 52 it lies at x = 320 -
  // 18 - 20 = 282 and y = 16.
  return {this->width() - kInfoRowPadH - kSlot, (height() - kSlot) / 2, kSlot, kSlot};
}

QRect ProfileDetailInfoRow::valueRect() const {
  // QRect::right() is left + width - 1, hence the + 1 before the 10 px gap. A label 60 wide covers
  // 56 to 115, so the value starts at 126; in a 320 px row it ends before 278 and is 152 wide.
  const int left = labelRect().right() + 1 + 10;
  const int right = chevronSlot().left() - 4;
  // In a narrow row the label can reach past the slot; the width then stops at 0 instead of
  // turning negative.
  return {left, kInfoRowPadV, std::max(0, right - left), height() - 2 * kInfoRowPadV};
}

QString ProfileDetailInfoRow::shownLabel() const {
  return QFontMetrics(kitFont(15)).elidedText(m_label, Qt::ElideRight, labelRect().width());
}

void ProfileDetailInfoRow::mousePressEvent(QMouseEvent* event) {
  if (!m_onTap) {
    // The press goes on to the parent widget and the button never goes down, so the mouse causes
    // no click here.
    event->ignore();
    return;
  }
  QAbstractButton::mousePressEvent(event);
}

void ProfileDetailInfoRow::paintEvent(QPaintEvent*) {
  const auto colors = V4ThemeColors::of(this);
  QPainter painter(this);
  painter.setRenderHint(QPainter::Antialiasing);
  if (m_onTap && isDown()) painter.fillRect(rect(), withOpacity(colors.primaryText, 0.06));
  paintIconGlyph(painter, QRectF(kInfoRowPadH, (height() - kInfoRowIcon) / 2.0, kInfoRowIcon, kInfoRowIcon), m_icon,
                 colors.secondaryText);

  painter.setFont(kitFont(15));
  painter.setPen(colors.primaryText);
  painter.drawText(labelRect(), Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine, shownLabel());

  const QFont valueFont = kitFont(14);
  painter.setFont(valueFont);
  painter.setPen(m_valueColor.value_or(colors.secondaryText));
  const QRect value = valueRect();
  painter.drawText(value, Qt::AlignRight | Qt::AlignVCenter | Qt::TextSingleLine,
                   QFontMetrics(valueFont).elidedText(m_value, Qt::ElideRight, value.width()));

  if (m_onTap) paintIconGlyph(painter, QRectF(chevronSlot()), glyphs::chevronRight(), colors.tertiaryText);
}

}  // namespace tovan
