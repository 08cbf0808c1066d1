/*
 * Paints the small controls the agent pages share: a turning arc, a filled button, a text button,
 * a banner and a heading. Colours are looked up at paint time or in a restyle step that also runs
 * through followAppearance, so none are stored. The spinner and the filled button each own an
 * endless animation whose value is read during painting, and both stop it when hidden. The filled
 * button draws its busy mark with the spinner's static arc painter, so the two look alike.
 */
#include "features/agents/presentation/widgets/agent_permission_controls.h"

#include <QKeyEvent>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QVBoxLayout>

#include "core/theme/appearance.h"
#include "shared/widgets/kit_style.h"
#include "shared/widgets/style_sheet_color.h"
#include "shared/widgets/v4_theme_colors.h"

namespace tovan {
namespace {

constexpr int kTurnMs = 900;

// One turn runs from 0 to 1. A loop count of -1 never ends by itself, so each owner has to stop
// it, or it would go on asking for repaints while hidden.
void setUpTurn(QVariantAnimation& turn) {
  turn.setStartValue(0.0);
  turn.setEndValue(1.0);
  turn.setDuration(kTurnMs);
  turn.setLoopCount(-1);
}

// QAbstractButton presses on Space but not on Return or Enter; the buttons here treat all three
// alike and act on key down.
bool isActivationKey(const QKeyEvent* event) {
  return event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter || event->key() == Qt::Key_Space;
}

}  // namespace

AgentProgressSpinner::AgentProgressSpinner(int size, QWidget* parent) : QWidget(parent), m_size(size) {
  setFixedSize(size, size);
  // Clicks pass through to whatever lies under the spinner.
  setAttribute(Qt::WA_TransparentForMouseEvents);
  setUpTurn(m_turn);
  connect(&m_turn, &QVariantAnimation::valueChanged, this, [this] { update(); });
}

// Works on a painter it does not own, so it saves and restores the state; the filled button goes
// on to draw its label with the same painter.
void AgentProgressSpinner::paintArc(QPainter& painter, const QRectF& box, double turn, const QColor& color) {
  // An eighth of the width, but at least 1.5: a 16 px box gives 2, an 8 px box would give 1 and is
  // raised to 1.5.
  const double stroke = qMax(1.5, box.width() / 8.0);
  QPen pen(color, stroke);
  pen.setCapStyle(Qt::RoundCap);
  painter.save();
  painter.setRenderHint(QPainter::Antialiasing);
  painter.setPen(pen);
  painter.setBrush(Qt::NoBrush);
  // A pen is centred on its path, so the box shrinks by half a stroke to keep the arc's outer edge
  // inside.
  const QRectF arc = box.adjusted(stroke / 2, stroke / 2, -stroke / 2, -stroke / 2);
  // Qt counts arcs in sixteenths of a degree, anticlockwise. The minus sign makes it turn
  // clockwise: a turn of 0.25 starts at -1440, which is -90 degrees. The arc covers 270 degrees
  // and leaves a quarter open.
  painter.drawArc(arc, int(-turn * 360 * 16), 270 * 16);
  painter.restore();
}

void AgentProgressSpinner::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  paintArc(painter, QRectF(rect()), m_turn.currentValue().toDouble(), V4ThemeColors::of(this).accent);
}

void AgentProgressSpinner::showEvent(QShowEvent* event) {
  QWidget::showEvent(event);
  m_turn.start();
}

void AgentProgressSpinner::hideEvent(QHideEvent* event) {
  m_turn.stop();
  QWidget::hideEvent(event);
}

AgentFilledActionButton::AgentFilledActionButton(const IconGlyph& icon, const QString& label, const QString& busyLabel,
                                                 QWidget* parent)
    : QAbstractButton(parent), m_icon(icon), m_busyLabel(busyLabel) {
  setText(label);
  setCursor(Qt::PointingHandCursor);
  setFocusPolicy(Qt::StrongFocus);
  setAccessibleName(label);
  setUpTurn(m_turn);
  connect(&m_turn, &QVariantAnimation::valueChanged, this, [this] { update(); });
  followAppearance(this);
}

