#include "features/chat/model/events/message_forward_result_event_data.h"

#include "core/json/json_value.h"
#include "features/chat/model/chat_json_readers.h"

namespace tovan {

using namespace chat_json;

namespace {

QLatin1StringView key(const char* text) { return QLatin1StringView(text); }

template <typename Target>
QList<Target> targetsFromJson(const JsonObject& json, QLatin1StringView name) {
  QList<Target> targets;
  for (const JsonValue& element : strictOptionalList(json, name)) {
    if (!element.isObject()) throwTypeError(name, key("a list of objects"));
    targets.append(Target::fromJson(requiredMapFromJson(element)));
  }
  return targets;
}

}  // namespace

MessageForwardSucceededTarget MessageForwardSucceededTarget::fromJson(const JsonObject& json) {
  return {
      .conversationId = strictString(json, key("conversation_id")),
      .messageIds = strictOptionalStringList(json, key("message_ids")),
  };
}

MessageForwardFailedTarget MessageForwardFailedTarget::fromJson(const JsonObject& json) {
  return {
      .conversationId = strictString(json, key("conversation_id")),
      .code = strictString(json, key("code")),
      .message = strictString(json, key("message")),
  };
}

MessageForwardResultEventData MessageForwardResultEventData::fromJson(const JsonObject& json) {
  return {
      .clientMessageId = strictString(json, key("client_message_id")),
      .mode = strictString(json, key("mode")),
      .totalTargets = strictNumber(json, key("total_targets")),
      .succeededTargets = targetsFromJson<MessageForwardSucceededTarget>(json, key("succeeded_targets")),
      .failedTargets = targetsFromJson<MessageForwardFailedTarget>(json, key("failed_targets")),
  };
}

}  // namespace tovan
