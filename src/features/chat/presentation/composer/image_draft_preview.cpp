/*
 * Draws the pending images as one custom-painted card and turns clicks on it into signals. There
 * are no child widgets: painting, clicks and tooltips share the same rectangle functions, which
 * already include m_scroll, so what is drawn and what reacts stay aligned. The card never edits
 * its list itself; it emits an index or a clear request and shows the change when setImages() is
 * called again.
 */
#include "features/chat/presentation/composer/image_draft_preview.h"

#include <QHelpEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QToolTip>
#include <QWheelEvent>
#include <cmath>

#include "features/attachments/presentation/attachment_image_cache.h"
#include "shared/widgets/icon_glyph.h"
#include "shared/widgets/v4_theme_colors.h"

namespace tovan {
namespace {

constexpr int kCardPadding = 10;
constexpr int kCloseSide = 28;
constexpr double kImageRadius = 10;

}  // namespace

ImageDraftPreview::ImageDraftPreview(QWidget* parent) : QWidget(parent) {
  setObjectName(QStringLiteral("chat-image-draft-preview"));
  setMouseTracking(true);
  setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
  setFixedHeight(kBoxSide + 2 * kCardPadding);
  // A picture that was not ready at the last paint is picked up by looking it up again in
  // paintEvent(). A hidden card skips this, since showing it paints it anyway.
  connect(&AttachmentImageCache::instance(), &AttachmentImageCache::changed, this, [this] {
    if (isVisible()) update();
  });
}

QSize ImageDraftPreview::sizeHint() const { return {listWidth() + 2 * kCardPadding + 4 + kCloseSide, height()}; }

void ImageDraftPreview::setImages(QList<LocalAttachmentFile> images) {
  m_images = std::move(images);
  // A shorter list may no longer reach the old scroll position. At a width of 400 the row has 348
  // px: nine images (550 px) scroll up to 202, and dropping to seven (426 px) pulls that back to
  // 78.
  m_scroll = std::clamp(m_scroll, 0, std::max(0, listWidth() - (width() - 2 * kCardPadding - 4 - kCloseSide)));
  setVisible(!m_images.isEmpty());
  updateGeometry();
  update();
}

// Images past kMaxShown stay in m_images but are neither drawn nor clickable, so emitted indexes
// stay below this count.
int ImageDraftPreview::shownCount() const { return int(std::min<qsizetype>(m_images.size(), kMaxShown)); }

int ImageDraftPreview::listWidth() const {
  const int count = shownCount();
  // There is one gap fewer than there are boxes: three images take 3 * 54 + 2 * 8 = 178 px. Zero
  // is handled apart, as the formula would give -8.
  return count == 0 ? 0 : count * kBoxSide + (count - 1) * kGap;
}

QRectF ImageDraftPreview::boxRect(int index) const {
  return QRectF(kCardPadding + index * (kBoxSide + kGap) - m_scroll, kCardPadding, kBoxSide, kBoxSide);
}

QRectF ImageDraftPreview::imageRect(int index) const {
  const QRectF box = boxRect(index);
  // The picture sits at the bottom left of its box, leaving 8 px free above it and to its right
  // for the badge.
  return QRectF(box.left(), box.top() + 8, kImageSide, kImageSide);
}

QRectF ImageDraftPreview::removeTarget(int index) const {
  const QRectF box = boxRect(index);
  // The offsets put the target's centre on the picture's top-right corner: 28.5 + 17.5 = 46 across
  // and -9.5 + 17.5 = 8 down from the box's corner.
  return QRectF(box.left() + 28.5, box.top() - 9.5, 35, 35);
}

QRectF ImageDraftPreview::closeRect() const {
  return QRectF(width() - kCardPadding - kCloseSide, (height() - kCloseSide) / 2.0, kCloseSide, kCloseSide);
}

void ImageDraftPreview::scrollBy(int delta) {
  const int visible = width() - 2 * kCardPadding - 4 - kCloseSide;
  // The inner max keeps the upper bound at 0 when the whole row fits, since std::clamp needs a
  // bound that is not below the lower one.
  const int next = std::clamp(m_scroll + delta, 0, std::max(0, listWidth() - visible));
  if (next == m_scroll) return;
  m_scroll = next;
  update();
}

void ImageDraftPreview::paintEvent(QPaintEvent*) {
  const V4ThemeColors colors = V4ThemeColors::of(this);
  QPainter painter(this);
  painter.setRenderHint(QPainter::Antialiasing);
  painter.setPen(QPen(colors.border, 1));
  painter.setBrush(colors.panel);
  painter.drawRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), 14, 14);

  // The clip is 6 px wider than the row on both sides, because a badge reaches 4.5 px past the
  // right edge of its box.
  const QRectF listClip(kCardPadding - 6, 0, width() - 2 * kCardPadding - kCloseSide - 4 + 12, height());
  painter.save();
  painter.setClipRect(listClip);
  const double dpr = devicePixelRatioF();
  for (int i = 0; i < shownCount(); ++i) {
    const QRectF image = imageRect(i);
    if (!image.intersects(listClip)) continue;
    QImage picture;
    // Asks for the picture in device pixels, with the corner radius scaled alike: at a ratio of
    // 1.5 that is 69 px and a radius of 15. Setting the ratio on the result draws it at 46 px
    // again.
    const QSize pixels(int(std::lround(kImageSide * dpr)), int(std::lround(kImageSide * dpr)));
    const AttachmentImageCache::State state =
        AttachmentImageCache::instance().lookup(m_images[i].path, false, pixels, kImageRadius * dpr, &picture);
    if (state == AttachmentImageCache::State::ready) {
      picture.setDevicePixelRatio(dpr);
      painter.drawImage(image.topLeft(), picture);
    } else {
      painter.setPen(Qt::NoPen);
      painter.setBrush(colors.alternatePanel);
      painter.drawRoundedRect(image, kImageRadius, kImageRadius);
      if (state == AttachmentImageCache::State::failed) {
        paintIconGlyph(painter, image.adjusted(12, 12, -12, -12), glyphs::brokenImage(), colors.tertiaryText);
      }
    }
    // The remove badge: a 25 px circle centred in its 35 px target.
    const QRectF target = removeTarget(i);
    const QRectF badge(target.center().x() - 12.5, target.center().y() - 12.5, 25, 25);
    painter.setPen(Qt::NoPen);
    painter.setBrush(colors.primaryText);
    painter.drawEllipse(badge);
    paintIconGlyph(painter, QRectF(badge.center().x() - 6.5, badge.center().y() - 6.5, 13, 13), glyphs::close(),
                   colors.surface);
  }
  painter.restore();
  paintIconGlyph(painter, closeRect().adjusted(4, 4, -4, -4), glyphs::close(), colors.secondaryText);
}

