/*
 * Reads the outcome of a forward, including the per-conversation entries of both result lists. One
 * template walks either list and hands each object to the entry type's own fromJson, so an error
 * in a single entry aborts the whole event.
 */
#include "features/chat/model/events/message_forward_result_event_data.h"

#include "core/json/json_key.h"
#include "core/json/json_value.h"
#include "features/chat/model/chat_json_readers.h"

namespace tovan {

using namespace chat_json;

namespace {

// Target must offer a static fromJson taking a JsonObject. A null list gives an empty result, and
// entries keep their order in the payload.
template <typename Target>
QList<Target> targetsFromJson(const JsonObject& json, QLatin1StringView name) {
  QList<Target> targets;
  for (const JsonValue& element : strictOptionalList(json, name)) {
    // Checked before conversion so that the error names the list that held the wrong element.
    if (!element.isObject()) throwTypeError(name, jsonKey("a list of objects"));
    targets.append(Target::fromJson(requiredMapFromJson(element)));
  }
  return targets;
}

}  // namespace

MessageForwardSucceededTarget MessageForwardSucceededTarget::fromJson(const JsonObject& json) {
  return {
      .conversationId = strictString(json, jsonKey("conversation_id")),
      .messageIds = strictOptionalStringList(json, jsonKey("message_ids")),
  };
}

MessageForwardFailedTarget MessageForwardFailedTarget::fromJson(const JsonObject& json) {
  return {
      .conversationId = strictString(json, jsonKey("conversation_id")),
      .code = strictString(json, jsonKey("code")),
      .message = strictString(json, jsonKey("message")),
  };
}

// The total is stored as sent and is not compared with the sizes of the two lists.
MessageForwardResultEventData MessageForwardResultEventData::fromJson(const JsonObject& json) {
  return {
      .clientMessageId = strictString(json, jsonKey("client_message_id")),
      .mode = strictString(json, jsonKey("mode")),
      .totalTargets = strictNumber(json, jsonKey("total_targets")),
      .succeededTargets = targetsFromJson<MessageForwardSucceededTarget>(json, jsonKey("succeeded_targets")),
      .failedTargets = targetsFromJson<MessageForwardFailedTarget>(json, jsonKey("failed_targets")),
  };
}

}  // namespace tovan
