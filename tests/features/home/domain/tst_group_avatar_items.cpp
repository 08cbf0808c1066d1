/*
 * Checks how a group's composite picture becomes a list of avatar items, and the rules that choose
 * between the group's stored avatarUrls and items built member by member. The composite cases hand
 * a group pointer to GroupAvatarItems or its cache and compare items by position, so order is part
 * of what is pinned. Ids matter throughout: "me", "u1" and "a1" are known to the contacts, while
 * ids such as "x3" or "zz" are not. The last two cases call the snapshot and mention rules
 * directly.
 */
#include <QtTest>

#include "features/chat/domain/messages/group_member_display_rules.h"
#include "features/home/domain/group_avatar_items.h"
#include "features/home/domain/home_chat_values.h"
#include "home_projection_fixtures.h"

using namespace tovan;
using namespace tovan::testing;

namespace {

const QString kDefaultUser = QStringLiteral("assets/images/default_avatars/user_icon/default_avatar.png");
const QString kOpenClaw = QStringLiteral("assets/images/default_avatars/agent_icon/openclaw_ICON.png");
const QString kCodex = QStringLiteral("assets/images/default_avatars/agent_icon/Codex_ICON.png");

// Takes the member by value, so the one passed in keeps its own avatar and only the returned copy
// differs.
ChatConversationMember withAvatar(ChatConversationMember member, const QString& url) {
  member.avatarUrl = url;
  return member;
}

HomeContacts contacts() {
  return HomeContacts(homeUser(), {homeFriend(QStringLiteral("u1"), QStringLiteral("小明"))},
                      {homeAgent(QStringLiteral("a1"), QStringLiteral("Ann"))}, {});
}

}  // namespace

class TstGroupAvatarItems : public QObject {
  Q_OBJECT

 private Q_SLOTS:
  void noGroupNoItems() { QVERIFY(GroupAvatarItems(contacts()).compositeItems(nullptr).isEmpty()); }

  void completeSnapshotIsUsed() {
    HomeGroup group;
    group.id = QStringLiteral("g1");
    group.members = {userMember(QStringLiteral("x1")), userMember(QStringLiteral("x2")),
                     userMember(QStringLiteral("x3"))};
    // Three urls for three members make the stored list usable. The first must lose its
    // surrounding blanks; the empty third one still counts and yields an item without an image
    // instead of shortening the result.
    group.avatarUrls = {QStringLiteral(" https://a/1 "), QStringLiteral("https://a/2"), QString()};
    const QList<GroupAvatarItem> items = GroupAvatarItems(contacts()).compositeItems(&group);
    QCOMPARE(items.size(), 3);
    for (int i = 0; i < 3; ++i) {
      // Items from stored urls seed their placeholder with group id and position, "g1:0" to
      // "g1:2", where items built from unknown members use the member id.
      QCOMPARE(items.at(i).placeholderIndex, home_values::chatAvatarIndex(QStringLiteral("g1:%1").arg(i)));
      QCOMPARE(items.at(i).fallbackUrl, kDefaultUser);
      QVERIFY(!items.at(i).circle);
    }
    QCOMPARE(items.at(0).imageUrl, QStringLiteral("https://a/1"));
    QCOMPARE(items.at(2).imageUrl, QString());
  }

