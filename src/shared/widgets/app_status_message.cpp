/*
 * Draws an icon with wrapped text below it and reports the height this takes. Measuring and
 * painting both build the text with statusText(), so the size given to a layout fits what is
 * painted.
 */
#include "shared/widgets/app_status_message.h"

#include <QPainter>
#include <cmath>

#include "shared/widgets/kit_style.h"
#include "shared/widgets/v4_theme_colors.h"
#include "shared/widgets/wrapped_text.h"

namespace tovan {
namespace {
constexpr int kStatusMessageGap = 10;

WrappedText statusText(const QString& message) { return WrappedText(message, kitFont(14), 1.6); }
}  // namespace

AppStatusMessage::AppStatusMessage(const IconGlyph& icon, const QString& message, const QColor& iconColor,
                                   double iconSize, QWidget* parent)
    : QWidget(parent), m_icon(icon), m_message(message), m_iconColor(iconColor), m_iconSize(iconSize) {
  setObjectName(QStringLiteral("appStatusMessage"));
  QSizePolicy policy(QSizePolicy::Preferred, QSizePolicy::Preferred);
  policy.setHeightForWidth(true);
  setSizePolicy(policy);
  followAppearance(this);
}

void AppStatusMessage::setMessage(const QString& message) {
  m_message = message;
  // Another text can wrap to another number of lines, so the layout has to ask for the height
  // again; update() repaints even if the size stays.
  updateGeometry();
  update();
}

// Rounded up so the last line is not cut: 32 + 10 + 44.8 = 86.8 gives 87.
int AppStatusMessage::heightForWidth(int width) const {
  return static_cast<int>(std::ceil(m_iconSize + kStatusMessageGap + statusText(m_message).measure(width).height()));
}

QSize AppStatusMessage::sizeHint() const {
  const QSizeF text = statusText(m_message).measure(320);
  // The text wraps at 320, but a short one makes the hint narrower, down to the icon's size.
  // Rounding down could force an extra line.
  const int width = static_cast<int>(std::ceil(std::max(text.width(), m_iconSize)));
  return {width, heightForWidth(width)};
}

void AppStatusMessage::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  painter.setRenderHint(QPainter::Antialiasing);
  const int contentHeight = heightForWidth(width());
  // Centres the content vertically; when the widget is too low, the content starts at the top and
  // only its lower end is lost.
  const double top = std::max(0, (height() - contentHeight) / 2);
  paintIconGlyph(painter, QRectF((width() - m_iconSize) / 2, top, m_iconSize, m_iconSize), m_icon, m_iconColor);
  painter.setPen(V4ThemeColors::of(this).secondaryText);
  statusText(m_message).paint(painter, QRectF(0, top + m_iconSize + kStatusMessageGap, width(), height()),
                              Qt::AlignHCenter);
}

}  // namespace tovan
