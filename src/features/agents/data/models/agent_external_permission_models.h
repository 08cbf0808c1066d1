#pragma once

#include <QList>
#include <QString>
#include <QStringList>
#include <optional>

#include "core/json/json_value.h"

namespace tovan {

// How others may use an agent: only its selected Skills, or without restriction.
enum class AgentPermissionMode { skillLimited, fullAccess };
// Where the permission in force comes from: the agent's default policy or the relationship's own setting.
enum class AgentPermissionSource { defaultPolicy, override };

QString agentPermissionModeWireText(AgentPermissionMode mode);
// The value's text form compared exactly with each wire text; none for no match or a missing value.
std::optional<AgentPermissionMode> agentPermissionModeFromJson(const JsonValue& value);
QString agentPermissionSourceWireText(AgentPermissionSource source);
std::optional<AgentPermissionSource> agentPermissionSourceFromJson(const JsonValue& value);

// One Skill of an agent that a permission can open to others.
struct AgentAuthorizableSkillDto {
  QString id;
  QString name;
  std::optional<QString> description;
  // "available", else the older "active"; true when both are missing.
  bool available = true;
  // "selected", else the older "authorized"; false when both are missing.
  bool selected = false;
  std::optional<QString> unavailableReason;

  // A flag of another JSON type throws TypeError.
  static AgentAuthorizableSkillDto fromJson(const JsonObject& json);
  JsonObject toJson() const;

  friend bool operator==(const AgentAuthorizableSkillDto&, const AgentAuthorizableSkillDto&) = default;
};

// The external permission in force for one target.
struct AgentExternalPermissionDto {
  bool configured = false;
  // True only when the signed-in user may change this permission.
  bool editable = false;
  std::optional<AgentPermissionMode> permissionMode;
  std::optional<AgentPermissionSource> permissionSource;
  std::optional<qint64> policyVersion;
  // The available Skills in the server's order; an explicit "skills" key wins over the older "skill_ids".
  QList<AgentAuthorizableSkillDto> skills;
  std::optional<QString> relationshipType;
  std::optional<QString> relationshipId;
  std::optional<QString> conversationId;
  // "agent_connection_id" when not blank; for a group conversation relationship "agent_id" under the same rule.
  std::optional<QString> agentConnectionId;
  std::optional<QString> agentId;
  bool overridden = false;

  // A wrongly typed flag or number throws TypeError.
  static AgentExternalPermissionDto fromJson(const JsonObject& json);
  // Not configured, not editable, no Skills, not overridden, every other field none.
  static const AgentExternalPermissionDto& empty();

  friend bool operator==(const AgentExternalPermissionDto&, const AgentExternalPermissionDto&) = default;
};

// The payload of the answer code 2028: the save's follow-up operation could not be resumed; says whether the
// permission itself was saved.
struct AgentPermissionResumeFailure {
  static constexpr qint64 kCode = 2028;
  static inline const QString kRetryableFailed = QStringLiteral("retryable_failed");

  bool permissionSaved = false;
  QString resumeStatus;

  static AgentPermissionResumeFailure fromJson(const JsonObject& json);

  friend bool operator==(const AgentPermissionResumeFailure&, const AgentPermissionResumeFailure&) = default;
};

// The answer of a permission endpoint. A missing code reads 0; a code that is not a number, or a "data" that is
// neither an object nor missing, throws TypeError. Code 2028 also reads the data as a resume failure.
struct AgentExternalPermissionEnvelope {
  qint64 code = 0;
  AgentExternalPermissionDto data;
  std::optional<QString> message;
  std::optional<AgentPermissionResumeFailure> resumeFailure;

  static AgentExternalPermissionEnvelope fromJson(const JsonObject& json);
};

// The body of every permission save.
struct AgentPermissionSaveRequest {
  AgentPermissionMode mode = AgentPermissionMode::skillLimited;
  QStringList skillIds;
  bool fullAccessConfirmed = false;
  QString idempotencyKey;
  std::optional<qint64> policyVersion;

  // The ids in ascending text order.
  static AgentPermissionSaveRequest skillLimited(QString idempotencyKey, std::optional<qint64> policyVersion,
                                                 QStringList skillIds);
  static AgentPermissionSaveRequest fullAccess(QString idempotencyKey, std::optional<qint64> policyVersion);

  // "policy_version" only when known.
  JsonObject toJson() const;

  friend bool operator==(const AgentPermissionSaveRequest&, const AgentPermissionSaveRequest&) = default;
};

// The description of an agent as one relationship sees it.
struct AgentDescriptionDto {
  static constexpr qint64 kDefaultMaxLength = 200;

  QString description;
  qint64 maxLength = kDefaultMaxLength;

  // A non-numeric maximum or a non-boolean view/edit flag throws TypeError.
  static AgentDescriptionDto fromJson(const JsonObject& json);
};

// The answer of a description read; read like the permission envelope, without a resume failure.
struct AgentDescriptionEnvelope {
  qint64 code = 0;
  std::optional<QString> message;
  AgentDescriptionDto data;

  static AgentDescriptionEnvelope fromJson(const JsonObject& json);
};

}  // namespace tovan
