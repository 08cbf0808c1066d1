#include "features/chat/domain/search/chat_local_search_matching.h"

#include "shared/utils/models/chat_message_delivery_state.h"

namespace tovan {

QString chatLocalSearchNeedle(const QString& trimmedQuery) { return trimmedQuery.toLower(); }

bool chatLocalSearchContains(const QString& text, const QString& needle) {
  // Case-insensitive search folds both sides per character: no lower-cased copy of every field is made.
  return !needle.isEmpty() && text.size() >= needle.size() && text.contains(needle, Qt::CaseInsensitive);
}

bool chatLocalSearchMessageMatches(const DmMessage& message, const QString& needle, bool includeAttachmentNames) {
  if (needle.isEmpty()) return false;
  if (chatMessageDeliveryStateFromWireValue(message.status()) == ChatMessageDeliveryState::notSent) return false;
  if (chatLocalSearchContains(message.content(), needle)) return true;
  if (message.displayName() && chatLocalSearchContains(*message.displayName(), needle)) return true;
  if (message.remark() && chatLocalSearchContains(*message.remark(), needle)) return true;
  if (includeAttachmentNames) {
    for (const MessageAttachmentRef& ref : message.attachments()) {
      if (chatLocalSearchContains(ref.name, needle)) return true;
    }
  }
  return false;
}

}  // namespace tovan
