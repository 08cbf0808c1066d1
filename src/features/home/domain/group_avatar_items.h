#pragma once

#include <QHash>
#include <QList>
#include <QString>
#include <optional>

#include "features/home/domain/home_contacts.h"
#include "features/home/domain/home_group.h"

namespace tovan {

// One member cell of a group's composite avatar, as data (the widget layer turns it into its avatar item).
struct GroupAvatarItem {
  // 0 to 5.
  int placeholderIndex = 0;
  // "" for none.
  QString imageUrl;
  // An asset path or image address shown when the image is missing or fails.
  QString fallbackUrl;
  // Agents are drawn as circles, people as rounded squares.
  bool circle = false;
  friend bool operator==(const GroupAvatarItem&, const GroupAvatarItem&) = default;
};

// The member avatars of a group conversation's composite avatar: the server's avatar snapshot when it is
// complete and current, else up to 9 items built from the members and member ids, without duplicates.
// Pure functions of the contacts and the group; no image is loaded here.
class GroupAvatarItems {
 public:
  static constexpr int kMaxItems = 9;

  explicit GroupAvatarItems(HomeContacts contacts) : m_contacts(std::move(contacts)) {}

  // No group: no items.
  QList<GroupAvatarItem> compositeItems(const HomeGroup* group) const;
  QList<GroupAvatarItem> groupAvatarItemsForSnapshot(const HomeGroup& group) const;
  GroupAvatarItem itemForMember(const ChatConversationMember& member) const;
  GroupAvatarItem itemForMemberId(const QString& memberId, const QString& memberType = QString()) const;
  QString fallbackAvatarUrlForMember(const QString& memberId, const QString& memberType) const;

 private:
  HomeContacts m_contacts;
};

// The items of each group computed once and reused while neither the group nor the contacts changed, so a
// row repainted at every scroll step costs a lookup.
class GroupAvatarItemsCache {
 public:
  QList<GroupAvatarItem> itemsFor(const HomeContacts& contacts, const HomeGroup* group);
  void clear() { m_entries.clear(); }

 private:
  struct Entry {
    HomeContacts contacts;
    HomeGroup group;
    QList<GroupAvatarItem> items;
  };
  QHash<QString, Entry> m_entries;
};

}  // namespace tovan
