#include "features/auth/presentation/auth_flow_background.h"

#include <QLinearGradient>
#include <QPaintEvent>
#include <QPainter>
#include <QPainterPath>
#include <QTransform>
#include <cmath>

#include "core/theme/appearance.h"
#include "core/theme/fixed_colors.h"
#include "shared/widgets/kit_style.h"
#include "shared/widgets/on_screen_gate.h"
#include "shared/widgets/v4_theme_colors.h"

namespace tovan {
namespace {

constexpr double kBandOneHeight = 74;
constexpr double kBandOneAngle = -0.36;
constexpr double kBandTwoHeight = 42;
constexpr double kBandTwoAngle = 0.24;
// The width of the upright strips a frame repaints around a turned band.
constexpr double kAreaStripWidth = 32;

// The turn of a band of the given size about its centre, its unturned top left at the origin.
QTransform bandTurn(const QSizeF& size, double angle) {
  QTransform turn;
  turn.translate(size.width() / 2, size.height() / 2);
  turn.rotateRadians(angle);
  turn.translate(-size.width() / 2, -size.height() / 2);
  return turn;
}

// The whole pixels a turned band covers, from its unturned top left.
QRect bandBox(const QSizeF& size, double angle) {
  if (size.isEmpty()) return {};
  return bandTurn(size, angle).mapRect(QRectF(QPointF(0, 0), size)).toAlignedRect().adjusted(-1, -1, 1, 1);
}

// One band into a picture of `box` at the pixel ratio: a rounded rectangle whose horizontal gradient fades to
// transparent at both ends.
QPixmap bandPicture(const QSizeF& size, double angle, const QRect& box, const QList<QColor>& inner, double ratio) {
  QPixmap picture(QSize(int(std::ceil(box.width() * ratio)), int(std::ceil(box.height() * ratio))));
  picture.setDevicePixelRatio(ratio);
  picture.fill(Qt::transparent);
  QPainter painter(&picture);
  painter.setRenderHint(QPainter::Antialiasing);
  painter.translate(-box.topLeft());
  painter.setTransform(bandTurn(size, angle), true);
  const QRectF rect(QPointF(0, 0), size);
  QLinearGradient gradient(rect.left(), 0, rect.right(), 0);
  QColor clear = inner.first();
  clear.setAlpha(0);
  gradient.setColorAt(0, clear);
  const qsizetype count = inner.size();
  for (qsizetype i = 0; i < count; ++i) gradient.setColorAt(double(i + 1) / double(count + 1), inner[i]);
  QColor lastClear = inner.last();
  lastClear.setAlpha(0);
  gradient.setColorAt(1, lastClear);
  QPainterPath path;
  path.addRoundedRect(rect, 8, 8);
  painter.fillPath(path, gradient);
  return picture;
}

// Bands sit on whole pixels, so a moved picture covers exactly its dirty area.
QPoint wholePixels(const QPointF& point) { return {int(std::floor(point.x())), int(std::floor(point.y()))}; }

}  // namespace

AuthFlowBackground::AuthFlowBackground(QWidget* parent) : QWidget(parent), m_gate(new OnScreenGate(this)) {
  setObjectName(QStringLiteral("authFlowBackground"));
  m_frames.setTimerType(Qt::PreciseTimer);
  // A frame at most every 34 ms: under 30 frames a second.
  m_frames.setInterval(kFrameMs + 1);
  connect(&m_frames, &QTimer::timeout, this, &AuthFlowBackground::nextFrame);
  connect(m_gate, &OnScreenGate::onScreenChanged, this, &AuthFlowBackground::setRunning);
  setRunning(m_gate->isOnScreen());
  followAppearance(this, [this] {
    m_one.pixmap = QPixmap();
    m_two.pixmap = QPixmap();
    update();
  });
}

void AuthFlowBackground::setProgress(double t) {
  t -= std::floor(t);
  m_startedAtMs = qint64(t * kPeriodMs);
  if (m_frames.isActive()) m_clock.start();
  if (t == m_t) return;
  const QRegion dirty = (bandArea(m_t) | bandArea(t)) - coveredRect();
  m_t = t;
  update(dirty);
}

void AuthFlowBackground::setRunning(bool running) {
  if (running == m_frames.isActive()) return;
  if (running) {
    m_clock.start();
    m_frames.start();
  } else {
    // Paused where it is; it goes on from there.
    m_startedAtMs = (m_startedAtMs + m_clock.elapsed()) % kPeriodMs;
    m_frames.stop();
  }
}

void AuthFlowBackground::nextFrame() {
  const double t = double((m_startedAtMs + m_clock.elapsed()) % kPeriodMs) / kPeriodMs;
  if (t == m_t) return;
  const QRegion dirty = (bandArea(m_t) | bandArea(t)) - coveredRect();
  m_t = t;
  // Nothing is painted while both bands are outside or covered.
  update(dirty);
}

void AuthFlowBackground::setCover(QWidget* cover, int cornerRadius) {
  m_cover = cover;
  m_coverRadius = cornerRadius;
  update();
}

QRect AuthFlowBackground::coveredRect() const {
  if (!m_cover || !m_cover->isVisible()) return {};
  // Inset by the corner radius: the rounded corners and the border stay transparent over the bands.
  const QRect inner = m_cover->rect().adjusted(m_coverRadius, m_coverRadius, -m_coverRadius, -m_coverRadius);
  if (inner.isEmpty()) return {};
  return QRect(m_cover->mapTo(window(), inner.topLeft()) - mapTo(window(), QPoint(0, 0)), inner.size()) & rect();
}

QPointF AuthFlowBackground::bandOneTopLeft(double t) const {
  const double w = width();
  return {-0.72 * w + 1.7 * t * w, 0.06 * height()};
}

QPointF AuthFlowBackground::bandTwoTopLeft(double t) const {
  const double w = width();
  return {0.62 * w - 1.1 * t * w, 0.27 * height()};
}

QRegion AuthFlowBackground::bandArea(double t) const {
  if (m_area.forSize != size()) {
    const auto strips = [](const QSizeF& size, double angle) {
      const QRectF band = QRectF(QPointF(0, 0), size).adjusted(-3, -3, 3, 3);
      const QPolygonF turned = bandTurn(size, angle).map(QPolygonF(band));
      const QRectF box = turned.boundingRect();
      QRegion area;
      for (double left = std::floor(box.left()); left < box.right(); left += kAreaStripWidth) {
        const QRectF strip(left, box.top() - 1, kAreaStripWidth, box.height() + 2);
        area += turned.intersected(QPolygonF(strip)).boundingRect().toAlignedRect();
      }
      return area;
    };
    m_area = {size(), strips(QSizeF(1.18 * width(), kBandOneHeight), kBandOneAngle),
              strips(QSizeF(0.92 * width(), kBandTwoHeight), kBandTwoAngle)};
  }
  QRegion area = m_area.one.translated(wholePixels(bandOneTopLeft(t)));
  area += m_area.two.translated(wholePixels(bandTwoTopLeft(t)));
  return area & rect();
}

void AuthFlowBackground::resizeEvent(QResizeEvent* event) {
  QWidget::resizeEvent(event);
  m_one.pixmap = QPixmap();
  m_two.pixmap = QPixmap();
}

void AuthFlowBackground::ensurePictures(double pixelRatio) {
  if (!m_one.pixmap.isNull() && !m_two.pixmap.isNull() && m_picturesRatio == pixelRatio) return;
  const AppTheme& theme = Appearance::instance().theme();
  const bool dark = theme.isDark();
  const V4ThemeColors colors = V4ThemeColors::of(this);
  const QColor primary = theme.colors.primary;
  const QColor white = colors.panel;
  QList<QColor> oneInner;
  QList<QColor> twoInner;
  if (dark) {
    oneInner = {withOpacity(primary, 0.20), withOpacity(colors.alternatePanel, 0.62), withOpacity(colors.panel, 0.52)};
    twoInner = {withOpacity(primary, 0.14), withOpacity(colors.alternatePanel, 0.36)};
  } else {
    oneInner = {withOpacity(QColor::fromRgba(fixed_colors::kAuthBandOneStart), 0.58), withOpacity(white, 0.62),
                withOpacity(QColor::fromRgba(fixed_colors::kAuthBandOneEnd), 0.24)};
    twoInner = {withOpacity(QColor::fromRgba(fixed_colors::kAuthBandTwoStart), 0.32), withOpacity(white, 0.34)};
  }
  const QSizeF oneSize(1.18 * width(), kBandOneHeight);
  const QSizeF twoSize(0.92 * width(), kBandTwoHeight);
  m_one.offset = bandBox(oneSize, kBandOneAngle).topLeft();
  m_two.offset = bandBox(twoSize, kBandTwoAngle).topLeft();
  m_one.pixmap = bandPicture(oneSize, kBandOneAngle, bandBox(oneSize, kBandOneAngle), oneInner, pixelRatio);
  m_two.pixmap = bandPicture(twoSize, kBandTwoAngle, bandBox(twoSize, kBandTwoAngle), twoInner, pixelRatio);
  m_picturesRatio = pixelRatio;
  ++m_pictureBuilds;
}

void AuthFlowBackground::paintEvent(QPaintEvent* event) {
  QPainter painter(this);
  const QColor base = V4ThemeColors::of(this).pageBackground;
  if (width() <= 0 || height() <= 0) {
    painter.fillRect(event->rect(), base);
    return;
  }
  ensurePictures(devicePixelRatioF());
  const QPoint one = wholePixels(bandOneTopLeft(m_t)) + m_one.offset;
  const QPoint two = wholePixels(bandTwoTopLeft(m_t)) + m_two.offset;
  const QRect oneRect(one, m_one.pixmap.deviceIndependentSize().toSize());
  const QRect twoRect(two, m_two.pixmap.deviceIndependentSize().toSize());
  // One rectangle at a time: under a rectangular clip the raster engine fills and blends each directly, where a
  // clip of many rectangles goes through spans handed out to worker threads on every frame.
  const QRect covered = coveredRect();
  const auto drawBands = [&](const QRect& rect) {
    painter.setClipRect(rect);
    if (oneRect.intersects(rect)) painter.drawPixmap(one, m_one.pixmap);
    if (twoRect.intersects(rect)) painter.drawPixmap(two, m_two.pixmap);
  };
  for (const QRect& rect : event->region()) {
    painter.setClipRect(rect);
    painter.fillRect(rect, base);
    if (!rect.intersects(covered)) {
      drawBands(rect);
      continue;
    }
    for (const QRect& part : QRegion(rect) - covered) drawBands(part);
  }
  if (!m_painted) {
    m_painted = true;
    Q_EMIT firstFramePainted();
  }
}

}  // namespace tovan
