#include "features/chat/data/wire/sync_state_envelope.h"

#include "core/errors/format_exception.h"
#include "features/chat/model/chat_json_readers.h"

namespace tovan {

SyncStateEnvelope SyncStateEnvelope::fromJson(const JsonObject& json) {
  SyncStateEnvelope envelope;
  const JsonValue& data = json.value(QLatin1StringView("data"));
  if (!data.isAbsent()) {
    if (!data.isObject()) throw FormatException(QStringLiteral("sync state data must be an object"));
    envelope.data = SyncStateData::fromJson(data.toObject());
  }
  const JsonValue& code = json.value(QLatin1StringView("code"));
  if (!code.isInteger()) throw FormatException(QStringLiteral("sync state code must be an integer"));
  envelope.code = code.toInteger();
  envelope.message = chat_json::requiredStringFromJson(json.value(QLatin1StringView("message")));
  return envelope;
}

}  // namespace tovan
