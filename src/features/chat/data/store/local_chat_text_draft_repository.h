#pragma once

#include <qcoro/qcorotask.h>
#include <QList>
#include <QMap>
#include <QString>
#include <functional>
#include <memory>
#include <optional>
#include <variant>

#include "core/async/async_serial_queue.h"
#include "core/async/one_shot.h"
#include "core/time/instant.h"
#include "features/chat/data/store/chat_text_draft_repository.h"
#include "features/chat/data/store/chat_text_draft_store.h"
#include "features/chat/domain/composer/chat_text_draft.h"

namespace tovan {

class Clock;

// The signed-in account's drafts: held in memory, loaded once from the store, written strictly one after
// another (each write carries every draft of the account), and following the chat cache's retention: drafts
// retained for more than 30 days are discarded at the next load.
//
// Changes staged before the first load has finished survive the load (stored drafts first, then the staged
// changes over them). A write asked for before the load has finished waits for the load, so it never replaces
// the stored drafts of other conversations with only what was staged.
class LocalChatTextDraftRepository final : public ChatTextDraftRepository {
 public:
  static constexpr qint64 kRetentionMicros = 30LL * 24 * 60 * 60 * 1000 * 1000;

  // clock nullptr: the default clock.
  LocalChatTextDraftRepository(QString accountId, std::shared_ptr<ChatTextDraftStore> store, Clock* clock = nullptr);
  ~LocalChatTextDraftRepository() override;

  const QString& accountId() const { return m_accountId; }
  bool isLoaded() const { return m_loaded; }
  std::optional<Instant> retainedAt() const { return m_retainedAt; }

  // Loads once; a second call joins the running load. A failed load leaves the repository not loaded.
  QCoro::Task<void> load();
  std::optional<ChatTextDraft> draftFor(const QString& conversationId) const;
  QMap<QString, ChatTextDraft> drafts() const { return m_drafts; }
  void stage(const ChatTextDraft& draft);
  void stageRemoval(const QString& conversationId);
  // Queues the write of every current draft; fails when that write fails.
  QCoro::Task<void> persist();
  QCoro::Task<void> clearAccount();

  QCoro::Task<void> clearConversation(QString conversationId) override;
  QCoro::Task<void> onSessionRetained(Instant retainedAt) override;
  QCoro::Task<void> onRetentionUnlocked() override;
  QCoro::Task<void> onAccountCacheCleared() override;

 private:
  // A staged draft, or none for a removal.
  using StagedChange = std::pair<QString, std::optional<ChatTextDraft>>;

  QCoro::Task<void> runLoad(OneShot<bool> pending);
  QCoro::Task<void> loadFromStore();
  QCoro::Task<void> enqueueWrite(std::function<QCoro::Task<void>()> action);
  ChatTextDraftStoreEnvelope snapshot() const;
  QCoro::Task<void> persistAfterLoad();

  QString m_accountId;
  std::shared_ptr<ChatTextDraftStore> m_store;
  Clock* m_clock;
  QMap<QString, ChatTextDraft> m_drafts;
  QList<StagedChange> m_staged;
  std::optional<Instant> m_retainedAt;
  bool m_retentionChangedBeforeLoad = false;
  bool m_loaded = false;
  bool m_clearedBeforeLoad = false;
  std::optional<OneShot<bool>> m_loading;
  AsyncSerialQueue m_writes;
  std::shared_ptr<int> m_alive = std::make_shared<int>(0);
};

}  // namespace tovan
