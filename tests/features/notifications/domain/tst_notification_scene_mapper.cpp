/*
 * Checks how a notification from the server becomes the notice shown to the user: its scene,
 * title, body, status, source, conversation and offered actions. One table sends the fake server's
 * seeded notifications through the JSON parser and the mapper. The other tests build a DTO by hand
 * and change single fields, to show which source wins when several could supply a value and what
 * is used when they are blank. The mapper returns an empty optional for a kind it does not
 * support, so tests that dereference it directly rely on a supported type.
 */
#include <QtTest>

#include "core/json/json_text.h"
#include "fake_notifications_server.h"
#include "features/notifications/domain/notification_scene_mapper.h"

using namespace tovan;
using namespace Qt::StringLiterals;
using namespace tovan::testing;

namespace {

// Builds the smallest DTO the mapper can work on, without source, body, actions or payload, so a
// test sets just what it is about. The title is padded with blanks to make trimming visible.
NotificationDto dto(const QString& type, const QByteArray& metadata = "{}") {
  NotificationDto notification;
  notification.id = QStringLiteral("n1");
  notification.type = type;
  notification.title = QStringLiteral(" 服务端标题 ");
  notification.metadata = parseJsonText(metadata).toObject();
  return notification;
}

// Takes the same parsing path as a server answer, so the seeded rows cover the field names on the
// wire as well as the mapping.
NotificationDto fromWire(const QJsonObject& json) {
  return NotificationDto::fromJson(JsonValue::fromQJsonValue(json).toObject());
}

// The nickname holds only blanks, so a mapper that merely tested for an empty string would show a
// blank title.
FriendRequestNotificationPayloadDto friendPayload(const QString& status) {
  FriendRequestNotificationPayloadDto payload;
  payload.requestId = QStringLiteral("fr-1");
  payload.status = status;
  payload.fromUser.id = QStringLiteral("u-lin");
  payload.fromUser.displayName = QStringLiteral("林夏");
  payload.fromUser.nickname = QStringLiteral("  ");
  return payload;
}

}  // namespace

// Lets the scene be stored as a Qt Test column and read back with QFETCH.
Q_DECLARE_METATYPE(NotificationScene)

class NotificationSceneMapperTest : public QObject {
  Q_OBJECT

 private Q_SLOTS:
  void everySeededKindMaps_data() {
    QTest::addColumn<QString>("id");
    QTest::addColumn<NotificationScene>("scene");
    QTest::addColumn<QString>("title");
    QTest::addColumn<QString>("body");
    QTest::addColumn<QStringList>("actions");
    using S = NotificationScene;
    QTest::newRow("friend request") << "n-friend-request" << S::friendRequest << "林夏"
                                    << "请求添加你为好友" << QStringList{u"accept"_s, u"reject"_s};
    // The outcome notices have a fixed title and offer no actions, in contrast to the request
    // rows, which are titled with a name and can be answered.
    QTest::newRow("friend accepted") << "n-friend-accepted" << S::friendRequestAccepted << "通知"
                                     << "好友申请已通过" << QStringList();
    QTest::newRow("friend rejected") << "n-friend-rejected" << S::friendRequestRejected << "通知"
                                     << "好友申请已拒绝" << QStringList();
    // The sender's name appears twice, as the title and inside the body, while the agent's name is
    // used in the body only.
    QTest::newRow("access request") << "n-access-request" << S::agentAccessRequest << "林夏"
                                    << "林夏 申请加你的 小助手 智能体为好友" << QStringList{u"accept"_s, u"reject"_s};
    QTest::newRow("access accepted") << "n-access-accepted" << S::agentAccessAccepted << "通知"
                                     << "林夏 已通过你的 小助手 智能体好友申请" << QStringList();
    QTest::newRow("access rejected") << "n-access-rejected" << S::agentAccessRejected << "通知"
                                     << "智能体访问申请已拒绝" << QStringList();
    // Here the title is the agent's name, not that of a person.
    QTest::newRow("permission updated") << "n-permission-updated" << S::agentAccessPermissionUpdated << "小助手"
                                        << "智能体权限已调整" << QStringList();
    QTest::newRow("scope alert") << "n-scope-alert" << S::agentPermissionScopeAlert << "通知"
                                 << "检测到多次超出当前权限范围的请求" << QStringList();
    QTest::newRow("group invitation") << "n-group-invitation" << S::agentGroupInvitation << "小助手"
                                      << "收到一条智能体入群邀请" << QStringList{u"accept"_s, u"reject"_s};
    QTest::newRow("group accepted") << "n-group-accepted" << S::agentGroupInvitationAccepted << "通知"
                                    << "智能体入群邀请已同意" << QStringList();
    QTest::newRow("group rejected") << "n-group-rejected" << S::agentGroupInvitationRejected << "通知"
                                    << "智能体入群邀请已拒绝" << QStringList();
  }
  void everySeededKindMaps() {
    QFETCH(QString, id);
    QFETCH(NotificationScene, scene);
    QFETCH(QString, title);
    QFETCH(QString, body);
    QFETCH(QStringList, actions);
    // Stays empty if no seed has the row's id or if the mapper does not support it, and both cases
    // then fail at QVERIFY(notice).
    std::optional<MappedNotificationNotice> notice;
    for (const QJsonObject& json : FakeNotificationsServer::seededNotifications()) {
      if (json.value(u"id"_s).toString() == id) notice = mapNotificationDtoToNotice(fromWire(json));
    }
    QVERIFY(notice);
    QCOMPARE(notice->scene, scene);
    QCOMPARE(notice->title, title);
    QCOMPARE(notice->body, body);
    QCOMPARE(notice->actions, actions);
  }

