/*
 * Translates the records of pairing, access requests, conversations and unbinding between JSON
 * objects and structs. Each fromJson looks its fields up with at and hands them to the readers of
 * agents_json, which settle missing values and types; toJson writes the fields back under the same
 * keys. The two directions share no key table, so a renamed or added field has to be changed in
 * both. Optional texts are written in two ways: access requests pass them through optionalToJson,
 * while the unbind result leaves out a missing message.
 */
#include "features/agents/data/models/agent_access_records.h"

#include "features/agents/data/models/agents_json.h"

namespace tovan {

using namespace agents_json;

namespace {

// Returns a reference, not a copy, so the result is to be used while json is alive; the callers
// here pass it straight into a reader.
const JsonValue& at(const JsonObject& json, const char* key) { return json.value(QLatin1StringView(key)); }

}  // namespace

// All six fields are plain texts. The expiry is not parsed, so a malformed time is not noticed
// here.
AgentPairingCode AgentPairingCode::fromJson(const JsonObject& json) {
  AgentPairingCode code;
  code.pairingId = stringFromJson(at(json, "pairing_id"));
  code.pairingCode = stringFromJson(at(json, "pairing_code"));
  code.expiresAt = stringFromJson(at(json, "expires_at"));
  code.providerType = stringFromJson(at(json, "provider_type"));
  code.remark = stringFromJson(at(json, "remark"));
  code.status = stringFromJson(at(json, "status"));
  return code;
}

JsonObject AgentPairingCode::toJson() const {
  return {{QStringLiteral("pairing_id"), pairingId}, {QStringLiteral("pairing_code"), pairingCode},
          {QStringLiteral("expires_at"), expiresAt}, {QStringLiteral("provider_type"), providerType},
          {QStringLiteral("remark"), remark},        {QStringLiteral("status"), status}};
}

// Reads the answer to creating, accepting, rejecting and removing access alike, so the status text
// has to tell them apart.
AgentAccessRequest AgentAccessRequest::fromJson(const JsonObject& json) {
  AgentAccessRequest request;
  request.id = stringFromJson(at(json, "id"));
  request.agentConnectionId = stringFromJson(at(json, "agent_connection_id"));
  request.visitorUserId = stringFromJson(at(json, "visitor_user_id"));
  request.ownerUserId = stringFromJson(at(json, "owner_user_id"));
  request.status = stringFromJson(at(json, "status"));
  // Has its own reader because this field has a default: a request that came without a mode holds
  // "visitor", and toJson then writes that out as if it had been sent.
  request.permissionMode = permissionModeFromJson(at(json, "permission_mode"));
  request.createdAt = stringFromJson(at(json, "created_at"));
  request.updatedAt = stringFromJson(at(json, "updated_at"));
  // These three stay optional, so that code using the record can tell a value that was not given
  // from an empty text.
  request.note = nullableString(at(json, "note"));
  request.handledAt = nullableString(at(json, "handled_at"));
  request.handledByUserId = nullableString(at(json, "handled_by_user_id"));
  return request;
}

JsonObject AgentAccessRequest::toJson() const {
  return {{QStringLiteral("id"), id},
          {QStringLiteral("agent_connection_id"), agentConnectionId},
          {QStringLiteral("visitor_user_id"), visitorUserId},
          {QStringLiteral("owner_user_id"), ownerUserId},
          {QStringLiteral("status"), status},
          {QStringLiteral("permission_mode"), permissionMode},
          {QStringLiteral("created_at"), createdAt},
          {QStringLiteral("updated_at"), updatedAt},
          {QStringLiteral("note"), optionalToJson(note)},
          {QStringLiteral("handled_at"), optionalToJson(handledAt)},
          {QStringLiteral("handled_by_user_id"), optionalToJson(handledByUserId)}};
}

AgentConversation AgentConversation::fromJson(const JsonObject& json) {
  AgentConversation conversation;
  conversation.id = stringFromJson(at(json, "id"));
  conversation.title = stringFromJson(at(json, "title"));
  conversation.type = stringFromJson(at(json, "type"));
  conversation.avatarUrl = stringFromJson(at(json, "avatar_url"));
  conversation.lastMessagePreview = stringFromJson(at(json, "last_message_preview"));
  conversation.updatedAt = stringFromJson(at(json, "updated_at"));
  // The fallback 0 equals the member's initial value. A count of the wrong type throws out of
  // fromJson, so no partly filled conversation is returned.
  conversation.unreadCount = intOr(at(json, "unread_count"), 0, QLatin1StringView("unread_count"));
  return conversation;
}

JsonObject AgentConversation::toJson() const {
  return {{QStringLiteral("id"), id},
          {QStringLiteral("title"), title},
          {QStringLiteral("type"), type},
          {QStringLiteral("avatar_url"), avatarUrl},
          {QStringLiteral("last_message_preview"), lastMessagePreview},
          {QStringLiteral("updated_at"), updatedAt},
          {QStringLiteral("unread_count"), unreadCount}};
}

// Expects the answer's body itself, not a "data" object inside it, so the keys are looked up at
// the top level.
UnbindAgentConnectionResult UnbindAgentConnectionResult::fromJson(const JsonObject& json) {
  UnbindAgentConnectionResult result;
  result.connectionId = stringFromJson(at(json, "connection_id"));
  result.status = stringFromJson(at(json, "status"));
  result.message = nullableString(at(json, "message"));
  result.defaultAgentCleared = boolFromJson(at(json, "default_agent_cleared"));
  return result;
}

JsonObject UnbindAgentConnectionResult::toJson() const {
  // Built in steps because an initializer list cannot leave out an entry: without a message the
  // object gets three keys, with one it gets four.
  JsonObject json{{QStringLiteral("connection_id"), connectionId}, {QStringLiteral("status"), status}};
  if (message) json.insert(QStringLiteral("message"), *message);
  json.insert(QStringLiteral("default_agent_cleared"), defaultAgentCleared);
  return json;
}

}  // namespace tovan
