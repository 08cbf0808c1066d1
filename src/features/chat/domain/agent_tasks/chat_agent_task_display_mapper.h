#pragma once

#include <optional>

#include "features/chat/model/events/agent_reply_delta_event_data.h"
#include "features/chat/model/events/agent_task_updated_event_data.h"

namespace tovan {

struct ChatAgentTaskDisplay;

// The live events a history display entry of an agent task stands for.
struct ChatRestoredAgentEvents {
  AgentTaskUpdatedEventData taskEvent;
  qint64 displaySequence = 0;
  std::optional<AgentReplyDeltaEventData> replyDelta;
  // A synthetic "processing" report that recreates a missing placeholder before a failure is applied.
  std::optional<AgentTaskUpdatedEventData> processingEvent;

  friend bool operator==(const ChatRestoredAgentEvents&, const ChatRestoredAgentEvents&) = default;
};

// Turns the agent task displays of a history page back into events.
class ChatAgentTaskDisplayMapper {
 public:
  // None unless the display belongs to the page's conversation, has a task id, and is "waiting",
  // "processing" or "failed" with something to replay: a display event type the chat knows, a cancellation,
  // an answer delta ("agent_reply.delta"), a plain waiting display (no snapshot) or a plain failure (no event
  // type). None as well when its snapshot does not read as the events' payloads.
  static std::optional<ChatRestoredAgentEvents> mapDisplay(const ChatAgentTaskDisplay& display,
                                                           const QString& conversationId);
};

}  // namespace tovan
