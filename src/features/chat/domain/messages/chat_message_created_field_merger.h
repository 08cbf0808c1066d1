#pragma once

#include <QString>
#include <optional>

#include "core/json/json_value.h"

// How a local message and the server's copy of it combine when "message.created" arrives for it.
namespace tovan {

// The existing text when the incoming one is blank and an existing text is present; otherwise the incoming
// text as it is.
QString mergeMessageCreatedTextField(const std::optional<QString>& existing, const QString& incoming);

// The metadata of a created message merged with its local copy. When the message matched an agent task
// message (noAgentTaskMessageMatched false) this is the durable-final merge. Otherwise every meaningful
// incoming entry replaces the existing one, the two "agent" maps are merged the same way, the task id and a
// result id (which completes the task) are written into "agent", and non-empty local tool traces survive an
// empty incoming list. None only when both maps are none.
std::optional<JsonObject> mergeMessageCreatedMetadata(const std::optional<QString>& taskId,
                                                      const std::optional<QString>& resultMessageId,
                                                      const std::optional<JsonObject>& existing,
                                                      const std::optional<JsonObject>& incoming,
                                                      bool noAgentTaskMessageMatched);

// The server's final copy replaces a placeholder's metadata: only the task id, the result id (the arguments
// first, then the incoming "agent" map, then the existing one) and non-empty local tool traces are carried
// over. An empty result is none.
std::optional<JsonObject> mergeAgentDurableFinalMetadata(const std::optional<JsonObject>& incoming,
                                                         const std::optional<JsonObject>& existing,
                                                         const std::optional<QString>& resultMessageId,
                                                         const std::optional<QString>& taskId = std::nullopt);

}  // namespace tovan
