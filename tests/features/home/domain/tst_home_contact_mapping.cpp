/*
 * Checks how server DTOs become the Friend, AgentConfig and Notice values of the home screen,
 * including the fallbacks for blank or absent fields. The helpers at the top build DTOs with only
 * a few fields set, so each test fills in what it is about and relies on the rest being unset.
 * FriendsFromDtos and NoticesFromItems keep state between calls; their tests run one mapper
 * through a series of inputs, so the order of the calls matters. The remaining cases call free
 * functions that get all they need as arguments.
 */
#include <QtTest>

#include "features/home/domain/home_contact_mapping.h"

using namespace tovan;
using namespace tovan::home_contacts;

namespace {

// Passing {} or std::nullopt leaves a field absent, which is different from a blank string. The
// conversation id is derived from the friend's id, and the display name is fixed so that a missing
// nickname has something to fall back on.
FriendshipDto friendship(const QString& id, std::optional<QString> email, std::optional<QString> phone,
                         std::optional<QString> nickname = std::nullopt) {
  FriendshipDto dto;
  dto.userId = QStringLiteral("me");
  dto.friendUser.id = id;
  dto.friendUser.displayName = QStringLiteral("显示名");
  dto.friendUser.nickname = std::move(nickname);
  dto.friendUser.email = std::move(email);
  dto.friendUser.phone = std::move(phone);
  dto.conversationId = QStringLiteral("conv-") + id;
  return dto;
}

// Leaves remark unset, so a subtitle has to come from somewhere else, such as the matching
// connection or the fixed "codex" source.
FriendAgentSummaryDto summary(const QString& id, const QString& status, const QString& presence) {
  FriendAgentSummaryDto dto;
  dto.id = id;
  dto.displayName = QStringLiteral("摘要名");
  dto.source = QStringLiteral("codex");
  dto.status = status;
  dto.realtimePresence = presence;
  return dto;
}

// Sets neither a route nor a friend request payload; tests that need a target add one of them.
NotificationDto notification(const QString& id, const QString& type, std::optional<QString> sourceType) {
  NotificationDto dto;
  dto.id = id;
  dto.type = type;
  dto.title = QStringLiteral("通知");
  dto.sourceType = std::move(sourceType);
  return dto;
}

}  // namespace

class TestHomeContactMapping : public QObject {
  Q_OBJECT
 private Q_SLOTS:
  void avatarIndexAndAccountLabels() {
    QCOMPARE(stableAvatarIndex(QStringLiteral("ab")), 3);
    QCOMPARE(friendFromDto(friendship(QStringLiteral("u1"), std::nullopt, std::nullopt)).account, QStringLiteral("u1"));
    // A blank email counts as absent, so the account moves on to the phone, trimmed to "138". With
    // neither, as in the check above, the friend's id is the account.
    const Friend phoneOnly =
        friendFromDto(friendship(QStringLiteral("u1"), QStringLiteral("  "), QStringLiteral(" 138 ")));
    QCOMPARE(phoneOnly.account, QStringLiteral("138"));
    QCOMPARE(phoneOnly.nickname, QStringLiteral("显示名"));
    QCOMPARE(friendFromDto(friendship(QStringLiteral("u1"), {}, {}, QStringLiteral(" 小名 "))).nickname,
             QStringLiteral("小名"));
    QVERIFY(isServerManagedFriend(friendFromDto(friendship(QStringLiteral("u1"), {}, {}))));
  }

  void statuses_data() {
    QTest::addColumn<QString>("status");
    // The enum values travel as int, which Qt Test can store and print without registering
    // AgentStatus as a meta type.
    QTest::addColumn<int>("friendAgent");
    QTest::addColumn<int>("summary");
    QTest::addColumn<int>("connection");
    // The three mappings disagree on purpose of this row: the friend mapping recognises the padded
    // capitals as unbound and gives failed, while the summary mapping gives available. Sharing one
    // normalising helper between them would change the summary result.
    QTest::newRow("unbound capitals") << QStringLiteral(" UNBOUND ") << int(AgentStatus::failed)
                                      << int(AgentStatus::available) << int(AgentStatus::available);
    // Even in its plain form "unbound" means failed for friends and summaries but available for a
    // connection.
    QTest::newRow("unbound") << QStringLiteral("unbound") << int(AgentStatus::failed) << int(AgentStatus::failed)
                             << int(AgentStatus::available);
    QTest::newRow("verifying") << QStringLiteral("verifying") << int(AgentStatus::working) << int(AgentStatus::working)
                               << int(AgentStatus::working);
    QTest::newRow("failed") << QStringLiteral("failed") << int(AgentStatus::failed) << int(AgentStatus::failed)
                            << int(AgentStatus::failed);
  }
  void statuses() {
    QFETCH(QString, status);
    QFETCH(int, friendAgent);
    QFETCH(int, summary);
    QFETCH(int, connection);
    QCOMPARE(int(friendAgentStatusFromDto(status)), friendAgent);
    QCOMPARE(int(agentStatusFromSummary(status)), summary);
    QCOMPARE(int(agentStatusFromConnection(status)), connection);
  }

