#pragma once

#include <qcoro/qcorotask.h>
#include <QByteArray>
#include <QImage>
#include <QObject>
#include <QPixmap>
#include <QPointer>
#include <QRectF>
#include <QTransform>
#include <QWidget>
#include <functional>
#include <optional>

namespace tovan {

class AvatarCropEditor;
class SquareAvatarCropFrame;

// The editor's statuses, in order.
enum class AvatarCropStatus { nothing, loading, ready, cropping };

// The corners of the crop square, as the user sees them.
enum class AvatarCropCorner { topLeft, topRight, bottomLeft, bottomRight };

// Through which the page asks the editor it configured to crop.
class AvatarCropController : public QObject {
  Q_OBJECT
 public:
  using QObject::QObject;
  void attach(AvatarCropEditor* editor) { m_editor = editor; }
  AvatarCropEditor* editor() const { return m_editor; }
  // Crops on the attached editor; nothing without one.
  void crop();

 private:
  QPointer<AvatarCropEditor> m_editor;
};

// The interactive crop editor of the avatar crop page: the image fitted in the square, a square crop area that
// the four corners resize (a 32 px hit square on each, never below 40 px a side) and that always stays inside
// the image and the view, panning by dragging, and zooming with the wheel (0.05 per step of the fitted scale,
// never so far out that the image stops covering the crop square). The picture can be shown turned by quarter
// turns to the left; the editor itself works on the unturned image. Decoding and cropping run on a worker
// thread; the result is the cropped square as PNG, none when it failed.
class AvatarCropEditor : public QWidget {
  Q_OBJECT
 public:
  using StatusCallback = std::function<void(AvatarCropStatus status)>;
  using HistoryCallback = std::function<void(int undoCount, int redoCount)>;
  using CroppedCallback = std::function<void(std::optional<QByteArray> bytes)>;

  static constexpr double kCornerHitSide = 32;
  static constexpr double kMinimumCropSide = 40;
  static constexpr double kWheelZoomStep = 0.05;

  explicit AvatarCropEditor(QWidget* parent = nullptr);

  void setCallbacks(StatusCallback status, HistoryCallback history, CroppedCallback cropped);
  // Loads the image (status loading, then ready once decoded; nothing when it does not decode).
  void setImageBytes(QByteArray bytes);
  void setQuarterTurns(int quarterTurns);
  int quarterTurns() const { return m_quarterTurns; }
  void crop();

  AvatarCropStatus status() const { return m_status; }
  int undoCount() const { return m_undoCount; }
  // In the editor's unturned coordinates.
  QRectF cropRect() const { return m_crop; }
  QRectF imageRect() const;
  double zoom() const { return m_zoom; }
  QSize imageSize() const { return m_image.size(); }
  // The part of the image under the crop square, in image pixels.
  QRect sourceCropRect() const;
  // Where a point of the editor's coordinates is drawn, and back.
  QTransform displayTransform() const;

  // Decodes with the orientation applied, refusing images of too many pixels; a null image when it fails.
  static QImage decodeNow(const QByteArray& bytes);
  // The part of the image as PNG; empty when it cannot be encoded.
  static QByteArray cropNow(const QImage& image, const QRect& source);
  // The screen corner at which the editor's corner is shown after the turns.
  static AvatarCropCorner shownCorner(AvatarCropCorner corner, int quarterTurns);

 protected:
  void paintEvent(QPaintEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;
  void mousePressEvent(QMouseEvent* event) override;
  void mouseMoveEvent(QMouseEvent* event) override;
  void mouseReleaseEvent(QMouseEvent* event) override;
  void wheelEvent(QWheelEvent* event) override;

 private:
  enum class Drag { none, pan, corner };
  struct Decoded {
    QImage image;
    QImage display;
  };
  static Decoded decodeForEditor(const QByteArray& bytes);
  QCoro::Task<void> load(QByteArray bytes);
  QCoro::Task<void> runCrop(QImage image, QRect source);

  void setStatus(AvatarCropStatus status);
  void recordHistory();
  void fit();
  double scale() const { return m_fitScale * m_zoom; }
  double minimumZoom() const;
  void clampImage();
  void zoomBy(double delta);
  std::optional<AvatarCropCorner> cornerAt(QPointF point) const;
  QPointF cornerPoint(AvatarCropCorner corner) const;
  void dragCorner(QPointF point);
  void updateCursor(QPointF point);
  void placeFrame();

  StatusCallback m_onStatus;
  HistoryCallback m_onHistory;
  CroppedCallback m_onCropped;
  AvatarCropStatus m_status = AvatarCropStatus::nothing;
  QImage m_image;
  QPixmap m_display;
  int m_quarterTurns = 0;
  double m_fitScale = 1;
  double m_zoom = 1;
  QPointF m_origin;
  QRectF m_crop;
  int m_undoCount = 0;
  Drag m_drag = Drag::none;
  AvatarCropCorner m_dragCorner = AvatarCropCorner::topLeft;
  QPointF m_lastPoint;
  SquareAvatarCropFrame* m_frame;
};

}  // namespace tovan
