#pragma once

#include <QLatin1StringView>

// Keys of a message's metadata map that the chat rules read or write.
namespace tovan::chat_metadata_keys {

// Local marks of an outgoing message; only the client writes them.
inline constexpr QLatin1StringView kLocalOutgoingLiveOrder("local_outgoing_live_order");
inline constexpr QLatin1StringView kLocalOutgoingDisplayAnchorSequence("local_outgoing_display_anchor_sequence");
inline constexpr QLatin1StringView kLocalOutgoingDisplayRetryAt("local_outgoing_display_retry_at");
inline constexpr QLatin1StringView kLocalOutgoingAgentTarget("local_outgoing_agent_target");

inline constexpr QLatin1StringView kMentions("mentions");
inline constexpr QLatin1StringView kAgentContext("agent_context");

// The agent map and its entries.
inline constexpr QLatin1StringView kAgent("agent");
inline constexpr QLatin1StringView kTaskId("task_id");
inline constexpr QLatin1StringView kTaskStatus("task_status");
inline constexpr QLatin1StringView kResultMessageId("result_message_id");
inline constexpr QLatin1StringView kLastActiveAt("last_active_at");
inline constexpr QLatin1StringView kDisplayAnchorAt("display_anchor_at");
inline constexpr QLatin1StringView kDisplayAnchorSequence("display_anchor_sequence");
inline constexpr QLatin1StringView kSourceMessageId("source_message_id");

inline constexpr QLatin1StringView kAgentEvent("agent_event");
inline constexpr QLatin1StringView kAgentEventKind("kind");
inline constexpr QLatin1StringView kAgentToolTraces("agent_tool_traces");

}  // namespace tovan::chat_metadata_keys
