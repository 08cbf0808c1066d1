#pragma once

#include <qcoro/qcorotask.h>
#include <QByteArray>
#include <QObject>
#include <memory>

#include "features/profile/data/avatar_image_rotation_service.h"

namespace tovan {

// What the crop page shows; replaced whole on every change.
struct AvatarCropState {
  QByteArray imageBytes;
  // The editor's generation: a new value builds a fresh editor (zoom, pan, crop square and history dropped).
  int revision = 0;
  // Quarter turns to the left, 0 to 3.
  int quarterTurns = 0;
  bool isCropping = false;
  bool isEditorReady = false;
  // Turned, zoomed, panned or resized since the page opened or the last restore.
  bool hasEdits = false;

  bool operator==(const AvatarCropState&) const = default;
};

// The crop page's state. Every operation checks its condition and does nothing when it does not hold; after
// dispose() changes are dropped.
class AvatarCropViewModel : public QObject {
  Q_OBJECT
 public:
  explicit AvatarCropViewModel(QByteArray sourceBytes, std::shared_ptr<AvatarImageRotationService> rotation = nullptr,
                               QObject* parent = nullptr);

  const AvatarCropState& state() const { return m_state; }

  void setEditorReady(bool ready);
  void markImageEdited();
  void rotateLeft();
  void restore();
  // Starts a crop when ready and none runs; answers whether it started.
  bool beginCrop();
  void finishCrop();
  // The bytes turned by the current quarter turns; ends the crop whether the turn succeeded or not
  // (AvatarImageRotationException passes on).
  QCoro::Task<QByteArray> finalizeCrop(QByteArray bytes);

  void dispose();
  bool isDisposed() const { return m_disposed; }

 Q_SIGNALS:
  void changed();

 private:
  void replace(const AvatarCropState& next);

  QByteArray m_source;
  std::shared_ptr<AvatarImageRotationService> m_rotation;
  AvatarCropState m_state;
  bool m_disposed = false;
};

}  // namespace tovan
