#pragma once

#include <QHash>
#include <QList>
#include <QSet>
#include <QString>
#include <functional>
#include <memory>
#include <optional>

#include "features/agents/data/models/agent_connection.h"
#include "features/friends/data/friends_models.h"
#include "features/friends/domain/friend_identity.h"
#include "features/notifications/model/notification_dto.h"
#include "shared/utils/models/agent_config.h"
#include "shared/utils/models/friend.h"
#include "shared/utils/models/friend_agent.h"
#include "shared/utils/models/notice.h"

namespace tovan {

// How the home turns the server's friend, agent and notification records into the models its screens show.
namespace home_contacts {

// The sum of the id's UTF-16 code units modulo 6.
int stableAvatarIndex(const QString& id);
// The trimmed display name, else the trimmed nickname, else "".
QString agentOwnerDisplayName(const QString& displayName, const std::optional<QString>& nickname);
// "online" when either is online; else the summary's when not empty, else the connection's.
QString mergedRealtimePresence(const QString& connectionPresence, const QString& summaryPresence);

AgentStatus friendAgentStatusFromDto(const QString& status);
AgentStatus agentStatusFromSummary(const QString& status);
AgentStatus agentStatusFromConnection(const QString& status);

Friend friendFromDto(const FriendshipDto& friendship);

// Friends mapped from the friendships of each contacts state. A friendship equal to the one at the same
// position of the last state keeps the friend mapped then; when all are equal, the last list itself comes back.
class FriendsFromDtos {
 public:
  QList<Friend> map(const QList<FriendshipDto>& friendships);

 private:
  QList<FriendshipDto> m_friendships;
  QList<Friend> m_friends;
};

FriendAgent friendAgentFromDto(const FriendAgentSummaryDto& summary);
AgentConfig agentFromConnection(const AgentConnection& connection, const QString& currentUserId);
AgentConfig agentFromOwnAgentSummary(const FriendAgentSummaryDto& summary);
AgentConfig agentFromContactAgentFriend(const ContactAgentFriendDto& added);
// One agent per own-agent summary, in server order; a connection of the same id lends its details.
QList<AgentConfig> mergeOwnAgentSummariesWithConnections(const QList<AgentConnection>& connections,
                                                         const QList<FriendAgentSummaryDto>& ownAgents,
                                                         const QString& currentUserId);

// Server-managed: a friend with a remote conversation id or a creation time; an agent whose id does not begin
// with "agent-".
bool isServerManagedFriend(const Friend& friendContact);
bool isServerManagedAgent(const AgentConfig& agent);

FriendIdentity friendIdentityFromFriend(const Friend& friendContact);

// ---- Notices ----

// Finds local conversation ids for a remote conversation id.
struct NoticeTargetLookup {
  // The preferred friends are searched before these.
  std::function<const Friend*(const QString& remoteId)> friendByRemoteConversationId;
  std::function<std::optional<QString>(const QString& remoteId)> conversationIdByRemoteId;
};

std::optional<QString> targetConversationIdFromRoute(const std::optional<QString>& route,
                                                     const QList<Friend>& preferredFriends,
                                                     const NoticeTargetLookup& lookup);
// The sender of a friend request notification; none for other notifications.
std::optional<Friend> friendFromMappedNotification(const NotificationDto& notification);
Notice noticeFromDto(const NotificationDto& notification, const QList<Friend>& preferredFriends,
                     const NoticeTargetLookup& lookup);
// The notices of the notification items of each contacts state. While the items are the list mapped last time,
// only each notice's target conversation is looked up again, as it follows the contacts.
class NoticesFromItems {
 public:
  NoticesFromItems();
  ~NoticesFromItems();
  QList<Notice> map(const QList<NotificationDto>& items, const QList<Friend>& preferredFriends,
                    const NoticeTargetLookup& lookup);

 private:
  struct Mapped;
  QList<NotificationDto> m_items;
  std::shared_ptr<const QList<Mapped>> m_mapped;
};
bool isSupportedPersistentNotificationSourceType(const std::optional<QString>& sourceType);
bool isSupportedPersistentNotice(const Notice& notice);
// The supported notices of the items, in item order.
QList<Notice> noticesFromItems(const QList<NotificationDto>& items, const QList<Friend>& preferredFriends,
                               const NoticeTargetLookup& lookup);
// The notices without the dismissed ids, one per id (a later one takes the earlier one's place), newest first
// (a notice without time last).
QList<Notice> replaceServerFactNotices(const QList<Notice>& notices, const QSet<QString>& dismissedIds);

}  // namespace home_contacts
}  // namespace tovan
