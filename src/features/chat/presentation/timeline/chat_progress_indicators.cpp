/*
 * Animates typing dots, a pulsing dot and growing reply text, both as widgets and as bare values
 * for a painted list. The dots compute their colour from the current animation value whenever they
 * paint, so an animation step only has to request a repaint. Both indicators start in showEvent()
 * and stop in hideEvent(). StreamingMessageText shares one text layout between measuring, painting
 * and placing its pulse. ChatTimelineAnimationClock runs the same timings without widgets and
 * publishes them through state() and ticked().
 */
#include "features/chat/presentation/timeline/chat_progress_indicators.h"

#include <QPainter>
#include <cmath>

#include "core/theme/fixed_colors.h"

namespace tovan {

namespace {

const QColor kActive = QColor::fromRgba(fixed_colors::kTypingDotActive);
const QColor kIdle = QColor::fromRgba(fixed_colors::kTypingDotIdle);
const QColor kPulseFrom = QColor::fromRgba(fixed_colors::kSendingPulseFrom);
const QColor kPulseTo = QColor::fromRgba(fixed_colors::kSendingPulseTo);

// Blends each channel linearly: from 0.2 to 0.6 at t = 0.25 gives 0.2 + 0.4 * 0.25 = 0.3. Alpha is
// not blended, so the result is opaque.
QColor mix(const QColor& a, const QColor& b, double t) {
  t = std::clamp(t, 0.0, 1.0);
  return QColor::fromRgbF(float(a.redF() + (b.redF() - a.redF()) * t),
                          float(a.greenF() + (b.greenF() - a.greenF()) * t),
                          float(a.blueF() + (b.blueF() - a.blueF()) * t));
}

// Repeats forward and backward while running.
void alternate(QVariantAnimation& animation) {
  // The signal comes when a run reaches its end, not from stop(), so stopping the animation also
  // ends the back and forth.
  QObject::connect(&animation, &QVariantAnimation::finished, &animation, [&animation] {
    animation.setDirection(animation.direction() == QAbstractAnimation::Forward ? QAbstractAnimation::Backward
                                                                                : QAbstractAnimation::Forward);
    animation.start();
  });
}

class TypingDot : public QWidget {
 public:
  TypingDot(AgentTypingIndicator* owner, int index) : QWidget(owner), m_owner(owner), m_index(index) {
    setObjectName(QStringLiteral("agent-typing-dot-%1").arg(index));
    // Left edges at 0, 16 and 32: the last dot ends at 40, the indicator's fixed width.
    setGeometry(index * 16, 0, 8, 8);
  }

 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    painter.setBrush(m_owner->dotColour(m_index));
    painter.drawEllipse(QRectF(0, 0, 8, 8));
  }

 private:
  AgentTypingIndicator* m_owner;
  int m_index;
};

}  // namespace

AgentTypingIndicator::AgentTypingIndicator(QWidget* parent) : QWidget(parent) {
  setFixedSize(40, 8);
  for (int i = 0; i < 3; ++i) new TypingDot(this, i);
  m_timer.setInterval(kIntervalMs);
  connect(&m_timer, &QTimer::timeout, this, &AgentTypingIndicator::tick);
  m_blend.setDuration(kBlendMs);
  m_blend.setEasingCurve(QEasingCurve::OutCubic);
  m_blend.setStartValue(0.0);
  m_blend.setEndValue(1.0);
  connect(&m_blend, &QVariantAnimation::valueChanged, this, [this] {
    for (QWidget* child : findChildren<QWidget*>()) child->update();
  });
}

void AgentTypingIndicator::tick() {
  if (!isVisible()) return;
  m_activeIndex = (m_activeIndex + 1) % 3;
  // start() does nothing on a running animation, so stop() is needed to begin the new blend at 0
  // when a step comes early.
  m_blend.stop();
  m_blend.start();
  for (QWidget* child : findChildren<QWidget*>()) child->update();
}

// Only two dots can be between colours: the active one and its predecessor, (active + 2) % 3,
// which is dot 2 while dot 0 is active. Without a running blend t counts as 1, so a blend cut
// short by hiding shows settled colours, not a half mix.
QColor AgentTypingIndicator::dotColour(int index) const {
  const double t = m_blend.state() == QAbstractAnimation::Running ? m_blend.currentValue().toDouble() : 1.0;
  if (index == m_activeIndex) return mix(kIdle, kActive, t);
  if (index == (m_activeIndex + 2) % 3 && m_blend.state() == QAbstractAnimation::Running) return mix(kActive, kIdle, t);
  return kIdle;
}

void AgentTypingIndicator::paintEvent(QPaintEvent*) {}

void AgentTypingIndicator::showEvent(QShowEvent* event) {
  QWidget::showEvent(event);
  m_timer.start();
}

void AgentTypingIndicator::hideEvent(QHideEvent* event) {
  QWidget::hideEvent(event);
  // m_activeIndex is kept, so the next show goes on from the same dot.
  m_timer.stop();
  m_blend.stop();
}

SendingPulseDot::SendingPulseDot(QWidget* parent) : QWidget(parent) {
  setObjectName(QStringLiteral("sending-pulse-dot"));
  setFixedSize(8, 8);
  setAttribute(Qt::WA_TransparentForMouseEvents);
  m_animation.setDuration(kDurationMs);
  m_animation.setStartValue(0.0);
  m_animation.setEndValue(1.0);
  m_animation.setEasingCurve(QEasingCurve::InOutQuad);
  alternate(m_animation);
  connect(&m_animation, &QVariantAnimation::valueChanged, this, qOverload<>(&QWidget::update));
}