  // A later state equal to the last gives back the last list itself; a changed friendship is mapped again and
  // the others keep their friends; a list of another length maps every friendship.
  void friendsOfLaterStatesAreMappedByChange() {
    FriendsFromDtos mapping;
    QList<FriendshipDto> state = {friendship(QStringLiteral("u1"), {}, {}, QStringLiteral("一")),
                                  friendship(QStringLiteral("u2"), {}, {}, QStringLiteral("二"))};
    const QList<Friend> first = mapping.map(state);
    QCOMPARE(first.size(), 2);
    // A fresh copy of equal content, as parsed from a new answer.
    QList<FriendshipDto> same = {friendship(QStringLiteral("u1"), {}, {}, QStringLiteral("一")),
                                 friendship(QStringLiteral("u2"), {}, {}, QStringLiteral("二"))};
    // Equal addresses show that the list is shared, not merely equal. Holding the first result in
    // a const variable keeps its buffer alive and avoids a detach, so the comparison is
    // meaningful.
    QCOMPARE(mapping.map(same).constData(), first.constData());

    // Edits the list that was just passed in. The mapper has to compare against content it kept
    // itself, since the caller's list may change between calls.
    same[1].friendUser.nickname = QStringLiteral("新二");
    const QList<Friend> renamed = mapping.map(same);
    QCOMPARE(renamed.at(1).nickname, QStringLiteral("新二"));
    QCOMPARE(renamed.at(0).nickname, QStringLiteral("一"));
    // Compares the character buffers: the unchanged friend must be carried over from the earlier
    // result, not built again with an equal nickname.
    QVERIFY(renamed.at(0).nickname.constData() == first.at(0).nickname.constData());

    const QList<Friend> shorter = mapping.map({friendship(QStringLiteral("u3"), {}, {})});
    QCOMPARE(shorter.size(), 1);
    QCOMPARE(shorter.at(0).id, QStringLiteral("u3"));
    QVERIFY(mapping.map({}).isEmpty());
  }

  void ownAgentsMergeWithTheirConnections() {
    AgentConnection connection;
    connection.id = QStringLiteral("a1");
    connection.displayName = QStringLiteral("连接名");
    connection.remark = QStringLiteral("备注");
    connection.description = QStringLiteral("描述");
    connection.endpointUrl = QStringLiteral("https://agent.test");
    connection.realtimePresence = QStringLiteral("Online");
    connection.userId = QStringLiteral("me");
    // Copied after all fields are set, so it differs from the first connection only in its id, for
    // which there is no summary.
    AgentConnection lonely = connection;
    lonely.id = QStringLiteral("a-lonely");
    const QList<AgentConfig> merged = mergeOwnAgentSummariesWithConnections(
        {connection, lonely},
        {summary(QStringLiteral("a1"), QStringLiteral("active"), QStringLiteral("offline")),
         summary(QStringLiteral("a2"), QStringLiteral("active"), QStringLiteral(""))},
        QStringLiteral("me"));
    // The summaries decide which agents appear: the lonely connection is dropped, and a2 stays
    // although it has no connection.
    QCOMPARE(merged.size(), 2);
    QCOMPARE(merged.at(0).name, QStringLiteral("摘要名"));
    // For a1 the name comes from the summary, while remark, endpoint and description are filled in
    // from the connection. Its "Online" also overrides the summary's "offline" and is lowercased.
    // Without a remark, a2 shows its source as subtitle.
    QCOMPARE(merged.at(0).subtitle, QStringLiteral("备注"));
    QCOMPARE(merged.at(0).endpointUrl, QStringLiteral("https://agent.test"));
    QCOMPARE(merged.at(0).description, QStringLiteral("描述"));
    QCOMPARE(merged.at(0).presence, std::optional(QStringLiteral("online")));
    QCOMPARE(merged.at(1).subtitle, QStringLiteral("codex"));
    QVERIFY(!isServerManagedAgent(AgentConfig({.id = QStringLiteral("agent-local")})));
  }

