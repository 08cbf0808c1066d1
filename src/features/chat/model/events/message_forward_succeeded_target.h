#pragma once

#include <QString>
#include <QStringList>

#include "core/json/json_value.h"

namespace tovan {

// A conversation that a forward reached, with the ids of the messages created there.
struct MessageForwardSucceededTarget {
  QString conversationId;
  QStringList messageIds;

  // Strict: "conversation_id" a text; "message_ids" a list of texts or null (TypeError otherwise).
  static MessageForwardSucceededTarget fromJson(const JsonObject& json);

  friend bool operator==(const MessageForwardSucceededTarget&, const MessageForwardSucceededTarget&) = default;
};

}  // namespace tovan
