/*
 * Combines the texts and metadata of a local message with those of its server copy. The metadata
 * merge takes one of two paths: the general one starts from the existing map and lays meaningful
 * incoming entries over it, while the durable-final one starts from the incoming map and takes
 * only selected values from the existing one. Both finish by writing the task and result ids into
 * the "agent" map and by rescuing local tool traces. The functions keep no state and work on
 * copies, so the caller's maps stay as they were.
 */
#include "features/chat/domain/messages/chat_message_created_field_merger.h"

#include "features/chat/domain/messages/chat_message_fields.h"
#include "features/chat/domain/messages/chat_message_metadata_keys.h"

namespace tovan {

using namespace chat_metadata_keys;
using chat_message_fields::isNonEmptyList;
using chat_message_fields::mapValue;
using chat_message_fields::nonBlankTrimmed;
using chat_message_fields::nonBlankTrimmedString;
using chat_message_fields::valueOf;

namespace {

// Not none, and not a blank text, an empty list or an empty map.
bool hasMeaningfulValue(const JsonValue& value) {
  switch (value.type()) {
    case JsonValue::Type::Undefined:
    case JsonValue::Type::Null: return false;
    case JsonValue::Type::String: return !QStringView(value.toString()).trimmed().isEmpty();
    case JsonValue::Type::Array: return !value.toArray().isEmpty();
    case JsonValue::Type::Object: return !value.toObject().isEmpty();
    // Values of the remaining types, such as numbers, count even when they are 0 and so replace an
    // existing entry.
    default: return true;
  }
}

// Merges one level deep: a nested map is replaced whole, not entry by entry. With existing {a:
// "x", b: 1} and incoming {a: " ", b: 2} the result is {a: "x", b: 2}.
JsonObject mergeMeaningfulFields(const std::optional<JsonObject>& existing, const std::optional<JsonObject>& incoming) {
  JsonObject result = existing.value_or(JsonObject());
  if (incoming) {
    for (const JsonObject::Member& member : *incoming) {
      if (hasMeaningfulValue(member.second)) result.insert(member.first, member.second);
    }
  }
  return result;
}

// The trimmed id when the argument is not blank; else the first agent map's text under the key, then the
// second's, each when not blank.
std::optional<QString> firstNonBlankId(const std::optional<QString>& argument, const JsonObject& agent,
                                       const std::optional<JsonObject>& fallbackAgent, QLatin1StringView key) {
  if (auto id = nonBlankTrimmed(argument)) return id;
  if (auto id = nonBlankTrimmedString(agent.value(key))) return id;
  if (fallbackAgent) return nonBlankTrimmedString(fallbackAgent->value(key));
  return std::nullopt;
}

}  // namespace

QString mergeMessageCreatedTextField(const std::optional<QString>& existing, const QString& incoming) {
  if (existing && QStringView(incoming).trimmed().isEmpty()) return *existing;
  return incoming;
}

std::optional<JsonObject> mergeMessageCreatedMetadata(const std::optional<QString>& taskId,
                                                      const std::optional<QString>& resultMessageId,
                                                      const std::optional<JsonObject>& existing,
                                                      const std::optional<JsonObject>& incoming,
                                                      bool noAgentTaskMessageMatched) {
  // The callee takes its arguments in another order: incoming before existing, and the result id
  // before the task id.
  if (!noAgentTaskMessageMatched) return mergeAgentDurableFinalMetadata(incoming, existing, resultMessageId, taskId);
  if (!existing && !incoming) return std::nullopt;

  JsonObject result = mergeMeaningfulFields(existing, incoming);

  const std::optional<JsonObject> existingAgent = mapValue(existing, kAgent);
  const std::optional<JsonObject> incomingAgent = mapValue(incoming, kAgent);
  // The merge above took a non-empty incoming "agent" map whole and lost the entries that only the
  // existing one had; merging the two maps separately brings them back.
  if (existingAgent || incomingAgent) result.insert(kAgent, mergeMeaningfulFields(existingAgent, incomingAgent));

  const std::optional<QString> task = nonBlankTrimmed(taskId);
  const std::optional<QString> resultId = nonBlankTrimmed(resultMessageId);
  if (task || resultId) {
    // A copy, which is why it has to be inserted into the result again after the ids are written.
    JsonObject agent = result.value(kAgent).toObject();
    if (task) agent.insert(kTaskId, *task);
    if (resultId) {
      agent.insert(kTaskStatus, QStringLiteral("completed"));
      agent.insert(kResultMessageId, *resultId);
    }
    result.insert(kAgent, agent);
  }

  const JsonValue& existingTraces = valueOf(existing, kAgentToolTraces);
  // An empty incoming list never got past mergeMeaningfulFields. This step matters when the
  // incoming entry is meaningful but no list, such as a text, which would otherwise have displaced
  // the local traces.
  if (isNonEmptyList(existingTraces) && !isNonEmptyList(valueOf(incoming, kAgentToolTraces))) {
    result.insert(kAgentToolTraces, existingTraces);
  }
  return result;
}

std::optional<JsonObject> mergeAgentDurableFinalMetadata(const std::optional<JsonObject>& incoming,
                                                         const std::optional<JsonObject>& existing,
                                                         const std::optional<QString>& resultMessageId,
                                                         const std::optional<QString>& taskId) {
  JsonObject result = incoming.value_or(JsonObject());
  JsonObject agent = mapValue(incoming, kAgent).value_or(JsonObject());
  const std::optional<JsonObject> existingAgent = mapValue(existing, kAgent);

  const std::optional<QString> task = firstNonBlankId(taskId, agent, existingAgent, kTaskId);
  const std::optional<QString> resultId = firstNonBlankId(resultMessageId, agent, existingAgent, kResultMessageId);
  if (!agent.isEmpty() || task || resultId) {
    if (task) agent.insert(kTaskId, *task);
    if (resultId) {
      // Any result id found completes the task, even one that only the existing map held, and
      // overrides the status the incoming map brought.
      agent.insert(kTaskStatus, QStringLiteral("completed"));
      agent.insert(kResultMessageId, *resultId);
    }
    result.insert(kAgent, agent);
  }

  const JsonValue& existingTraces = valueOf(existing, kAgentToolTraces);
  if (!isNonEmptyList(valueOf(incoming, kAgentToolTraces)) && isNonEmptyList(existingTraces)) {
    result.insert(kAgentToolTraces, existingTraces);
  }
  if (result.isEmpty()) return std::nullopt;
  return result;
}

}  // namespace tovan
