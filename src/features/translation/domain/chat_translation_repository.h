#pragma once

#include <qcoro/qcorotask.h>
#include <QString>
#include <QStringList>
#include <memory>
#include <optional>

#include "features/translation/domain/chat_translation_record.h"
#include "features/translation/domain/chat_translation_store.h"
#include "shared/utils/chat_cache_lifecycle_observer.h"

namespace tovan {

class AsyncSerialQueue;

// The cache of automatic translations: one JSON array of records per conversation, under "chat.translation." and
// the trimmed conversation id, in the order they were saved.
//
// The cache is bounded: it keeps the kMaxConversations conversations saved to most recently (an order kept under
// kOrderKey; older conversations are dropped whole) and, per conversation, the kMaxRecordsPerConversation newest
// records. Saves and clears run one at a time, so overlapping saves lose no record. It goes wherever the chat
// cache goes: clearAll, also as the chat cache's lifecycle observer when the account's cache is wiped.
class ChatTranslationRepository : public ChatCacheLifecycleObserver {
 public:
  static constexpr int kMaxConversations = 200;
  static constexpr int kMaxRecordsPerConversation = 500;
  static inline const QString kKeyPrefix = QStringLiteral("chat.translation.");
  // The conversation ids in the order of their last save, oldest first, as a JSON array.
  static inline const QString kOrderKey = QStringLiteral("chat.translation_order");
  // The account whose translations the cache holds; the keys carry no account of their own.
  static inline const QString kOwnerKey = QStringLiteral("chat.translation_owner");

  explicit ChatTranslationRepository(std::shared_ptr<ChatTranslationStore> store);
  ~ChatTranslationRepository() override;

  // Replaces the records that match the new one's ids and source text, then appends it. Store failures propagate.
  QCoro::Task<void> save(QString conversationId, ChatTranslationRecord record);
  // The first record that matches the ids and the text.
  QCoro::Task<std::optional<ChatTranslationRecord>> restore(QString conversationId, QStringList ids, QString text);
  // Removes every cached translation of every conversation.
  QCoro::Task<void> clearAll();
  // The account signed in on this machine from now on: a cache left by another account (or by an unknown one)
  // is removed first, so no account reads another's translations.
  QCoro::Task<void> claimForAccount(QString accountId);

  QCoro::Task<void> onSessionRetained(Instant retainedAt) override;
  QCoro::Task<void> onRetentionUnlocked() override;
  QCoro::Task<void> onAccountCacheCleared() override;

 private:
  std::shared_ptr<ChatTranslationStore> m_store;
  std::shared_ptr<AsyncSerialQueue> m_queue;
};

}  // namespace tovan
