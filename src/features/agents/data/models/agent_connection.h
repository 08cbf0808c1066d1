#pragma once

#include <QList>
#include <QString>
#include <optional>

#include "core/json/json_value.h"

namespace tovan {

// One agent connection of the signed-in user: a paired agent program, shown as a contact. Its id is the
// agent's id everywhere.
struct AgentConnection {
  static constexpr qint64 kDefaultDescriptionMaxLength = 200;

  QString id;
  QString displayName;
  QString source;
  QString status;
  QString authSecretRef;
  QString authType;
  QString avatarUrl;
  QString createdAt;
  QString endpointUrl;
  std::optional<QString> lastVerifiedAt;
  // "remark", or the older "purpose_note" when "remark" is missing or null.
  QString remark;
  QString description;
  qint64 descriptionMaxLength = kDefaultDescriptionMaxLength;
  bool canViewDescription = false;
  bool canEditDescription = false;
  QString runtimeModel;
  QString runtimePermissionMode;
  QString runtimeReasoningEffort;
  QString realtimePresence = QStringLiteral("offline");
  QString transportMode = QStringLiteral("auto");
  QString updatedAt;
  QString userId;

  // Lenient: a missing key takes its default; a non-numeric "description_max_length" throws TypeError.
  static AgentConnection fromJson(const JsonObject& json);
  // The keys in wire order; the remark is written as "remark".
  JsonObject toJson() const;

  friend bool operator==(const AgentConnection&, const AgentConnection&) = default;
};

// Null gives an empty list; anything but a list throws TypeError; each element is made a map and read.
QList<AgentConnection> agentConnectionListFromJson(const JsonValue& value, QLatin1StringView key);

// One page of agent connections.
struct AgentConnectionPage {
  QList<AgentConnection> items;
  std::optional<qint64> page;
  std::optional<qint64> limit;
  std::optional<qint64> total;
  std::optional<qint64> totalPages;

  static AgentConnectionPage fromJson(const JsonObject& json);
  JsonObject toJson() const;

  friend bool operator==(const AgentConnectionPage&, const AgentConnectionPage&) = default;
};

}  // namespace tovan