  void addedAgentFriendsNameTheirOwner() {
    ContactAgentFriendDto added;
    added.agent = summary(QStringLiteral("x"), QStringLiteral("active"), QStringLiteral("online"));
    added.agent.remark = QStringLiteral(" 小x ");
    // A blank display name is passed over in favour of the nickname. Once that is reset further
    // down, no usable name is left and the subtitle ends in "-".
    added.ownerUser.displayName = QStringLiteral(" ");
    added.ownerUser.nickname = QStringLiteral("主人");
    const AgentConfig agent = agentFromContactAgentFriend(added);
    QCOMPARE(agent.subtitle, QStringLiteral("智能体主人：主人"));
    QCOMPARE(agent.remark, QStringLiteral("小x"));
    QVERIFY(agent.isAgentFriend);
    added.ownerUser.nickname.reset();
    QCOMPARE(agentFromContactAgentFriend(added).subtitle, QStringLiteral("智能体主人：-"));
  }

  void routesToConversations_data() {
    QTest::addColumn<QString>("route");
    QTest::addColumn<QString>("expected");
    // The rows follow the possible outcomes: a friend's conversation gives "friend-" plus the
    // friend's id, one known to the lookup gives its local id, and any other gives "dm-" plus the
    // remote id. The leading slash is optional, but a third segment or another first segment gives
    // no target.
    QTest::newRow("friend") << QStringLiteral("/conversations/conv-f") << QStringLiteral("friend-u1");
    QTest::newRow("conversation") << QStringLiteral("conversations/conv-g") << QStringLiteral("g-local");
    QTest::newRow("unknown") << QStringLiteral("/conversations/conv-x") << QStringLiteral("dm-conv-x");
    QTest::newRow("three segments") << QStringLiteral("/conversations/conv-x/more") << QString();
    QTest::newRow("other") << QStringLiteral("/agents/conv-x") << QString();
  }
  void routesToConversations() {
    QFETCH(QString, route);
    QFETCH(QString, expected);
    Friend f({.id = QStringLiteral("u1"), .name = QStringLiteral("甲"), .conversationId = QStringLiteral("conv-f")});
    // Only one lookup function is set. The friend is found through the list passed alongside, so
    // the mapping has to cope with the other function being unset.
    NoticeTargetLookup lookup;
    lookup.conversationIdByRemoteId = [](const QString& remote) -> std::optional<QString> {
      return remote == QLatin1String("conv-g") ? std::optional(QStringLiteral("g-local")) : std::nullopt;
    };
    const std::optional<QString> target = targetConversationIdFromRoute(route, {f}, lookup);
    // An empty expected value stands for no target, because value_or turns nullopt into an empty
    // string.
    QCOMPARE(target.value_or(QString()), expected);
  }

  void supportedNotices_data() {
    QTest::addColumn<QString>("type");
    QTest::addColumn<QString>("sourceType");
    QTest::addColumn<bool>("shown");
    // Whether a notice is shown depends on type and source type together: the same alert type is
    // kept for a permission scope and dropped for a group member. A missing source hides an
    // accepted request but not a new one.
    QTest::newRow("scope alert") << QStringLiteral("agent_permission_scope_alert")
                                 << QStringLiteral("agent_permission_scope") << true;
    QTest::newRow("group member") << QStringLiteral("agent_permission_scope_alert") << QStringLiteral("group_member")
                                  << false;
    QTest::newRow("accepted without source") << QStringLiteral("friend_request_accepted") << QString() << false;
    QTest::newRow("request without source") << QStringLiteral("friend_request") << QString() << true;
  }
  void supportedNotices() {
    QFETCH(QString, type);
    QFETCH(QString, sourceType);
    QFETCH(bool, shown);
    const NotificationDto dto =
        notification(QStringLiteral("n1"), type, sourceType.isEmpty() ? std::nullopt : std::optional(sourceType));
    QCOMPARE(noticesFromItems({dto}, {}, {}).size(), shown ? 1 : 0);
  }

  void pendingFriendRequestsTargetTheSender() {
    NotificationDto dto =
        notification(QStringLiteral("n1"), QStringLiteral("friend_request"), QStringLiteral("friend_request"));
    FriendRequestNotificationPayloadDto payload;
    payload.requestId = QStringLiteral("fr-1");
    payload.status = QStringLiteral("pending");
    payload.fromUser.id = QStringLiteral("u7");
    payload.fromUser.displayName = QStringLiteral("来人");
    // The payload is copied into the DTO, so the later status change has to go through
    // dto.friendRequest; editing the local variable would have no effect.
    dto.friendRequest = payload;
    const Notice pending = noticeFromDto(dto, {}, {});
    QCOMPARE(pending.targetConversationId, std::optional(QStringLiteral("friend-u7")));
    QCOMPARE(pending.friendContact->account, QStringLiteral("u7"));
    // Once the request is accepted, the notice is marked handled and loses the target that it had
    // while pending.
    dto.friendRequest->status = QStringLiteral("accepted");
    const Notice handled = noticeFromDto(dto, {}, {});
    QVERIFY(handled.handled);
    QCOMPARE(handled.accepted, std::optional(true));
    QCOMPARE(handled.targetConversationId, std::nullopt);
  }

