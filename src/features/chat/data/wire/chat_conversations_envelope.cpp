#include "features/chat/data/wire/chat_conversations_envelope.h"

#include "core/errors/format_exception.h"

namespace tovan {

ChatConversationsEnvelope ChatConversationsEnvelope::fromJson(const JsonObject& json) {
  const JsonValue& code = json.value(QLatin1StringView("code"));
  if (!code.isInteger()) throw FormatException(QStringLiteral("conversation envelope code must be an integer"));
  ChatConversationsEnvelope envelope;
  envelope.code = code.toInteger();
  const JsonValue& data = json.value(QLatin1StringView("data"));
  if (!data.isAbsent()) {
    if (!data.isObject()) throw FormatException(QStringLiteral("conversation envelope data must be an object"));
    envelope.data = ChatConversationsPage::fromJson(data.toObject());
  }
  const JsonValue& message = json.value(QLatin1StringView("message"));
  if (!message.isString()) throw FormatException(QStringLiteral("conversation envelope message must be a string"));
  envelope.message = message.toString();
  return envelope;
}

}  // namespace tovan
