#pragma once

#include <QString>

#include "features/chat/domain/composer/mention_text_editing_controller.h"

namespace tovan {

// The id a conversation's draft is filed under: its trimmed remote conversation id when not empty, else its
// trimmed local id.
struct ConversationDraftIdentity {
  static QString draftStorageId(const QString& remoteConversationId, const QString& localId) {
    const QString remote = trimWhitespace(remoteConversationId);
    return remote.isEmpty() ? trimWhitespace(localId) : remote;
  }
};

}  // namespace tovan