// Changes what is shown and read out, not whether the button is enabled; a caller that wants
// presses ignored while busy must disable it.
void AgentFilledActionButton::setBusy(bool busy) {
  if (m_busy == busy) return;
  m_busy = busy;
  setAccessibleName(shownLabel());
  syncAnimation();
  update();
}

// The arc turns only when the button is both busy and visible. Going busy while hidden starts
// nothing; showEvent() calls this again and starts it then.
void AgentFilledActionButton::syncAnimation() {
  if (m_busy && isVisible()) {
    if (m_turn.state() != QAbstractAnimation::Running) m_turn.start();
  } else {
    m_turn.stop();
  }
}

void AgentFilledActionButton::showEvent(QShowEvent* event) {
  QAbstractButton::showEvent(event);
  syncAnimation();
}

void AgentFilledActionButton::hideEvent(QHideEvent* event) {
  m_turn.stop();
  QAbstractButton::hideEvent(event);
}

// Measures the idle label even while busy, so the hint does not jump between states. Of the extra
// 80 px, 28 are the icon and gap and 52 are side padding.
QSize AgentFilledActionButton::sizeHint() const {
  const QFontMetrics metrics(kitFont(16, QFont::DemiBold));
  return {metrics.horizontalAdvance(text()) + 80, qMax(48, metrics.height() + 24)};
}

void AgentFilledActionButton::keyPressEvent(QKeyEvent* event) {
  if (isActivationKey(event) && isEnabled()) {
    click();
    return;
  }
  QAbstractButton::keyPressEvent(event);
}

void AgentFilledActionButton::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  painter.setRenderHint(QPainter::Antialiasing);
  const V4ThemeColors colors = V4ThemeColors::of(this);
  const AppColorScheme& scheme = Appearance::instance().theme().colors;
  const bool enabled = isEnabled();
  // Disabled colours come from the text colour at 12% and 38%, so they fit light and dark themes.
  QColor background = enabled ? scheme.primary : withOpacity(colors.primaryText, 0.12);
  if (enabled && (isDown() || underMouse())) background = alphaBlend(withOpacity(scheme.onPrimary, 0.08), background);
  const QColor foreground = enabled ? scheme.onPrimary : withOpacity(colors.primaryText, 0.38);
  QPainterPath shape;
  shape.addRoundedRect(QRectF(rect()), 14, 14);
  painter.fillPath(shape, background);
  if (hasFocus()) {
    painter.setPen(QPen(withOpacity(colors.accent, 0.6), 2));
    // The ring is inset by 1 px, half its width, and its radius drops from 14 to 13 to stay
    // parallel to the button's edge.
    painter.drawRoundedRect(QRectF(rect()).adjusted(1, 1, -1, -1), 13, 13);
  }
  const QFont font = kitFont(16, QFont::DemiBold);
  const QFontMetrics metrics(font);
  const QString label = shownLabel();
  const int iconSize = m_busy ? 16 : 20;
  const int gap = 8;
  const int width = iconSize + gap + metrics.horizontalAdvance(label);
  // Icon, gap and label are centred as one group: in a 300 px button with a 72 px label the group
  // is 100 wide, the icon starts at 100 and the text at 128.
  const double left = (this->width() - width) / 2.0;
  const QRectF iconBox(left, (height() - iconSize) / 2.0, iconSize, iconSize);
  if (m_busy) {
    AgentProgressSpinner::paintArc(painter, iconBox, m_turn.currentValue().toDouble(), foreground);
  } else {
    paintIconGlyph(painter, iconBox, m_icon, foreground);
  }
  painter.setFont(font);
  painter.setPen(foreground);
  painter.drawText(QRectF(left + iconSize + gap, 0, width, height()), Qt::AlignLeft | Qt::AlignVCenter, label);
}

