/*
 * Paints a pill with a search glyph and either draws the hint itself or hosts a line edit that
 * shows it as a placeholder. The line edit is created by the first non-empty setOnChanged() and
 * stays from then on; fieldRect() gives both variants the same text area. Taps are tracked through
 * m_pressed between press and release, and restyle() refreshes the shadow and field colours.
 */
#include "shared/widgets/v4_search_box.h"

#include <QLineEdit>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>

#include "shared/widgets/icon_glyph.h"
#include "shared/widgets/kit_style.h"
#include "shared/widgets/style_sheet_color.h"
#include "shared/widgets/v4_theme_colors.h"

namespace tovan {
namespace {
constexpr int kHeight = 42;
constexpr int kPaddingH = 14;
constexpr int kGlyph = 18;
constexpr int kGap = 8;
}  // namespace

V4SearchBox::V4SearchBox(const QString& hint, QWidget* parent) : QWidget(parent), m_hint(hint) {
  setFixedHeight(kHeight);
  setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
  followAppearance(this, [this] { restyle(); });
  restyle();
}

void V4SearchBox::setHint(const QString& hint) {
  m_hint = hint;
  if (m_edit) m_edit->setPlaceholderText(hint);
  update();
}

void V4SearchBox::setOnTap(std::function<void()> onTap) {
  m_onTap = std::move(onTap);
  setCursor(m_onTap ? Qt::PointingHandCursor : Qt::ArrowCursor);
}

void V4SearchBox::setOnChanged(std::function<void(const QString&)> onChanged) {
  m_onChanged = std::move(onChanged);
  // The field is created once; a later call only swaps the callback, which the connection reads at
  // each edit. An empty callback silences the edits but keeps the field.
  if (m_onChanged && !m_edit) {
    m_edit = new QLineEdit(this);
    m_edit->setObjectName(QStringLiteral("v4SearchField"));
    m_edit->setFrame(false);
    m_edit->setPlaceholderText(m_hint);
    m_edit->setGeometry(fieldRect());
    // A child added to a parent that is already visible stays hidden until shown.
    m_edit->show();
    connect(m_edit, &QLineEdit::textChanged, this, [this](const QString& text) {
      if (m_onChanged) m_onChanged(text);
    });
    // The constructor's restyle() ran without a field, so the new one still needs its font and
    // colours.
    restyle();
  }
}

void V4SearchBox::restyle() {
  const auto colors = V4ThemeColors::of(this);
  applyBoxShadow(this, BoxShadow{withOpacity(colors.shadow, 0.35), QPointF(0, 5), 10, 0});
  if (m_edit) {
    m_edit->setFont(kitFont(14));
    m_edit->setStyleSheet(
        QStringLiteral("QLineEdit { background: transparent; border: none; padding: 0px; margin: 0px; color: %1; }")
            .arg(styleSheetColor(colors.primaryText)));
    // The sheet's colour is for the typed text; the placeholder gets its own, lighter role through
    // the palette.
    setKeptPaletteColor(m_edit, QPalette::PlaceholderText, colors.tertiaryText);
  }
  update();
}

QSize V4SearchBox::sizeHint() const { return {240, kHeight}; }

QRect V4SearchBox::fieldRect() const {
  // The text starts at 14 + 18 + 8 = 40, so a 240 px box leaves 240 - 40 - 14 = 186 px; very
  // narrow boxes stop at 0.
  const int left = kPaddingH + kGlyph + kGap;
  return {left, 0, std::max(0, width() - left - kPaddingH), height()};
}

void V4SearchBox::resizeEvent(QResizeEvent* event) {
  QWidget::resizeEvent(event);
  if (m_edit) m_edit->setGeometry(fieldRect());
}

void V4SearchBox::paintEvent(QPaintEvent*) {
  const auto colors = V4ThemeColors::of(this);
  QPainter painter(this);
  painter.setRenderHint(QPainter::Antialiasing);
  // The half-pixel inset keeps the 1 px border stroke, which is centred on the path, inside the
  // widget.
  const QRectF box = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
  QPainterPath shape;
  shape.addRoundedRect(box, 21, 21);
  painter.fillPath(shape, colors.glass);
  if (m_onTap && m_pressed) {
    QPainterPath ink;
    ink.addRoundedRect(QRectF(rect()), 22, 22);
    painter.fillPath(ink, withOpacity(colors.primaryText, 0.06));
  }
  painter.setPen(QPen(colors.border, 1));
  painter.drawPath(shape);
  paintIconGlyph(painter, QRectF(kPaddingH, (height() - kGlyph) / 2.0, kGlyph, kGlyph), glyphs::search(),
                 colors.tertiaryText);
  if (!m_edit) {
    const QFont font = kitFont(14);
    painter.setFont(font);
    painter.setPen(colors.tertiaryText);
    const QRect field = fieldRect();
    painter.drawText(field, Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine,
                     QFontMetrics(font).elidedText(m_hint, Qt::ElideRight, field.width()));
  }
}

void V4SearchBox::mousePressEvent(QMouseEvent* event) {
  if (!m_onTap || event->button() != Qt::LeftButton) return QWidget::mousePressEvent(event);
  m_pressed = true;
  update();
}

void V4SearchBox::mouseReleaseEvent(QMouseEvent* event) {
  // Only a press that began here with a tap action counts. The pressed state is cleared before the
  // action runs, and releasing outside the box cancels the tap.
  if (!m_onTap || !m_pressed) return QWidget::mouseReleaseEvent(event);
  m_pressed = false;
  update();
  if (rect().contains(event->position().toPoint())) m_onTap();
}

}  // namespace tovan
