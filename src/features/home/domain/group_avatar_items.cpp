/*
 * Turns a group into the cells of its composite avatar and remembers the result per group id. A
 * cache call without a matching entry wraps the contacts in a GroupAvatarItems and asks it for the
 * composite. That takes the group's own avatar list when it is usable, and otherwise resolves the
 * members and then the bare ids. A bare id is tried as the current user, a friend and an agent, in
 * that order, before a default picture is used.
 */
#include "features/home/domain/group_avatar_items.h"

#include <QSet>

#include "features/chat/domain/messages/group_member_display_rules.h"
#include "features/home/domain/home_chat_values.h"
#include "shared/utils/avatar_sources.h"

namespace tovan {
namespace {

bool isAgentType(const QString& type) { return type.trimmed().toLower() == QLatin1String("agent"); }

QString openClawIcon() { return defaultAgentAvatarUrlForSource(QStringLiteral("OpenClaw")); }

// Compares just the fields that compositeItems reads, so a change elsewhere in the group keeps the
// cached items. A field newly read there must be added here, or old cells would stay.
bool sameGroup(const HomeGroup& a, const HomeGroup& b) {
  return a.id == b.id && a.memberIds == b.memberIds && a.members == b.members && a.avatarUrls == b.avatarUrls;
}

}  // namespace

QList<GroupAvatarItem> GroupAvatarItems::compositeItems(const HomeGroup* group) const {
  if (!group) return {};
  const UserProfile& user = m_contacts.user();
  const bool stale = hasStaleCurrentUserAvatarSnapshot(user.avatarUrl, user.id, group->members);
  if (!stale && canUseGroupAvatarSnapshot(group->avatarUrls, group->members))
    return groupAvatarItemsForSnapshot(*group);

  QList<GroupAvatarItem> items;
  // Trimmed ids, shared by both loops: with members "a", "b" and ids " b", "c", the second loop
  // adds a cell for "c" alone. Members go first because they carry a type, source and avatar that
  // a bare id lacks.
  QSet<QString> seen;
  for (const ChatConversationMember& member : group->members) {
    const QString key = member.memberId().trimmed();
    if (key.isEmpty() || seen.contains(key)) continue;
    seen.insert(key);
    items.append(itemForMember(member));
    if (items.size() >= kMaxItems) return items;
  }
  for (const QString& raw : group->memberIds) {
    const QString id = raw.trimmed();
    if (id.isEmpty() || seen.contains(id)) continue;
    seen.insert(id);
    items.append(itemForMemberId(id));
    if (items.size() >= kMaxItems) break;
  }
  return items;
}

QList<GroupAvatarItem> GroupAvatarItems::groupAvatarItemsForSnapshot(const HomeGroup& group) const {
  QList<GroupAvatarItem> items;
  for (qsizetype i = 0; i < group.avatarUrls.size() && i < kMaxItems; ++i) {
    GroupAvatarItem item;
    // The position is part of the hashed text, so neighbours differ: group "c1" gives "c1:0" → 254
    // % 6 = 2, then "c1:1" → 3.
    item.placeholderIndex = home_values::chatAvatarIndex(group.id + u':' + QString::number(i));
    item.imageUrl = group.avatarUrls.at(i).trimmed();
    item.fallbackUrl = avatar_assets::kDefaultUser;
    items.append(item);
  }
  return items;
}

GroupAvatarItem GroupAvatarItems::itemForMember(const ChatConversationMember& member) const {
  const QString id = member.memberId().trimmed();
  const QString type = member.memberType;
  // Checked before the member's own avatar, so the profile picture wins over the copy held in the
  // group.
  if (m_contacts.isCurrentUser(id)) return itemForMemberId(id, type);
  const QString avatar = member.avatarUrl.trimmed();
  if (!avatar.isEmpty()) {
    return {home_values::chatAvatarIndex(id), avatar, fallbackAvatarUrlForMember(id, type), isAgentType(type)};
  }
  if (isAgentType(type)) {
    const AgentConfig* agent = m_contacts.agentById(id);
    // The member's source decides first, then that of the known agent, which may be null here,
    // then a fixed icon.
    QString fallback = defaultAgentAvatarUrlForSource(member.source);
    if (fallback.isEmpty()) fallback = defaultAgentAvatarUrlForSource(agent ? agent->source : QString());
    if (fallback.isEmpty()) fallback = openClawIcon();
    return {home_values::chatAvatarIndex(id), agent ? agent->avatarUrl : QString(), fallback, true};
  }
  return itemForMemberId(id, type);
}

GroupAvatarItem GroupAvatarItems::itemForMemberId(const QString& memberId, const QString& memberType) const {
  const QString id = memberId.trimmed();
  if (m_contacts.isCurrentUser(id)) {
    const UserProfile& user = m_contacts.user();
    return {user.avatarIndex, user.avatarUrl, avatar_assets::kDefaultUser, false};
  }
  if (const Friend* f = m_contacts.friendByUserId(id)) {
    return {f->avatarIndex, f->avatarUrl, avatar_assets::kDefaultUser, false};
  }
  if (const AgentConfig* agent = m_contacts.agentById(id)) {
    return {5, agent->avatarUrl, defaultAgentAvatarUrlForSource(agent->source), true};
  }
  if (isAgentType(memberType)) return {home_values::chatAvatarIndex(id), QString(), openClawIcon(), true};
  return {home_values::chatAvatarIndex(id), QString(), avatar_assets::kDefaultUser, false};
}

// Keeps the lookup order of itemForMemberId, so an id gets the same fallback on both paths. The
// type matters only for an id the contacts do not know.
QString GroupAvatarItems::fallbackAvatarUrlForMember(const QString& memberId, const QString& memberType) const {
  const QString id = memberId.trimmed();
  if (m_contacts.isCurrentUser(id) || m_contacts.friendByUserId(id)) return avatar_assets::kDefaultUser;
  if (const AgentConfig* agent = m_contacts.agentById(id)) return defaultAgentAvatarUrlForSource(agent->source);
  if (isAgentType(memberType)) return openClawIcon();
  return avatar_assets::kDefaultUser;
}

QList<GroupAvatarItem> GroupAvatarItemsCache::itemsFor(const HomeContacts& contacts, const HomeGroup* group) {
  if (!group) return {};
  auto it = m_entries.find(group->id);
  if (it != m_entries.end() && it->contacts.sharesDataWith(contacts) && sameGroup(it->group, *group)) {
    return it->items;
  }
  QList<GroupAvatarItem> items = GroupAvatarItems(contacts).compositeItems(group);
  // Replaces the former entry of this id, so a group holds one entry at a time.
  m_entries.insert(group->id, Entry{contacts, *group, items});
  return items;
}

}  // namespace tovan