QColor SendingPulseDot::colourAt(double value) { return mix(kPulseFrom, kPulseTo, value); }

QColor SendingPulseDot::colour() const {
  // currentValue() already has the easing curve applied; a stopped dot shows the start colour.
  return colourAt(m_animation.state() == QAbstractAnimation::Stopped ? 0.0 : m_animation.currentValue().toDouble());
}

void SendingPulseDot::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  painter.setRenderHint(QPainter::Antialiasing);
  painter.setPen(Qt::NoPen);
  painter.setBrush(colour());
  painter.drawEllipse(QRectF(0, 0, 8, 8));
}

void SendingPulseDot::showEvent(QShowEvent* event) {
  QWidget::showEvent(event);
  // Hiding on the way back leaves the direction at Backward, and start() would then begin at the
  // end colour.
  m_animation.setDirection(QAbstractAnimation::Forward);
  m_animation.start();
}

void SendingPulseDot::hideEvent(QHideEvent* event) {
  QWidget::hideEvent(event);
  m_animation.stop();
}

StreamingMessageText::StreamingMessageText(QString text, ChatMessageTextStyle style, bool trailingPulse,
                                           QWidget* parent)
    : QWidget(parent), m_text(std::move(text)), m_style(std::move(style)) {
  QSizePolicy policy(QSizePolicy::Preferred, QSizePolicy::Preferred);
  policy.setHeightForWidth(true);
  setSizePolicy(policy);
  m_layout = std::make_unique<ChatMessageTextLayout>(m_text, ChatMessageTextMode::streaming, m_style, trailingPulse);
  if (trailingPulse) m_pulse = new SendingPulseDot(this);
}

void StreamingMessageText::setText(const QString& text) {
  if (text == m_text) return;
  m_text = text;
  m_layout =
      std::make_unique<ChatMessageTextLayout>(m_text, ChatMessageTextMode::streaming, m_style, m_pulse != nullptr);
  // trailingDotRect() describes the last layout() call, so the new layout must be wrapped before
  // the pulse is moved.
  m_layout->layout(width());
  placePulse();
  updateGeometry();
  update();
}

// Measuring re-wraps the shared layout at the asked width and leaves it so, which is why
// paintEvent() lays out again at width(). Rounding up gives a height of 40.2 a full 41 px.
int StreamingMessageText::heightForWidth(int width) const { return int(std::ceil(m_layout->layout(width).height())); }

QSize StreamingMessageText::sizeHint() const {
  const QSizeF size = m_layout->layout(width() > 0 ? width() : 320);
  return QSize(int(std::ceil(size.width())), int(std::ceil(size.height())));
}

void StreamingMessageText::resizeEvent(QResizeEvent* event) {
  QWidget::resizeEvent(event);
  m_layout->layout(width());
  placePulse();
}

void StreamingMessageText::placePulse() {
  if (!m_pulse) return;
  m_pulse->move(m_layout->trailingDotRect().topLeft().toPoint());
}

void StreamingMessageText::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  painter.setRenderHint(QPainter::TextAntialiasing);
  m_layout->layout(width());
  // No dot colour is passed, as the pulse child draws the dot.
  m_layout->paint(painter, QPointF(0, 0));
}

ChatTimelineAnimationClock::ChatTimelineAnimationClock(QObject* parent) : QObject(parent) {
  m_typing.setInterval(AgentTypingIndicator::kIntervalMs);
  // A step emits no ticked() itself; the values of the blend it starts do.
  connect(&m_typing, &QTimer::timeout, this, [this] {
    m_state.typingActiveIndex = (m_state.typingActiveIndex + 1) % 3;
    m_blend.stop();
    m_blend.start();
  });
  m_blend.setDuration(AgentTypingIndicator::kBlendMs);
  m_blend.setEasingCurve(QEasingCurve::OutCubic);
  m_blend.setStartValue(0.0);
  m_blend.setEndValue(1.0);
  connect(&m_blend, &QVariantAnimation::valueChanged, this, [this](const QVariant& value) {
    m_state.typingBlend = value.toDouble();
    Q_EMIT ticked();
  });
  m_pulse.setDuration(SendingPulseDot::kDurationMs);
  m_pulse.setStartValue(0.0);
  m_pulse.setEndValue(1.0);
  m_pulse.setEasingCurve(QEasingCurve::InOutQuad);
  alternate(m_pulse);
  connect(&m_pulse, &QVariantAnimation::valueChanged, this, [this](const QVariant& value) {
    m_state.pulse = value.toDouble();
    Q_EMIT ticked();
  });
}

void ChatTimelineAnimationClock::setRunning(bool running) {
  // isRunning() looks at the typing timer alone, so the timer and the pulse have to start and stop
  // together here. A repeated true does not restart the pulse.
  if (running == isRunning()) return;
  if (running) {
    m_typing.start();
    m_pulse.setDirection(QAbstractAnimation::Forward);
    m_pulse.start();
  } else {
    m_typing.stop();
    m_blend.stop();
    m_pulse.stop();
  }
}

}  // namespace tovan
