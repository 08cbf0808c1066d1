#pragma once

#include <QPointer>
#include <memory>

#include "features/chat/data/store/chat_text_draft_store.h"

namespace tovan {

class PreferenceStore;

// One account's drafts as one JSON text under "chat.text_drafts.v1." + the trimmed account id.
class PreferencesChatTextDraftStore final : public ChatTextDraftStore {
 public:
  // Over the process-wide preference store, opening it first.
  static QCoro::Task<std::shared_ptr<PreferencesChatTextDraftStore>> create();
  explicit PreferencesChatTextDraftStore(PreferenceStore& store);

  static QString keyForAccount(const QString& accountId);

  // A stored value that cannot be read as an envelope is removed and read as the empty envelope.
  QCoro::Task<ChatTextDraftStoreEnvelope> read(QString accountId) override;
  // Throws StateError "Failed to persist chat text drafts" when the value did not reach the disk.
  QCoro::Task<void> write(QString accountId, ChatTextDraftStoreEnvelope envelope) override;
  // Throws StateError "Failed to clear chat text drafts" when the key could not be removed.
  QCoro::Task<void> clear(QString accountId) override;

 private:
  PreferenceStore& store() const;

  QPointer<PreferenceStore> m_store;
};

}  // namespace tovan
