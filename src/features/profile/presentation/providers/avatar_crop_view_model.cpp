/*
 * Keeps the crop page's state as one value: an operation copies it, changes the copy and hands it
 * to replace(), which stores it and emits changed() once. A crop runs from beginCrop() to
 * finalizeCrop() or finishCrop(), and turning and restoring are refused in between.
 */
#include "features/profile/presentation/providers/avatar_crop_view_model.h"

#include "core/async/await_guard.h"

namespace tovan {

AvatarCropViewModel::AvatarCropViewModel(QByteArray sourceBytes, std::shared_ptr<AvatarImageRotationService> rotation,
                                         QObject* parent)
    : QObject(parent),
      m_source(QByteArray(sourceBytes.constData(), sourceBytes.size())),
      m_rotation(rotation ? std::move(rotation) : std::make_shared<BuiltInAvatarImageRotationService>()) {
  // Building from pointer and size copies the bytes, so the state shares no buffer with m_source,
  // which restore() goes back to.
  m_state.imageBytes = QByteArray(m_source.constData(), m_source.size());
}

void AvatarCropViewModel::replace(const AvatarCropState& next) {
  if (m_disposed) return;
  m_state = next;
  Q_EMIT changed();
}

void AvatarCropViewModel::setEditorReady(bool ready) {
  if (ready == m_state.isEditorReady) return;
  AvatarCropState next = m_state;
  next.isEditorReady = ready;
  replace(next);
}

void AvatarCropViewModel::markImageEdited() {
  if (m_state.hasEdits || m_state.isCropping) return;
  AvatarCropState next = m_state;
  next.hasEdits = true;
  replace(next);
}

void AvatarCropViewModel::rotateLeft() {
  if (!m_state.isEditorReady || m_state.isCropping) return;
  AvatarCropState next = m_state;
  // The count wraps, so a fourth turn leads from 3 back to 0. hasEdits stays true even then.
  next.quarterTurns = (next.quarterTurns + 1) % 4;
  next.hasEdits = true;
  replace(next);
}

void AvatarCropViewModel::restore() {
  if (m_state.isCropping || !m_state.hasEdits) return;
  AvatarCropState next = m_state;
  next.imageBytes = m_source;
  // The new revision stands for a fresh editor, which is why readiness is dropped too: turning and
  // cropping wait until setEditorReady(true) is called again.
  next.revision += 1;
  next.quarterTurns = 0;
  next.isEditorReady = false;
  next.hasEdits = false;
  replace(next);
}

bool AvatarCropViewModel::beginCrop() {
  if (m_disposed || !m_state.isEditorReady || m_state.isCropping) return false;
  AvatarCropState next = m_state;
  next.isCropping = true;
  replace(next);
  return true;
}

void AvatarCropViewModel::finishCrop() {
  if (!m_state.isCropping) return;
  AvatarCropState next = m_state;
  next.isCropping = false;
  replace(next);
}

QCoro::Task<QByteArray> AvatarCropViewModel::finalizeCrop(QByteArray bytes) {
  const AwaitGuard<AvatarCropViewModel> guard(this);
  const std::shared_ptr<AvatarImageRotationService> rotation = m_rotation;
  const int turns = m_state.quarterTurns;
  QByteArray turned;
  std::exception_ptr failure;
  try {
    turned = co_await rotation->rotate(bytes, turns);
  } catch (...) {
    // The error is kept until the crop has been ended, so the state is no longer cropping when the
    // caller receives it.
    failure = std::current_exception();
  }
  if (guard) guard->finishCrop();
  if (failure) std::rethrow_exception(failure);
  co_return turned;
}

void AvatarCropViewModel::dispose() {
  if (m_disposed) return;
  m_disposed = true;
  disconnect(this, &AvatarCropViewModel::changed, nullptr, nullptr);
}

}  // namespace tovan