  void staleOwnAvatarBuildsMemberItems() {
    HomeGroup group;
    group.id = QStringLiteral("g1");
    // The stored list is as long as the member list, but the own member's avatar differs from the
    // current user's, so the whole list is set aside, not just its first entry. "b" and "c" must
    // not show up: u1 gets the friend's picture and x3, which no contact knows, gets an empty one.
    group.members = {withAvatar(userMember(QStringLiteral("me")), QStringLiteral("https://img.example/me-old.png")),
                     userMember(QStringLiteral("u1")), userMember(QStringLiteral("x3"))};
    group.avatarUrls = {QStringLiteral("https://img.example/me-old.png"), QStringLiteral("b"), QStringLiteral("c")};
    const QList<GroupAvatarItem> items = GroupAvatarItems(contacts()).compositeItems(&group);
    QCOMPARE(items.size(), 3);
    QCOMPARE(items.at(0), (GroupAvatarItem{1, QStringLiteral("https://img.example/me-new.png"), kDefaultUser, false}));
    QCOMPARE(items.at(1), (GroupAvatarItem{2, QStringLiteral("https://img.example/u1.png"), kDefaultUser, false}));
    QCOMPARE(items.at(2),
             (GroupAvatarItem{home_values::chatAvatarIndex(QStringLiteral("x3")), QString(), kDefaultUser, false}));
  }

  void twelveMembersGiveNineDistinctItems() {
    HomeGroup group;
    group.id = QStringLiteral("g1");
    for (int i = 0; i < 12; ++i) group.members.append(userMember(QStringLiteral("m%1").arg(i)));
    // The repeat makes the order m0, m1, m2, m1, m3 and so on. Item 3 must be m3, so duplicates
    // have to go before the cut to nine; cutting first would leave eight distinct members.
    group.members.insert(3, userMember(QStringLiteral("m1")));
    const QList<GroupAvatarItem> items = GroupAvatarItems(contacts()).compositeItems(&group);
    QCOMPARE(items.size(), 9);
    for (int i = 0; i < 9; ++i) {
      QCOMPARE(items.at(i).placeholderIndex, home_values::chatAvatarIndex(QStringLiteral("m%1").arg(i)));
    }
  }

  void agentMembersWithoutAvatars_data() {
    QTest::addColumn<QString>("source");
    QTest::addColumn<QString>("fallback");
    // Qt Test stores a plain char literal as a QString, so it matches the declared column type.
    QTest::newRow("codex") << "codex" << kCodex;
    QTest::newRow("unknown source") << "mystery" << kOpenClaw;
  }
  void agentMembersWithoutAvatars() {
    QFETCH(QString, source);
    QFETCH(QString, fallback);
    // "zz" is not among the contacts, so the member's own source alone picks the icon, and an
    // unrecognised source falls back to the OpenClaw one. Agents are the items with circle set.
    ChatConversationMember member = agentMember(QStringLiteral("zz"), QStringLiteral("Z"));
    member.source = source;
    const GroupAvatarItem item = GroupAvatarItems(contacts()).itemForMember(member);
    QCOMPARE(item, (GroupAvatarItem{home_values::chatAvatarIndex(QStringLiteral("zz")), QString(), fallback, true}));
  }

  void memberIdsAddOnlyMissingMembers() {
    HomeGroup group;
    group.id = QStringLiteral("g1");
    group.members = {agentMember(QStringLiteral("a1"), QStringLiteral("Ann"))};
    // Members come first, then ids not yet present. " a1 " is trimmed and matches the existing
    // member, the empty id is skipped and the second u1 is dropped, which leaves a1, u1 and me.
    group.memberIds = {QStringLiteral(" a1 "), QStringLiteral("u1"), QString(), QStringLiteral("u1"),
                       QStringLiteral("me")};
    const QList<GroupAvatarItem> items = GroupAvatarItems(contacts()).compositeItems(&group);
    QCOMPARE(items.size(), 3);
    QVERIFY(items.at(0).circle);
    QCOMPARE(items.at(0).fallbackUrl, kCodex);  // the known agent's source
    QCOMPARE(items.at(1).imageUrl, QStringLiteral("https://img.example/u1.png"));
    QCOMPARE(items.at(2).placeholderIndex, 1);
  }

