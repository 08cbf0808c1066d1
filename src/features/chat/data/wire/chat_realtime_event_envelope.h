#pragma once

#include <QLatin1StringView>
#include <QString>
#include <optional>

#include "core/json/json_value.h"
#include "core/time/instant.h"
#include "features/chat/model/events/agent_relationship_updated_event_data.h"
#include "features/chat/model/events/agent_reply_delta_event_data.h"
#include "features/chat/model/events/agent_task_updated_event_data.h"
#include "features/chat/model/events/chat_realtime_conversation_history_updated_event.h"
#include "features/chat/model/events/chat_realtime_conversation_unread_updated_event.h"
#include "features/chat/model/events/chat_realtime_conversation_updated_event.h"
#include "features/chat/model/events/chat_realtime_conversation_view_updated_event.h"
#include "features/chat/model/events/message_created_event_data.h"
#include "features/chat/model/events/message_forward_result_event_data.h"
#include "features/chat/model/events/message_status_updated_event_data.h"
#include "features/chat/model/events/notification_created_event_data.h"
#include "features/chat/model/events/plugin_pairing_updated_event_data.h"
#include "features/chat/model/events/presence_updated_event_data.h"
#include "features/chat/model/events/system_notice_event_data.h"

namespace tovan {

// The fifteen realtime event types.
namespace chat_event_types {
inline constexpr QLatin1StringView kMessageCreated("message.created");
inline constexpr QLatin1StringView kMessageStatusUpdated("message.status_updated");
inline constexpr QLatin1StringView kAgentReplyDelta("agent_reply.delta");
inline constexpr QLatin1StringView kAgentTaskUpdated("agent_task.updated");
inline constexpr QLatin1StringView kConversationUpdated("conversation.updated");
inline constexpr QLatin1StringView kConversationViewUpdated("conversation.view_updated");
inline constexpr QLatin1StringView kConversationUnreadUpdated("conversation.unread_updated");
inline constexpr QLatin1StringView kConversationHistoryUpdated("conversation.history_updated");
inline constexpr QLatin1StringView kSystemNotice("system.notice");
inline constexpr QLatin1StringView kPresenceUpdated("presence.updated");
inline constexpr QLatin1StringView kPluginPairingUpdated("plugin_pairing.updated");
inline constexpr QLatin1StringView kAgentRelationshipUpdated("agent_relationship.updated");
inline constexpr QLatin1StringView kMessageForwardResult("message.forward_result");
inline constexpr QLatin1StringView kNotificationCreated("notification.created");
inline constexpr QLatin1StringView kNotificationViewUpdated("notification.view_updated");
}  // namespace chat_event_types

// One event pushed over the chat websocket: four header fields and the raw payload. The typed accessors
// parse the payload anew on every call and give none when the event has another type or the payload does not
// read; the envelope itself stays valid either way.
class ChatRealtimeEventEnvelope {
 public:
  ChatRealtimeEventEnvelope(QString eventId, QString eventType, Instant occurredAt, std::optional<QString> message,
                            JsonObject data);

  // "event_id" and "event_type" must be texts, "occurred_at" a text that parses as ISO-8601, "message" a text
  // or null, "data" an object or null (absent reads as an empty object). Throws TypeError or FormatException.
  static ChatRealtimeEventEnvelope fromJson(const JsonObject& json);
  // The five keys; "occurred_at" as ISO-8601, "message" null when none, "data" as kept.
  JsonObject toJson() const;

  const QString& eventId() const { return m_eventId; }
  // Compared exactly: no trimming, case-sensitive.
  const QString& eventType() const { return m_eventType; }
  const Instant& occurredAt() const { return m_occurredAt; }
  const std::optional<QString>& message() const { return m_message; }
  const JsonObject& data() const { return m_data; }

  std::optional<MessageCreatedEventData> messageCreated() const;
  std::optional<MessageStatusUpdatedEventData> messageStatusUpdated() const;
  std::optional<AgentReplyDeltaEventData> agentReplyDelta() const;
  std::optional<AgentTaskUpdatedEventData> agentTaskUpdated() const;
  std::optional<ChatRealtimeConversationUpdatedEvent> conversationUpdated() const;
  std::optional<ChatRealtimeConversationViewUpdatedEvent> conversationView() const;
  std::optional<ChatRealtimeConversationUnreadUpdatedEvent> conversationUnread() const;
  std::optional<ChatRealtimeConversationHistoryUpdatedEvent> conversationHistory() const;
  std::optional<SystemNoticeEventData> systemNotice() const;
  std::optional<PresenceUpdatedEventData> presenceUpdated() const;
  std::optional<PluginPairingUpdatedEventData> pluginPairingUpdated() const;
  std::optional<AgentRelationshipUpdatedEventData> agentRelationshipUpdated() const;
  std::optional<MessageForwardResultEventData> messageForwardResult() const;
  std::optional<NotificationCreatedEventData> notificationCreated() const;

  // The shared step of every accessor: Payload::fromJson of the data when the type matches, none when it
  // does not or when the reader throws anything.
  template <typename Payload>
  std::optional<Payload> tryParseEventData(QLatin1StringView type) const {
    if (m_eventType != type) return std::nullopt;
    try {
      return Payload::fromJson(m_data);
    } catch (...) {
      return std::nullopt;
    }
  }

  friend bool operator==(const ChatRealtimeEventEnvelope&, const ChatRealtimeEventEnvelope&) = default;

 private:
  QString m_eventId;
  QString m_eventType;
  Instant m_occurredAt;
  std::optional<QString> m_message;
  JsonObject m_data;
};

}  // namespace tovan
