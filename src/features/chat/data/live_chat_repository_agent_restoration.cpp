#include "features/chat/data/live_chat_repository_p.h"

namespace tovan {

// Start-up clean-up of restored placeholders that can no longer finish.
ChatAgentTaskSanitizeResult LiveChatRepository::Private::sanitizeRestoredAgentTasks(const FriendDmSnapshot& restored,
                                                                                    const Instant& at) {
  return sanitizeRestoredAgentTaskPlaceholders(restored, at);
}

// Replays the agent task displays of a latest history page through the live handlers.
void LiveChatRepository::Private::restoreAgentTaskDisplays(const QString& conversationId,
                                                           const QList<ChatAgentTaskDisplay>& displays,
                                                           const Instant& at,
                                                           const ChatAgentTaskMutationGenerationToken& token) {
  Q_UNUSED(conversationId);
  Q_UNUSED(displays);
  Q_UNUSED(at);
  Q_UNUSED(token);
}

}  // namespace tovan
