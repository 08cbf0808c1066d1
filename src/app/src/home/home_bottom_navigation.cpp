/*
 * Paints four equal destinations and reports which one was released on. Selection and unread flags
 * come in through setState, which repaints only on a change. Painting and hit testing both take
 * their geometry from destinationRect, so what is drawn and what reacts stay aligned.
 */
#include "app/src/home/home_bottom_navigation.h"

#include <QMouseEvent>
#include <QPainter>

#include "core/theme/fixed_colors.h"
#include "shared/widgets/icon_glyph.h"
#include "shared/widgets/kit_style.h"
#include "shared/widgets/v4_theme_colors.h"

namespace tovan {

HomeBottomNavigation::HomeBottomNavigation(QWidget* parent) : QWidget(parent) {
  setObjectName(QStringLiteral("homeBottomNavigation"));
  setFixedHeight(kHeight);
  setCursor(Qt::PointingHandCursor);
  // Colours are looked up during painting, so a repaint is enough to follow a new appearance.
  followAppearance(this, [this] { update(); });
}

void HomeBottomNavigation::setState(int selected, bool unreadConversation, bool unreadNotice) {
  if (selected == m_selected && unreadConversation == m_unread && unreadNotice == m_unreadNotice) return;
  m_selected = selected;
  m_unread = unreadConversation;
  m_unreadNotice = unreadNotice;
  update();
}

QRect HomeBottomNavigation::destinationRect(int index) const {
  // Integer division can leave up to three pixels over, and the last destination takes them. At a
  // width of 375 the first three are 93 wide and the last is 375 - 279 = 96, so no gap remains at
  // the right edge.
  const int width = this->width() / 4;
  return QRect(index * width, 0, index == 3 ? this->width() - 3 * width : width, height());
}

void HomeBottomNavigation::paintEvent(QPaintEvent*) {
  static const QStringList labels{QStringLiteral("会话"), QStringLiteral("通讯录"), QStringLiteral("空间"),
                                  QStringLiteral("我的")};
  static const QStringList assets{QStringLiteral("assets/images/bottom_nav/conversation.svg"),
                                  QStringLiteral("assets/images/bottom_nav/contacts.svg"),
                                  QStringLiteral("assets/images/bottom_nav/space.svg"),
                                  QStringLiteral("assets/images/bottom_nav/profile.svg")};
  QPainter painter(this);
  painter.setRenderHint(QPainter::Antialiasing);
  const V4ThemeColors colors = V4ThemeColors::of(this);
  QColor background = colors.panel;
  background.setAlphaF(0.98);
  painter.fillRect(rect(), background);
  painter.fillRect(QRect(0, 0, width(), 1), colors.border);
  painter.setFont(kitFont(11));
  for (int i = 0; i < 4; ++i) {
    const QRect box = destinationRect(i);
    const QColor tint = i == m_selected ? QColor::fromRgba(fixed_colors::kAccentBlue)
                                        : QColor::fromRgba(fixed_colors::kNavigationUnselected);
    // The icon spans 8 to 32 and the label box 34 to 54, which fits the fixed height of 60.
    const QRectF icon(box.center().x() - 12, box.top() + 8, 24, 24);
    paintIconGlyph(painter, icon, IconGlyph{assets.at(i)}, tint);
    painter.setPen(tint);
    painter.drawText(QRect(box.left(), box.top() + 34, box.width(), 20), Qt::AlignHCenter | Qt::AlignTop, labels.at(i));
    if (i == 0 && m_unread) {
      painter.setPen(Qt::NoPen);
      painter.setBrush(QColor::fromRgba(fixed_colors::kAccentBlue));
      // The dot hangs over the icon's top right corner, reaching 6 pixels past its right edge and
      // 2 above its top.
      painter.drawEllipse(QRectF(icon.right() - 2, icon.top() - 2, 8, 8));
    }
    if (i == 1 && m_unreadNotice) {
      painter.setPen(Qt::NoPen);
      painter.setBrush(colors.danger);
      painter.drawEllipse(QRectF(icon.right() - 2, icon.top() - 2, 8, 8));
    }
  }
}

void HomeBottomNavigation::mouseReleaseEvent(QMouseEvent* event) {
  for (int i = 0; i < 4; ++i) {
    // The index is only reported; m_selected stays as it is until the owner calls setState.
    // Releasing on the current destination is reported too, and a release outside the bar matches
    // nothing.
    if (destinationRect(i).contains(event->position().toPoint()) && onSelected) onSelected(i);
  }
}

}  // namespace tovan
