/*
 * Holds the theme on show and moves it towards a target. setTheme() either applies the target at
 * once or starts the animation, whose steps blend m_from into m_target. Each change raises the
 * revision before changed() is emitted, so listeners already see the new values.
 */
#include "core/theme/appearance.h"

namespace tovan {

Appearance& Appearance::instance() {
  static auto* appearance = new Appearance();
  return *appearance;
}

Appearance::Appearance() : m_from(CorvaneAppTheme::light()), m_target(m_from), m_current(m_from) {
  m_animation.setStartValue(0.0);
  m_animation.setEndValue(1.0);
  m_animation.setEasingCurve(QEasingCurve::Linear);
  connect(&m_animation, &QVariantAnimation::valueChanged, this, [this](const QVariant& value) {
    m_current = AppTheme::lerp(m_from, m_target, value.toDouble());
    ++m_revision;
    Q_EMIT changed();
  });
}

// These four fields stand for the whole theme: setTheme() ignores a theme that differs only
// elsewhere.
static bool sameTheme(const AppTheme& a, const AppTheme& b) {
  return a.brightness == b.brightness && a.fontFamily == b.fontFamily && a.colors.primary == b.colors.primary &&
         a.colors.pageBackground == b.colors.pageBackground;
}

void Appearance::setTheme(const AppTheme& theme, int durationMs) {
  if (sameTheme(theme, m_target)) return;
  m_animation.stop();
  // Starting from the colours on show avoids a jump when a running change is interrupted.
  m_from = m_current;
  m_target = theme;
  if (durationMs <= 0 || m_from.brightness == m_target.brightness) {
    m_current = m_target;
    ++m_revision;
    Q_EMIT changed();
    return;
  }
  m_animation.setDuration(durationMs);
  m_animation.start();
}

void Appearance::setTextScale(double scale) {
  if (qFuzzyCompare(scale, m_textScale)) return;
  m_textScale = scale;
  ++m_revision;
  Q_EMIT changed();
}

}  // namespace tovan
