// Agent task state across a restart (the stored snapshot) and a disconnection (the agent task displays of a
// conversation's latest history page).
#include <variant>

#include "features/chat/data/store/live_chat_repository_p.h"

namespace tovan {

// Reads and changes no member state; the caller has to put the sanitised result to use.
ChatAgentTaskSanitizeResult LiveChatRepository::Private::sanitizeRestoredAgentTasks(const FriendDmSnapshot& restored,
                                                                                    const Instant& at) {
  return sanitizeRestoredAgentTaskPlaceholders(restored, at);
}

// Plans, admits and then applies each display through the same two functions as the live events.
// Unlike the live handlers, it does not itself record mutations, emit or schedule persistence, so
// that is left to the caller.
void LiveChatRepository::Private::restoreAgentTaskDisplays(const QString& conversationId,
                                                           const QList<ChatAgentTaskDisplay>& displays,
                                                           const Instant& at,
                                                           const ChatAgentTaskMutationGenerationToken& token) {
  for (const ChatAgentTaskDisplay& display : displays) {
    // Each display sees what the ones before it wrote.
    const std::optional<ChatAgentTaskDisplayReplay> replay =
        planAgentTaskDisplayReplay(display, conversationId, conversationMessages(conversationId.trimmed()), at);
    if (!replay) continue;
    // Admission comes before the first step, so a refused display leaves the messages untouched
    // and the loop goes on with the next one. The live handlers write to the same mutation record
    // that is checked here against the caller's token.
    if (!admitAgentTaskDisplayReplay(*replay, token, agentTasks.agentTaskMutations, agentTasks.agentTaskProgression,
                                     agentTasks.agentTerminalBarrier)) {
      continue;
    }
    // When the replay refreshes a failed placeholder, the steps must not be judged by that
    // placeholder, or its finished state could block them.
    const bool authoritative = replay->refreshesFailedPlaceholder;
    // The results of the steps are ignored, so one refused step does not stop those after it.
    for (const ChatAgentTaskReplayStep& step : agentTaskDisplayReplaySteps(*replay)) {
      if (const auto* update = std::get_if<AgentTaskUpdatedEventData>(&step)) {
        applyAgentTaskUpdate(*update, replay->occurredAt, authoritative);
      } else {
        applyAgentReplyDelta(std::get<AgentReplyDeltaEventData>(step), replay->occurredAt, authoritative);
      }
    }
  }
}

}  // namespace tovan
