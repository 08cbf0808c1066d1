/*
 * Works out what can be shown and done with the members of a group chat, from contacts and member
 * lists passed in; nothing is kept between calls. existingGroupMemberIds() yields the ids that
 * groupAddMemberCandidates() leaves out, while createGroupCandidates() offers the contacts
 * unfiltered and splitGroupMemberSelection() sorts picked ids back into users and agents.
 * GroupMemberOperation::forMember() decides whether a member can be removed or can leave. For
 * mentions, groupMentionCandidates() builds the targets and filterGroupMentionCandidates() narrows
 * them by a query.
 */
#include "features/chat/domain/groups/group_member_rules.h"

#include "features/chat/domain/messages/group_member_display_rules.h"
#include "shared/utils/avatar_sources.h"

namespace tovan {
namespace {

const QString kGroupAgentType = QStringLiteral("agent");
const QString kGroupUserType = QStringLiteral("user");

// Lets groupMentionCandidates() accept spellings such as " Agent"; the key also becomes the
// target's type, so that is lower case as well.
QString groupMemberTypeKey(const QString& type) { return type.trimmed().toLower(); }

// Lowers the haystack alone, so the query must arrive in lower case: "Bob" would not be found even
// in "Bob".
bool groupTextContains(const QString& haystack, const QString& query) { return haystack.toLower().contains(query); }

// The source is part of the subtitle, which matches() searches, so typing a source finds its
// agents.
GroupAddMemberCandidate groupAgentCandidate(const AgentConfig& agent, QStringList aliases) {
  GroupAddMemberCandidate candidate;
  candidate.id = agent.id;
  candidate.name = agent.contactName();
  candidate.subtitle = agent.source + QStringLiteral(" · ") + agent.subtitle;
  candidate.avatarIndex = 5;
  candidate.avatarUrl = agent.avatarUrl;
  candidate.isAgent = true;
  candidate.aliases = std::move(aliases);
  return candidate;
}

GroupAddMemberCandidate groupFriendCandidate(const Friend& person, QStringList aliases) {
  GroupAddMemberCandidate candidate;
  candidate.id = person.id;
  candidate.name = person.displayName();
  candidate.subtitle = person.account;
  candidate.avatarIndex = person.avatarIndex;
  candidate.avatarUrl = person.avatarUrl;
  candidate.aliases = std::move(aliases);
  return candidate;
}

}  // namespace

// Returns nothing when the viewer has no action on this member. A manager can remove others but
// gets no operation for themselves or for an owner; without that right, the viewer can leave or
// withdraw one of their own agents. The ids in ownAgentIds must be trimmed, as ownAgentIdSet()
// delivers them, because the member's id is trimmed before the lookup.
std::optional<GroupMemberOperation> GroupMemberOperation::forMember(bool canManage, const QString& currentUserId,
                                                                    const ChatConversationMember& member,
                                                                    const QSet<QString>& ownAgentIds) {
  const QString id = member.memberId().trimmed();
  if (id.isEmpty()) return std::nullopt;
  const QString name = member.preferredDisplayName();
  const bool isAgent = member.memberType == kGroupAgentType;
  // The agent test comes first so that an agent whose id equals the user's is not taken for the
  // viewer.
  const bool isViewer = !isAgent && id == currentUserId.trimmed();
  const QString failedRemoval = QStringLiteral("移除成员失败，请稍后重试");
  const QString failedLeave = QStringLiteral("退出群聊失败，请稍后重试");
  if (canManage) {
    if (isViewer || member.isOwner) return std::nullopt;
    // The values are assigned by position, so their order must follow the field order of the
    // struct.
    return GroupMemberOperation{id,
                                isAgent ? QStringLiteral("移除智能体？") : QStringLiteral("移除成员？"),
                                QStringLiteral("确认将 ") + name + QStringLiteral(" 移出这个群聊吗？"),
                                QStringLiteral("移除"),
                                QStringLiteral("已移除 ") + name,
                                failedRemoval};
  }
  if (isViewer) {
    return GroupMemberOperation{id,
                                QStringLiteral("退出群聊？"),
                                QStringLiteral("确认退出这个群聊吗？"),
                                QStringLiteral("退出"),
                                QStringLiteral("已退出群聊"),
                                failedLeave};
  }
  if (isAgent && ownAgentIds.contains(id)) {
    return GroupMemberOperation{id,
                                QStringLiteral("智能体退出群聊？"),
                                QStringLiteral("确认让 ") + name + QStringLiteral(" 退出这个群聊吗？"),
                                QStringLiteral("退出"),
                                QStringLiteral("已让 ") + name + QStringLiteral(" 退出群聊"),
                                failedLeave};
  }
  return std::nullopt;
}

// The texts are copied unchanged and go on naming the member the operation was made for.
GroupMemberOperation GroupMemberOperation::copyWith(const QString& target) const {
  GroupMemberOperation copy = *this;
  copy.targetMemberId = target;
  return copy;
}

// Takes the first non-blank address: the member's own, then the one known for the agent's id, then
// the default for its source. A member who is not an agent stops after the first step and gets an
// empty string, leaving the fallback to the caller.
QString resolveGroupMemberAvatarUrl(const QHash<QString, QString>& avatarUrlsByAgentId,
                                    const ChatConversationMember& member) {
  const QString own = member.avatarUrl.trimmed();
  if (!own.isEmpty()) return own;
  if (member.memberType != kGroupAgentType) return QString();
  const QString known = avatarUrlsByAgentId.value(member.memberId().trimmed()).trimmed();
  if (!known.isEmpty()) return known;
  return defaultAgentAvatarUrlForSource(member.source);
}

// The add button takes up a cell of its own, and up to 8 cells fit without folding. With the
// button, 7 members make 8 cells and stay unfolded, while 8 members make 9 and fold to 7; without
// it, 9 members fold to 8. Expanding lifts the limit.
GroupMemberGridFold GroupMemberGridFold::of(qsizetype memberCount, bool canAddMembers, bool expanded) {
  const qsizetype cells = memberCount + (canAddMembers ? 1 : 0);
  if (cells > 8 && !expanded) return {canAddMembers ? 7 : 8, true};
  return {memberCount, false};
}

// The query must already be in lower case, since groupTextContains() does not change it; an empty
// one matches everybody.
bool GroupAddMemberCandidate::matches(const QString& query) const {
  if (query.isEmpty()) return true;
  if (groupTextContains(name, query) || groupTextContains(subtitle, query)) return true;
  for (const QString& alias : aliases) {
    if (groupTextContains(alias, query)) return true;
  }
  return false;
}

// The name, nickname, email and phone go in as aliases, so a friend can be found by them though
// the row shows the display name and account. Missing values become empty strings, which match no
// non-empty query.
QList<GroupAddMemberCandidate> createGroupCandidates(const GroupContactLists& contacts) {
  QList<GroupAddMemberCandidate> out;
  for (const Friend& person : contacts.friends) {
    out.append(groupFriendCandidate(
        person, {person.name, person.nickname, person.email.value_or(QString()), person.phone.value_or(QString())}));
  }
  // Looping over pointers visits both lists, own agents first, without copying them.
  for (const QList<AgentConfig>* list : {&contacts.ownAgents, &contacts.friendAgents}) {
    for (const AgentConfig& agent : *list) out.append(groupAgentCandidate(agent, {agent.name, agent.remark}));
  }
  return out;
}

// Friends get no aliases here, so a search finds them by display name and account alone.
// existingIds must hold trimmed ids, because candidates are trimmed before the lookup; the
// candidate itself keeps its id as it came.
QList<GroupAddMemberCandidate> groupAddMemberCandidates(const GroupContactLists& contacts, bool includeFriends,
                                                        const QSet<QString>& existingIds) {
  QList<GroupAddMemberCandidate> all;
  if (includeFriends) {
    for (const Friend& person : contacts.friends) all.append(groupFriendCandidate(person, {}));
  }
  for (const QList<AgentConfig>* list : {&contacts.ownAgents, &contacts.friendAgents}) {
    for (const AgentConfig& agent : *list) all.append(groupAgentCandidate(agent, {agent.name}));
  }
  QList<GroupAddMemberCandidate> out;
  for (const GroupAddMemberCandidate& candidate : std::as_const(all)) {
    const QString id = candidate.id.trimmed();
    if (id.isEmpty() || existingIds.contains(id)) continue;
    out.append(candidate);
  }
  return out;
}

QSet<QString> existingGroupMemberIds(const QList<ChatConversationMember>& members, const QStringList& groupMemberIds,
                                     const QString& currentUserId) {
  QSet<QString> ids;
  auto add = [&ids](const QString& id) {
    const QString trimmed = id.trimmed();
    if (!trimmed.isEmpty()) ids.insert(trimmed);
  };
  for (const ChatConversationMember& member : members) add(member.memberId());
  for (const QString& id : groupMemberIds) add(id);
  // Counting the current user as present keeps them out of the candidates even when the member
  // lists do not name them.
  add(currentUserId);
  return ids;
}

QHash<QString, QString> agentAvatarUrlsById(const QList<AgentConfig>& ownAgents,
                                            const QList<AgentConfig>& friendAgents) {
  QHash<QString, QString> urls;
  for (const QList<AgentConfig>* list : {&ownAgents, &friendAgents}) {
    for (const AgentConfig& agent : *list) {
      if (agent.id.isEmpty()) continue;
      const QString url = agent.avatarUrl.isEmpty() ? defaultAgentAvatarUrlForSource(agent.source) : agent.avatarUrl;
      // A blank address gets no entry, so resolveGroupMemberAvatarUrl() moves on to the default
      // for the member's source.
      if (url.trimmed().isEmpty()) continue;
      // insert() overwrites, so for an id in both lists the address from friendAgents wins.
      urls.insert(agent.id, url);
    }
  }
  return urls;
}

QSet<QString> ownAgentIdSet(const QList<AgentConfig>& ownAgents) {
  QSet<QString> ids;
  for (const AgentConfig& agent : ownAgents) {
    const QString id = agent.id.trimmed();
    if (!id.isEmpty()) ids.insert(id);
  }
  return ids;
}

// Walks the contacts rather than the set, which gives the ids in contact order and drops selected
// ids that match no contact. Ids are compared untrimmed, so the set must hold them exactly as the
// candidates carry them.
GroupMemberSelection splitGroupMemberSelection(const GroupContactLists& contacts, const QSet<QString>& selectedIds) {
  GroupMemberSelection selection;
  for (const Friend& person : contacts.friends) {
    if (selectedIds.contains(person.id)) selection.userIds.append(person.id);
  }
  for (const QList<AgentConfig>* list : {&contacts.ownAgents, &contacts.friendAgents}) {
    for (const AgentConfig& agent : *list) {
      if (selectedIds.contains(agent.id)) selection.agentIds.append(agent.id);
    }
  }
  return selection;
}

// A stored summary is used whole when it belongs to this conversation. Otherwise one is put
// together from the conversation and, if there is one, the group; group may be null, which leaves
// the members at their default and takes the title from the conversation, as a blank group title
// does.
DmConversationSummary groupProfileInitialSummary(const Conversation& conversation, const GroupChat* group,
                                                 const std::optional<DmConversationSummary>& stored,
                                                 const Instant& now) {
  const QString id = conversation.remoteConversationId.value_or(QString()).trimmed();
  if (stored && stored->conversationId() == id) return *stored;
  DmConversationSummary::Fields fields;
  fields.conversationId = id;
  fields.type = QStringLiteral("group");
  fields.isOwner = group ? group->isOwner : false;
  fields.isAvailable = true;
  fields.unavailableReason = conversation.unavailableReason;
  if (group) fields.members = group->members;
  fields.title = group && !group->title.trimmed().isEmpty() ? group->title : conversation.title;
  fields.avatarUrl = conversation.avatarUrl.value_or(QString());
  fields.lastMessagePreview = conversation.lastMessagePreview.value_or(QString());
  fields.updatedAt = conversation.updatedAt ? Instant::fromDateTime(*conversation.updatedAt) : now;
  fields.unreadCount = conversation.unreadCount;
  return DmConversationSummary(std::move(fields));
}

QList<GroupMentionPickerCandidate> groupMentionCandidates(const QList<ChatConversationMember>& members,
                                                          const QString& currentUserId,
                                                          const QHash<QString, QString>& friendRemarks) {
  QList<GroupMentionPickerCandidate> out;
  const QString me = currentUserId.trimmed();
  for (const ChatConversationMember& member : members) {
    const QString type = groupMemberTypeKey(member.memberType);
    const QString id = member.memberId().trimmed();
    if (id.isEmpty()) continue;
    // The viewer is recognised by the user id and among users alone, so an agent with the same id
    // can still be mentioned.
    if (type == kGroupUserType && member.userId.value_or(QString()).trimmed() == me) continue;
    if (type != kGroupUserType && type != kGroupAgentType) continue;
    const QString name = resolveGroupMentionMemberDisplayName(member, friendRemarks);
    if (name.isEmpty()) continue;
    // The display text is the "@" plus the name, the very text insertMention() puts in and later
    // checks the token against. The empty map means an agent without an avatar of its own goes
    // straight to the default for its source.
    out.append({member, MessageMentionTarget{type, id, name, u'@' + name}, resolveGroupMemberAvatarUrl({}, member)});
  }
  return out;
}

QList<GroupMentionPickerCandidate> filterGroupMentionCandidates(const QList<GroupMentionPickerCandidate>& candidates,
                                                                const QString& query) {
  // Trimmed and lowered here because groupTextContains() expects it; a query of spaces therefore
  // returns the full list.
  const QString q = query.trimmed().toLower();
  if (q.isEmpty()) return candidates;
  QList<GroupMentionPickerCandidate> out;
  for (const GroupMentionPickerCandidate& candidate : candidates) {
    const ChatConversationMember& member = candidate.member;
    const QStringList fields{candidate.target.displayName,      member.displayName, member.nickname.value_or(QString()),
                             member.remark.value_or(QString()), member.source,      member.memberId()};
    for (const QString& field : fields) {
      if (groupTextContains(field, q)) {
        out.append(candidate);
        // Stops at the first matching field, so a candidate that matches in several is added once.
        break;
      }
    }
  }
  return out;
}

}  // namespace tovan
