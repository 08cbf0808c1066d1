#pragma once

#include <qcoro/qcorotask.h>
#include <QObject>
#include <QString>
#include <functional>
#include <memory>
#include <optional>

#include "core/async/one_shot.h"
#include "core/time/instant.h"
#include "features/chat/domain/session/chat_session_end_reason.h"
#include "features/chat/model/friend_dm_snapshot.h"

namespace tovan {

class ChatCacheLifecycleObserver;
class ChatLocalStore;
class ChatTextDraftRepository;

// The end of the chat store's session and its stored cache: the read-only copy kept when a session ends (at
// most once per store), the cache clear, the expiry of a stored copy when it is read back, and telling the
// cache's observer (the text drafts) about each. Closing the store and forgetting its state are the store's
// part, reached through the port.
class ChatStoreSessionRetention final : public QObject {
  Q_OBJECT
 public:
  struct Port {
    std::function<FriendDmSnapshot()> snapshot;
    // Reads every conversation's messages still on disk into the snapshot.
    std::function<QCoro::Task<void>()> loadStoredMessages;
    std::function<Instant()> now;
    // Closes the lifecycle gate and stops the session's work, up to the cancelled writes.
    std::function<QCoro::Task<void>()> closeForSessionEnd;
    // Forgets the in-memory state of the session and publishes nothing.
    std::function<void()> resetSessionState;
    std::function<QCoro::Task<void>()> clearAccountOperationJournal;
    std::function<void()> emitSnapshot;
  };

  ChatStoreSessionRetention(QString currentUserId, std::shared_ptr<ChatLocalStore> localStore,
                            std::shared_ptr<ChatTextDraftRepository> chatTextDraftRepository, Port port);
  ~ChatStoreSessionRetention() override;

  // Keeps a read-only copy of the account's chat cache at the end of the session; runs once per store (later
  // calls wait for the first). The gate is closed before this returns.
  QCoro::Task<void> retainCurrentUserCacheForSessionEnd(ChatSessionEndReason reason);
  QCoro::Task<void> clearCurrentUserCache();
  // The stored snapshot unless its retention expired (then it is cleared and the observer told).
  QCoro::Task<std::optional<FriendDmSnapshot>> readRestorableSessionSnapshot();
  QCoro::Task<void> notifyCacheLifecycle(std::function<QCoro::Task<void>(ChatCacheLifecycleObserver&)> call);

 private:
  QCoro::Task<void> runSessionEndRetention(ChatSessionEndReason reason, OneShot<bool> done);

  QString m_currentUserId;
  std::shared_ptr<ChatLocalStore> localStore;
  std::shared_ptr<ChatTextDraftRepository> chatTextDraftRepository;
  Port m_port;
  // Completes (with true) when the session-end retention ends.
  std::optional<OneShot<bool>> sessionEndRetention;
};

}  // namespace tovan