  void supportDependsOnTypeAndSourceType() {
    // Types are compared without regard to case or surrounding blanks.
    QVERIFY(isSupportedPersistentNotificationType(QStringLiteral("  Friend_REQUEST ")));
    QCOMPARE(mapNotificationDtoToNotice(dto(QStringLiteral(" AGENT_GROUP_INVITATION ")))->scene,
             NotificationScene::agentGroupInvitation);
    QVERIFY(!mapNotificationDtoToNotice(dto(QStringLiteral("system_announcement"))));
    // A supported type is not enough: with a source type of "marketing" the same friend request is
    // rejected.
    NotificationDto foreignSource = dto(QStringLiteral("friend_request"));
    foreignSource.sourceType = QStringLiteral("marketing");
    QVERIFY(!isSupportedPersistentNotificationDto(foreignSource));
    // The source type need not belong to the notification's own type. A known one is enough, again
    // with case and blanks ignored.
    foreignSource.sourceType = QStringLiteral(" Agent_Permission_Scope ");
    QVERIFY(isSupportedPersistentNotificationDto(foreignSource));
  }

  void accessRequestTextsFallBack() {
    // The sender's nickname is blank, so the title falls to the name field. No agent is given, so
    // the sentence naming both cannot be formed and the server's body is used, trimmed.
    NotificationDto noAgent =
        dto(QStringLiteral("agent_access_request"), R"({"sender_user":{"nickname":" ","name":"阿青"}})");
    noAgent.body = QStringLiteral(" 服务端正文 ");
    MappedNotificationNotice notice = *mapNotificationDtoToNotice(noAgent);
    QCOMPARE(notice.title, QStringLiteral("阿青"));
    QCOMPARE(notice.body, QStringLiteral("服务端正文"));
    // With the server's body blank as well, the last step is a fixed text, so the notice never has
    // an empty body.
    noAgent.body = QStringLiteral("  ");
    QCOMPARE(mapNotificationDtoToNotice(noAgent)->body, QStringLiteral("收到一条智能体访问申请"));
    // Without any user name the server's title is used, trimmed.
    QCOMPARE(mapNotificationDtoToNotice(dto(QStringLiteral("agent_access_request")))->title,
             QStringLiteral("服务端标题"));
  }

