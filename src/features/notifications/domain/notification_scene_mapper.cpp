/*
 * Turns a notification into the notice to show, driven by a table that ties each type text to a
 * scene, an implied status and a fallback body. Unsupported notifications are turned away first,
 * which guarantees a table row for the rest. Status and source id are worked out before the
 * actions, because the actions depend on both. An attached friend request is preferred over
 * metadata for the source id and conversation id, and names and ids in metadata count only when
 * they are non-blank strings.
 */
#include "features/notifications/domain/notification_scene_mapper.h"

#include <array>

namespace tovan {
namespace {

// The type is compared with trimmed, lower-cased input, so it must be written in lower case here
// or it will not match.
struct SceneRow {
  NotificationScene scene;
  QLatin1StringView type;
  // The status the type itself stands for; empty for none.
  QLatin1StringView status;
  QString defaultBody;
};

// The table is built once, at the first call, and lives until the program ends, so pointers to its
// rows stay valid. A new scene needs a row and a larger array size in both places. A size above
// the number of rows would add rows with an empty type, which a blank type would then match.
const std::array<SceneRow, 11>& sceneRows() {
  static const std::array<SceneRow, 11> rows{{
      {NotificationScene::friendRequest, QLatin1StringView("friend_request"), {}, QStringLiteral("请求添加你为好友")},
      {NotificationScene::friendRequestAccepted, QLatin1StringView("friend_request_accepted"),
       QLatin1StringView("accepted"), QStringLiteral("好友申请已通过")},
      {NotificationScene::friendRequestRejected, QLatin1StringView("friend_request_rejected"),
       QLatin1StringView("rejected"), QStringLiteral("好友申请已拒绝")},
      {NotificationScene::agentAccessRequest,
       QLatin1StringView("agent_access_request"),
       {},
       QStringLiteral("收到一条智能体访问申请")},
      {NotificationScene::agentAccessAccepted, QLatin1StringView("agent_access_accepted"),
       QLatin1StringView("accepted"), QStringLiteral("智能体访问申请已通过")},
      {NotificationScene::agentAccessRejected, QLatin1StringView("agent_access_rejected"),
       QLatin1StringView("rejected"), QStringLiteral("智能体访问申请已拒绝")},
      {NotificationScene::agentAccessPermissionUpdated,
       QLatin1StringView("agent_access_permission_updated"),
       {},
       QStringLiteral("智能体权限已调整")},
      {NotificationScene::agentPermissionScopeAlert, QLatin1StringView("agent_permission_scope_alert"),
       QLatin1StringView("notified"), QStringLiteral("检测到多次超出当前权限范围的请求")},
      {NotificationScene::agentGroupInvitation,
       QLatin1StringView("agent_group_invitation"),
       {},
       QStringLiteral("收到一条智能体入群邀请")},
      {NotificationScene::agentGroupInvitationAccepted, QLatin1StringView("agent_group_invitation_accepted"),
       QLatin1StringView("accepted"), QStringLiteral("智能体入群邀请已同意")},
      {NotificationScene::agentGroupInvitationRejected, QLatin1StringView("agent_group_invitation_rejected"),
       QLatin1StringView("rejected"), QStringLiteral("智能体入群邀请已拒绝")},
  }};
  return rows;
}

// An absent text becomes an empty string, so callers test one case for both; " Friend_Request "
// becomes "friend_request".
QString normalized(const std::optional<QString>& text) { return text ? text->trimmed().toLower() : QString(); }

const SceneRow* rowFor(const QString& normalizedType) {
  for (const SceneRow& row : sceneRows()) {
    if (row.type == normalizedType) return &row;
  }
  return nullptr;
}

// The result is the trimmed text, not the original: " a " gives "a", and blanks alone give none.
std::optional<QString> nonBlank(const std::optional<QString>& text) {
  if (!text) return std::nullopt;
  const QString trimmed = text->trimmed();
  return trimmed.isEmpty() ? std::nullopt : std::optional<QString>(trimmed);
}

// Values that are not strings are not converted, so an id sent as the number 42 counts as absent.
std::optional<QString> metadataText(const JsonObject& metadata, QLatin1StringView key) {
  const JsonValue& value = metadata.value(key);
  return value.isString() ? nonBlank(value.toString()) : std::nullopt;
}

// The display name of the first entry under the keys that is an object with a usable name.
std::optional<QString> displayNameIn(const JsonObject& metadata, std::initializer_list<QLatin1StringView> keys) {
  // The order is the preference: a nickname wins over the other names, and the id is the last
  // resort.
  static const std::array<QLatin1StringView, 6> kNameKeys{
      QLatin1StringView("nickname"), QLatin1StringView("remark"), QLatin1StringView("display_name"),
      QLatin1StringView("name"),     QLatin1StringView("email"),  QLatin1StringView("id")};
  // The order of the objects outweighs the order of the names. With sender_user holding only id
  // "7" and user holding nickname "A", the result is "7", because the first object already gave a
  // usable name. An object without one is passed over.
  for (const QLatin1StringView key : keys) {
    const JsonValue& entry = metadata.value(key);
    if (!entry.isObject()) continue;
    for (const QLatin1StringView nameKey : kNameKeys) {
      if (const auto name = metadataText(entry.toObject(), nameKey)) return name;
    }
  }
  return std::nullopt;
}

std::optional<QString> titleUserName(const JsonObject& metadata) {
  return displayNameIn(metadata, {QLatin1StringView("sender_user"), QLatin1StringView("inviter_user"),
                                  QLatin1StringView("owner_user"), QLatin1StringView("user")});
}

// Fewer objects are searched than for the title: a name found only under inviter_user or
// owner_user can become the title but does not lead to a composed body.
std::optional<QString> bodyUserName(const JsonObject& metadata) {
  return displayNameIn(metadata, {QLatin1StringView("sender_user"), QLatin1StringView("user")});
}

std::optional<QString> agentName(const JsonObject& metadata) {
  return displayNameIn(metadata, {QLatin1StringView("recipient_agent"), QLatin1StringView("receiver_agent"),
                                  QLatin1StringView("to_agent"), QLatin1StringView("agent")});
}

// The first source that applies decides. A scope alert is "notified" whatever else it carries;
// next comes the attached friend request, whose status overrides the one the type implies, so a
// friend_request_accepted with an attached "pending" stays "pending". Metadata is read only when
// the table row has no status.
std::optional<QString> statusFor(const NotificationDto& notification, const QString& type, const SceneRow& row) {
  if (type == QLatin1StringView("agent_permission_scope_alert")) return QStringLiteral("notified");
  if (notification.friendRequest) return notification.friendRequest->status;
  if (!row.status.isEmpty()) return QString(row.status);
  return metadataText(notification.metadata, QLatin1StringView("status"));
}

// The attached request's id comes first, then the notification's own source id, then metadata. The
// metadata keys run from specific to general: for agent_access_request with only request_id "r1",
// the two more specific keys find nothing and "r1" is returned.
std::optional<QString> sourceIdFor(const NotificationDto& notification, const QString& type,
                                   const QString& sourceType) {
  if (notification.friendRequest) return notification.friendRequest->requestId;
  if (const auto id = nonBlank(notification.sourceId)) return id;
  QList<QLatin1StringView> keys;
  // Either the type or the source type is enough to add these keys, so a notification whose type
  // lacks the prefix is still covered by its source type. The same holds for the invitation keys
  // below.
  if (type.startsWith(QLatin1StringView("agent_access_")) || sourceType == QLatin1StringView("agent_access_request")) {
    keys << QLatin1StringView("agent_access_request_id") << QLatin1StringView("access_request_id")
         << QLatin1StringView("request_id");
  }
  if (type.startsWith(QLatin1StringView("agent_group_invitation")) ||
      sourceType == QLatin1StringView("agent_group_invitation")) {
    keys << QLatin1StringView("agent_group_invitation_id") << QLatin1StringView("group_invitation_id")
         << QLatin1StringView("invitation_id");
  }
  // The general key applies to any type. For access requests it is already in the list, and
  // looking it up twice does not change the result.
  keys << QLatin1StringView("request_id");
  for (const QLatin1StringView key : keys) {
    if (const auto id = metadataText(notification.metadata, key)) return id;
  }
  return std::nullopt;
}

// Blank candidates are skipped and the winner is trimmed; the id is returned as it stands when
// none of the four is usable.
QString friendName(const FriendRequestUserDto& user) {
  for (const std::optional<QString>& candidate :
       {user.nickname, std::optional<QString>(user.displayName), user.email, user.phone}) {
    if (const auto name = nonBlank(candidate)) return *name;
  }
  return user.id;
}

// A person or agent name replaces the title only in the scenes tested here. Accepted and rejected
// agent access keep the received title, as does a scene whose name lookup finds nothing; a blank
// title ends as the fixed fallback.
QString titleFor(const NotificationDto& notification, NotificationScene scene) {
  using S = NotificationScene;
  if (notification.friendRequest &&
      (scene == S::friendRequest || scene == S::friendRequestAccepted || scene == S::friendRequestRejected)) {
    return friendName(notification.friendRequest->fromUser);
  }
  if (scene == S::agentAccessRequest) {
    if (const auto name = titleUserName(notification.metadata)) return *name;
  }
  if (scene == S::agentAccessPermissionUpdated || scene == S::agentGroupInvitation) {
    if (const auto name = agentName(notification.metadata)) return *name;
  }
  const QString title = notification.title.trimmed();
  return title.isEmpty() ? QStringLiteral("通知") : title;
}

QString bodyFor(const NotificationDto& notification, const SceneRow& row) {
  using S = NotificationScene;
  if (row.scene == S::agentAccessRequest || row.scene == S::agentAccessAccepted ||
      row.scene == S::agentAccessRejected) {
    const auto user = bodyUserName(notification.metadata);
    const auto agent = agentName(notification.metadata);
    // Both names are needed for the composed sentence, which then takes precedence over the
    // received body. With user "A" and agent "B", an accepted access gives "A 已通过你的 B 智能体好友申请".
    // With just one of them, the received body or the row's default is used.
    if (user && agent) {
      switch (row.scene) {
        case S::agentAccessRequest:
          return *user + QStringLiteral(" 申请加你的 ") + *agent + QStringLiteral(" 智能体为好友");
        case S::agentAccessAccepted:
          return *user + QStringLiteral(" 已通过你的 ") + *agent + QStringLiteral(" 智能体好友申请");
        // The enclosing condition lets only three scenes in, so this default stands for
        // agentAccessRejected. Widening that condition would need a case of its own here.
        default: return *user + QStringLiteral(" 已拒绝你的 ") + *agent + QStringLiteral(" 智能体好友申请");
      }
    }
  }
  const QString body = notification.body.trimmed();
  return body.isEmpty() ? row.defaultBody : body;
}

QStringList actionsFor(const NotificationDto& notification, NotificationScene scene,
                       const std::optional<QString>& sourceId, const std::optional<QString>& status) {
  using S = NotificationScene;
  // Without a source id there is nothing to name as the target of an accept or reject, so no
  // action is offered.
  if (!nonBlank(sourceId)) return {};
  // A missing status counts as still open. The comparison is exact, so "Pending" is treated as
  // settled and gives no actions.
  if (status && *status != QLatin1StringView("pending")) return {};
  if (scene != S::friendRequest && scene != S::agentAccessRequest && scene != S::agentGroupInvitation) return {};
  QStringList actions;
  // Other action names are dropped and the order is kept: "reject", "view", "accept" gives
  // "reject", "accept".
  for (const QString& action : notification.actions) {
    if (action == QLatin1StringView("accept") || action == QLatin1StringView("reject")) actions.append(action);
  }
  return actions;
}

// A blank id in the friend request does not end the search; the metadata is still tried.
std::optional<QString> conversationIdFor(const NotificationDto& notification) {
  if (notification.friendRequest) {
    if (const auto id = nonBlank(notification.friendRequest->conversationId)) return id;
  }
  return metadataText(notification.metadata, QLatin1StringView("conversation_id"));
}

}  // namespace

bool isSupportedPersistentNotificationType(const QString& type) { return rowFor(normalized(type)) != nullptr; }

bool isSupportedPersistentNotificationDto(const NotificationDto& notification) {
  if (!isSupportedPersistentNotificationType(notification.type)) return false;
  // The source type is checked on its own and not against the type, so any supported type may come
  // with any of the four source types.
  const QString sourceType = normalized(notification.sourceType);
  return sourceType.isEmpty() || sourceType == QLatin1StringView("friend_request") ||
         sourceType == QLatin1StringView("agent_access_request") ||
         sourceType == QLatin1StringView("agent_group_invitation") ||
         sourceType == QLatin1StringView("agent_permission_scope");
}

std::optional<MappedNotificationNotice> mapNotificationDtoToNotice(const NotificationDto& notification) {
  if (!isSupportedPersistentNotificationDto(notification)) return std::nullopt;
  const QString type = normalized(notification.type);
  const QString sourceType = normalized(notification.sourceType);
  // The dereference relies on the check above, which looked the type up with the same
  // normalization. Changing one without the other could make this a null pointer.
  const SceneRow& row = *rowFor(type);
  MappedNotificationNotice notice;
  notice.id = notification.id;
  notice.scene = row.scene;
  notice.status = statusFor(notification, type, row);
  notice.sourceId = sourceIdFor(notification, type, sourceType);
  notice.title = titleFor(notification, row.scene);
  notice.body = bodyFor(notification, row);
  notice.actions = actionsFor(notification, row.scene, notice.sourceId, notice.status);
  notice.conversationId = conversationIdFor(notification);
  notice.read = notification.read;
  notice.createdAt = notification.createdAt;
  notice.metadata = notification.metadata;
  // This is the received text, not the normalized local, and a received but empty source type
  // stays empty; only an absent one is replaced by the type.
  notice.sourceType = notification.sourceType ? *notification.sourceType : notification.type;
  notice.targetRoute = notification.targetRoute;
  notice.targetAvailable = notification.targetAvailable;
  notice.targetUnavailableReason = notification.targetUnavailableReason;
  return notice;
}

}  // namespace tovan
