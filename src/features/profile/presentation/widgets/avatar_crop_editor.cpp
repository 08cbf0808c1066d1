/*
 * Lets the user pan, zoom and resize a square selection over a picture, then cuts that square from
 * the full-size image. Bytes go through load() to a worker thread, and fit() lays out the result;
 * from then on the image origin, the two scale factors and the crop square describe the whole
 * view. All of that geometry is in unturned widget coordinates: quarter turns enter only through
 * displayTransform(), for painting and placing the frame, and through its inverse for the mouse.
 * The layout takes the widget's width as the side of a square. Gestures and crop() work only in
 * the ready status.
 */
#include "features/profile/presentation/widgets/avatar_crop_editor.h"

#include <qcoro/qcorofuture.h>
#include <QBuffer>
#include <QFuture>
#include <QImageReader>
#include <QImageWriter>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QThreadPool>
#include <QWheelEvent>
#include <QtConcurrent/QtConcurrentRun>
#include <algorithm>
#include <cmath>

#include "core/async/await_guard.h"
#include "core/theme/fixed_colors.h"
#include "features/attachments/data/built_in_image_processor.h"
#include "features/profile/presentation/widgets/square_avatar_crop_corner_handle.h"
#include "features/profile/presentation/widgets/square_avatar_crop_frame.h"
#include "shared/utils/image_decode_bound.h"

