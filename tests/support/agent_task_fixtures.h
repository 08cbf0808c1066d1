#pragma once

#include <QByteArrayView>
#include <QString>
#include <optional>

#include "chat_message_fixtures.h"
#include "core/json/json_text.h"
#include "features/chat/model/events/agent_reply_delta_event_data.h"
#include "features/chat/model/events/agent_task_updated_event_data.h"

namespace tovan::testing {

// The JSON object of the text with the defaults added for the keys it lacks.
inline JsonObject jsonWithDefaults(QByteArrayView text, const JsonObject& defaults) {
  JsonObject json = text.isEmpty() ? JsonObject() : parseJsonText(text).toObject();
  for (const auto& [key, value] : defaults) {
    if (!json.contains(key)) json.insert(key, value);
  }
  return json;
}

// An "agent_task.updated" payload of task t1 in conversation c1, status "processing" unless given.
inline AgentTaskUpdatedEventData taskUpdate(QByteArrayView text = {}) {
  return AgentTaskUpdatedEventData::fromJson(
      jsonWithDefaults(text, {{QStringLiteral("task_id"), QStringLiteral("t1")},
                              {QStringLiteral("conversation_id"), QStringLiteral("c1")},
                              {QStringLiteral("status"), QStringLiteral("processing")}}));
}

// An "agent_reply.delta" answer payload of task t1 in conversation c1 with sequence 1 unless given.
inline AgentReplyDeltaEventData replyDelta(QByteArrayView text = {}) {
  return AgentReplyDeltaEventData::fromJson(
      jsonWithDefaults(text, {{QStringLiteral("task_id"), QStringLiteral("t1")},
                              {QStringLiteral("conversation_id"), QStringLiteral("c1")},
                              {QStringLiteral("sequence"), 1},
                              {QStringLiteral("reply_type"), QStringLiteral("text")},
                              {QStringLiteral("stream_phase"), QStringLiteral("answer")}}));
}

// The placeholder of task t1 in conversation c1: an agent message "agent-task:t1", "sending" unless given,
// created at the fixtures' second 0, with the metadata of the text.
inline DmMessage agentPlaceholder(QByteArrayView metadata, const QString& content = QString(),
                                  const QString& status = QStringLiteral("sending"),
                                  const std::optional<QString>& messageId = std::nullopt) {
  return chatMessage({.messageId = messageId,
                      .clientMessageId = QStringLiteral("agent-task:t1"),
                      .senderType = QStringLiteral("agent"),
                      .content = content,
                      .status = status,
                      .createdAt = atSecond(0),
                      .metadata = jsonObjectOrNone(metadata)});
}

}  // namespace tovan::testing