  void cacheFollowsGroupAndContacts() {
    GroupAvatarItemsCache cache;
    HomeGroup group;
    group.id = QStringLiteral("g1");
    group.members = {userMember(QStringLiteral("u1"))};
    HomeContacts first = contacts();
    QCOMPARE(cache.itemsFor(first, &group).first().imageUrl, QStringLiteral("https://img.example/u1.png"));
    // The group is changed in place and keeps its address and id, so the cache has to compare
    // content; a check on the pointer alone would still return one item.
    group.members.append(userMember(QStringLiteral("x9")));
    QCOMPARE(cache.itemsFor(first, &group).size(), 2);
    // With the group unchanged but the friend gone from the contacts, u1 loses its picture. The
    // contacts are therefore part of what makes a cached result valid.
    HomeContacts changed(homeUser(), {}, {}, {});
    QCOMPARE(cache.itemsFor(changed, &group).first().imageUrl, QString());
    QVERIFY(cache.itemsFor(changed, nullptr).isEmpty());
  }

  void snapshotRules() {
    // Two distinct people in three entries: two urls are enough, as the repeated u1 counts once.
    const QList<ChatConversationMember> humans = {userMember(QStringLiteral("u1")), userMember(QStringLiteral("u1")),
                                                  userMember(QStringLiteral("u2"))};
    QVERIFY(!canUseGroupAvatarSnapshot({}, humans));
    QVERIFY(canUseGroupAvatarSnapshot({QStringLiteral("a"), QStringLiteral("b")}, humans));
    // With an agent that has no avatar among the members, one url per member is refused, while
    // three urls for the two members are accepted.
    const QList<ChatConversationMember> withBareAgent = {userMember(QStringLiteral("u1")),
                                                         agentMember(QStringLiteral("a1"), QStringLiteral("A"))};
    QVERIFY(!canUseGroupAvatarSnapshot({QStringLiteral("a"), QStringLiteral("b")}, withBareAgent));
    QVERIFY(canUseGroupAvatarSnapshot({QStringLiteral("a"), QStringLiteral("b"), QStringLiteral("c")}, withBareAgent));
    const QList<ChatConversationMember> me = {withAvatar(userMember(QStringLiteral("me")), QStringLiteral("old"))};
    // The own avatar is stale only if a current one is given and differs after trimming: "new"
    // against "old" is stale, an empty current url or " old " is not.
    QVERIFY(hasStaleCurrentUserAvatarSnapshot(QStringLiteral("new"), QStringLiteral("me"), me));
    QVERIFY(!hasStaleCurrentUserAvatarSnapshot(QString(), QStringLiteral("me"), me));
    QVERIFY(!hasStaleCurrentUserAvatarSnapshot(QStringLiteral(" old "), QStringLiteral("me"), me));
  }

  void groupMentionsShowCurrentNames() {
    ChatConversationMember renamed = userMember(QStringLiteral("u1"), QStringLiteral("Ming"));
    renamed.nickname = QStringLiteral("明明");
    const QList<MessageMentionTarget> targets = {
        {QStringLiteral("user"), QStringLiteral("u1"), QStringLiteral("Ming"), QStringLiteral("@Ming")},
        {QStringLiteral("user"), QStringLiteral("u404"), QStringLiteral("Gone"), QStringLiteral("@Gone")}};
    // The current nickname replaces the name stored in the mention. "@Mingo" stays because "@Ming"
    // must not match inside a longer name, and "@Gone" stays because u404 is no member.
    QCOMPARE(resolveGroupMentionDisplayText({}, {renamed}, targets, QStringLiteral("@Ming hi @Mingo @Gone")),
             QStringLiteral("@明明 hi @Mingo @Gone"));
    // A name in the map passed first wins over the member's nickname, and "@ming" still matches
    // "@Ming", so case is ignored.
    QCOMPARE(resolveGroupMentionDisplayText({{QStringLiteral("u1"), QStringLiteral("老明")}}, {renamed}, targets,
                                            QStringLiteral("x @ming")),
             QStringLiteral("x @老明"));
  }
};

QTEST_GUILESS_MAIN(TstGroupAvatarItems)
#include "tst_group_avatar_items.moc"
