#pragma once

#include <qcoro/qcorotask.h>
#include <QString>

#include "shared/utils/chat_cache_lifecycle_observer.h"

namespace tovan {

// The account's composer drafts as the chat store sees them: told about retention and cache clearing, and
// asked to forget one conversation's draft.
class ChatTextDraftRepository : public ChatCacheLifecycleObserver {
 public:
  ~ChatTextDraftRepository() override = default;

  virtual QCoro::Task<void> clearConversation(QString conversationId) = 0;
};

}  // namespace tovan
