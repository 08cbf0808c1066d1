#pragma once

#include <QString>
#include <optional>

#include "core/json/json_value.h"

namespace tovan {

// Payload of "system.notice". Nothing in it is required: it reads from any object.
struct SystemNoticeEventData {
  QString type;  // "friend_removed", "agent_access_removed", "group_member_removed", "group_disbanded", ...
  std::optional<QString> reason;
  std::optional<QString> conversationId;
  std::optional<QString> memberType;
  std::optional<QString> memberUserId;
  std::optional<QString> removedUserId;
  // "agent_connection_id", else the first non-blank of "recipient_agent"."id" and "recipient_agent"."connection_id".
  std::optional<QString> agentConnectionId;
  std::optional<QString> actorUserId;
  std::optional<QString> ownerUserId;
  std::optional<QString> visitorUserId;
  std::optional<QString> displayName;
  bool isSelf = false;
  std::optional<QString> unavailableReason;

  static SystemNoticeEventData fromJson(const JsonObject& json);

  friend bool operator==(const SystemNoticeEventData&, const SystemNoticeEventData&) = default;
};

}  // namespace tovan