void ImageDraftPreview::mouseReleaseEvent(QMouseEvent* event) {
  if (event->button() != Qt::LeftButton) return QWidget::mouseReleaseEvent(event);
  const QPointF at = event->position();
  if (closeRect().contains(at)) {
    Q_EMIT clearAllRequested();
    return;
  }
  // Badges are tested before pictures because they overlap. Only the circle of radius 17.5 counts,
  // so a click in a corner of the square target can still open the picture. The handler returns
  // right after emitting, as a receiver may replace the list.
  for (int i = 0; i < shownCount(); ++i) {
    if (removeTarget(i).contains(at) && QLineF(at, removeTarget(i).center()).length() <= 17.5) {
      Q_EMIT removeRequested(i);
      return;
    }
  }
  for (int i = 0; i < shownCount(); ++i) {
    if (imageRect(i).contains(at)) {
      Q_EMIT previewRequested(i);
      return;
    }
  }
}

void ImageDraftPreview::wheelEvent(QWheelEvent* event) {
  const QPoint delta = event->angleDelta();
  // Follows the stronger axis, so a plain vertical wheel also moves the row. One step down (-120)
  // scrolls 60 px to the right.
  scrollBy(-(std::abs(delta.x()) > std::abs(delta.y()) ? delta.x() : delta.y()) / 2);
  event->accept();
}

bool ImageDraftPreview::event(QEvent* event) {
  if (event->type() == QEvent::ToolTip) {
    auto* help = static_cast<QHelpEvent*>(event);
    const QPointF at = help->pos();
    QString tip;
    if (closeRect().contains(at)) tip = QStringLiteral("移除图片");
    // The first match ends the loop, and the close button's tip wins over the badges.
    for (int i = 0; i < shownCount() && tip.isEmpty(); ++i) {
      if (removeTarget(i).contains(at)) tip = QStringLiteral("移除 ") + m_images[i].fileName;
    }
    if (tip.isEmpty()) {
      QToolTip::hideText();
      event->ignore();
    } else {
      QToolTip::showText(help->globalPos(), tip, this);
    }
    return true;
  }
  return QWidget::event(event);
}

}  // namespace tovan
