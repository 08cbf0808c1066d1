#include "features/chat/data/wire/chat_history_messages_envelope.h"

#include "features/chat/model/chat_json_readers.h"

namespace tovan {

using namespace chat_json;

ChatHistoryMessagesEnvelope ChatHistoryMessagesEnvelope::fromJson(const JsonObject& json) {
  ChatHistoryMessagesEnvelope envelope;
  envelope.code = strictNumber(json, QLatin1StringView("code"));
  if (const auto data = strictOptionalMap(json, QLatin1StringView("data"))) {
    envelope.data = ChatHistoryMessagesPage::fromJson(*data);
  }
  envelope.message = strictString(json, QLatin1StringView("message"));
  return envelope;
}

JsonObject ChatHistoryMessagesEnvelope::toJson() const {
  return {
      {QStringLiteral("code"), code},
      {QStringLiteral("data"), data ? JsonValue(data->toJson()) : JsonValue(nullptr)},
      {QStringLiteral("message"), message},
  };
}

}  // namespace tovan
