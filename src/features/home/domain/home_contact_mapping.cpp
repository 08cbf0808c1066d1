/*
 * Converts server records into the contact models: friends, agents and notices. Friends and agents
 * are filled field by field, with fallbacks for blank names, sources and avatars, and own agents
 * are merged with their connections by id. A notice is made in two steps: the first depends on the
 * notification alone, the second finds the conversation it opens by asking the contacts.
 * FriendsFromDtos and NoticesFromItems keep their last input and result, so a repeated call redoes
 * just the part that can have changed. The one-shot noticeFromDto runs the same two steps without
 * a cache.
 */
#include "features/home/domain/home_contact_mapping.h"

#include <QJsonObject>
#include <QUrl>
#include <algorithm>

#include "features/notifications/domain/notification_scene_mapper.h"
#include "shared/utils/avatar_sources.h"

namespace tovan::home_contacts {
namespace {

QString trimmedOr(const std::optional<QString>& text) { return text ? text->trimmed() : QString(); }

// Keeps an absent value apart from a blank one: "  " becomes a set but empty text, while trimmedOr
// gives "" for both.
std::optional<QString> trimmedOptional(const std::optional<QString>& text) {
  return text ? std::optional<QString>(text->trimmed()) : std::nullopt;
}

// The first non-blank of email, phone and id: email "  " with phone " 123 " gives "123". The id is
// returned as it is, so the label is empty only when the id is too.
QString accountLabel(const std::optional<QString>& email, const std::optional<QString>& phone, const QString& id) {
  if (const QString e = trimmedOr(email); !e.isEmpty()) return e;
  if (const QString p = trimmedOr(phone); !p.isEmpty()) return p;
  return id;
}

// The blank test trims, but a source that passes it is returned with its spaces.
QString sourceOrAgent(const QString& source) { return source.trimmed().isEmpty() ? QStringLiteral("Agent") : source; }

QString nameOrUnnamed(const QString& name) { return name.trimmed().isEmpty() ? QStringLiteral("未命名 Agent") : name; }

// The default picture is looked up by the summary's own source, not by the "Agent" label that
// sourceOrAgent puts in place of a blank one.
QString summaryAvatarUrl(const FriendAgentSummaryDto& summary) {
  const QString url = trimmedOr(summary.avatarUrl);
  return url.isEmpty() ? defaultAgentAvatarUrlForSource(summary.source) : url;
}

// The words are compared exactly, so callers normalise them first. Any word not listed, the empty
// one included, counts as available. unboundFails decides whether "unbound" is a failure or falls
// through to available.
AgentStatus statusFromWords(const QString& status, bool unboundFails) {
  if (status == QLatin1String("failed") || (unboundFails && status == QLatin1String("unbound")))
    return AgentStatus::failed;
  if (status == QLatin1String("verifying") || status == QLatin1String("unverified")) return AgentStatus::working;
  return AgentStatus::available;
}

// Folds the stages of one exchange into one type: a request, its acceptance and its rejection are
// all friendRequest. The stage itself survives in the notice's status and accepted fields. The
// switch has no default, so a compiler can warn when a scene is added without a case.
NoticeType noticeTypeOfScene(NotificationScene scene) {
  switch (scene) {
    case NotificationScene::friendRequest:
    case NotificationScene::friendRequestAccepted:
    case NotificationScene::friendRequestRejected: return NoticeType::friendRequest;
    case NotificationScene::agentAccessRequest:
    case NotificationScene::agentAccessAccepted:
    case NotificationScene::agentAccessRejected:
    case NotificationScene::agentAccessPermissionUpdated: return NoticeType::agentAccessRequest;
    case NotificationScene::agentPermissionScopeAlert: return NoticeType::agentPermissionScopeAlert;
    case NotificationScene::agentGroupInvitation:
    case NotificationScene::agentGroupInvitationAccepted:
    case NotificationScene::agentGroupInvitationRejected: return NoticeType::agentGroupInvitation;
  }
  return NoticeType::message;
}

}  // namespace

// Code units are unsigned, so the sum cannot be negative and the result is 0 to 5: "u1" gives 117
// + 49 = 166, and 166 % 6 = 4. The same id gives the same placeholder wherever it is used, in a
// friend list or in a friend request.
int stableAvatarIndex(const QString& id) {
  qint64 sum = 0;
  for (const QChar c : id) sum += c.unicode();
  return static_cast<int>(sum % 6);
}

QString agentOwnerDisplayName(const QString& displayName, const std::optional<QString>& nickname) {
  const QString name = displayName.trimmed();
  return name.isEmpty() ? trimmedOr(nickname) : name;
}

// Online on either side wins. Otherwise the summary's word is taken, and the connection's only
// when the summary has none: "away" with "offline" gives "offline", "away" with "" gives "away".
// The result is lower case.
QString mergedRealtimePresence(const QString& connectionPresence, const QString& summaryPresence) {
  const QString first = connectionPresence.trimmed().toLower();
  const QString second = summaryPresence.trimmed().toLower();
  if (first == QLatin1String("online") || second == QLatin1String("online")) return QStringLiteral("online");
  return second.isEmpty() ? first : second;
}

AgentStatus friendAgentStatusFromDto(const QString& status) {
  return statusFromWords(status.trimmed().toLower(), true);
}
AgentStatus agentStatusFromSummary(const QString& status) { return statusFromWords(status.trimmed(), true); }
// An unbound connection reads as available here, while the same word in a summary reads as failed.
AgentStatus agentStatusFromConnection(const QString& status) { return statusFromWords(status.trimmed(), false); }

// A missing avatar stays empty here, unlike in the AgentConfig builders below, which put the
// default picture of the source in its place.
FriendAgent friendAgentFromDto(const FriendAgentSummaryDto& summary) {
  FriendAgent::Init init;
  init.id = summary.id;
  init.name = nameOrUnnamed(summary.displayName);
  init.source = summary.source;
  init.status = friendAgentStatusFromDto(summary.status);
  init.ownerUserId = summary.ownerUserId;
  init.relationshipStatus = summary.relationshipStatus;
  init.presence = summary.realtimePresence;
  init.avatarUrl = summary.avatarUrl.value_or(QString());
  init.remark = summary.remark.value_or(QString());
  init.lastRejected = summary.lastRejected;
  return FriendAgent(std::move(init));
}

Friend friendFromDto(const FriendshipDto& friendship) {
  const FriendUserDto& user = friendship.friendUser;
  Friend::Init init;
  init.id = user.id;
  init.name = user.displayName;
  const QString nickname = trimmedOr(user.nickname);
  // A blank nickname falls back to the display name, so views that show the nickname still have a
  // text when the display name is set.
  init.nickname = nickname.isEmpty() ? user.displayName : nickname;
  init.account = accountLabel(user.email, user.phone, user.id);
  init.avatarIndex = stableAvatarIndex(user.id);
  init.avatarUrl = user.avatarUrl.value_or(QString());
  init.email = trimmedOptional(user.email);
  init.phone = trimmedOptional(user.phone);
  init.conversationId = friendship.conversationId;
  init.createdAt = friendship.createdAt.toDateTime();
  init.remark = friendship.remark.value_or(QString());
  for (const FriendAgentSummaryDto& agent : friendship.agents) init.agents.append(friendAgentFromDto(agent));
  Friend result(std::move(init));
  // The nickname as built above, even when it is the untrimmed display name.
  result.nickname = nickname.isEmpty() ? user.displayName : nickname;
  return result;
}

// Reuses the friends built by the last call wherever the record at the same position is equal.
// With three records of which the second changed, the first and third friends are copied and the
// second is built anew.
QList<Friend> FriendsFromDtos::map(const QList<FriendshipDto>& friendships) {
  // Positions are comparable only between lists of equal length. Any other length sets this to 0,
  // which rebuilds every friend and keeps the index into the old lists in range.
  const qsizetype kept = friendships.size() == m_friendships.size() ? friendships.size() : 0;
  qsizetype same = 0;
  while (same < kept && friendships.at(same) == m_friendships.at(same)) ++same;
  // When all records are equal the stored list is returned untouched. The empty case must enter as
  // well: 0 < 0 is false, so without it an emptied input would leave the former friends in place.
  if (same < friendships.size() || friendships.isEmpty()) {
    QList<Friend> next;
    next.reserve(friendships.size());
    for (qsizetype i = 0; i < friendships.size(); ++i) {
      // Rows before the first difference are already known to be equal, so the short circuit
      // spares them a second comparison.
      const bool unchanged = i < kept && (i < same || friendships.at(i) == m_friendships.at(i));
      next.append(unchanged ? m_friends.at(i) : friendFromDto(friendships.at(i)));
    }
    m_friends = std::move(next);
  }
  // Stored after the comparisons above, which need the former records. Both lists must stay
  // parallel, since m_friends is read by the position of a record in m_friendships.
  m_friendships = friendships;
  return m_friends;
}

// The connection is the source of the endpoint, authentication and runtime fields, which a summary
// does not fill. It sets no relationshipId, so the merge below takes that from the summary.
AgentConfig agentFromConnection(const AgentConnection& connection, const QString& currentUserId) {
  AgentConfig::Init init;
  init.id = connection.id;
  init.source = sourceOrAgent(connection.source);
  init.name = connection.displayName.trimmed().isEmpty() ? connection.source : connection.displayName;
  init.subtitle = connection.remark.trimmed().isEmpty() ? QStringLiteral("技术助理") : connection.remark.trimmed();
  init.remark = connection.remark;
  init.status = agentStatusFromConnection(connection.status);
  init.presence = connection.realtimePresence;
  init.isAgentFriend = false;
  const QString avatar = connection.avatarUrl.trimmed();
  init.avatarUrl = avatar.isEmpty() ? defaultAgentAvatarUrlForSource(connection.source) : avatar;
  init.ownerUserId = connection.userId;
  // Worked out by comparing the owner with the current user, both trimmed; another user's
  // connection gets an empty status.
  init.relationshipStatus =
      connection.userId.trimmed() == currentUserId.trimmed() ? QStringLiteral("owner") : QString();
  init.description = connection.description;
  init.authSecretRef = connection.authSecretRef;
  init.authType = connection.authType;
  init.endpointUrl = connection.endpointUrl;
  init.runtimeModel = connection.runtimeModel;
  init.runtimePermissionMode = connection.runtimePermissionMode;
  init.runtimeReasoningEffort = connection.runtimeReasoningEffort;
  init.transportMode = connection.transportMode;
  return AgentConfig(std::move(init));
}

// Uses the source as the subtitle. This subtitle is seen only for an own agent without a
// connection, because the merge keeps the connection's.
AgentConfig agentFromOwnAgentSummary(const FriendAgentSummaryDto& summary) {
  AgentConfig::Init init;
  init.id = summary.id;
  init.source = sourceOrAgent(summary.source);
  init.name = nameOrUnnamed(summary.displayName);
  init.subtitle = sourceOrAgent(summary.source);
  init.remark = summary.remark.value_or(QString());
  init.status = agentStatusFromSummary(summary.status);
  init.presence = summary.realtimePresence;
  init.avatarUrl = summaryAvatarUrl(summary);
  init.ownerUserId = summary.ownerUserId;
  init.relationshipStatus = summary.relationshipStatus;
  init.relationshipId = summary.relationshipId;
  return AgentConfig(std::move(init));
}

// Builds an agent that was added as a contact, marked by isAgentFriend.
AgentConfig agentFromContactAgentFriend(const ContactAgentFriendDto& added) {
  const FriendAgentSummaryDto& summary = added.agent;
  AgentConfig::Init init;
  init.id = summary.id;
  init.source = sourceOrAgent(summary.source);
  init.name = nameOrUnnamed(summary.displayName);
  // The owner's display name comes before the nickname, and "-" stands in when both are blank, so
  // the label is not left without a value.
  const QString owner = agentOwnerDisplayName(added.ownerUser.displayName, added.ownerUser.nickname);
  init.subtitle = QStringLiteral("智能体主人：") + (owner.isEmpty() ? QStringLiteral("-") : owner);
  init.remark = trimmedOr(summary.remark);
  init.status = agentStatusFromSummary(summary.status);
  init.presence = summary.realtimePresence;
  init.isAgentFriend = true;
  init.avatarUrl = summaryAvatarUrl(summary);
  init.ownerUserId = summary.ownerUserId;
  init.relationshipStatus = summary.relationshipStatus;
  init.relationshipId = summary.relationshipId;
  return AgentConfig(std::move(init));
}

// The own summaries decide which agents appear and in what order; a connection without a summary
// is left out. With connections a, b and summaries b, c the result is b merged with its
// connection, then c from its summary alone.
QList<AgentConfig> mergeOwnAgentSummariesWithConnections(const QList<AgentConnection>& connections,
                                                         const QList<FriendAgentSummaryDto>& ownAgents,
                                                         const QString& currentUserId) {
  QHash<QString, AgentConfig> byId;
  for (const AgentConnection& connection : connections) {
    // A repeated connection id replaces the earlier one.
    byId.insert(connection.id, agentFromConnection(connection, currentUserId));
  }
  QList<AgentConfig> result;
  result.reserve(ownAgents.size());
  for (const FriendAgentSummaryDto& summary : ownAgents) {
    AgentConfig made = agentFromOwnAgentSummary(summary);
    const auto it = byId.find(summary.id);
    if (it == byId.end()) {
      result.append(std::move(made));
      continue;
    }
    // A reference into the hash, so the merge edits the stored agent and append then copies it.
    // Fields not assigned below, such as subtitle, endpoint and runtime settings, stay those of
    // the connection.
    AgentConfig& entry = *it;
    entry.source = made.source;
    entry.name = made.name;
    entry.remark = made.remark;
    entry.status = made.status;
    entry.avatarUrl = made.avatarUrl;
    entry.ownerUserId = made.ownerUserId;
    entry.relationshipStatus = made.relationshipStatus;
    entry.relationshipId = made.relationshipId;
    // The entry still holds the connection's presence at this point, so an agent is online if
    // either record says so.
    entry.presence = mergedRealtimePresence(entry.presence.value_or(QString()), summary.realtimePresence);
    result.append(entry);
  }
  return result;
}

// Either field is enough: a friend taken from a friend request has no creation time but may have a
// conversation id.
bool isServerManagedFriend(const Friend& friendContact) {
  return friendContact.conversationId.has_value() || friendContact.createdAt.has_value();
}

// The prefix is matched by case: "agent-7" is not server managed, "a7" is.
bool isServerManagedAgent(const AgentConfig& agent) { return !agent.id.startsWith(QLatin1String("agent-")); }

FriendIdentity friendIdentityFromFriend(const Friend& friendContact) {
  return FriendIdentity{friendContact.id, friendContact.nickname, friendContact.remark, friendContact.avatarUrl,
                        friendContact.account};
}

// ---- Notices ----

std::optional<QString> targetConversationIdFromRoute(const std::optional<QString>& route,
                                                     const QList<Friend>& preferredFriends,
                                                     const NoticeTargetLookup& lookup) {
  // Accepts a path of exactly two parts, the first being "conversations", and turns the remote id
  // into a local one. For "/conversations/42" a friend u1 with conversation 42 gives "friend-u1",
  // and an id nobody knows gives "dm-42". A blank, malformed or different route gives nothing.
  const QString text = trimmedOr(route);
  if (text.isEmpty()) return std::nullopt;
  // Strict parsing refuses a malformed route, where the default mode would try to repair it.
  const QUrl url(text, QUrl::StrictMode);
  if (!url.isValid()) return std::nullopt;
  // Empty parts are skipped, so a trailing slash does no harm. Just the path is read, so a scheme,
  // host or query does not affect the match.
  const QStringList segments = url.path().split(QLatin1Char('/'), Qt::SkipEmptyParts);
  if (segments.size() != 2 || segments.first() != QLatin1String("conversations")) return std::nullopt;
  const QString remoteId = segments.at(1).trimmed();
  if (remoteId.isEmpty()) return std::nullopt;
  // The given friends are searched before the lookup, so they win when both know the conversation.
  for (const Friend& f : preferredFriends) {
    if (f.conversationId && *f.conversationId == remoteId) return QStringLiteral("friend-") + f.id;
  }
  // Both callbacks of the lookup are optional; one that is not set is passed over.
  if (lookup.friendByRemoteConversationId) {
    if (const Friend* f = lookup.friendByRemoteConversationId(remoteId)) return QStringLiteral("friend-") + f->id;
  }
  if (lookup.conversationIdByRemoteId) {
    if (std::optional<QString> local = lookup.conversationIdByRemoteId(remoteId)) return local;
  }
  return QStringLiteral("dm-") + remoteId;
}

// Builds the sender of a friend request as a friend, or nothing when the notification carries no
// request. Name and nickname get the same text, the nickname if there is one, else the display
// name.
std::optional<Friend> friendFromMappedNotification(const NotificationDto& notification) {
  if (!notification.friendRequest) return std::nullopt;
  const FriendRequestUserDto& from = notification.friendRequest->fromUser;
  const QString nickname = trimmedOr(from.nickname);
  const QString name = nickname.isEmpty() ? from.displayName : nickname;
  Friend::Init init;
  init.id = from.id;
  init.name = name;
  init.nickname = name;
  init.account = accountLabel(from.email, from.phone, from.id);
  init.avatarIndex = stableAvatarIndex(from.id);
  init.email = trimmedOptional(from.email);
  init.phone = trimmedOptional(from.phone);
  init.conversationId = notification.friendRequest->conversationId;
  return Friend(std::move(init));
}

// What decides a notice's target conversation: only the route is looked up in the contacts.
struct NoticeTargetInputs {
  // The three are tried in this order, and the first that yields an id wins. This one is final
  // once set, so it must not hold an empty text.
  std::optional<QString> conversationId;
  std::optional<QString> route;
  // Already a local id such as "friend-u7", used when neither of the others gives a target.
  std::optional<QString> pendingRequestSender;
};

namespace {

// Runs on every call, even for cached notices, because the answer to a route changes with the
// contacts.
std::optional<QString> resolveNoticeTarget(const NoticeTargetInputs& inputs, const QList<Friend>& preferredFriends,
                                           const NoticeTargetLookup& lookup) {
  if (inputs.conversationId) return inputs.conversationId;
  if (std::optional<QString> fromRoute = targetConversationIdFromRoute(inputs.route, preferredFriends, lookup)) {
    return fromRoute;
  }
  return inputs.pendingRequestSender;
}

// The notice of a notification without its target, and what decides the target.
Notice noticeWithoutTarget(const NotificationDto& notification, NoticeTargetInputs& target) {
  // Filled from the raw notification first, so one that the mapper does not recognise still has an
  // id, title, body, time and unread state. It then returns with the default type and no target.
  Notice notice;
  notice.id = notification.id;
  notice.title = notification.title;
  notice.body = notification.body;
  notice.createdAt = notification.createdAt.toDateTime();
  notice.unread = !notification.read;
  const std::optional<MappedNotificationNotice> mapped = mapNotificationDtoToNotice(notification);
  if (!mapped) return notice;
  notice.type = noticeTypeOfScene(mapped->scene);
  notice.sourceType = mapped->sourceType;
  notice.title = mapped->title;
  notice.body = mapped->body;
  notice.targetAvailable = mapped->targetAvailable;
  notice.targetUnavailableReason = mapped->targetUnavailableReason;
  notice.actions = mapped->actions;
  notice.sourceId = mapped->sourceId;
  notice.status = mapped->status;
  notice.metadata =
      mapped->metadata.isEmpty() ? QVariantMap() : JsonValue(mapped->metadata).toQJsonValue().toObject().toVariantMap();
  notice.createdAt = mapped->createdAt.toDateTime();
  notice.friendContact = friendFromMappedNotification(notification);
  notice.unread = !mapped->read;
  notice.handled = mapped->handled();
  // Any other status, such as a pending one, leaves accepted at its initial value, so undecided
  // stays apart from rejected.
  if (mapped->status == QLatin1String("accepted")) notice.accepted = true;
  if (mapped->status == QLatin1String("rejected")) notice.accepted = false;
  // An empty id is not passed on, since it would count as set and keep the route from being tried.
  if (mapped->conversationId && !mapped->conversationId->isEmpty()) target.conversationId = mapped->conversationId;
  target.route = mapped->targetRoute;
  // Needs handled and friendContact, so it must follow their assignment above. Once the request is
  // answered the sender is no longer offered as a target.
  if (mapped->scene == NotificationScene::friendRequest && !notice.handled && notice.friendContact) {
    target.pendingRequestSender = QStringLiteral("friend-") + notice.friendContact->id;
  }
  return notice;
}

}  // namespace

Notice noticeFromDto(const NotificationDto& notification, const QList<Friend>& preferredFriends,
                     const NoticeTargetLookup& lookup) {
  NoticeTargetInputs target;
  Notice notice = noticeWithoutTarget(notification, target);
  // The target is assigned only when one was found; otherwise the notice keeps its initial value.
  if (std::optional<QString> resolved = resolveNoticeTarget(target, preferredFriends, lookup)) {
    notice.targetConversationId = std::move(resolved);
  }
  return notice;
}

// A missing or blank source type passes, so the notice's type alone decides then. The word is
// trimmed and lower-cased first: " Friend_Request " passes, "message" does not.
bool isSupportedPersistentNotificationSourceType(const std::optional<QString>& sourceType) {
  const QString value = trimmedOr(sourceType).toLower();
  if (value.isEmpty()) return true;
  return value == QLatin1String("friend_request") || value == QLatin1String("agent_access_request") ||
         value == QLatin1String("agent_group_invitation") || value == QLatin1String("agent_permission_scope");
}

bool isSupportedPersistentNotice(const Notice& notice) {
  return isSupportedPersistentNotificationType(noticeTypeWord(notice.type)) &&
         isSupportedPersistentNotificationSourceType(notice.sourceType);
}

QList<Notice> noticesFromItems(const QList<NotificationDto>& items, const QList<Friend>& preferredFriends,
                               const NoticeTargetLookup& lookup) {
  QList<Notice> notices;
  notices.reserve(items.size());
  for (const NotificationDto& item : items) {
    // Filters twice: this test spares an unsupported record the mapping, and the one after it
    // judges the type and source type that the mapping produced.
    if (!isSupportedPersistentNotificationDto(item)) continue;
    Notice notice = noticeFromDto(item, preferredFriends, lookup);
    if (isSupportedPersistentNotice(notice)) notices.append(std::move(notice));
  }
  return notices;
}

// Pairs the part that depends on the notification alone with the inputs of the target, so a change
// of contacts needs no new mapping.
struct NoticesFromItems::Mapped {
  Notice notice;
  NoticeTargetInputs target;
};

NoticesFromItems::NoticesFromItems() = default;
NoticesFromItems::~NoticesFromItems() = default;

// Caches the mapping and resolves the targets anew on each call. The result is the same as that of
// noticesFromItems for the same input.
QList<Notice> NoticesFromItems::map(const QList<NotificationDto>& items, const QList<Friend>& preferredFriends,
                                    const NoticeTargetLookup& lookup) {
  // A list shared with the last one has not changed since (a change detaches it).
  if (!m_mapped || !items.isSharedWith(m_items) || items.size() != m_items.size()) {
    auto mapped = std::make_shared<QList<Mapped>>();
    mapped->reserve(items.size());
    for (const NotificationDto& item : items) {
      if (!isSupportedPersistentNotificationDto(item)) continue;
      Mapped entry;
      entry.notice = noticeWithoutTarget(item, entry.target);
      if (isSupportedPersistentNotice(entry.notice)) mapped->append(std::move(entry));
    }
    // Holding this copy keeps the data shared, so a later change to the caller's list has to
    // detach it. The sharing test above relies on that.
    m_items = items;
    m_mapped = std::move(mapped);
  }
  QList<Notice> notices;
  notices.reserve(m_mapped->size());
  for (const Mapped& entry : std::as_const(*m_mapped)) {
    // Works on a copy, so the cached notice stays without a target. A target written into the
    // cache would outlive the contacts it was found with.
    Notice notice = entry.notice;
    if (std::optional<QString> resolved = resolveNoticeTarget(entry.target, preferredFriends, lookup)) {
      notice.targetConversationId = std::move(resolved);
    }
    notices.append(std::move(notice));
  }
  return notices;
}

// Drops dismissed notices, keeps one per id and sorts the rest by creation time, newest first.
QList<Notice> replaceServerFactNotices(const QList<Notice>& notices, const QSet<QString>& dismissedIds) {
  QList<Notice> result;
  result.reserve(notices.size());
  QHash<QString, qsizetype> indexById;
  for (const Notice& notice : notices) {
    if (dismissedIds.contains(notice.id)) continue;
    const auto it = indexById.constFind(notice.id);
    if (it != indexById.cend()) {
      // The later duplicate wins but takes the earlier one's position: a, b, then a newer a leaves
      // the newer a before b until the sort.
      result[*it] = notice;
      continue;
    }
    indexById.insert(notice.id, result.size());
    result.append(notice);
  }
  const QDateTime earliest(QDate(0, 1, 1), QTime(0, 0), Qt::UTC);
  // Stable, so notices with equal times keep the order they came in and do not swap places between
  // calls.
  std::stable_sort(result.begin(), result.end(), [&](const Notice& a, const Notice& b) {
    return a.createdAt.value_or(earliest) > b.createdAt.value_or(earliest);
  });
  return result;
}

}  // namespace tovan::home_contacts
