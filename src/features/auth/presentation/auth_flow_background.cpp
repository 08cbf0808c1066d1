#include "features/auth/presentation/auth_flow_background.h"

#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>

#include "core/theme/appearance.h"
#include "shared/widgets/kit_style.h"
#include "shared/widgets/v4_theme_colors.h"

namespace tovan {
namespace {

// The light theme's band colours.
constexpr QRgb kBandOneStart = 0xFFEAF3FF;
constexpr QRgb kBandOneEnd = 0xFFF1F6FF;
constexpr QRgb kBandTwoStart = 0xFFDCECFF;

struct Band {
  double width;
  double height;
  double angle;
  double left;
  double top;
  QList<QColor> inner;
};

void paintBand(QPainter& painter, const Band& band) {
  const QRectF rect(band.left, band.top, band.width, band.height);
  painter.save();
  painter.translate(rect.center());
  painter.rotate(band.angle * 180.0 / M_PI);
  painter.translate(-rect.center());
  QLinearGradient gradient(rect.left(), 0, rect.right(), 0);
  QColor clear = band.inner.first();
  clear.setAlpha(0);
  gradient.setColorAt(0, clear);
  const qsizetype count = band.inner.size();
  for (qsizetype i = 0; i < count; ++i) gradient.setColorAt(double(i + 1) / double(count + 1), band.inner[i]);
  QColor lastClear = band.inner.last();
  lastClear.setAlpha(0);
  gradient.setColorAt(1, lastClear);
  QPainterPath path;
  path.addRoundedRect(rect, 8, 8);
  painter.fillPath(path, gradient);
  painter.restore();
}

}  // namespace

AuthFlowBackground::AuthFlowBackground(QWidget* parent) : QWidget(parent) {
  setObjectName(QStringLiteral("authFlowBackground"));
  m_animation.setStartValue(0.0);
  m_animation.setEndValue(1.0);
  m_animation.setDuration(kPeriodMs);
  m_animation.setLoopCount(-1);
  connect(&m_animation, &QVariantAnimation::valueChanged, this,
          [this](const QVariant& value) { setProgress(value.toDouble()); });
  followAppearance(this, [this] { update(); });
}

void AuthFlowBackground::setProgress(double t) {
  m_t = t;
  update();
}

void AuthFlowBackground::showEvent(QShowEvent* event) {
  QWidget::showEvent(event);
  if (m_animation.state() == QAbstractAnimation::Paused) {
    m_animation.resume();
  } else if (m_animation.state() == QAbstractAnimation::Stopped) {
    m_animation.start();
  }
}

void AuthFlowBackground::hideEvent(QHideEvent* event) {
  QWidget::hideEvent(event);
  if (m_animation.state() == QAbstractAnimation::Running) m_animation.pause();
}

void AuthFlowBackground::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  painter.setRenderHint(QPainter::Antialiasing);
  const bool dark = Appearance::instance().theme().isDark();
  const V4ThemeColors colors = V4ThemeColors::of(this);
  painter.fillRect(rect(), dark ? colors.pageBackground : QColor(Qt::white));
  const double w = width();
  const double h = height();
  const QColor primary = Appearance::instance().theme().colors.primary;
  const QColor white(Qt::white);
  Band one{1.18 * w, 74, -0.36, -0.72 * w + 1.7 * m_t * w, 0.06 * h, {}};
  Band two{0.92 * w, 42, 0.24, 0.62 * w - 1.1 * m_t * w, 0.27 * h, {}};
  if (dark) {
    one.inner = {withOpacity(primary, 0.20), withOpacity(colors.alternatePanel, 0.62), withOpacity(colors.panel, 0.52)};
    two.inner = {withOpacity(primary, 0.14), withOpacity(colors.alternatePanel, 0.36)};
  } else {
    one.inner = {withOpacity(QColor::fromRgba(kBandOneStart), 0.58), withOpacity(white, 0.62),
                 withOpacity(QColor::fromRgba(kBandOneEnd), 0.24)};
    two.inner = {withOpacity(QColor::fromRgba(kBandTwoStart), 0.32), withOpacity(white, 0.34)};
  }
  paintBand(painter, one);
  paintBand(painter, two);
}

}  // namespace tovan
