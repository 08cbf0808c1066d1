/*
 * Runs one scroll bar's looks, its user gestures and an animated scroll. The animation feeds its
 * values to m_setOffset, and m_done holds the callback for the arrival, run once whether the
 * animation ends by itself or finishNow() lands it. A gesture on the bar stops the animation but
 * leaves m_done in place; cancel() drops it and animate() replaces it.
 */
#include "features/chat/presentation/timeline/chat_timeline_scroll_control.h"

#include <QEasingCurve>
#include <QScrollBar>
#include <cmath>
#include <utility>

#include "shared/widgets/v4_theme_colors.h"

namespace tovan {

ChatTimelineScrollControl::ChatTimelineScrollControl(QScrollBar* bar, std::function<void(int)> setOffset,
                                                     QObject* parent)
    : QObject(parent), m_bar(bar), m_setOffset(std::move(setOffset)) {
  m_animation.setEasingCurve(QEasingCurve::OutCubic);
  connect(&m_animation, &QVariantAnimation::valueChanged, this,
          [this](const QVariant& value) { m_setOffset(int(std::lround(value.toDouble()))); });
  connect(&m_animation, &QVariantAnimation::finished, this, [this] {
    // Emptied before the call, so a callback that starts another animation does not have its new
    // m_done wiped.
    if (auto done = std::exchange(m_done, {})) done();
  });
  connect(bar, &QScrollBar::sliderPressed, this, [this] {
    m_animation.stop();
    Q_EMIT userScrollStarted();
  });
  connect(bar, &QScrollBar::sliderReleased, this, &ChatTimelineScrollControl::userScrollEnded);
  connect(bar, &QScrollBar::actionTriggered, this, [this](int action) {
    // A drag triggers actions too, but sliderPressed and sliderReleased already report it.
    if (action == QAbstractSlider::SliderNoAction || m_bar->isSliderDown()) return;
    m_animation.stop();
    // The action's move is applied after this signal: report the gesture once it has been.
    QMetaObject::invokeMethod(
        this,
        [this] {
          Q_EMIT userScrollStarted();
          Q_EMIT userScrollEnded();
        },
        Qt::QueuedConnection);
  });
}

void ChatTimelineScrollControl::restyle(const QWidget* themed) {
  // A slim bar in the theme's colours instead of the platform's boxed one. It paints the page's background under
  // it itself, so its repaint (every new message grows the range) does not repaint the page behind it.
  const V4ThemeColors colors = V4ThemeColors::of(themed);
  QColor handle = colors.tertiaryText;
  handle.setAlphaF(0.45f);
  QColor pressed = colors.secondaryText;
  pressed.setAlphaF(0.6f);
  // HexArgb keeps the alpha set above, which a plain name() would drop. The colours are fixed in
  // the text, so a theme change needs another call.
  m_bar->setStyleSheet(
      QStringLiteral("QScrollBar:vertical { background: %3; width: 8px; margin: 0; border: solid %3;"
                     " border-width: 4px 2px 4px 0; }"
                     "QScrollBar::handle:vertical { background: %1; border-radius: 3px; min-height: 36px; }"
                     "QScrollBar::handle:vertical:pressed { background: %2; }"
                     "QScrollBar::add-line:vertical, QScrollBar::sub-line:vertical { height: 0; border: none; }"
                     "QScrollBar::add-page:vertical, QScrollBar::sub-page:vertical { background: transparent; }")
          .arg(handle.name(QColor::HexArgb), pressed.name(QColor::HexArgb),
               colors.pageBackground.name(QColor::HexArgb)));
  m_bar->setAttribute(Qt::WA_OpaquePaintEvent);
}

void ChatTimelineScrollControl::cancel() {
  m_animation.stop();
  m_done = {};
}

void ChatTimelineScrollControl::animate(double from, double to, int durationMs, std::function<void()> done) {
  m_done = std::move(done);
  m_animation.setDuration(durationMs);
  m_animation.setStartValue(from);
  m_animation.setEndValue(to);
  // Does nothing on a running animation, so the caller stops that first, as
  // ChatTimelineView::animateTo does.
  m_animation.start();
}

void ChatTimelineScrollControl::finishNow() {
  if (!isAnimating()) return;
  const double target = m_animation.endValue().toDouble();
  // Stopping short of the end emits no finished(), so the landing and the callback are done here,
  // the offset first. Halfway from 0 to 500, the list jumps to 500 and then the callback runs.
  m_animation.stop();
  m_setOffset(int(std::lround(target)));
  if (auto done = std::exchange(m_done, {})) done();
}

}  // namespace tovan
