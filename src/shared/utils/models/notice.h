#pragma once

#include <QDateTime>
#include <QString>
#include <QStringList>
#include <QVariantMap>
#include <optional>

#include "shared/utils/models/friend.h"

namespace tovan {

// Kind of a notice, in index order; the index order matches noticeTypeWord.
enum class NoticeType {
  message,
  friendRequest,
  groupInvitation,
  agentAccessRequest,
  agentGroupInvitation,
  agentPermissionScopeAlert,
  groupMember,
  agent,
  error,
};

// The notification type word of a notice type ("message", "friend_request", ...).
QString noticeTypeWord(NoticeType type);

// One entry of the home's notification list. status, handled, accepted, unread, actions and busy change in
// place while its request is answered.
struct Notice {
  QString id;
  NoticeType type = NoticeType::message;
  std::optional<QString> sourceType;
  QString title;
  QString body;
  std::optional<QString> targetConversationId;
  bool targetAvailable = true;
  std::optional<QString> targetUnavailableReason;
  // Action words offered by the service ("accept", "reject").
  QStringList actions;
  std::optional<QString> sourceId;
  std::optional<QString> status;
  QVariantMap metadata;
  std::optional<QDateTime> createdAt;
  // The requesting person of a friend request.
  std::optional<Friend> friendContact;
  bool unread = false;
  bool handled = false;
  // True for "accepted", false for "rejected", none otherwise.
  std::optional<bool> accepted;
  // An accept or reject is running; the buttons are disabled meanwhile.
  bool busy = false;
};

}  // namespace tovan
