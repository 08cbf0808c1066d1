/*
 * Shows the shared load-failure drawing as a widget of its own, with the fractional size kept for
 * painting and rounded up for the layout.
 */
#include "shared/widgets/avatar_load_failure_placeholder.h"

#include <QPainter>
#include <cmath>

#include "shared/widgets/avatar_painting.h"

namespace tovan {

AvatarLoadFailurePlaceholder::AvatarLoadFailurePlaceholder(double width, double height, QWidget* parent)
    : QWidget(parent), m_size(width, height) {
  setObjectName(QStringLiteral("avatarLoadFailurePlaceholder"));
  setFixedSize(sizeHint());
}

QSize AvatarLoadFailurePlaceholder::sizeHint() const {
  // Rounding up keeps the whole box visible: 40.2 × 40.2 gives a 41 × 41 widget.
  return {static_cast<int>(std::ceil(m_size.width())), static_cast<int>(std::ceil(m_size.height()))};
}

void AvatarLoadFailurePlaceholder::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  painter.setRenderHint(QPainter::Antialiasing);
  avatar_painting::paintLoadFailure(painter, QRectF(QPointF(0, 0), m_size));
}

}  // namespace tovan
