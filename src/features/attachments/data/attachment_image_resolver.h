#pragma once

#include <qcoro/qcorotask.h>
#include <QHash>
#include <QString>
#include <functional>
#include <memory>
#include <optional>

#include "core/async/one_shot.h"
#include "features/attachments/data/attachment_image_cache_store.h"

namespace tovan {

class UploadsRepository;

// The picture of an image attachment for the message views: a local file when there is one (the sender's own
// file, else the cached copy, downloaded on first use), the access address when only the download failed, none
// when the attachment cannot be reached. Resolutions of one attachment id share one access request and one
// download.
class AttachmentImageResolver {
 public:
  // The uploads repository of the current session (it changes when the token is renewed).
  using UploadsProvider = std::function<std::shared_ptr<UploadsRepository>()>;

  AttachmentImageResolver(UploadsProvider uploads, std::shared_ptr<AttachmentImageCacheStore> cache);

  QCoro::Task<std::optional<QString>> resolve(QString attachmentId, QString fileName, QString localPath,
                                              QString mimeType);

  // Resolutions running now.
  int pendingResolutions() const { return int(m_state->pending.size()); }

 private:
  struct State {
    UploadsProvider uploads;
    std::shared_ptr<AttachmentImageCacheStore> cache;
    QHash<QString, OneShot<std::optional<QString>>> pending;
  };

  static QCoro::Task<void> runResolution(std::shared_ptr<State> state, QString attachmentId, QString fileName,
                                         QString mimeType, OneShot<std::optional<QString>> shot);
  static QCoro::Task<std::optional<QString>> resolveOnce(std::shared_ptr<State> state, QString attachmentId,
                                                         QString fileName, QString mimeType);

  std::shared_ptr<State> m_state;
};

}  // namespace tovan
