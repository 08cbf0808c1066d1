#pragma once

#include <QList>
#include <optional>

#include "features/chat/model/message_agent_context.h"
#include "features/chat/model/message_mention_target.h"

namespace tovan {

// The targeting of an outgoing send, kept so that a re-send reaches the same agent. The empty targeting has
// no agent context and no mention targets.
struct ChatOutgoingTargeting {
  std::optional<MessageAgentContext> agentContext;
  QList<MessageMentionTarget> mentionTargets;

  friend bool operator==(const ChatOutgoingTargeting&, const ChatOutgoingTargeting&) = default;
};

}  // namespace tovan
