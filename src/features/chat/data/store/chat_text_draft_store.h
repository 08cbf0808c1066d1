/*
 * An asynchronous store keyed by account: reading and writing move an account's whole envelope,
 * never a single draft, so changing one draft means writing them all.
 */
#pragma once

#include <qcoro/qcorotask.h>
#include <QString>

#include "features/chat/data/store/chat_text_draft_store_envelope.h"

namespace tovan {

// Where one account's drafts are kept.
class ChatTextDraftStore {
 public:
  virtual ~ChatTextDraftStore() = default;

  virtual QCoro::Task<ChatTextDraftStoreEnvelope> read(QString accountId) = 0;
  virtual QCoro::Task<void> write(QString accountId, ChatTextDraftStoreEnvelope envelope) = 0;
  virtual QCoro::Task<void> clear(QString accountId) = 0;
};

}  // namespace tovan
