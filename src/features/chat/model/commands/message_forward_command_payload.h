/*
 * Holds a request to forward messages to one or more conversations and turns it into the command's
 * data. One command carries both full lists and a single client message id, whatever their
 * lengths. The fields are fixed at construction and read through const references.
 */
#pragma once

#include <QString>
#include <QStringList>

#include "features/chat/model/commands/chat_command_payload.h"

namespace tovan {

// "message.forward" (in clear). The sender checks the bounds (1 to 10 targets, 1 to 50 sources) and the mode.
class MessageForwardCommandPayload final : public ChatCommandPayload {
 public:
  static constexpr QLatin1StringView kCommand{"message.forward"};

  // Both lists have the same type, as have the two texts, so swapped arguments compile: targets
  // come before sources and the mode before the id. Bounds and mode are not checked here.
  MessageForwardCommandPayload(QStringList targetConversationIds, QStringList sourceMessageIds, QString mode,
                               QString clientMessageId)
      : m_targetConversationIds(std::move(targetConversationIds)),
        m_sourceMessageIds(std::move(sourceMessageIds)),
        m_mode(std::move(mode)),
        m_clientMessageId(std::move(clientMessageId)) {}

  // "target_conversation_ids", "source_message_ids", "mode" ("merged" or "one_by_one"), "client_message_id".
  JsonObject toJson() const override;

  const QStringList& targetConversationIds() const { return m_targetConversationIds; }
  const QStringList& sourceMessageIds() const { return m_sourceMessageIds; }
  const QString& mode() const { return m_mode; }
  const QString& clientMessageId() const { return m_clientMessageId; }

 private:
  QStringList m_targetConversationIds;
  QStringList m_sourceMessageIds;
  QString m_mode;
  QString m_clientMessageId;
};

}  // namespace tovan
