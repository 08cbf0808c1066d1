#pragma once

#include <QString>
#include <QStringList>
#include <optional>

#include "core/json/json_value.h"
#include "core/time/instant.h"
#include "features/notifications/model/notification_dto.h"

namespace tovan {

// The persistent notification types the client shows, in their fixed order.
enum class NotificationScene {
  friendRequest,
  friendRequestAccepted,
  friendRequestRejected,
  agentAccessRequest,
  agentAccessAccepted,
  agentAccessRejected,
  agentAccessPermissionUpdated,
  agentPermissionScopeAlert,
  agentGroupInvitation,
  agentGroupInvitationAccepted,
  agentGroupInvitationRejected,
};

// A supported notification as the home shows it: scene, Chinese title and body, status and what may still be
// done with it.
struct MappedNotificationNotice {
  QString id;
  NotificationScene scene = NotificationScene::friendRequest;
  QString title;
  QString body;
  // "accept" and "reject", in the notification's order.
  QStringList actions;
  bool read = false;
  Instant createdAt;
  JsonObject metadata;
  // The notification's source type as received, or its type when absent.
  QString sourceType;
  std::optional<QString> sourceId;
  std::optional<QString> status;
  std::optional<QString> targetRoute;
  std::optional<QString> conversationId;
  bool targetAvailable = true;
  std::optional<QString> targetUnavailableReason;

  // False without a status; otherwise true unless it is "pending".
  bool handled() const { return status && *status != QLatin1StringView("pending"); }

  friend bool operator==(const MappedNotificationNotice&, const MappedNotificationNotice&) = default;
};

// The type trimmed and lower-cased is one of the eleven persistent types.
bool isSupportedPersistentNotificationType(const QString& type);
// A supported type whose source type (trimmed, lower-cased) is empty or one of the four supported ones.
bool isSupportedPersistentNotificationDto(const NotificationDto& notification);
// None for an unsupported notification.
std::optional<MappedNotificationNotice> mapNotificationDtoToNotice(const NotificationDto& notification);

}  // namespace tovan
