/*
 * Paints one avatar: a ring with a picture, a placeholder or a failure mark inside it. The two
 * addresses pass through resolve(), which gives either a source or an immediate failure, and
 * reload() hands that source to the loader. The loader's change signal only schedules a repaint.
 * What to show is worked out again by content() at every paint from the stored resolution and the
 * loader's state, so there is no separate display state to keep in step.
 */
#include "shared/widgets/norvi_avatar.h"

#include <QPainter>
#include <QPainterPath>
#include <cmath>

#include "shared/widgets/avatar_image_load.h"
#include "shared/widgets/avatar_painting.h"
#include "shared/widgets/kit_style.h"
#include "shared/widgets/v4_theme_colors.h"

namespace tovan {
namespace {
constexpr double kBorderWidth = 1.4;

QPainterPath frameShape(const QRectF& box, NorviAvatarShape shape, double radius) {
  QPainterPath path;
  if (shape == NorviAvatarShape::circle) {
    path.addEllipse(box);
  } else {
    path.addRoundedRect(box, radius, radius);
  }
  return path;
}
}  // namespace

NorviAvatar::NorviAvatar(int placeholderIndex, double size, const QString& imageUrl, std::optional<QString> fallbackUrl,
                         NorviAvatarShape shape, QWidget* parent)
    : QWidget(parent),
      m_placeholderIndex(placeholderIndex),
      m_size(size),
      m_imageUrl(imageUrl),
      m_fallbackUrl(std::move(fallbackUrl)),
      m_shape(shape),
      m_load(new AvatarImageLoad(this)) {
  setObjectName(QStringLiteral("norviAvatar"));
  setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
  setFixedSize(sizeHint());
  connect(m_load, &AvatarImageLoad::changed, this, qOverload<>(&QWidget::update));
  followAppearance(this, [this] { update(); });
  reload();
}

NorviAvatar::Resolution NorviAvatar::resolve(const QString& imageUrl, const std::optional<QString>& fallbackUrl) {
  const QString url = imageUrl.trimmed();
  // The fallback is picked by emptiness after trimming, not by whether the first address works: "
  // " with fallback "a" uses "a", while an unusable "x" with fallback "a" fails without trying
  // "a".
  const QString fallback = fallbackUrl.value_or(QString()).trimmed();
  Resolution out;
  out.source = avatarImageProviderForUrl(url.isEmpty() ? fallback : url);
  // Two empty addresses mean that no picture was asked for, which content() shows as the
  // placeholder; only a given address without a source counts as a failure.
  out.failed = !out.source && (!url.isEmpty() || !fallback.isEmpty());
  return out;
}

void NorviAvatar::reload() {
  m_resolution = resolve(m_imageUrl, m_fallbackUrl);
  // An empty source is passed on too, so the loader is also told when the avatar no longer has a
  // picture.
  m_load->setSource(m_resolution.source);
  update();
}

void NorviAvatar::setPlaceholderIndex(int index) {
  m_placeholderIndex = index;
  update();
}

void NorviAvatar::setAvatarSize(double size) {
  m_size = size;
  setFixedSize(sizeHint());
  update();
}

void NorviAvatar::setImageUrl(const QString& imageUrl, std::optional<QString> fallbackUrl) {
  m_imageUrl = imageUrl;
  m_fallbackUrl = std::move(fallbackUrl);
  reload();
}

void NorviAvatar::setShape(NorviAvatarShape shape) {
  m_shape = shape;
  update();
}

std::optional<AvatarImageSource> NorviAvatar::source() const { return m_resolution.source; }

NorviAvatar::Content NorviAvatar::content() const {
  // The resolution goes first, because the loader's state only matters once there is a source to
  // load.
  if (m_resolution.failed) return Content::failure;
  if (!m_resolution.source) return Content::placeholder;
  switch (m_load->state()) {
    case AvatarImageLoad::State::ready: return Content::image;
    case AvatarImageLoad::State::failed: return Content::failure;
    default: return Content::loading;
  }
}

QSize NorviAvatar::sizeHint() const {
  // Rounded up so that a fractional size is not cut off: 40.5 gives a 41 px widget, while painting
  // still uses 40.5.
  const int side = static_cast<int>(std::ceil(m_size));
  return {side, side};
}

void NorviAvatar::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  painter.setRenderHint(QPainter::Antialiasing);
  const QRectF frame(0, 0, m_size, m_size);
  // A stroke is centred on its path, so the ring's path is inset by half the pen width. At size
  // 100 the radius is 34: the path lies 0.7 in with radius 33.3, the ring covers 0 to 1.4, and the
  // content starts at 1.4 with radius 32.6.
  const double radius = 0.34 * m_size;
  // The white ring lies behind the content, which sits inside it.
  const QPainterPath outer =
      frameShape(frame.adjusted(kBorderWidth / 2, kBorderWidth / 2, -kBorderWidth / 2, -kBorderWidth / 2), m_shape,
                 radius - kBorderWidth / 2);
  painter.setPen(QPen(withOpacity(V4ThemeColors::of(this).avatarRing, 0.94), kBorderWidth));
  painter.setBrush(Qt::NoBrush);
  painter.drawPath(outer);

  const QRectF inner = frame.adjusted(kBorderWidth, kBorderWidth, -kBorderWidth, -kBorderWidth);
  const Content shown = content();
  // The content keeps to the frame's shape, except the placeholder of the rounded shape, which fills its box.
  if (shown != Content::placeholder || m_shape != NorviAvatarShape::rounded) {
    // Set after the ring is drawn, since this inner shape would cut the ring away. The lower bound
    // keeps the radius from going negative at tiny sizes.
    painter.setClipPath(frameShape(inner, m_shape, std::max(0.0, radius - kBorderWidth)));
  }
  switch (shown) {
    case Content::placeholder: avatar_painting::paintPlaceholder(painter, inner, m_placeholderIndex); break;
    case Content::failure: avatar_painting::paintLoadFailure(painter, inner); break;
    case Content::image: avatar_painting::paintCover(painter, inner, m_load->image()); break;
    case Content::loading: break;
  }
}

}  // namespace tovan
