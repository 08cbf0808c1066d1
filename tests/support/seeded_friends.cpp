/*
 * Fills the friends server with the people, friendships, requests and agents of the demo account,
 * and adapts the stock notices to the same people. Users are registered first, since friendships
 * and requests refer to them by id. seedFriends also sets up the public space and gives back the
 * friends server, so that the caller can connect it to other fakes. seededDemoNotifications is
 * independent of that server: it rewrites a list by notice id, and only shared ids and texts tie
 * the two together.
 */
#include "seeded_friends.h"

#include <QJsonArray>

#include "fake_backend.h"
#include "fake_friends_server.h"
#include "fake_notifications_server.h"
#include "seeded_agent_profiles.h"
#include "seeded_public_space.h"

namespace tovan::testing {

FakeFriendsServer* seedFriends(FakeBackend& backend) {
  auto* friends = new FakeFriendsServer(&backend, QStringLiteral("u-1001"), &backend);
  friends->addUser(
      {QStringLiteral("u-1001"), QStringLiteral("林小满"), {}, QStringLiteral("xiaoman@tovan.test"), {}, {}});
  // The fields go by position: id, display name, nickname, email and phone come first. The empty
  // braces hold the place of a value left out; without the one for the email, the phone number
  // would land there.
  friends->addUser({QStringLiteral("u-1002"),
                    QStringLiteral("周以安"),
                    QStringLiteral("以安"),
                    {},
                    QStringLiteral("13800000002"),
                    {}});
  friends->addUser(
      {QStringLiteral("u-1003"), QStringLiteral("陈一舟"), {}, QStringLiteral("yizhou@tovan.test"), {}, {}});
  // Registered but not made a friend below, because this user is the sender of the pending request
  // fr-1.
  friends->addUser({QStringLiteral("u-1004"), QStringLiteral("许知微"), QStringLiteral("知微"), {}, {}, {}});
  friends->addUser(
      {QStringLiteral("u-1005"), QStringLiteral("宋听雨"), {}, QStringLiteral("tingyu@tovan.test"), {}, {}});

  // Used twice: as it stands among the agents of its owner, and in a changed copy as an agent the
  // demo account has added itself.
  const QJsonObject yianAgent{{QStringLiteral("id"), QStringLiteral("agent-yian-1")},
                              {QStringLiteral("display_name"), QStringLiteral("以安的助手")},
                              {QStringLiteral("source"), QStringLiteral("hermes")},
                              {QStringLiteral("status"), QStringLiteral("active")},
                              {QStringLiteral("owner_user_id"), QStringLiteral("u-1002")},
                              {QStringLiteral("relationship_status"), QStringLiteral("accepted")},
                              {QStringLiteral("realtime_presence"), QStringLiteral("online")}};
  friends->addFriend(QStringLiteral("u-1002"), QStringLiteral("conv-dm-u-1002"), {}, QJsonArray{yianAgent});
  // 陈一舟's agents: one to ask for (its owner approves each visitor), one already asked for.
  friends->addFriend(QStringLiteral("u-1003"), QStringLiteral("conv-dm-u-1003"), QStringLiteral("一舟（设计）"),
                     seededFriendAgentsOfYizhou());
  // 宋听雨's detail answers slowly, so that her profile shows the friend's agents still syncing for a while.
  friends->addFriend(QStringLiteral("u-1005"), QStringLiteral("conv-dm-u-1005"), {}, seededFriendAgentsOfTingyu());
  friends->setDetailDelay(QStringLiteral("u-1005"), 3000);
  // The greeting is repeated as the body of the friend request notice in seededDemoNotifications.
  friends->addIncomingRequest(QStringLiteral("fr-1"), QStringLiteral("u-1004"), QStringLiteral("你好，我是知微"));

  // This id is the one that seedBackend uses for the access request and the group invitation, so
  // all of them concern the same agent.
  friends->addOwnAgent({{QStringLiteral("id"), QStringLiteral("agent-demo")},
                        {QStringLiteral("display_name"), QStringLiteral("演示智能体")},
                        {QStringLiteral("source"), QStringLiteral("openclaw")},
                        {QStringLiteral("status"), QStringLiteral("active")},
                        {QStringLiteral("owner_user_id"), QStringLiteral("u-1001")},
                        {QStringLiteral("relationship_status"), QStringLiteral("owner")},
                        {QStringLiteral("realtime_presence"), QStringLiteral("online")}});
  // A separate copy, so the accepted status already given to the friend's entry is unaffected.
  // Here the status becomes active and a relationship id is added.
  QJsonObject addedAgent = yianAgent;
  addedAgent.insert(QStringLiteral("relationship_status"), QStringLiteral("active"));
  addedAgent.insert(QStringLiteral("relationship_id"), QStringLiteral("rel-1"));
  friends->addAgentFriend(addedAgent, QStringLiteral("u-1002"));

  // The public space has to exist before the group agents' profiles can be put into it.
  FakeAgentPublicSpace* space = seedPublicSpace(backend);
  seedGroupAgentProfiles(*space);
  return friends;
}

QList<QJsonObject> seededDemoNotifications() {
  QList<QJsonObject> items = FakeNotificationsServer::seededNotifications();
  // Fields without a value are sent as explicit nulls, so the keys are present in the notice.
  const QJsonObject zhiwei{
      {QStringLiteral("id"), QStringLiteral("u-1004")},     {QStringLiteral("display_name"), QStringLiteral("许知微")},
      {QStringLiteral("nickname"), QStringLiteral("知微")}, {QStringLiteral("email"), QJsonValue::Null},
      {QStringLiteral("phone"), QJsonValue::Null},          {QStringLiteral("avatar_url"), QJsonValue::Null}};
  const QJsonObject yian{{QStringLiteral("id"), QStringLiteral("u-1002")},
                         {QStringLiteral("nickname"), QStringLiteral("以安")}};
  const QJsonObject ownAgent{{QStringLiteral("id"), QStringLiteral("agent-demo")},
                             {QStringLiteral("name"), QStringLiteral("演示智能体")}};
  // Newest first, one minute apart.
  QDateTime at(QDate(2026, 12, 15), QTime(9, 30), Qt::UTC);
  // Iterates by reference, so the edits land in the returned list. Times fall by 17 minutes per
  // item, 09:30, 09:13, 08:56 and so on, which makes the order of the stock list the newest-first
  // order. A notice whose id matches no branch gets only its new time.
  for (QJsonObject& item : items) {
    const QString id = item.value(QStringLiteral("id")).toString();
    item.insert(QStringLiteral("created_at"), at.toString(Qt::ISODateWithMs));
    at = at.addSecs(-60 * 17);
    if (id == QLatin1String("n-friend-request")) {
      // toObject gives a copy, so the changed payload has to be inserted again to take effect; the
      // metadata branches below do the same. If the key is absent the copy is empty and the fields
      // are still added.
      QJsonObject payload = item.value(QStringLiteral("friend_request")).toObject();
      payload.insert(QStringLiteral("from_user"), zhiwei);
      item.insert(QStringLiteral("friend_request"), payload);
      item.insert(QStringLiteral("title"), QStringLiteral("好友申请"));
      item.insert(QStringLiteral("body"), QStringLiteral("你好，我是知微"));
    } else if (id == QLatin1String("n-access-request") || id == QLatin1String("n-access-accepted")) {
      QJsonObject metadata = item.value(QStringLiteral("metadata")).toObject();
      // The person sits under a different key by kind: sender_user for a request, user for an
      // accepted one.
      metadata.insert(id == QLatin1String("n-access-request") ? QStringLiteral("sender_user") : QStringLiteral("user"),
                      yian);
      metadata.insert(QStringLiteral("agent"), ownAgent);
      item.insert(QStringLiteral("metadata"), metadata);
    } else if (id == QLatin1String("n-group-invitation")) {
      QJsonObject metadata = item.value(QStringLiteral("metadata")).toObject();
      metadata.insert(QStringLiteral("inviter_user"), yian);
      metadata.insert(QStringLiteral("agent"), ownAgent);
      // The same conversation that the invitation routes in seedBackend name in their reply.
      metadata.insert(QStringLiteral("conversation_id"), QStringLiteral("conv-group-product"));
      item.insert(QStringLiteral("metadata"), metadata);
    }
  }
  return items;
}

}  // namespace tovan::testing
