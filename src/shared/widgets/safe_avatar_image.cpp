/*
 * Shows a picture once its loader has it, or a child widget in its place when loading failed. Each
 * change of the loader leads to refresh(), which switches the failure view and schedules a
 * repaint; the loader holds all the loading state.
 */
#include "shared/widgets/safe_avatar_image.h"

#include <QPainter>
#include <cmath>

#include "shared/widgets/avatar_image_load.h"
#include "shared/widgets/avatar_painting.h"

namespace tovan {

SafeAvatarImage::SafeAvatarImage(const AvatarImageSource& source, QWidget* failurePlaceholder, double width,
                                 double height, QWidget* parent)
    : QWidget(parent), m_load(new AvatarImageLoad(this)), m_failure(failurePlaceholder), m_size(width, height) {
  setFixedSize(sizeHint());
  // The failure view may be null; a failed load then leaves the box empty.
  if (m_failure) {
    m_failure->setParent(this);
    m_failure->move(0, 0);
    m_failure->hide();
  }
  connect(m_load, &AvatarImageLoad::changed, this, &SafeAvatarImage::refresh);
  m_load->setSource(source);
  // Sets the starting view even if setSource() signals no change by itself.
  refresh();
}

void SafeAvatarImage::setSource(const AvatarImageSource& source) { m_load->setSource(source); }

bool SafeAvatarImage::hasFailed() const { return m_load->state() == AvatarImageLoad::State::failed; }
bool SafeAvatarImage::isLoaded() const { return m_load->state() == AvatarImageLoad::State::ready; }

QSize SafeAvatarImage::sizeHint() const {
  // Rounded up so a fractional box is not cut off: 40.2 by 30 gives 41 by 30.
  return {static_cast<int>(std::ceil(m_size.width())), static_cast<int>(std::ceil(m_size.height()))};
}

void SafeAvatarImage::refresh() {
  if (m_failure) m_failure->setVisible(hasFailed());
  update();
}

void SafeAvatarImage::paintEvent(QPaintEvent*) {
  // Nothing is painted while loading or after a failure, when the failure view, being a child,
  // draws itself.
  if (!isLoaded()) return;
  QPainter painter(this);
  avatar_painting::paintCover(painter, QRectF(QPointF(0, 0), m_size), m_load->image());
}

}  // namespace tovan
