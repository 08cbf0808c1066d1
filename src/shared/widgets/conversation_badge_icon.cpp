/*
 * Paints an SVG asset through the shared renderer cache, in a widget or with any painter handed to
 * the static paint().
 */
#include "shared/widgets/conversation_badge_icon.h"

#include <QPainter>
#include <QSvgRenderer>
#include <cmath>

#include "shared/widgets/vector_picture_cache.h"

namespace tovan {

ConversationBadgeIcon::ConversationBadgeIcon(const QString& assetPath, double size, QWidget* parent)
    : QWidget(parent), m_assetPath(assetPath), m_size(size) {
  setObjectName(QStringLiteral("conversationBadgeIcon"));
  setFixedSize(sizeHint());
}

QSize ConversationBadgeIcon::sizeHint() const {
  const int side = static_cast<int>(std::ceil(m_size));
  return {side, side};
}

void ConversationBadgeIcon::paint(QPainter& painter, const QRectF& box, const QString& assetPath) {
  // If the cache gives no renderer, nothing is drawn and the space stays empty.
  if (const auto renderer = VectorPictureCache::instance().renderer(assetPath)) {
    // The painter may belong to another view, so its render hints are put back afterwards.
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    renderer->render(&painter, box);
    painter.restore();
  }
}

void ConversationBadgeIcon::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  paint(painter, QRectF(0, 0, m_size, m_size), m_assetPath);
}

}  // namespace tovan
