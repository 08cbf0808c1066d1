#include "features/chat/data/wire/chat_realtime_event_envelope.h"

#include "features/chat/model/chat_json_readers.h"

namespace tovan {

using namespace chat_json;
namespace types = chat_event_types;

ChatRealtimeEventEnvelope::ChatRealtimeEventEnvelope(QString eventId, QString eventType, Instant occurredAt,
                                                     std::optional<QString> message, JsonObject data)
    : m_eventId(std::move(eventId)),
      m_eventType(std::move(eventType)),
      m_occurredAt(occurredAt),
      m_message(std::move(message)),
      m_data(std::move(data)) {}

ChatRealtimeEventEnvelope ChatRealtimeEventEnvelope::fromJson(const JsonObject& json) {
  QString eventId = strictString(json, QLatin1StringView("event_id"));
  QString eventType = strictString(json, QLatin1StringView("event_type"));
  const Instant occurredAt = strictInstant(json, QLatin1StringView("occurred_at"));
  std::optional<QString> message = strictOptionalString(json, QLatin1StringView("message"));
  JsonObject data = strictOptionalMap(json, QLatin1StringView("data")).value_or(JsonObject());
  return ChatRealtimeEventEnvelope(std::move(eventId), std::move(eventType), occurredAt, std::move(message),
                                   std::move(data));
}

JsonObject ChatRealtimeEventEnvelope::toJson() const {
  return {
      {QStringLiteral("event_id"), m_eventId},
      {QStringLiteral("event_type"), m_eventType},
      {QStringLiteral("occurred_at"), m_occurredAt.toIso8601()},
      {QStringLiteral("message"), toJsonValue(m_message)},
      {QStringLiteral("data"), m_data},
  };
}

std::optional<MessageCreatedEventData> ChatRealtimeEventEnvelope::messageCreated() const {
  return tryParseEventData<MessageCreatedEventData>(types::kMessageCreated);
}

std::optional<MessageStatusUpdatedEventData> ChatRealtimeEventEnvelope::messageStatusUpdated() const {
  return tryParseEventData<MessageStatusUpdatedEventData>(types::kMessageStatusUpdated);
}

std::optional<AgentReplyDeltaEventData> ChatRealtimeEventEnvelope::agentReplyDelta() const {
  return tryParseEventData<AgentReplyDeltaEventData>(types::kAgentReplyDelta);
}

std::optional<AgentTaskUpdatedEventData> ChatRealtimeEventEnvelope::agentTaskUpdated() const {
  return tryParseEventData<AgentTaskUpdatedEventData>(types::kAgentTaskUpdated);
}

std::optional<ChatRealtimeConversationUpdatedEvent> ChatRealtimeEventEnvelope::conversationUpdated() const {
  return tryParseEventData<ChatRealtimeConversationUpdatedEvent>(types::kConversationUpdated);
}

std::optional<ChatRealtimeConversationViewUpdatedEvent> ChatRealtimeEventEnvelope::conversationView() const {
  return tryParseEventData<ChatRealtimeConversationViewUpdatedEvent>(types::kConversationViewUpdated);
}

std::optional<ChatRealtimeConversationUnreadUpdatedEvent> ChatRealtimeEventEnvelope::conversationUnread() const {
  return tryParseEventData<ChatRealtimeConversationUnreadUpdatedEvent>(types::kConversationUnreadUpdated);
}

std::optional<ChatRealtimeConversationHistoryUpdatedEvent> ChatRealtimeEventEnvelope::conversationHistory() const {
  return tryParseEventData<ChatRealtimeConversationHistoryUpdatedEvent>(types::kConversationHistoryUpdated);
}

std::optional<SystemNoticeEventData> ChatRealtimeEventEnvelope::systemNotice() const {
  return tryParseEventData<SystemNoticeEventData>(types::kSystemNotice);
}

std::optional<PresenceUpdatedEventData> ChatRealtimeEventEnvelope::presenceUpdated() const {
  return tryParseEventData<PresenceUpdatedEventData>(types::kPresenceUpdated);
}

std::optional<PluginPairingUpdatedEventData> ChatRealtimeEventEnvelope::pluginPairingUpdated() const {
  return tryParseEventData<PluginPairingUpdatedEventData>(types::kPluginPairingUpdated);
}

std::optional<AgentRelationshipUpdatedEventData> ChatRealtimeEventEnvelope::agentRelationshipUpdated() const {
  return tryParseEventData<AgentRelationshipUpdatedEventData>(types::kAgentRelationshipUpdated);
}

std::optional<MessageForwardResultEventData> ChatRealtimeEventEnvelope::messageForwardResult() const {
  return tryParseEventData<MessageForwardResultEventData>(types::kMessageForwardResult);
}

std::optional<NotificationCreatedEventData> ChatRealtimeEventEnvelope::notificationCreated() const {
  return tryParseEventData<NotificationCreatedEventData>(types::kNotificationCreated);
}

}  // namespace tovan
