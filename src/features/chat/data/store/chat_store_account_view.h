#pragma once

#include <QSet>
#include <QString>

#include "features/chat/domain/account_view/chat_account_view_version_tracker.h"

namespace tovan {

// The chat store's account view state: the versions of the account's read and unread views per conversation,
// the read receipts being sent, and the agent conversations marked unread locally.
class ChatStoreAccountView {
 public:
  void clear() {
    accountViewVersions.clear();
    readReceiptsInFlight.clear();
    locallyUnreadAgentConversations.clear();
  }

  ChatAccountViewVersionTracker accountViewVersions;
  QSet<QString> readReceiptsInFlight;
  QSet<QString> locallyUnreadAgentConversations;
};

}  // namespace tovan
