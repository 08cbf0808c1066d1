#include "features/chat/data/wire/chat_read_receipt_envelope.h"

#include "core/errors/format_exception.h"

namespace tovan {

ChatReadReceiptEnvelope ChatReadReceiptEnvelope::fromJson(const JsonObject& json) {
  for (const QLatin1StringView key : {QLatin1StringView("code"), QLatin1StringView("message")}) {
    if (!json.contains(key)) throw FormatException(QStringLiteral("Missing read receipt field: ") + key);
  }
  const JsonValue& code = json.value(QLatin1StringView("code"));
  const JsonValue& message = json.value(QLatin1StringView("message"));
  if (!code.isInteger() || !message.isString()) throw FormatException(QStringLiteral("Invalid read receipt envelope"));
  const JsonValue& data = json.value(QLatin1StringView("data"));
  if (code.toInteger() == 0 && !data.isObject()) {
    throw FormatException(QStringLiteral("Successful read receipt requires data"));
  }
  if (!data.isAbsent() && !data.isObject()) throw FormatException(QStringLiteral("Invalid read receipt data"));
  ChatReadReceiptEnvelope envelope;
  envelope.code = code.toInteger();
  envelope.message = message.toString();
  if (data.isObject()) envelope.data = ChatReadReceiptData::fromJson(data.toObject());
  return envelope;
}

}  // namespace tovan
