/*
 * Builds the parts of the settings page: titled panels, a read-only value line, a radio-like
 * choice, an on/off switch with its labelled row, and a spinning arc. Colours are looked up again
 * when a control paints or restyles, so the constructors register with followAppearance instead of
 * storing a palette. User input leaves through the clicked signal or the row's callback, and state
 * comes back in through setLines, setValue and setChecked. The choice waits for its owner to check
 * it, while the switch flips itself on a click.
 */
#include "features/dev_debug/presentation/dev_debug_controls.h"

#include <QEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QVBoxLayout>
#include <cmath>

#include "shared/widgets/kit_style.h"
#include "shared/widgets/v4_theme_colors.h"

namespace tovan {
namespace {

constexpr double kPanelRadius = 18;
constexpr double kChoiceRadius = 14;

void styleLabel(QLabel* label, double px, QFont::Weight weight, const QColor& color) {
  label->setFont(kitFont(px, weight));
  label->setStyleSheet(QStringLiteral("QLabel { color: %1; background: transparent; }").arg(devDebugCssColor(color)));
}

// The panel behind a section's items.
class SectionPanel : public QWidget {
 public:
  using QWidget::QWidget;

 protected:
  void paintEvent(QPaintEvent*) override {
    const auto colors = V4ThemeColors::of(this);
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    // The pen is 1 wide and centred on the path, so an inset of 0.5 keeps the whole border inside
    // the widget.
    const QRectF box = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
    painter.setPen(QPen(colors.border, 1));
    painter.setBrush(colors.panel);
    painter.drawRoundedRect(box, kPanelRadius, kPanelRadius);
  }
};

}  // namespace

QString devDebugCssColor(const QColor& color) {
  // Alpha is written on the 0 to 255 scale that Qt style sheets accept, not as a fraction: opaque
  // black becomes "rgba(0,0,0,255)".
  return QStringLiteral("rgba(%1,%2,%3,%4)").arg(color.red()).arg(color.green()).arg(color.blue()).arg(color.alpha());
}

DevDebugSection::DevDebugSection(const QString& title, QWidget* parent)
    : QWidget(parent), m_title(new QLabel(title, this)), m_panel(new SectionPanel(this)) {
  auto* column = new QVBoxLayout(this);
  column->setContentsMargins(0, 0, 0, 0);
  column->setSpacing(8);
  m_title->setContentsMargins(4, 0, 4, 0);
  column->addWidget(m_title);
  column->addWidget(m_panel);
  // This layout belongs to the panel, not to the section, so widgets passed to addItem become
  // children of the panel and sit on its painted background.
  m_items = new QVBoxLayout(m_panel);
  m_items->setContentsMargins(16, 16, 16, 16);
  m_items->setSpacing(12);
  followAppearance(this, [this] { restyle(); });
  restyle();
}

void DevDebugSection::addItem(QWidget* item) { m_items->addWidget(item); }

QString DevDebugSection::title() const { return m_title->text(); }

void DevDebugSection::restyle() {
  styleLabel(m_title, 15, QFont::DemiBold, V4ThemeColors::of(this).primaryText);
  // The panel reads its colours while painting, so a repaint is enough; the label keeps a style
  // sheet and has to be given a new one.
  m_panel->update();
}

DevDebugReadonlyLine::DevDebugReadonlyLine(const QString& label, const QString& value, QWidget* parent)
    : QWidget(parent), m_label(new QLabel(label, this)), m_value(new QLabel(value, this)) {
  auto* column = new QVBoxLayout(this);
  column->setContentsMargins(0, 0, 0, 0);
  column->setSpacing(4);
  column->addWidget(m_label);
  column->addWidget(m_value);
  m_value->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
  // Plain text shows the value literally, even if it contains something that looks like markup.
  m_value->setTextFormat(Qt::PlainText);
  m_value->setWordWrap(true);
  followAppearance(this, [this] { restyle(); });
  restyle();
}

void DevDebugReadonlyLine::setValue(const QString& value) {
  // Skipping an unchanged value leaves the user's text selection alone when the same state is
  // applied again.
  if (m_value->text() != value) m_value->setText(value);
}

QString DevDebugReadonlyLine::value() const { return m_value->text(); }

void DevDebugReadonlyLine::restyle() {
  const auto colors = V4ThemeColors::of(this);
  styleLabel(m_label, 12, QFont::Normal, colors.tertiaryText);
  styleLabel(m_value, 14, QFont::Medium, colors.primaryText);
}

DevDebugEnvironmentChoice::DevDebugEnvironmentChoice(const QString& label, QWidget* parent)
    : QAbstractButton(parent), m_label(label) {
  // Checked stands for selected, but a click does not change it, because nextCheckState is
  // overridden to do nothing. With exclusivity off, siblings do not uncheck each other either, so
  // the owner has to set the checked state of each choice.
  setCheckable(true);
  setAutoExclusive(false);
  setCursor(Qt::PointingHandCursor);
  setFocusPolicy(Qt::StrongFocus);
  // Hover events make the button repaint when the pointer enters or leaves, which the hover tint
  // in paintEvent needs.
  setAttribute(Qt::WA_Hover);
  setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
  // toggled fires on a change of state and not for the initial one, so the constructor also calls
  // refreshAccessibility directly.
  connect(this, &QAbstractButton::toggled, this, [this] { refreshAccessibility(); });
  followAppearance(this);
  refreshAccessibility();
}

void DevDebugEnvironmentChoice::setLines(const std::optional<QString>& baseUrl, const std::optional<QString>& port) {
  if (m_baseUrl == baseUrl && m_port == port) return;
  // The height depends on which lines are present and not on their text. Going from port 443 to
  // 8443 just repaints, while going from no port to 443 also asks the layout for a new height.
  const bool heightChanged = m_baseUrl.has_value() != baseUrl.has_value() || m_port.has_value() != port.has_value();
  m_baseUrl = baseUrl;
  m_port = port;
  if (heightChanged) updateGeometry();
  update();
}

std::optional<QString> DevDebugEnvironmentChoice::portLine() const {
  if (!m_port) return std::nullopt;
  return QStringLiteral("WS 端口 ") + *m_port;
}

void DevDebugEnvironmentChoice::refreshAccessibility() {
  setAccessibleName(QStringLiteral("选择") + m_label);
  setAccessibleDescription(isChecked() ? QStringLiteral("已选择") : QString());
}

void DevDebugEnvironmentChoice::changeEvent(QEvent* event) {
  QAbstractButton::changeEvent(event);
  // A disabled choice is painted at half opacity and without a hover tint, so the change has to be
  // redrawn.
  if (event->type() == QEvent::EnabledChange) update();
}

QSize DevDebugEnvironmentChoice::sizeHint() const {
  // These sums mirror the vertical steps in paintEvent and must change together with them. With a
  // title height of 17 and a small height of 15, both lines give 12 + 17 + 17 + 17 + 12 = 75; with
  // neither line the sum is 41 and the minimum of 52 applies.
  const QFontMetrics title(kitFont(14, QFont::DemiBold));
  const QFontMetrics small(kitFont(12));
  int height = 12 + title.height();
  if (m_baseUrl) height += 2 + small.height();
  if (m_port) height += 2 + small.height();
  height += 12;
  return {240, std::max(height, 52)};
}

// The width may shrink to 120 because the texts are elided, but the height may not, or the lower
// lines would be cut off.
QSize DevDebugEnvironmentChoice::minimumSizeHint() const { return {120, sizeHint().height()}; }

void DevDebugEnvironmentChoice::paintEvent(QPaintEvent*) {
  const auto colors = V4ThemeColors::of(this);
  const bool selected = isChecked();
  QPainter painter(this);
  painter.setRenderHint(QPainter::Antialiasing);
  if (!isEnabled()) painter.setOpacity(0.5);

  const double borderWidth = selected ? 1.6 : 1.0;
  // The inset is half the border width, 0.8 when selected and 0.5 otherwise, so the thicker border
  // also stays inside the widget.
  const QRectF box = QRectF(rect()).adjusted(borderWidth / 2, borderWidth / 2, -borderWidth / 2, -borderWidth / 2);
  QColor fill = selected ? colors.accentSoft : colors.panel;
  // The tint is blended into the fill instead of being painted over it. It is 8% of the text
  // colour while pressed and 3% while hovered; a selected choice keeps its accent fill.
  if (isEnabled() && !selected && (underMouse() || isDown())) {
    fill = alphaBlend(withOpacity(colors.primaryText, isDown() ? 0.08 : 0.03), fill);
  }
  painter.setPen(QPen(selected ? colors.accent : colors.border, borderWidth));
  painter.setBrush(fill);
  painter.drawRoundedRect(box, kChoiceRadius, kChoiceRadius);

  // The radio mark.
  const QFont titleFont = kitFont(14, QFont::DemiBold);
  const QFontMetrics titleMetrics(titleFont);
  const double markSize = 18;
  // The mark is centred on the title line and not on the whole box, so it stays beside the title
  // when the other lines appear. Its centre lies at x = 14 + 9 = 23.
  const QPointF markCenter(14 + markSize / 2, 12 + titleMetrics.height() / 2.0);
  painter.setBrush(Qt::NoBrush);
  painter.setPen(QPen(selected ? colors.accent : colors.tertiaryText, 1.6));
  // The radius of 9 is reduced by half the 1.6 stroke, so the outer edge of the ring measures
  // exactly markSize across.
  painter.drawEllipse(markCenter, markSize / 2 - 0.8, markSize / 2 - 0.8);
  if (selected) {
    painter.setPen(Qt::NoPen);
    painter.setBrush(colors.accent);
    painter.drawEllipse(markCenter, 4.5, 4.5);
  }

  // Text starts at 14 + 18 + 10 = 42. A width of 240 leaves 240 - 42 - 14 = 184 for it, and a very
  // narrow widget gets 0 instead of a negative width.
  const double textLeft = 14 + markSize + 10;
  const int textWidth = std::max(0, width() - static_cast<int>(textLeft) - 14);
  double y = 12;
  painter.setFont(titleFont);
  painter.setPen(colors.primaryText);
  painter.drawText(QRectF(textLeft, y, textWidth, titleMetrics.height()), Qt::AlignLeft | Qt::AlignVCenter,
                   titleMetrics.elidedText(m_label, Qt::ElideRight, textWidth));
  y += titleMetrics.height();

  const QFont smallFont = kitFont(12);
  const QFontMetrics smallMetrics(smallFont);
  painter.setFont(smallFont);
  if (m_baseUrl) {
    y += 2;
    painter.setPen(colors.secondaryText);
    painter.drawText(QRectF(textLeft, y, textWidth, smallMetrics.height()), Qt::AlignLeft | Qt::AlignVCenter,
                     smallMetrics.elidedText(*m_baseUrl, Qt::ElideRight, textWidth));
    y += smallMetrics.height();
  }
  if (const auto port = portLine()) {
    y += 2;
    painter.setPen(colors.tertiaryText);
    painter.drawText(QRectF(textLeft, y, textWidth, smallMetrics.height()), Qt::AlignLeft | Qt::AlignVCenter,
                     smallMetrics.elidedText(*port, Qt::ElideRight, textWidth));
  }
  if (hasFocus()) {
    // Restores full opacity in case the dimming of a disabled choice was applied above.
    painter.setOpacity(1);
    painter.setPen(QPen(withOpacity(colors.accent, 0.6), 1, Qt::DashLine));
    painter.setBrush(Qt::NoBrush);
    // An inset of 3 with a radius smaller by 3 keeps the focus ring parallel to the rounded
    // border.
    painter.drawRoundedRect(QRectF(rect()).adjusted(3, 3, -3, -3), kChoiceRadius - 3, kChoiceRadius - 3);
  }
}

DevDebugSwitch::DevDebugSwitch(QWidget* parent) : QAbstractButton(parent) {
  // The default nextCheckState stays in force here, so a click or the space key flips the switch
  // before clicked is sent.
  setCheckable(true);
  setCursor(Qt::PointingHandCursor);
  setFocusPolicy(Qt::StrongFocus);
  setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
  followAppearance(this);
}

QSize DevDebugSwitch::sizeHint() const { return {44, 26}; }

void DevDebugSwitch::paintEvent(QPaintEvent*) {
  const auto colors = V4ThemeColors::of(this);
  QPainter painter(this);
  painter.setRenderHint(QPainter::Antialiasing);
  if (!isEnabled()) painter.setOpacity(0.45);
  // The track keeps its 44 by 26 size and is centred if a layout gives the widget more room.
  const QRectF track = QRectF(0, 0, 44, 26).translated((width() - 44) / 2.0, (height() - 26) / 2.0);
  painter.setPen(Qt::NoPen);
  painter.setBrush(isChecked() ? colors.accent : alphaBlend(withOpacity(colors.primaryText, 0.16), colors.panel));
  painter.drawRoundedRect(track, 13, 13);
  const double knob = 20;
  // QRectF::right is the true edge, so the margin is 3 on both sides: measured from the track's
  // left edge, the knob starts at 3 when off and at 44 - 3 - 20 = 21 when on.
  const double x = isChecked() ? track.right() - 3 - knob : track.left() + 3;
  painter.setBrush(colors.switchKnob);
  painter.drawEllipse(QRectF(x, track.top() + 3, knob, knob));
  if (hasFocus()) {
    painter.setPen(QPen(withOpacity(colors.accent, 0.6), 1, Qt::DashLine));
    painter.setBrush(Qt::NoBrush);
    painter.drawRoundedRect(track.adjusted(-2, -2, 2, 2), 15, 15);
  }
}

DevDebugSwitchRow::DevDebugSwitchRow(const QString& title, const std::optional<QString>& subtitle,
                                     std::function<void(bool)> onToggled, QWidget* parent)
    : QWidget(parent), m_title(new QLabel(title, this)), m_switch(new DevDebugSwitch(this)) {
  auto* row = new QHBoxLayout(this);
  row->setContentsMargins(0, 0, 0, 0);
  row->setSpacing(12);
  auto* texts = new QVBoxLayout();
  texts->setSpacing(2);
  texts->addWidget(m_title);
  m_title->setWordWrap(true);
  if (subtitle) {
    m_subtitle = new QLabel(*subtitle, this);
    m_subtitle->setWordWrap(true);
    texts->addWidget(m_subtitle);
  }
  row->addLayout(texts, 1);
  row->addWidget(m_switch, 0, Qt::AlignVCenter);
  // The switch carries no text of its own, so a screen reader needs the row's title as its name.
  m_switch->setAccessibleName(title);
  // clicked comes from user input, whereas toggled would also fire for setChecked. Listening to
  // clicked lets setValue apply a state without reporting it back through onToggled.
  connect(m_switch, &QAbstractButton::clicked, this, [onToggled = std::move(onToggled)](bool checked) {
    if (onToggled) onToggled(checked);
  });
  followAppearance(this, [this] { restyle(); });
  restyle();
}

void DevDebugSwitchRow::setValue(bool on) {
  if (m_switch->isChecked() != on) m_switch->setChecked(on);
}

void DevDebugSwitchRow::restyle() {
  const auto colors = V4ThemeColors::of(this);
  styleLabel(m_title, 14, QFont::Normal, colors.primaryText);
  // The subtitle label is created only when a subtitle was given and is null otherwise.
  if (m_subtitle) styleLabel(m_subtitle, 12, QFont::Normal, colors.tertiaryText);
}

DevDebugProgressIndicator::DevDebugProgressIndicator(QWidget* parent) : QWidget(parent) {
  setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
  setAccessibleName(QStringLiteral("加载中"));
  m_turn.setStartValue(0.0);
  // 0 and 360 degrees are the same position, so the endless loop of one turn per second has no
  // visible jump.
  m_turn.setEndValue(360.0);
  m_turn.setDuration(1000);
  m_turn.setLoopCount(-1);
  connect(&m_turn, &QVariantAnimation::valueChanged, this, [this] { update(); });
  followAppearance(this);
}

void DevDebugProgressIndicator::showEvent(QShowEvent* event) {
  QWidget::showEvent(event);
  // The animation runs from show to hide, so a hidden indicator causes no repaints.
  m_turn.start();
}

void DevDebugProgressIndicator::hideEvent(QHideEvent* event) {
  QWidget::hideEvent(event);
  m_turn.stop();
}

void DevDebugProgressIndicator::paintEvent(QPaintEvent*) {
  const auto colors = V4ThemeColors::of(this);
  QPainter painter(this);
  painter.setRenderHint(QPainter::Antialiasing);
  // The stroke of 3.5 reaches 1.75 beyond the path, which the inset of 4 leaves room for.
  const QRectF box = QRectF(rect()).adjusted(4, 4, -4, -4);
  painter.setPen(QPen(withOpacity(colors.accent, 0.16), 3.5));
  painter.drawEllipse(box);
  painter.setPen(QPen(colors.accent, 3.5, Qt::SolidLine, Qt::RoundCap));
  const double angle = m_turn.currentValue().toDouble();
  // drawArc counts in sixteenths of a degree, counterclockwise from three o'clock, so the minus
  // sign makes the arc turn clockwise. At 90 degrees the start is -1440, at six o'clock, and the
  // span is always 100 degrees.
  painter.drawArc(box, static_cast<int>(std::lround(-angle * 16)), 100 * 16);
}

}  // namespace tovan
