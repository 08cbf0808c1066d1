#include "features/chat/data/wire/sync_state_data.h"

#include "core/errors/format_exception.h"

namespace tovan {

SyncStateData SyncStateData::fromJson(const JsonObject& json) {
  const JsonValue& version = json.value(QLatin1StringView("sync_version"));
  if (!version.isInteger()) throw FormatException(QStringLiteral("sync_version must be an integer"));
  return SyncStateData{.syncVersion = version.toInteger()};
}

}  // namespace tovan