namespace tovan {
namespace {

// The picture drawn on screen is at most this many pixels on its longer side; the crop reads the full image.
constexpr int kCropDisplaySide = 2048;

// The order in which cornerAt() tests the corners, so it decides which one wins when hit squares
// overlap.
constexpr AvatarCropCorner kCropCorners[] = {AvatarCropCorner::topLeft, AvatarCropCorner::topRight,
                                             AvatarCropCorner::bottomLeft, AvatarCropCorner::bottomRight};

}  // namespace

void AvatarCropController::crop() {
  if (m_editor) m_editor->crop();
}

AvatarCropEditor::AvatarCropEditor(QWidget* parent) : QWidget(parent), m_frame(new SquareAvatarCropFrame(this)) {
  // Without tracking, moves would arrive only while a button is held, and the cursor could not
  // change on hovering a corner.
  setMouseTracking(true);
  // Qt no longer clears the background, so paintEvent() has to fill the whole widget itself.
  setAttribute(Qt::WA_OpaquePaintEvent, true);
  m_frame->hide();
}

void AvatarCropEditor::setCallbacks(StatusCallback status, HistoryCallback history, CroppedCallback cropped) {
  m_onStatus = std::move(status);
  m_onHistory = std::move(history);
  m_onCropped = std::move(cropped);
}

void AvatarCropEditor::setStatus(AvatarCropStatus status) {
  m_status = status;
  if (m_onStatus) m_onStatus(status);
}

void AvatarCropEditor::setImageBytes(QByteArray bytes) {
  setStatus(AvatarCropStatus::loading);
  // Ready is always reported on a later turn of the event loop, never from inside this call.
  QMetaObject::invokeMethod(
      this,
      [this, bytes = std::move(bytes)] {
        // QCoro starts the coroutine at once and lets it run on after the Task handle is gone.
        // Since this object is the context of the queued call, the call is dropped if the editor
        // is destroyed first.
        QCoro::Task<void> task = load(bytes);
        Q_UNUSED(task);
      },
      Qt::QueuedConnection);
}

QImage AvatarCropEditor::decodeNow(const QByteArray& bytes) {
  QByteArray input = bytes;
  QBuffer buffer(&input);
  if (!buffer.open(QIODevice::ReadOnly)) return {};
  QImageReader reader(&buffer);
  reader.setDecideFormatFromContent(true);
  reader.setAutoTransform(true);
  const QSize declared = reader.size();
  // Checked on the declared size, before any pixels are decoded. The product is taken in 64 bits
  // because width times height can overflow an int.
  if (declared.isValid() && qint64(declared.width()) * declared.height() > ImageDecodeLimits::kMaxDecodedPixels) {
    return {};
  }
  QImage image;
  if (!image_decode_bound::readOwnImage(reader, &image)) return {};
  return image;
}

// Runs on the worker, so it builds only QImages. The display copy is scaled down when needed:
// 4096x3072 becomes 2048x1536, while smaller pictures share the original's data.
AvatarCropEditor::Decoded AvatarCropEditor::decodeForEditor(const QByteArray& bytes) {
  Decoded decoded;
  decoded.image = decodeNow(bytes);
  if (decoded.image.isNull()) return decoded;
  const QSize size = decoded.image.size();
  decoded.display =
      std::max(size.width(), size.height()) > kCropDisplaySide
          ? decoded.image.scaled(kCropDisplaySide, kCropDisplaySide, Qt::KeepAspectRatio, Qt::SmoothTransformation)
          : decoded.image;
  return decoded;
}

QCoro::Task<void> AvatarCropEditor::load(QByteArray bytes) {
  const AwaitGuard<AvatarCropEditor> guard(this);
  QFuture<Decoded> job = QtConcurrent::run(QThreadPool::globalInstance(), [bytes] { return decodeForEditor(bytes); });
  const Decoded decoded = co_await job;
  // The editor may have been destroyed while the worker ran, so members are touched only through
  // the guard from here on.
  if (!guard) co_return;
  if (decoded.image.isNull()) {
    guard->setStatus(AvatarCropStatus::nothing);
    co_return;
  }
  guard->m_image = decoded.image;
  // QPixmap belongs to the GUI thread, which is why the conversion waits until after the await.
  guard->m_display = QPixmap::fromImage(decoded.display);
  guard->fit();
  guard->update();
  guard->setStatus(AvatarCropStatus::ready);
}

// Shows the whole image centred, with the largest centred square inside it as the crop. In a 400
// px view an 800x600 image gets scale 0.5 and is shown as 400x300 at (0, 50); the crop is 300 px
// at (50, 50). Without a width it does nothing, and the first resizeEvent() fits instead.
void AvatarCropEditor::fit() {
  if (m_image.isNull() || width() <= 0) return;
  const double side = width();
  m_fitScale = std::min(side / m_image.width(), side / m_image.height());
  m_zoom = 1;
  const QSizeF shown(m_image.width() * m_fitScale, m_image.height() * m_fitScale);
  m_origin = QPointF((side - shown.width()) / 2, (side - shown.height()) / 2);
  const double cropSide = std::min(shown.width(), shown.height());
  m_crop = QRectF((side - cropSide) / 2, (side - cropSide) / 2, cropSide, cropSide);
  placeFrame();
}

QRectF AvatarCropEditor::imageRect() const {
  return QRectF(m_origin, QSizeF(m_image.width() * scale(), m_image.height() * scale()));
}

// Undoes origin and scale to get image pixels. For 800x600 at scale 0.5 with origin (0, 50), a 300
// px crop at (50, 50) gives side 600 at (100, 0). Rounding could step past an edge by a pixel, so
// the side is clamped first and the position then against what that side leaves free.
QRect AvatarCropEditor::sourceCropRect() const {
  if (m_image.isNull()) return {};
  const double s = scale();
  const int side =
      std::clamp(static_cast<int>(std::lround(m_crop.width() / s)), 1, std::min(m_image.width(), m_image.height()));
  const int x =
      std::clamp(static_cast<int>(std::lround((m_crop.left() - m_origin.x()) / s)), 0, m_image.width() - side);
  const int y =
      std::clamp(static_cast<int>(std::lround((m_crop.top() - m_origin.y()) / s)), 0, m_image.height() - side);
  return QRect(x, y, side, side);
}

QTransform AvatarCropEditor::displayTransform() const {
  const QPointF centre(width() / 2.0, height() / 2.0);
  QTransform transform;
  transform.translate(centre.x(), centre.y());
  // Positive angles turn clockwise in Qt's y-down coordinates, so a left turn is negative. Turning
  // about the centre maps a square widget onto itself.
  transform.rotate(-90.0 * m_quarterTurns);
  transform.translate(-centre.x(), -centre.y());
  return transform;
}

AvatarCropCorner AvatarCropEditor::shownCorner(AvatarCropCorner corner, int quarterTurns) {
  // One left turn moves each corner one place counter-clockwise: top-left to bottom-left and so on.
  static constexpr AvatarCropCorner kRing[] = {AvatarCropCorner::topLeft, AvatarCropCorner::bottomLeft,
                                               AvatarCropCorner::bottomRight, AvatarCropCorner::topRight};
  int at = 0;
  while (kRing[at] != corner) ++at;
  // Masking with 3 also handles negative turns: -1 becomes 3. For example, topRight is at position
  // 3, and one turn gives (3 + 1) % 4 = 0, topLeft.
  return kRing[(at + (quarterTurns & 3)) % 4];
}

void AvatarCropEditor::setQuarterTurns(int quarterTurns) {
  if (m_quarterTurns == (quarterTurns & 3)) return;
  m_quarterTurns = quarterTurns & 3;
  placeFrame();
  update();
}

void AvatarCropEditor::placeFrame() {
  if (m_image.isNull()) {
    m_frame->hide();
    return;
  }
  // The frame is a child widget in screen coordinates, so the crop is turned first. Rounding
  // outwards keeps it from cutting into the crop. This has to run after each change to the crop or
  // the turns.
  m_frame->setGeometry(displayTransform().mapRect(m_crop).toAlignedRect());
  m_frame->show();
}

void AvatarCropEditor::recordHistory() {
  ++m_undoCount;
  if (m_onHistory) m_onHistory(m_undoCount, 0);
}

// The zoom at which the image's shorter side just equals the crop. With a shorter side shown at
// 300 px, a 300 px crop gives 1 and a 150 px crop gives 0.5, so a smaller crop allows zooming out
// below the fitted size.
double AvatarCropEditor::minimumZoom() const {
  if (m_image.isNull()) return 1;
  return m_crop.width() / (std::min(m_image.width(), m_image.height()) * m_fitScale);
}

// Shifts the image just enough to cover the crop square again. Both limits can hold together only
// if the image is at least as large as the crop, which minimumZoom() ensures.
void AvatarCropEditor::clampImage() {
  const QRectF shown = imageRect();
  double x = m_origin.x();
  double y = m_origin.y();
  x = std::min(x, m_crop.left());
  y = std::min(y, m_crop.top());
  x = std::max(x, m_crop.right() - shown.width());
  y = std::max(y, m_crop.bottom() - shown.height());
  m_origin = QPointF(x, y);
}

void AvatarCropEditor::zoomBy(double delta) {
  const double next = std::max(minimumZoom(), m_zoom + delta);
  if (next == m_zoom) return;
  // The point of the image under the crop square's centre stays there.
  const QPointF centre = m_crop.center();
  const QPointF imagePoint = (centre - m_origin) / scale();
  m_zoom = next;
  m_origin = centre - imagePoint * scale();
  // Zooming out around the centre can pull an image edge inside the crop, so the origin is
  // corrected afterwards.
  clampImage();
  update();
}

QPointF AvatarCropEditor::cornerPoint(AvatarCropCorner corner) const {
  switch (corner) {
    case AvatarCropCorner::topLeft: return m_crop.topLeft();
    case AvatarCropCorner::topRight: return m_crop.topRight();
    case AvatarCropCorner::bottomLeft: return m_crop.bottomLeft();
    case AvatarCropCorner::bottomRight: break;
  }
  return m_crop.bottomRight();
}

std::optional<AvatarCropCorner> AvatarCropEditor::cornerAt(QPointF point) const {
  if (m_image.isNull()) return std::nullopt;
  // At the minimum side of 40 px the 32 px hit squares are still 8 px apart; they can overlap only
  // if the crop gets smaller than 32 px, as when the view shrinks.
  const double half = kCornerHitSide / 2;
  for (const AvatarCropCorner corner : kCropCorners) {
    const QPointF at = cornerPoint(corner);
    if (std::abs(point.x() - at.x()) <= half && std::abs(point.y() - at.y()) <= half) return corner;
  }
  return std::nullopt;
}

// Resizes the crop as a square growing from the fixed corner towards the pointer. With the crop at
// (50, 50), the image ending at (400, 350) and the bottom-right corner dragged to (300, 200), room
// is min(350, 300) = 300 and wanted is max(250, 150) = 250, so the side becomes 250.
void AvatarCropEditor::dragCorner(QPointF point) {
  const QRectF bounds = imageRect().intersected(QRectF(0, 0, width(), height()));
  const bool left = m_dragCorner == AvatarCropCorner::topLeft || m_dragCorner == AvatarCropCorner::bottomLeft;
  const bool top = m_dragCorner == AvatarCropCorner::topLeft || m_dragCorner == AvatarCropCorner::topRight;
  // The opposite corner stays where it is.
  const QPointF anchor(left ? m_crop.right() : m_crop.left(), top ? m_crop.bottom() : m_crop.top());
  const double room = std::min(left ? anchor.x() - bounds.left() : bounds.right() - anchor.x(),
                               top ? anchor.y() - bounds.top() : bounds.bottom() - anchor.y());
  const double wanted = std::max(left ? anchor.x() - point.x() : point.x() - anchor.x(),
                                 top ? anchor.y() - point.y() : point.y() - anchor.y());
  // Room has the last word: near an edge the crop may fall below the minimum side rather than
  // leave the image.
  const double side = std::min(std::max(wanted, kMinimumCropSide), std::max(room, 0.0));
  m_crop = QRectF(left ? anchor.x() - side : anchor.x(), top ? anchor.y() - side : anchor.y(), side, side);
  placeFrame();
  update();
}

void AvatarCropEditor::updateCursor(QPointF point) {
  const std::optional<AvatarCropCorner> corner = cornerAt(point);
  if (!corner) {
    unsetCursor();
    return;
  }
  setCursor(SquareAvatarCropCornerHandle::cursorFor(shownCorner(*corner, m_quarterTurns)));
}

void AvatarCropEditor::mousePressEvent(QMouseEvent* event) {
  if (event->button() != Qt::LeftButton || m_status != AvatarCropStatus::ready) return;
  // The pointer is turned back into unturned coordinates, so hit tests and drags need no case for
  // each turn.
  const QPointF point = displayTransform().inverted().map(event->position());
  if (const std::optional<AvatarCropCorner> corner = cornerAt(point)) {
    m_drag = Drag::corner;
    m_dragCorner = *corner;
  } else {
    m_drag = Drag::pan;
  }
  m_lastPoint = point;
  // Recorded at the press rather than on moves, so a whole drag counts as one step.
  recordHistory();
  event->accept();
}

void AvatarCropEditor::mouseMoveEvent(QMouseEvent* event) {
  const QPointF point = displayTransform().inverted().map(event->position());
  if (m_drag == Drag::none) {
    updateCursor(point);
    return;
  }
  if (m_status != AvatarCropStatus::ready) return;
  if (m_drag == Drag::corner) {
    dragCorner(point);
  } else {
    // Panning adds the step since the last move, hence the update of the last point at the end.
    m_origin += point - m_lastPoint;
    clampImage();
    update();
  }
  m_lastPoint = point;
}

void AvatarCropEditor::mouseReleaseEvent(QMouseEvent* event) {
  if (event->button() == Qt::LeftButton) m_drag = Drag::none;
}

void AvatarCropEditor::wheelEvent(QWheelEvent* event) {
  if (m_status != AvatarCropStatus::ready) return;
  const int delta = event->angleDelta().y();
  if (delta == 0) return;
  recordHistory();
  zoomBy(delta > 0 ? kWheelZoomStep : -kWheelZoomStep);
  event->accept();
}

void AvatarCropEditor::resizeEvent(QResizeEvent* event) {
  QWidget::resizeEvent(event);
  const double oldSide = event->oldSize().width();
  if (m_image.isNull()) return;
  // The first resize has no valid old size to scale from, so an image loaded before it is fitted
  // here.
  if (oldSide <= 0) {
    fit();
    return;
  }
  // Everything keeps its place relative to the square.
  const double ratio = width() / oldSide;
  // The user's zoom stays as it is. Going from 400 to 200 px halves the fitted scale, the origin
  // and the crop, so the same image pixels stay selected.
  m_fitScale *= ratio;
  m_origin *= ratio;
  m_crop = QRectF(m_crop.topLeft() * ratio, m_crop.size() * ratio);
  placeFrame();
}

void AvatarCropEditor::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  painter.fillRect(rect(), QColor::fromRgba(fixed_colors::kAvatarCropBackground));
  if (m_image.isNull()) return;
  // Set before the transform, so the clip is in plain widget coordinates.
  painter.setClipRect(rect());
  painter.setTransform(displayTransform());
  painter.setRenderHint(QPainter::SmoothPixmapTransform, true);
  // The whole display pixmap is stretched over the image rectangle, so its reduced size does not
  // affect the geometry.
  painter.drawPixmap(imageRect(), m_display, QRectF(m_display.rect()));
  QPainterPath outside;
  // A point inside the crop lies in both rectangles, which odd-even filling leaves unpainted; the
  // mask therefore covers only the surroundings.
  outside.setFillRule(Qt::OddEvenFill);
  outside.addRect(QRectF(rect()));
  outside.addRect(m_crop);
  painter.fillPath(outside, QColor::fromRgba(fixed_colors::kAvatarCropMask));
}

