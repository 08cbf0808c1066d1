#pragma once

#include <QList>
#include <QString>
#include <optional>

#include "core/json/json_value.h"

namespace tovan {

// Lenient readers of the relationship-management answers: no value ever fails a read.
namespace relationship_json {
// Absent or null: ""; anything else its text form, untrimmed.
QString text(const JsonValue& value);
// Absent or null: none; anything else its text form trimmed, none when that is empty.
std::optional<QString> optionalText(const JsonValue& value);
// A flag as it is; anything else true exactly when its text form, lower-cased, is "true".
bool flag(const JsonValue& value);
// An integer as it is; anything else its text form read as a whole number, else 0.
qint64 wholeNumber(const JsonValue& value);
// An object as it is; anything else an empty object.
JsonObject object(const JsonValue& value);
}  // namespace relationship_json

struct ManagedRelationshipCardDto {
  QString relationshipId;
  QString type;
  QString status;
  std::optional<QString> invalidReason;
  QString avatarUrl;
  QString name;
  bool historyAvailable = false;
  QString startedAt;
  std::optional<QString> endedAt;
  QString precision;
  qint64 revision = 0;
  std::optional<QString> targetUserId;
  std::optional<QString> conversationId;
  std::optional<QString> account;
  std::optional<QString> permissionRelationshipId;
  bool isOverridden = false;

  static ManagedRelationshipCardDto fromJson(const JsonObject& json);
  JsonObject toJson() const;
};

struct ManagedRelationshipPageDto {
  QList<ManagedRelationshipCardDto> items;
  qint64 page = 0;
  qint64 limit = 0;
  qint64 total = 0;
  qint64 totalPages = 0;

  static ManagedRelationshipPageDto fromJson(const JsonObject& json);
  JsonObject toJson() const;
};

struct OwnerRelationshipMessageDto {
  QString id;
  QString conversationId;
  QString senderId;
  QString senderType;
  QString senderName;
  QString senderAvatarUrl;
  QString contentType;
  std::optional<QString> content;
  QString summary;
  QString createdAt;
  bool readOnly = false;

  static OwnerRelationshipMessageDto fromJson(const JsonObject& json);
  JsonObject toJson() const;
};

struct OwnerRelationshipMessagePageDto {
  QList<OwnerRelationshipMessageDto> items;
  qint64 page = 0;
  qint64 limit = 0;
  qint64 total = 0;
  qint64 totalPages = 0;
  QString snapshotAt;
  bool readOnly = false;

  static OwnerRelationshipMessagePageDto fromJson(const JsonObject& json);
  JsonObject toJson() const;
};

struct ManagedRelationshipDeleteResponseDto {
  QString relationshipId;
  QString status;
  bool hidden = false;
  qint64 revision = 0;

  static ManagedRelationshipDeleteResponseDto fromJson(const JsonObject& json);
  JsonObject toJson() const;
};

}  // namespace tovan
