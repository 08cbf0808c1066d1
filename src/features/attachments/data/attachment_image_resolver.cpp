/*
 * Finds something a view can show for an attachment by trying sources in order: the given local
 * file, the disk cache, a fresh download, and last the bare access address. resolve() answers the
 * local case itself and otherwise joins or starts one detached runResolution() per id. That wraps
 * resolveOnce(), where the lookup is done, and hands its result to the waiters. Failures on the
 * detached path come back as an empty result or the address, not as exceptions.
 */
#include "features/attachments/data/attachment_image_resolver.h"

#include <QFileInfo>

#include "core/async/detached.h"
#include "features/uploads/data/uploads_repository.h"

namespace tovan {

AttachmentImageResolver::AttachmentImageResolver(UploadsProvider uploads,
                                                 std::shared_ptr<AttachmentImageCacheStore> cache)
    : m_state(std::make_shared<State>()) {
  m_state->uploads = std::move(uploads);
  m_state->cache = std::move(cache);
}

QCoro::Task<std::optional<QString>> AttachmentImageResolver::resolve(QString attachmentId, QString fileName,
                                                                     QString localPath, QString mimeType) {
  const QString local = localPath.trimmed();
  // Needs no attachment id, so a picture that has none yet still resolves from its own file.
  if (!local.isEmpty() && QFileInfo(local).isFile()) co_return local;
  const QString id = attachmentId.trimmed();
  if (id.isEmpty()) co_return std::nullopt;
  const std::shared_ptr<State> state = m_state;
  OneShot<std::optional<QString>> shot;
  // Shared by id alone: a caller that joins gets the result worked out with the first caller's
  // fileName and mimeType.
  if (const auto running = state->pending.constFind(id); running != state->pending.constEnd()) {
    shot = running.value();
  } else {
    // Must precede the start, since a cache hit can finish the resolution at once and its remove()
    // has to find this entry.
    state->pending.insert(id, shot);
    runDetached(runResolution(state, id, fileName, mimeType, shot), QStringLiteral("attachment image resolution"));
  }
  const OneShot<std::optional<QString>> waiting = shot;
  const std::optional<QString> resolved = co_await waiting.wait();
  co_return resolved;
}

QCoro::Task<void> AttachmentImageResolver::runResolution(std::shared_ptr<State> state, QString attachmentId,
                                                         QString fileName, QString mimeType,
                                                         OneShot<std::optional<QString>> shot) {
  std::optional<QString> resolved;
  try {
    resolved = co_await resolveOnce(state, attachmentId, fileName, mimeType);
  } catch (...) {
    // Swallowed so that complete() below is reached in any case; otherwise the waiters would stay
    // suspended and the id would remain pending.
    resolved.reset();
  }
  state->pending.remove(attachmentId);
  shot.complete(resolved);
}

QCoro::Task<std::optional<QString>> AttachmentImageResolver::resolveOnce(std::shared_ptr<State> state,
                                                                         QString attachmentId, QString fileName,
                                                                         QString mimeType) {
  QString address;
  try {
    if (const auto cached = state->cache->readCachedImage(attachmentId, fileName, mimeType)) co_return cached->path;
    // Covers a picture cached under another extension, such as 42.png when the MIME type now gives
    // jpg.
    if (const auto other = state->cache->readCachedImageByAttachmentId(attachmentId)) co_return other->path;
    // Asked for on each lookup, not stored, and held in a local so the repository stays alive
    // across the await.
    const std::shared_ptr<UploadsRepository> uploads = state->uploads ? state->uploads() : nullptr;
    if (!uploads) co_return std::nullopt;
    const AttachmentAccess access = co_await uploads->getAttachmentAccess(attachmentId);
    address = access.accessUrl.trimmed();
  } catch (...) {
    // Also reached when the cache rejects the id, which it does by throwing.
    co_return std::nullopt;
  }
  // Only a web address is ever handed on: the views never read a path the server named.
  if (!HttpAttachmentDownloader::isDownloadableAddress(QUrl(address, QUrl::StrictMode))) co_return std::nullopt;
  try {
    const std::shared_ptr<AttachmentImageCacheStore> cache = state->cache;
    const CachedAttachmentImageRef saved = co_await cache->saveRemoteImage(address, attachmentId, fileName, mimeType);
    co_return saved.path;
  } catch (...) {
  }
  // The picture can still be shown from the network.
  co_return address;
}

}  // namespace tovan
