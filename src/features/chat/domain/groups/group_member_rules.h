#pragma once

#include <QHash>
#include <QList>
#include <QSet>
#include <QString>
#include <QStringList>
#include <optional>

#include "features/chat/model/chat_conversation_member.h"
#include "features/chat/model/dm_conversation_summary.h"
#include "features/chat/model/group_chat.h"
#include "features/chat/model/message_mention_target.h"
#include "shared/utils/models/agent_config.h"
#include "shared/utils/models/conversation.h"
#include "shared/utils/models/friend.h"

// The rules behind the group screens: which removal a member cell offers, which avatar a member shows, how the
// member grid folds long lists, who can be picked for a new group, an addition or a mention.
namespace tovan {

inline const QString kGroupDisbandedReason = QStringLiteral("GROUP_DISBANDED");
inline const QString kGroupMemberRequiredReason = QStringLiteral("GROUP_MEMBER_REQUIRED");

// The removal a member cell offers: the dialog's texts and the toasts of its outcome.
struct GroupMemberOperation {
  QString targetMemberId;
  QString title;
  QString prompt;
  QString actionLabel;
  QString successToast;
  QString failureToast;

  // The owner of a live group removes anyone but himself and other owners; anyone else (and every viewer of a
  // disbanded group) may leave and let his own agents leave. None for a member without an id.
  static std::optional<GroupMemberOperation> forMember(bool canManage, const QString& currentUserId,
                                                       const ChatConversationMember& member,
                                                       const QSet<QString>& ownAgentIds);
  GroupMemberOperation copyWith(const QString& targetMemberId) const;

  friend bool operator==(const GroupMemberOperation&, const GroupMemberOperation&) = default;
};

// The member's own avatar; for an agent without one the known agent's avatar, else its source's icon.
QString resolveGroupMemberAvatarUrl(const QHash<QString, QString>& avatarUrlsByAgentId,
                                    const ChatConversationMember& member);

// How many members the grid shows, and whether "更多成员" follows: past 8 cells a folded grid shows 8 cells
// (7 members and the add tile, or 8 members).
struct GroupMemberGridFold {
  qsizetype visibleMembers = 0;
  bool showsMoreButton = false;

  static GroupMemberGridFold of(qsizetype memberCount, bool canAddMembers, bool expanded);
};

// One row of the member pickers (new group, additions).
struct GroupAddMemberCandidate {
  QString id;
  QString name;
  QString subtitle;
  int avatarIndex = 0;
  QString avatarUrl;
  bool isAgent = false;
  QStringList aliases;

  // The query is already trimmed and lower-cased; empty matches everyone.
  bool matches(const QString& query) const;

  friend bool operator==(const GroupAddMemberCandidate&, const GroupAddMemberCandidate&) = default;
};

// The contacts the pickers are built from.
struct GroupContactLists {
  QList<Friend> friends;
  QList<AgentConfig> ownAgents;
  QList<AgentConfig> friendAgents;
};

// New group: every friend (aliases: name, nickname, e-mail, phone), then own agents, then friends' agents
// (aliases: name, remark).
QList<GroupAddMemberCandidate> createGroupCandidates(const GroupContactLists& contacts);
// Additions to an existing group: friends only when includeFriends (the owner of a live group), then own and
// friends' agents (alias: name); ids already in the group, or blank, are left out.
QList<GroupAddMemberCandidate> groupAddMemberCandidates(const GroupContactLists& contacts, bool includeFriends,
                                                        const QSet<QString>& existingIds);
// The members' ids, the home's member ids and the signed-in user, trimmed, never empty.
QSet<QString> existingGroupMemberIds(const QList<ChatConversationMember>& members, const QStringList& groupMemberIds,
                                     const QString& currentUserId);
// Agent id → avatar URL over own agents then friends' agents (a later one wins); the source's icon stands in
// for an agent without avatar.
QHash<QString, QString> agentAvatarUrlsById(const QList<AgentConfig>& ownAgents,
                                            const QList<AgentConfig>& friendAgents);
// The ids of the user's own agents, trimmed, without empty ones.
QSet<QString> ownAgentIdSet(const QList<AgentConfig>& ownAgents);
// The selected ids split into friend user ids (friend order) and agent ids (own agents, then friends' agents).
struct GroupMemberSelection {
  QStringList userIds;
  QStringList agentIds;
};
GroupMemberSelection splitGroupMemberSelection(const GroupContactLists& contacts, const QSet<QString>& selectedIds);

// The summary a group profile opens with: the store's when it lists the conversation, else one built from the
// home's group record and the conversation row.
DmConversationSummary groupProfileInitialSummary(const Conversation& conversation, const GroupChat* group,
                                                 const std::optional<DmConversationSummary>& stored,
                                                 const Instant& now);

// One row of the mention picker.
struct GroupMentionPickerCandidate {
  ChatConversationMember member;
  MessageMentionTarget target;
  QString avatarUrl;

  bool isAgent() const { return target.targetType == QLatin1String("agent"); }
  QString key() const { return target.targetType + u'|' + target.targetId; }
};

// One candidate per mentionable member in member order: not the current user, a user or an agent with an id
// and a name.
QList<GroupMentionPickerCandidate> groupMentionCandidates(const QList<ChatConversationMember>& members,
                                                          const QString& currentUserId,
                                                          const QHash<QString, QString>& friendRemarks);
// The candidates the query (trimmed, lower-cased) finds in the mention name, display name, nickname, remark,
// source or id.
QList<GroupMentionPickerCandidate> filterGroupMentionCandidates(const QList<GroupMentionPickerCandidate>& candidates,
                                                                const QString& query);

}  // namespace tovan