  void actionsOnlyWhilePendingWithASource_data() {
    QTest::addColumn<QString>("status");
    QTest::addColumn<QStringList>("expected");
    QTest::newRow("pending") << "pending" << QStringList{u"accept"_s, u"reject"_s};
    QTest::newRow("accepted") << "accepted" << QStringList();
  }
  void actionsOnlyWhilePendingWithASource() {
    QFETCH(QString, status);
    QFETCH(QStringList, expected);
    NotificationDto request = dto(QStringLiteral("friend_request"));
    // The server also offers "block", which the mapper does not pass on: the pending row expects
    // just accept and reject, in that order.
    request.actions = {QStringLiteral("accept"), QStringLiteral("block"), QStringLiteral("reject")};
    // The payload supplies both the status and the source id "fr-1". With "accepted" the same
    // three offered actions must shrink to none, although the source is still known.
    request.friendRequest = friendPayload(status);
    const MappedNotificationNotice notice = *mapNotificationDtoToNotice(request);
    QCOMPARE(notice.actions, expected);
    QCOMPARE(notice.status, status);
    QCOMPARE(notice.sourceId, QStringLiteral("fr-1"));
    // A notice counts as handled as soon as its status is something other than pending.
    QCOMPARE(notice.handled(), status != u"pending");
    // The sender's blank nickname is passed over for the display name.
    QCOMPARE(notice.title, QStringLiteral("林夏"));
  }

  void pendingRequestWithoutSourceOffersNothing() {
    // The request is pending and the server offers an action, but there is no id to send an answer
    // for. The action is therefore withheld while the notice still counts as open.
    NotificationDto invitation = dto(QStringLiteral("agent_group_invitation"), R"({"status":" pending "})");
    invitation.actions = {QStringLiteral("accept")};
    MappedNotificationNotice notice = *mapNotificationDtoToNotice(invitation);
    QVERIFY(!notice.sourceId);
    QVERIFY(notice.actions.isEmpty());
    QVERIFY(!notice.handled());
    // The id is found in the metadata under the invitation keys.
    invitation.metadata = parseJsonText(QByteArray(R"({"group_invitation_id":" gi-2 "})")).toObject();
    // The new metadata replaces the old one completely, so the status is gone too. The action is
    // offered all the same, which shows that a missing status does not block it; the id is trimmed
    // to "gi-2".
    notice = *mapNotificationDtoToNotice(invitation);
    QCOMPARE(notice.sourceId, QStringLiteral("gi-2"));
    QCOMPARE(notice.actions, QStringList{u"accept"_s});
    // The DTO has no source type of its own here, so the notice's value is derived from the
    // notification type.
    QCOMPARE(notice.sourceType, QStringLiteral("agent_group_invitation"));
  }

  void scopeAlertIsAlwaysHandled() {
    // Metadata, source and actions are all set as for an answerable request. The alert must
    // override them: its status becomes "notified" whatever the metadata says, and the action is
    // dropped.
    NotificationDto alert = dto(QStringLiteral("agent_permission_scope_alert"), R"({"status":"pending"})");
    alert.sourceId = QStringLiteral("s1");
    alert.actions = {QStringLiteral("accept")};
    const MappedNotificationNotice notice = *mapNotificationDtoToNotice(alert);
    QCOMPARE(notice.status, QStringLiteral("notified"));
    QVERIFY(notice.handled());
    QVERIFY(notice.actions.isEmpty());
  }

  void conversationIdFromPayloadThenMetadata() {
    // Without a payload the conversation id comes from the metadata, trimmed to "dm-2".
    NotificationDto accepted = dto(QStringLiteral("friend_request_accepted"), R"({"conversation_id":" dm-2 "})");
    QCOMPARE(mapNotificationDtoToNotice(accepted)->conversationId, QStringLiteral("dm-2"));
    accepted.friendRequest = friendPayload(QStringLiteral("accepted"));
    // Both places now hold an id, and the payload's "dm-1" wins over the "dm-2" still in the
    // metadata.
    accepted.friendRequest->conversationId = QStringLiteral("dm-1");
    QCOMPARE(mapNotificationDtoToNotice(accepted)->conversationId, QStringLiteral("dm-1"));
  }
};

QTEST_GUILESS_MAIN(NotificationSceneMapperTest)
#include "tst_notification_scene_mapper.moc"
