#include "features/chat/data/live_chat_repository_p.h"

namespace tovan {

// Moves the task's placeholder through its phases ("agent_task.updated").
void LiveChatRepository::Private::handleAgentTaskUpdated(const AgentTaskUpdatedEventData& update,
                                                         const Instant& occurredAt) {
  Q_UNUSED(update);
  Q_UNUSED(occurredAt);
}

// Grows the task's placeholder with a streamed answer or tool delta ("agent_reply.delta").
void LiveChatRepository::Private::handleAgentReplyDelta(const AgentReplyDeltaEventData& delta,
                                                        const Instant& occurredAt) {
  Q_UNUSED(delta);
  Q_UNUSED(occurredAt);
}

}  // namespace tovan