  void noticesOfUnchangedItemsFollowTheContacts() {
    NotificationDto routed = notification(QStringLiteral("n1"), QStringLiteral("agent_permission_scope_alert"),
                                          QStringLiteral("agent_permission_scope"));
    routed.targetRoute = QStringLiteral("/conversations/conv-f");
    QList<NotificationDto> items{
        routed, notification(QStringLiteral("n2"), QStringLiteral("friend_request"), QStringLiteral("friend_request"))};
    const Friend f(
        {.id = QStringLiteral("u1"), .name = QStringLiteral("甲"), .conversationId = QStringLiteral("conv-f")});
    NoticeTargetLookup known;
    // Returns a pointer to the local f, so f has to outlive the lookup and the mapping calls that
    // use it.
    known.friendByRemoteConversationId = [&f](const QString& remote) {
      return remote == QLatin1String("conv-f") ? &f : nullptr;
    };
    const auto targets = [](const QList<Notice>& notices) {
      QStringList result;
      // "-" marks a notice without a target, which keeps the list as long as the input and shows
      // which item lacks one.
      for (const Notice& n : notices) result.append(n.targetConversationId.value_or(QStringLiteral("-")));
      return result;
    };
    const auto titles = [](const QList<Notice>& notices) {
      QStringList result;
      for (const Notice& n : notices) result.append(n.title);
      return result;
    };

    // One mapper serves all the calls below, so each result is produced on top of the state left
    // by the one before. The plain noticesFromItems gives the values it has to agree with.
    NoticesFromItems mapping;
    const QList<Notice> first = mapping.map(items, {}, {});
    QCOMPARE(targets(first), targets(noticesFromItems(items, {}, {})));
    QCOMPARE(targets(first), QStringList({QStringLiteral("dm-conv-f"), QStringLiteral("-")}));
    // The same items under new contacts: the target follows them.
    QCOMPARE(targets(mapping.map(items, {}, known)), QStringList({QStringLiteral("friend-u1"), QStringLiteral("-")}));
    // Here the friend comes from the contact list and the lookup is empty again; both ways must
    // lead to "friend-u1". Returning the previous list just because the items are equal would keep
    // "dm-conv-f" after the contacts arrive.
    QCOMPARE(targets(mapping.map(items, {f}, {})), QStringList({QStringLiteral("friend-u1"), QStringLiteral("-")}));
    // A changed list is mapped anew.
    items[1].title = QStringLiteral("新的标题");
    const QList<Notice> changed = mapping.map(items, {}, known);
    QCOMPARE(titles(changed), titles(noticesFromItems(items, {}, known)));
    QCOMPARE(targets(changed), targets(noticesFromItems(items, {}, known)));
    items.removeLast();
    QCOMPARE(mapping.map(items, {}, {}).size(), 1);
  }

  void replacingKeepsOnePerIdNewestFirst() {
    Notice a{.id = QStringLiteral("a"), .createdAt = QDateTime(QDate(2026, 1, 1), QTime(0, 0), Qt::UTC)};
    Notice b{.id = QStringLiteral("b"), .createdAt = QDateTime(QDate(2026, 2, 1), QTime(0, 0), Qt::UTC)};
    Notice undated{.id = QStringLiteral("u")};
    Notice again = a;
    again.title = QStringLiteral("后一条");
    Notice dismissed{.id = QStringLiteral("d")};
    // The dismissed id is removed first from view, and of the two notices with id "a" the later
    // one wins, seen by its title. Sorting by creation time puts February's b before January's a,
    // and the undated notice goes last although it was passed first.
    const QList<Notice> result = replaceServerFactNotices({undated, a, b, again, dismissed}, {QStringLiteral("d")});
    QCOMPARE(result.size(), 3);
    QCOMPARE(result.at(0).id, QStringLiteral("b"));
    QCOMPARE(result.at(1).title, QStringLiteral("后一条"));
    QCOMPARE(result.at(2).id, QStringLiteral("u"));
  }
};

QTEST_GUILESS_MAIN(TestHomeContactMapping)
#include "tst_home_contact_mapping.moc"
