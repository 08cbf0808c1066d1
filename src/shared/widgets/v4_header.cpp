/*
 * Draws a single elided title itself and places up to two child widgets at the ends of the padded
 * content area. Setters that affect size call updateGeometry() and relayout(), which sizes the
 * children from their hints; titleRect() then reads the children's actual widths, so relayout()
 * has to come before painting. Height is derived from the tallest of the title line and the two
 * views, with a floor in centred mode.
 */
#include "shared/widgets/v4_header.h"

#include <QPainter>
#include <cmath>

#include "shared/widgets/kit_style.h"
#include "shared/widgets/v4_theme_colors.h"

namespace tovan {
namespace {
constexpr int kV4HeaderGap = 12;

// A missing view counts as 0 × 0. Expanding to the minimum size also covers plain widgets whose
// hint is invalid: (-1, -1) with a minimum of 40 × 40 gives 40 × 40.
QSize hintOf(const QWidget* widget) {
  return widget ? widget->sizeHint().expandedTo(widget->minimumSize()) : QSize(0, 0);
}
}  // namespace

V4Header::V4Header(const QString& title, QWidget* parent) : QWidget(parent), m_title(title) {
  setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
  followAppearance(this, [this] {
    updateGeometry();
    relayout();
    update();
  });
}

void V4Header::setTitle(const QString& title) {
  m_title = title;
  update();
}

void V4Header::setCentered(bool centered) {
  m_centered = centered;
  updateGeometry();
  relayout();
}

void V4Header::setCompact(bool compact) {
  m_compact = compact;
  updateGeometry();
  relayout();
}

void V4Header::setLevel(V4HeaderLevel level) {
  m_level = level;
  update();
}

// Setting the widget already in the slot returns early, otherwise it would be scheduled for
// deletion while still in use. The old view goes through deleteLater(), so it survives until
// control returns to the event loop. show() is needed because setParent() hides a widget.
void V4Header::replace(QPointer<QWidget>& slot, QWidget* widget) {
  if (slot == widget) return;
  if (slot) slot->deleteLater();
  slot = widget;
  if (widget) {
    widget->setParent(this);
    widget->show();
  }
  updateGeometry();
  relayout();
}

void V4Header::setLeading(QWidget* leading) { replace(m_leading, leading); }
void V4Header::setTrailing(QWidget* trailing) { replace(m_trailing, trailing); }

QFont::Weight V4Header::weightOf(V4HeaderLevel level) {
  switch (level) {
    case V4HeaderLevel::regular: return QFont::Normal;
    case V4HeaderLevel::primary: return QFont::DemiBold;
    case V4HeaderLevel::page: break;
  }
  return QFont::Medium;
}

QFont V4Header::titleFont() const { return kitFont(18, weightOf(m_level)); }

QMargins V4Header::padding() const { return m_compact ? QMargins(24, 4, 24, 4) : QMargins(24, 12, 24, 8); }

int V4Header::titleLineHeight() const { return static_cast<int>(std::ceil(kitTextPx(18) * 1.12)); }

int V4Header::contentHeight() const {
  int height = std::max({titleLineHeight(), hintOf(m_leading).height(), hintOf(m_trailing).height()});
  // The floor applies to content only, before padding: a compact centred header without tall views
  // is 4 + 40 + 4 = 48 px high.
  if (m_centered) height = std::max(height, m_compact ? 40 : 48);
  return height;
}

QSize V4Header::sizeHint() const {
  const QMargins pad = padding();
  const int titleWidth = QFontMetrics(titleFont()).horizontalAdvance(m_title);
  int width = pad.left() + pad.right() + titleWidth;
  if (m_leading) width += hintOf(m_leading).width() + kV4HeaderGap;
  if (m_trailing) width += hintOf(m_trailing).width() + kV4HeaderGap;
  return {width, pad.top() + contentHeight() + pad.bottom()};
}

// The title is left out of the minimum width because painting elides it to whatever room is left.
QSize V4Header::minimumSizeHint() const {
  const QMargins pad = padding();
  return {pad.left() + pad.right() + hintOf(m_leading).width() + hintOf(m_trailing).width(),
          pad.top() + contentHeight() + pad.bottom()};
}

QRect V4Header::titleRect() const {
  const QMargins pad = padding();
  const QRect content = rect().marginsRemoved(pad);
  const int lineHeight = titleLineHeight();
  const int top = content.top() + (content.height() - lineHeight) / 2;
  if (m_centered) {
    // Centred over the whole width, kept clear of the leading and trailing views.
    const int side = std::max(m_leading ? m_leading->width() + kV4HeaderGap : 0,
                              m_trailing ? m_trailing->width() + kV4HeaderGap : 0);
    return {content.left() + side, top, std::max(0, content.width() - 2 * side), lineHeight};
  }
  int left = content.left();
  // QRect::right() is left + width - 1, so the 1 turns it into the exclusive edge.
  int right = content.right() + 1;
  if (m_leading) left += m_leading->width() + kV4HeaderGap;
  if (m_trailing) right -= m_trailing->width() + kV4HeaderGap;
  return {left, top, std::max(0, right - left), lineHeight};
}

void V4Header::relayout() {
  const QRect content = rect().marginsRemoved(padding());
  if (m_leading) {
    const QSize size = hintOf(m_leading);
    m_leading->setGeometry(content.left(), content.top() + (content.height() - size.height()) / 2, size.width(),
                           size.height());
  }
  if (m_trailing) {
    const QSize size = hintOf(m_trailing);
    m_trailing->setGeometry(content.right() + 1 - size.width(), content.top() + (content.height() - size.height()) / 2,
                            size.width(), size.height());
  }
}

void V4Header::resizeEvent(QResizeEvent* event) {
  QWidget::resizeEvent(event);
  relayout();
}

void V4Header::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  const QRect box = titleRect();
  const QFont font = titleFont();
  painter.setFont(font);
  painter.setPen(V4ThemeColors::of(this).primaryText);
  const QString text = QFontMetrics(font).elidedText(m_title, Qt::ElideRight, box.width());
  const Qt::Alignment alignment = (m_centered ? Qt::AlignHCenter : Qt::AlignLeft) | Qt::AlignVCenter;
  painter.drawText(box, alignment | Qt::TextSingleLine, text);
}

}  // namespace tovan
