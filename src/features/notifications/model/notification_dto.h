#pragma once

#include <QString>
#include <QStringList>
#include <optional>

#include "core/json/json_value.h"
#include "core/time/instant.h"

namespace tovan {

// The requesting user of a friend-request notification.
struct FriendRequestUserDto {
  QString id;
  QString displayName;
  std::optional<QString> nickname;
  std::optional<QString> email;
  std::optional<QString> phone;
  std::optional<QString> avatarUrl;

  // "id" and "display_name" required texts; TypeError otherwise.
  static FriendRequestUserDto fromJson(const JsonObject& json);
  // "id", "display_name", "nickname", "email", "phone", "avatar_url"; absent values as null.
  JsonObject toJson() const;

  friend bool operator==(const FriendRequestUserDto&, const FriendRequestUserDto&) = default;
};

// The friend request a notification is about.
struct FriendRequestNotificationPayloadDto {
  QString requestId;
  std::optional<QString> conversationId;
  // "pending", "accepted", "rejected", ...
  QString status;
  FriendRequestUserDto fromUser;

  static FriendRequestNotificationPayloadDto fromJson(const JsonObject& json);
  JsonObject toJson() const;

  friend bool operator==(const FriendRequestNotificationPayloadDto&,
                         const FriendRequestNotificationPayloadDto&) = default;
};

// One notification as the server sends it.
struct NotificationDto {
  QString id;
  QString type;
  QString title;
  QString body;
  bool read = false;
  QStringList actions;
  std::optional<QString> targetRoute;
  // The moment of "created_at" and the offset from UTC its text carried, in seconds (none when the text named
  // no zone, a local time); createdAtText() writes both back.
  Instant createdAt;
  std::optional<int> createdAtUtcOffsetSeconds = 0;
  std::optional<QString> sourceType;
  std::optional<QString> sourceId;
  bool targetAvailable = true;
  std::optional<QString> targetUnavailableReason;
  JsonObject metadata;
  std::optional<FriendRequestNotificationPayloadDto> friendRequest;

  // A required key missing or of another kind throws TypeError; a "created_at" text that is no date-time
  // throws FormatException. "actions" defaults to empty, "target_available" to true, a "metadata" that is not
  // an object to an empty object.
  static NotificationDto fromJson(const JsonObject& json);
  // All fourteen keys in wire order, absent values as null, the time as ISO-8601 text.
  JsonObject toJson() const;

  // "created_at" as ISO-8601 text at its own offset ("2026-01-05T08:30:00.000+08:00"), "Z" for UTC, no zone
  // for a local time.
  QString createdAtText() const;

  // A copy marked read.
  NotificationDto withRead() const;

  friend bool operator==(const NotificationDto&, const NotificationDto&) = default;
};

}  // namespace tovan
