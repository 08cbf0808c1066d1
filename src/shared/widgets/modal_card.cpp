/*
 * Covers an overlay with a tinted barrier and centres a card on it. The content has to be in the
 * column before open(), which styles and measures it; afterwards appearance changes and overlay
 * resizes lead back into restyle() and layoutCard(). Presses and Escape only reach dismissed(),
 * which does nothing here, so a subclass has to call closeCard() itself to go away.
 */
#include "shared/widgets/modal_card.h"

#include <QKeyEvent>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QVBoxLayout>

#include "shared/widgets/kit_style.h"
#include "shared/widgets/overlay_layer.h"
#include "shared/widgets/style_sheet_color.h"
#include "shared/widgets/v4_theme_colors.h"

namespace tovan {

ModalCard::ModalCard(const ModalCardSpec& spec) : QWidget(nullptr), m_spec(spec) {
  setObjectName(spec.key);
  setFocusPolicy(Qt::StrongFocus);
  m_card = new QWidget(this);
  // restyle() uses this name as the selector of the card's style sheet, so it has to be a valid
  // style sheet identifier.
  m_card->setObjectName(spec.cardKey);
  m_card->setAttribute(Qt::WA_StyledBackground, true);
  m_column = new QVBoxLayout(m_card);
  m_column->setContentsMargins(spec.margins);
  m_column->setSpacing(spec.spacing);
}

// The label is not added to the column; the caller does that. Only the latest title is remembered,
// so an earlier one would no longer be restyled.
QLabel* ModalCard::makeTitle(const QString& text) {
  m_title = new QLabel(text, m_card);
  m_title->setWordWrap(true);
  return m_title;
}

QLabel* ModalCard::makeText(const QString& text) {
  m_text = new QLabel(text, m_card);
  m_text->setWordWrap(true);
  return m_text;
}

void ModalCard::open(OverlayLayer* overlay) {
  // Fonts must be set before layoutCard() measures the text. When open() runs in a subclass
  // constructor, these virtual calls do not reach overrides of classes derived further.
  restyle();
  followAppearance(this, [this] {
    restyle();
    layoutCard();
  });
  overlay->installEventFilter(this);
  setGeometry(overlay->rect());
  overlay->insert(this, true);
  // Until this is set, changeEvent() does not restyle on style or palette events.
  m_open = true;
  layoutCard();
  show();
  raise();
}

void ModalCard::closeCard() {
  if (auto* overlay = qobject_cast<OverlayLayer*>(parentWidget())) overlay->remove(this);
  hide();
  // Deletion is deferred because dismissed() runs inside this widget's own press and key handlers,
  // which still use the object after it returns.
  deleteLater();
}

void ModalCard::restyle() {
  const V4ThemeColors colors = V4ThemeColors::of(this);
  // The name selector keeps the border and radius off the labels inside the card, which would
  // otherwise inherit the rule.
  m_card->setStyleSheet(
      QStringLiteral("#%1 { background: %2; border: 1px solid %3; border-radius: 20px; }")
          .arg(m_card->objectName(), styleSheetColor(colors.surface), styleSheetColor(colors.border)));
  if (m_title) {
    m_title->setFont(kitFont(18, QFont::DemiBold));
    m_title->setStyleSheet(
        QStringLiteral("color: %1; background: transparent;").arg(styleSheetColor(colors.primaryText)));
  }
  if (m_text) {
    m_text->setFont(kitFont(14));
    m_text->setStyleSheet(
        QStringLiteral("color: %1; background: transparent;").arg(styleSheetColor(colors.secondaryText)));
  }
}

void ModalCard::layoutCard() {
  // With the default spec, a barrier of 800 gives 360, one of 300 gives 252, and one of 200 gives
  // 240, wider than the barrier itself. The maximum is applied last, so it wins over a larger
  // minimum.
  const int width = std::min(m_spec.maxWidth, std::max(m_spec.minWidth, this->width() - m_spec.gutter));
  m_card->setFixedWidth(width);
  // The height the wrapped text needs at this width and the current font size.
  QLayout* layout = m_card->layout();
  // Drops the layout's cached sizes, so a changed font is measured again.
  layout->invalidate();
  m_card->setFixedHeight(
      std::max(layout->hasHeightForWidth() ? layout->totalHeightForWidth(width) : layout->totalSizeHint().height(),
               layout->totalMinimumSize().height()));
  m_card->move((this->width() - width) / 2, (height() - m_card->height()) / 2);
}

QColor ModalCard::barrierColor() const {
  const V4ThemeColors colors = V4ThemeColors::of(this);
  return m_spec.tint == ModalBarrierTint::scrim ? withAlpha(colors.scrim, 90 / 255.0) : withAlpha(colors.shadow, 0.35);
}

bool ModalCard::eventFilter(QObject* watched, QEvent* event) {
  if (watched == parentWidget() && event->type() == QEvent::Resize) {
    setGeometry(parentWidget()->rect());
    layoutCard();
  }
  return QWidget::eventFilter(watched, event);
}

void ModalCard::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  painter.fillRect(rect(), barrierColor());
}

void ModalCard::mousePressEvent(QMouseEvent* event) {
  // Accepting keeps the press from travelling on to the parent. Presses that the card's children
  // ignore arrive here too, hence the geometry test.
  event->accept();
  if (m_spec.dismissOnBarrier && !m_card->geometry().contains(event->position().toPoint())) dismissed();
}

void ModalCard::keyPressEvent(QKeyEvent* event) {
  if (event->key() == Qt::Key_Escape) {
    // Escape is consumed even where the spec forbids dismissal, so it does not act on anything
    // further up.
    event->accept();
    if (m_spec.dismissOnEscape) dismissed();
    return;
  }
  QWidget::keyPressEvent(event);
}

void ModalCard::changeEvent(QEvent* event) {
  // restyle() sets style sheets on the children only; an override that sets one on this widget
  // would bring control back here.
  if (m_open && (event->type() == QEvent::StyleChange || event->type() == QEvent::PaletteChange)) restyle();
  QWidget::changeEvent(event);
}

}  // namespace tovan
