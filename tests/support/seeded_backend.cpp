/*
 * Assembles the demo backend from separate fakes and connects them, so that an action on one shows
 * in the others. Agent changes flow into the friends server's contacts, and answers to friend,
 * access and group requests flow into the notifications. The fakes are created first and the
 * callbacks set afterwards, since each callback captures a plain pointer to the fake it updates.
 * Those fakes therefore have to live as long as the callbacks can run. The group invitation routes
 * are answered here, from a small status table of their own.
 */
#include "seeded_backend.h"

#include <QHash>
#include <QJsonObject>
#include <QUrl>
#include <memory>

#include "fake_agent_relationships.h"
#include "fake_agents_server.h"
#include "fake_auth_service.h"
#include "fake_backend.h"
#include "fake_friends_server.h"
#include "fake_invitations_server.h"
#include "fake_notifications_server.h"
#include "fake_uploads_server.h"
#include "seeded_agents.h"
#include "seeded_auth.h"
#include "seeded_friends.h"

namespace tovan::testing {

namespace {

// The seeded invitation of the user's agent into the product group, answered once.
void seedAgentGroupInvitations(FakeBackend& backend, FakeNotificationsServer* notifications) {
  // Both routes share this one table, and the handlers keep it alive after the function returns.
  // With a table each, an invitation accepted on one route would still be pending on the other.
  auto statuses = std::make_shared<QHash<QString, QString>>();
  statuses->insert(QStringLiteral("inv-1"), QStringLiteral("pending"));
  for (const QString& action : {QStringLiteral("accept"), QStringLiteral("reject")}) {
    const QString answered = action == u"accept" ? QStringLiteral("accepted") : QStringLiteral("rejected");
    backend.handle("POST", QStringLiteral("/api/v1/agent-group-invitations/{}/") + action,
                   [statuses, notifications, answered](const RecordedRequest& request) {
                     // The leading slash makes part 0 empty, so in
                     // /api/v1/agent-group-invitations/inv-1/accept part 4 is inv-1. It is
                     // percent-decoded to match the plain key in the table.
                     const QString id = QUrl::fromPercentEncoding(request.path.section(u'/', 4, 4).toUtf8());
                     if (!statuses->contains(id)) {
                       return ScriptedResponse::envelope(QJsonValue::Null, 4004, QStringLiteral("邀请不存在"), 404);
                     }
                     // The first answer stands. A reject sent after an accept changes neither the
                     // table nor the notice, and the reply below still says accepted, because it
                     // reads the status from the table rather than from the route.
                     if (statuses->value(id) == u"pending") {
                       statuses->insert(id, answered);
                       notifications->setSourceStatus(id, answered);
                     }
                     return ScriptedResponse::envelope(
                         QJsonObject{{QStringLiteral("id"), id},
                                     {QStringLiteral("conversation_id"), QStringLiteral("conv-group-product")},
                                     {QStringLiteral("status"), statuses->value(id)},
                                     {QStringLiteral("agent_connection_id"), QStringLiteral("agent-demo")},
                                     {QStringLiteral("invitee_user_id"), QStringLiteral("u-1001")},
                                     {QStringLiteral("inviter_user_id"), QStringLiteral("u-1002")},
                                     {QStringLiteral("owner_user_id"), QStringLiteral("u-1001")},
                                     {QStringLiteral("created_at"), QStringLiteral("2026-12-15T08:00:00Z")},
                                     {QStringLiteral("updated_at"), QStringLiteral("2026-12-15T09:00:00Z")}});
                   });
  }
}

}  // namespace

// A null realtime server is accepted here and passed on to seedAgents together with the delay.
void seedBackend(FakeBackend& backend, FakeRealtimeServer* realtime, int pairingCompletesAfterMs) {
  backend.script("GET", QStringLiteral("/api/v1/health"),
                 ScriptedResponse::envelope(QJsonObject{{QStringLiteral("status"), QStringLiteral("ok")}}));
  // Comes before seedInvitations, which works on these accounts.
  FakeAuthService auth = seedAuth(backend);
  seedInvitations(backend, auth);
  FakeAgentsServer* agents = seedAgents(backend, realtime, pairingCompletesAfterMs);
  seedAgentRelationships(backend);
  FakeFriendsServer* friends = seedFriends(backend);
  // A newly paired agent joins the owner's agent contacts.
  agents->setOnPaired([friends](const QJsonObject& connection) { friends->addOwnAgentFromConnection(connection); });
  // A renamed or unbound agent shows so in the contacts.
  agents->setOnChanged([friends](const QJsonObject& connection) { friends->updateOwnAgentFromConnection(connection); });
  // Only the agent's id arrives here, unlike the two callbacks above, which get the whole
  // connection.
  agents->setOnUnbound([friends](const QString& id) { friends->removeOwnAgent(id); });
  // Acts for u-1001, the same user as the friends server, so contacts and notices describe one
  // account.
  auto* notifications = new FakeNotificationsServer(&backend, QStringLiteral("u-1001"), &backend);
  notifications->setNotifications(seededDemoNotifications());
  // A friend request answered shows so in its notice on every later read.
  friends->setOnRequestAnswered([notifications](const QString& requestId, const QString& status) {
    notifications->setFriendRequestStatus(requestId, status);
  });
  // 以安 asks for the demo agent, whose owner sets its permission before the first visitor is let in.
  agents->addIncomingRequest(QStringLiteral("aar-1"), QStringLiteral("agent-demo"), QStringLiteral("u-1002"),
                             QStringLiteral("想请你的助手帮忙"));
  agents->requirePermissionBeforeAccess(QStringLiteral("agent-demo"));
  // Carries the answer to an access request, such as aar-1 added above, over to the notice that
  // has this request as its source.
  agents->setAnswerHook([notifications](const QString& requestId, const QString& status) {
    notifications->setSourceStatus(requestId, status);
  });
  // Has to follow the creation of the notifications server, whose pointer the handlers keep for
  // later requests.
  seedAgentGroupInvitations(backend, notifications);
  new FakeUploadsServer(&backend, &backend);
}

}  // namespace tovan::testing