AgentTextActionButton::AgentTextActionButton(const QString& label, QWidget* parent) : QAbstractButton(parent) {
  setText(label);
  setAccessibleName(label);
  setCursor(Qt::PointingHandCursor);
  setFocusPolicy(Qt::StrongFocus);
  followAppearance(this);
}

QSize AgentTextActionButton::sizeHint() const {
  const QFontMetrics metrics(kitFont(15, QFont::Medium));
  return {metrics.horizontalAdvance(text()) + 32, qMax(40, metrics.height() + 16)};
}

void AgentTextActionButton::keyPressEvent(QKeyEvent* event) {
  if (isActivationKey(event) && isEnabled()) {
    click();
    return;
  }
  QAbstractButton::keyPressEvent(event);
}

void AgentTextActionButton::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  painter.setRenderHint(QPainter::Antialiasing);
  const V4ThemeColors colors = V4ThemeColors::of(this);
  const QColor foreground = isEnabled() ? colors.accent : withOpacity(colors.primaryText, 0.38);
  // Keyboard focus uses the same tint as hover and press, as there is no separate focus ring.
  if (isEnabled() && (isDown() || underMouse() || hasFocus())) {
    QPainterPath shape;
    shape.addRoundedRect(QRectF(rect()), 12, 12);
    painter.fillPath(shape, withOpacity(colors.accent, 0.08));
  }
  painter.setFont(kitFont(15, QFont::Medium));
  painter.setPen(foreground);
  painter.drawText(rect(), Qt::AlignCenter, text());
}

AgentStatusBanner::AgentStatusBanner(Tone tone, const QString& text, QWidget* parent)
    : QWidget(parent), m_tone(tone), m_label(new QLabel(text, this)) {
  m_label->setWordWrap(true);
  // Lets the user select the text with the mouse and copy it.
  m_label->setTextInteractionFlags(Qt::TextSelectableByMouse);
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(14, 10, 14, 10);
  layout->addWidget(m_label);
  restyle();
  followAppearance(this, [this] { restyle(); });
}

QString AgentStatusBanner::text() const { return m_label->text(); }

void AgentStatusBanner::restyle() {
  const V4ThemeColors colors = V4ThemeColors::of(this);
  // A warning keeps the normal text colour and shows its tone in the box alone; an error colours
  // both.
  const QColor foreground = m_tone == Tone::error ? colors.danger : colors.primaryText;
  m_label->setFont(kitFont(13));
  m_label->setStyleSheet(QStringLiteral("color:%1;background:transparent;").arg(styleSheetColor(foreground)));
  update();
}

void AgentStatusBanner::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  painter.setRenderHint(QPainter::Antialiasing);
  const V4ThemeColors colors = V4ThemeColors::of(this);
  // These are the info colours, replaced below for the other two tones.
  QColor fill = colors.accentSoft;
  QColor border = withOpacity(colors.accent, 0.25);
  if (m_tone == Tone::warning) {
    fill = colors.warningSoft;
    border = colors.warningBorder;
  } else if (m_tone == Tone::error) {
    fill = withOpacity(colors.danger, 0.08);
    border = withOpacity(colors.danger, 0.3);
  }
  painter.setPen(QPen(border, 1));
  painter.setBrush(fill);
  // The half-pixel inset puts the 1 px border on whole pixels and keeps it from being cut off at
  // the edge.
  painter.drawRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), 12, 12);
}

QLabel* agentSectionHeading(const QString& text, QWidget* parent) {
  auto* label = new QLabel(text, parent);
  // A plain QLabel has no restyle method, so this closure styles it now and again on appearance
  // changes.
  auto restyle = [label] {
    label->setFont(kitFont(15, QFont::DemiBold));
    label->setStyleSheet(
        QStringLiteral("color:%1;background:transparent;").arg(styleSheetColor(V4ThemeColors::of(label).primaryText)));
  };
  restyle();
  followAppearance(label, restyle);
  return label;
}

}  // namespace tovan
