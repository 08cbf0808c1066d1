#pragma once

#include <QList>
#include <optional>
#include <variant>

#include "core/time/instant.h"
#include "features/chat/domain/agent_tasks/chat_agent_task_display_mapper.h"
#include "features/chat/domain/agent_tasks/chat_agent_task_key.h"
#include "features/chat/domain/agent_tasks/chat_agent_task_mutation_generation_token.h"
#include "features/chat/model/dm_message.h"
#include "features/chat/model/friend_dm_snapshot.h"

// Agent task state across a restart (the stored snapshot) and a disconnection (the agent task displays of a
// conversation's latest history page).
namespace tovan {

struct ChatAgentTaskDisplay;
class ChatAgentTaskMutationGeneration;
class ChatAgentTaskProgression;
class ChatAgentTerminalBarrier;

struct ChatAgentTaskSanitizeResult {
  FriendDmSnapshot snapshot;
  // The tasks whose placeholders were cancelled, without duplicates, in the order first met: to be marked
  // terminal in the terminal barrier and the progression.
  QList<ChatAgentTaskKey> cancelledTasks;
};

// At start-up: drops the placeholders that can no longer finish, a cancelled one without text and a tool
// placeholder idle for more than 600 s, and lists the cancelled tasks. With nothing dropped the snapshot is
// returned as it was; otherwise conversations left without messages lose their entry and "updated_at"
// becomes now.
ChatAgentTaskSanitizeResult sanitizeRestoredAgentTaskPlaceholders(const FriendDmSnapshot& snapshot, const Instant& now);

// One display entry of a history page, ready to be replayed through the live handlers.
struct ChatAgentTaskDisplayReplay {
  ChatRestoredAgentEvents events;
  ChatAgentTaskKey key;
  // The time the handlers are given: the placeholder's creation, else that of the user message the task
  // answers, else the page's arrival.
  Instant occurredAt;
  std::optional<DmMessage> placeholder;
  // The replay rewrites a placeholder that failed locally (authoritative restoration): the handlers skip
  // seeding and the placeholder's terminal check.
  bool refreshesFailedPlaceholder = false;
};

// The replay of one display against the conversation's current messages; none when the display maps to
// nothing.
std::optional<ChatAgentTaskDisplayReplay> planAgentTaskDisplayReplay(const ChatAgentTaskDisplay& display,
                                                                     const QString& conversationId,
                                                                     const QList<DmMessage>& conversationMessages,
                                                                     const Instant& fallbackTime);

// Whether the replay goes ahead: not when a failed placeholder changed locally after the token was taken, nor
// when the display sequence is not above the last one replayed for the task. A placeholder to refresh is
// forgotten in the barrier and the progression first; the progression is seeded from the placeholder.
bool admitAgentTaskDisplayReplay(const ChatAgentTaskDisplayReplay& replay,
                                 const ChatAgentTaskMutationGenerationToken& token,
                                 ChatAgentTaskMutationGeneration& mutations, ChatAgentTaskProgression& progression,
                                 ChatAgentTerminalBarrier& barrier);

// The handler calls of an admitted replay, in order, each with the replay's time and authority. Without a
// placeholder, the synthetic processing report (or, before an answer delta, the task event) comes first so
// that the placeholder exists; then the answer delta; then the task event.
using ChatAgentTaskReplayStep = std::variant<AgentTaskUpdatedEventData, AgentReplyDeltaEventData>;
QList<ChatAgentTaskReplayStep> agentTaskDisplayReplaySteps(const ChatAgentTaskDisplayReplay& replay);

}  // namespace tovan