void AvatarCropEditor::crop() {
  if (m_status != AvatarCropStatus::ready || m_image.isNull()) return;
  // Leaving ready first makes a second crop() return at once and blocks new gestures. The image
  // and rectangle are then fixed here, so a later resize cannot change the result.
  setStatus(AvatarCropStatus::cropping);
  const QImage image = m_image;
  const QRect source = sourceCropRect();
  // The result is always reported on a later turn of the event loop.
  QMetaObject::invokeMethod(
      this,
      [this, image, source] {
        QCoro::Task<void> task = runCrop(image, source);
        Q_UNUSED(task);
      },
      Qt::QueuedConnection);
}

// Cuts from the unturned image, so quarter turns are not in the bytes. An empty array stands for
// failure and becomes nullopt in runCrop().
QByteArray AvatarCropEditor::cropNow(const QImage& image, const QRect& source) {
  const QImage part = image.copy(source);
  if (part.isNull()) return {};
  QByteArray bytes;
  QBuffer buffer(&bytes);
  buffer.open(QIODevice::WriteOnly);
  QImageWriter writer(&buffer, QByteArrayLiteral("png"));
  if (!writer.write(part)) return {};
  return bytes;
}

QCoro::Task<void> AvatarCropEditor::runCrop(QImage image, QRect source) {
  const AwaitGuard<AvatarCropEditor> guard(this);
  QFuture<QByteArray> job =
      QtConcurrent::run(QThreadPool::globalInstance(), [image, source] { return cropNow(image, source); });
  const QByteArray bytes = co_await job;
  if (!guard) co_return;
  guard->setStatus(AvatarCropStatus::ready);
  // Tested again because the status callback just run may have destroyed the editor. The cropped
  // callback is copied for the same reason: it stays alive even if it destroys its owner.
  if (!guard || !guard->m_onCropped) co_return;
  const CroppedCallback cropped = guard->m_onCropped;
  cropped(bytes.isEmpty() ? std::nullopt : std::optional<QByteArray>(bytes));
}

}  // namespace tovan
