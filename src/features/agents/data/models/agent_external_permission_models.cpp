/*
 * Reads the answers about an agent's external permission and description, and builds the body of a
 * permission save. Each envelope takes its "data" through envelopeData and hands it to the
 * matching fromJson; a permission answer with the resume failure code has the same data read a
 * second time in that shape. Enum values are read by comparing with the text that is written for
 * them, so each spelling stands in one place. Save requests come from two factories that set the
 * mode and the confirmation flag together, and toJson then writes them.
 */
#include "features/agents/data/models/agent_external_permission_models.h"

#include <algorithm>

#include "core/errors/type_error.h"
#include "features/agents/data/models/agents_json.h"

namespace tovan {
namespace {

using agents_json::nullableInt;
using agents_json::nullableString;
using agents_json::strictBool;
using agents_json::textForm;

// The result refers to a value held elsewhere, so use it only while the JSON object is alive.
const JsonValue& permissionField(const JsonObject& json, const char* key) { return json.value(QLatin1StringView(key)); }

// A flag that falls back to an older key, then to a default, while both are missing or null.
bool flagWithFallback(const JsonObject& json, const char* key, const char* olderKey, bool fallback) {
  const JsonValue& value = permissionField(json, key);
  // A newer key that is present settles the matter and the older one is not even checked for its
  // type: {"available": true, "active": "x"} reads true, while {"available": null, "active": "x"}
  // throws.
  if (!value.isAbsent()) return strictBool(value, QLatin1StringView(key));
  const JsonValue& older = permissionField(json, olderKey);
  if (!older.isAbsent()) return strictBool(older, QLatin1StringView(olderKey));
  return fallback;
}

// Chooses between two generations of the skill list. {"skills": [], "skill_ids": ["a"]} gives no
// skills, since the newer key is there, while {"skill_ids": [" a ", ""]} gives one skill with id
// and name "a". A value of either key that is not a list adds nothing and does not throw.
QList<AgentAuthorizableSkillDto> permissionSkillsFromJson(const JsonObject& json) {
  QList<AgentAuthorizableSkillDto> skills;
  const JsonValue& listed = permissionField(json, "skills");
  if (listed.isArray()) {
    for (const JsonValue& item : listed.toArray()) {
      if (!item.isObject()) continue;
      // The entry is read in full before its availability is tested, so a badly typed flag throws
      // even in a skill that would have been dropped.
      AgentAuthorizableSkillDto skill = AgentAuthorizableSkillDto::fromJson(item.toObject());
      if (skill.available) skills.append(std::move(skill));
    }
  }
  // An explicit "skills" key, even empty or null, wins over the older id list.
  if (!skills.isEmpty() || json.contains(QLatin1StringView("skills"))) return skills;
  const JsonValue& ids = permissionField(json, "skill_ids");
  if (!ids.isArray()) return skills;
  for (const JsonValue& item : ids.toArray()) {
    // Ids are trimmed only on this older path; those inside "skills" are kept as sent. Repeated
    // ids are kept too.
    const QString id = textForm(item).trimmed();
    if (id.isEmpty()) continue;
    // The older list carries ids alone, so the id doubles as the name. Being listed counts as
    // selected, which must be set here because the field starts as false.
    AgentAuthorizableSkillDto skill;
    skill.id = id;
    skill.name = id;
    skill.available = true;
    skill.selected = true;
    skills.append(std::move(skill));
  }
  return skills;
}

// Only the blank test uses the trimmed text; the value returned keeps its spaces, so " 7 " stays "
// 7 " and "  " gives none.
std::optional<QString> notBlankText(const JsonValue& value) {
  if (value.isAbsent()) return std::nullopt;
  QString text = textForm(value);
  if (text.trimmed().isEmpty()) return std::nullopt;
  return text;
}

// With a blank "agent_connection_id" and "agent_id" "a9", the result is "a9" for the type
// "group_conversation" and none for another type. A missing type compares unequal and also gives
// none.
std::optional<QString> agentConnectionIdFromJson(const JsonObject& json) {
  if (std::optional<QString> id = notBlankText(permissionField(json, "agent_connection_id"))) return id;
  if (nullableString(permissionField(json, "relationship_type")) == QStringLiteral("group_conversation")) {
    return notBlankText(permissionField(json, "agent_id"));
  }
  return std::nullopt;
}

// "data" as an object: missing or null is an empty one, any other type throws.
JsonObject envelopeData(const JsonObject& json) {
  const JsonValue& data = permissionField(json, "data");
  if (data.isAbsent()) return {};
  if (!data.isObject()) throw TypeError(QStringLiteral("\"data\" must be an object"));
  return data.toObject();
}

}  // namespace

QString agentPermissionModeWireText(AgentPermissionMode mode) {
  // Whatever is not fullAccess is written as "skill_limited", so a new mode needs its own case
  // here and a place in the list that agentPermissionModeFromJson tries.
  return mode == AgentPermissionMode::fullAccess ? QStringLiteral("full_access") : QStringLiteral("skill_limited");
}

// An unknown text and a missing value both give none, so callers cannot tell a mode this code does
// not know from one that was not sent.
std::optional<AgentPermissionMode> agentPermissionModeFromJson(const JsonValue& value) {
  if (value.isAbsent()) return std::nullopt;
  const QString text = textForm(value);
  for (AgentPermissionMode mode : {AgentPermissionMode::skillLimited, AgentPermissionMode::fullAccess}) {
    if (text == agentPermissionModeWireText(mode)) return mode;
  }
  return std::nullopt;
}

QString agentPermissionSourceWireText(AgentPermissionSource source) {
  // As with the mode, a further source would be written as "default" until it gets its own case
  // here and in the reader's list.
  return source == AgentPermissionSource::override ? QStringLiteral("override") : QStringLiteral("default");
}

std::optional<AgentPermissionSource> agentPermissionSourceFromJson(const JsonValue& value) {
  if (value.isAbsent()) return std::nullopt;
  const QString text = textForm(value);
  for (AgentPermissionSource source : {AgentPermissionSource::defaultPolicy, AgentPermissionSource::override}) {
    if (text == agentPermissionSourceWireText(source)) return source;
  }
  return std::nullopt;
}

AgentAuthorizableSkillDto AgentAuthorizableSkillDto::fromJson(const JsonObject& json) {
  AgentAuthorizableSkillDto skill;
  skill.id = textForm(permissionField(json, "id"));
  skill.name = textForm(permissionField(json, "name"));
  skill.description = nullableString(permissionField(json, "description"));
  // The two defaults differ on purpose of use: {"id": "a"} alone reads as a skill that can be
  // offered but is not yet chosen.
  skill.available = flagWithFallback(json, "available", "active", true);
  skill.selected = flagWithFallback(json, "selected", "authorized", false);
  skill.unavailableReason = nullableString(permissionField(json, "unavailable_reason"));
  return skill;
}

// Writes only the newer flag names; "active" and "authorized" are accepted on reading but not
// produced.
JsonObject AgentAuthorizableSkillDto::toJson() const {
  return {{QStringLiteral("id"), id},
          {QStringLiteral("name"), name},
          {QStringLiteral("description"), agents_json::optionalToJson(description)},
          {QStringLiteral("available"), available},
          {QStringLiteral("selected"), selected},
          {QStringLiteral("unavailable_reason"), agents_json::optionalToJson(unavailableReason)}};
}

AgentExternalPermissionDto AgentExternalPermissionDto::fromJson(const JsonObject& json) {
  AgentExternalPermissionDto permission;
  permission.configured = strictBool(permissionField(json, "configured"), QLatin1StringView("configured"));
  permission.editable = strictBool(permissionField(json, "editable"), QLatin1StringView("editable"));
  permission.permissionMode = agentPermissionModeFromJson(permissionField(json, "permission_mode"));
  permission.permissionSource = agentPermissionSourceFromJson(permissionField(json, "permission_source"));
  permission.policyVersion = nullableInt(permissionField(json, "policy_version"), QLatin1StringView("policy_version"));
  // Takes the whole object, because the result depends on which of two keys is there.
  permission.skills = permissionSkillsFromJson(json);
  permission.relationshipType = nullableString(permissionField(json, "relationship_type"));
  permission.relationshipId = nullableString(permissionField(json, "relationship_id"));
  permission.conversationId = nullableString(permissionField(json, "conversation_id"));
  // For a group conversation this can hold the same text as agentId, which is read from "agent_id"
  // whatever the type.
  permission.agentConnectionId = agentConnectionIdFromJson(json);
  permission.agentId = nullableString(permissionField(json, "agent_id"));
  permission.overridden = strictBool(permissionField(json, "is_overridden"), QLatin1StringView("is_overridden"));
  // Read for its type only.
  strictBool(permissionField(json, "has_basic_service_only"), QLatin1StringView("has_basic_service_only"));
  return permission;
}

const AgentExternalPermissionDto& AgentExternalPermissionDto::empty() {
  // Built once, on the first call, from the member defaults; all callers share this one constant
  // object.
  static const AgentExternalPermissionDto kEmpty;
  return kEmpty;
}

AgentPermissionResumeFailure AgentPermissionResumeFailure::fromJson(const JsonObject& json) {
  AgentPermissionResumeFailure failure;
  failure.permissionSaved =
      strictBool(permissionField(json, "permission_saved"), QLatin1StringView("permission_saved"));
  // Kept as text, not turned into an enum, so a status this code does not know is still passed on.
  failure.resumeStatus = textForm(permissionField(json, "resume_status"));
  return failure;
}

AgentExternalPermissionEnvelope AgentExternalPermissionEnvelope::fromJson(const JsonObject& json) {
  AgentExternalPermissionEnvelope envelope;
  // Unpacked before the code is read, so "data" of a wrong type throws whatever the code says.
  const JsonObject data = envelopeData(json);
  envelope.code = agents_json::intOr(permissionField(json, "code"), 0, QLatin1StringView("code"));
  envelope.message = nullableString(permissionField(json, "message"));
  envelope.data = AgentExternalPermissionDto::fromJson(data);
  // Needs the code assigned above. The permission in envelope.data is filled on this path too,
  // with defaults for the keys a failure answer lacks, so check resumeFailure before relying on
  // it.
  if (envelope.code == AgentPermissionResumeFailure::kCode) {
    envelope.resumeFailure = AgentPermissionResumeFailure::fromJson(data);
  }
  return envelope;
}

AgentPermissionSaveRequest AgentPermissionSaveRequest::skillLimited(QString idempotencyKey,
                                                                    std::optional<qint64> policyVersion,
                                                                    QStringList skillIds) {
  AgentPermissionSaveRequest request;
  request.mode = AgentPermissionMode::skillLimited;
  // Code-unit order, as the server compares them.
  std::sort(skillIds.begin(), skillIds.end());
  request.skillIds = std::move(skillIds);
  request.fullAccessConfirmed = false;
  request.idempotencyKey = std::move(idempotencyKey);
  request.policyVersion = policyVersion;
  return request;
}

// Leaves skillIds empty; toJson still writes "skill_ids", as an empty list.
AgentPermissionSaveRequest AgentPermissionSaveRequest::fullAccess(QString idempotencyKey,
                                                                  std::optional<qint64> policyVersion) {
  AgentPermissionSaveRequest request;
  request.mode = AgentPermissionMode::fullAccess;
  request.fullAccessConfirmed = true;
  request.idempotencyKey = std::move(idempotencyKey);
  request.policyVersion = policyVersion;
  return request;
}

JsonObject AgentPermissionSaveRequest::toJson() const {
  JsonArray ids;
  for (const QString& id : skillIds) ids.append(JsonValue(id));
  JsonObject json{{QStringLiteral("permission_mode"), agentPermissionModeWireText(mode)},
                  {QStringLiteral("skill_ids"), ids},
                  {QStringLiteral("full_access_confirmed"), fullAccessConfirmed},
                  {QStringLiteral("idempotency_key"), idempotencyKey}};
  // Tests whether a version is held, not whether it is nonzero: version 0 is sent, and only none
  // leaves the key out.
  if (policyVersion) json.insert(QStringLiteral("policy_version"), *policyVersion);
  return json;
}

AgentDescriptionDto AgentDescriptionDto::fromJson(const JsonObject& json) {
  AgentDescriptionDto description;
  description.description = textForm(permissionField(json, "description"));
  description.maxLength = agents_json::intOr(permissionField(json, "description_max_length"), kDefaultMaxLength,
                                             QLatin1StringView("description_max_length"));
  // Read for their types only.
  strictBool(permissionField(json, "can_view_description"), QLatin1StringView("can_view_description"));
  strictBool(permissionField(json, "can_edit_description"), QLatin1StringView("can_edit_description"));
  return description;
}

AgentDescriptionEnvelope AgentDescriptionEnvelope::fromJson(const JsonObject& json) {
  AgentDescriptionEnvelope envelope;
  const JsonObject data = envelopeData(json);
  envelope.code = agents_json::intOr(permissionField(json, "code"), 0, QLatin1StringView("code"));
  envelope.message = nullableString(permissionField(json, "message"));
  // When "data" is missing this reads an empty object, giving an empty description and the default
  // maximum of 200.
  envelope.data = AgentDescriptionDto::fromJson(data);
  return envelope;
}

}  // namespace tovan
