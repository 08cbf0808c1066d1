/*
 * Keeps the targeting of a local outgoing message inside its metadata and reads it back. The mark
 * is one nested map under a single key, so it can be attached, read and removed as a unit beside
 * the other entries. Mentions inside the mark and the top-level mentions of a message go through
 * the same parser, so both follow the same rules for malformed elements. No function changes the
 * metadata passed in; the writers return copies.
 */
#include "features/chat/domain/outgoing/chat_outgoing_targeting_metadata.h"

#include "features/chat/domain/messages/chat_message_metadata_keys.h"

namespace tovan {

using namespace chat_metadata_keys;

namespace {

// Each element must be a map whose four keys are texts; others are skipped.
QList<MessageMentionTarget> readMentions(const JsonValue& value) {
  // A value that is not an array gives the same empty list as an empty array, so callers cannot
  // tell the two apart.
  QList<MessageMentionTarget> targets;
  if (!value.isArray()) return targets;
  for (const JsonValue& element : value.toArray()) {
    if (!element.isObject()) continue;
    const JsonObject& map = element.toObject();
    const JsonValue& type = map.value(QLatin1StringView("target_type"));
    const JsonValue& id = map.value(QLatin1StringView("target_id"));
    const JsonValue& name = map.value(QLatin1StringView("display_name"));
    const JsonValue& text = map.value(QLatin1StringView("display_text"));
    if (!type.isString() || !id.isString() || !name.isString() || !text.isString()) continue;
    targets.append({type.toString(), id.toString(), name.toString(), text.toString()});
  }
  return targets;
}

std::optional<MessageAgentContext> readAgentContext(const JsonValue& value) {
  if (!value.isObject()) return std::nullopt;
  const JsonValue& kind = value.toObject().value(QLatin1StringView("kind"));
  const JsonValue& conversationId = value.toObject().value(QLatin1StringView("conversation_id"));
  // Both texts are required: a kind without a conversation id reads as no context, not as a
  // half-filled one.
  if (!kind.isString() || !conversationId.isString()) return std::nullopt;
  return MessageAgentContext{kind.toString(), conversationId.toString()};
}

}  // namespace

JsonObject attachLocalOutgoingTargeting(const QList<MessageMentionTarget>& targets, const JsonObject& metadata) {
  JsonObject mark;
  if (!targets.isEmpty()) {
    JsonArray mentions;
    mentions.reserve(targets.size());
    for (const MessageMentionTarget& target : targets) mentions.append(target.toJson());
    mark.insert(kMentions, mentions);
  }
  JsonObject result = metadata;
  // Inserted even without targets, so the presence of the key does not depend on there being
  // mentions.
  result.insert(kLocalOutgoingAgentTarget, mark);
  return result;
}

ChatOutgoingTargeting readLocalOutgoingTargeting(const std::optional<JsonObject>& metadata) {
  if (!metadata) return {};
  const JsonValue& mark = metadata->value(kLocalOutgoingAgentTarget);
  if (!mark.isObject()) return {};
  return {readAgentContext(mark.toObject().value(kAgentContext)), readMentions(mark.toObject().value(kMentions))};
}

std::optional<JsonObject> removeLocalOutgoingTargeting(const std::optional<JsonObject>& metadata) {
  if (!metadata || !metadata->contains(kLocalOutgoingAgentTarget)) return metadata;
  JsonObject result = *metadata;
  result.remove(QString(kLocalOutgoingAgentTarget));
  // Reached only after a removal; metadata that was an empty map from the start is returned as
  // that empty map above.
  if (result.isEmpty()) return std::nullopt;
  return result;
}

QList<MessageMentionTarget> readMessageMentionTargets(const std::optional<JsonObject>& metadata) {
  if (!metadata) return {};
  return readMentions(metadata->value(kMentions));
}

}  // namespace tovan
