#include "seeded_backend.h"

#include <QJsonObject>

#include "fake_agents_server.h"
#include "fake_agent_relationships.h"
#include "fake_backend.h"
#include "fake_friends_server.h"
#include "fake_notifications_server.h"
#include "fake_uploads_server.h"
#include "seeded_agents.h"
#include "seeded_auth.h"
#include "seeded_friends.h"

namespace tovan::testing {

void seedBackend(FakeBackend& backend, FakeRealtimeServer* realtime, int pairingCompletesAfterMs) {
  backend.script("GET", QStringLiteral("/api/v1/health"),
                 ScriptedResponse::envelope(QJsonObject{{QStringLiteral("status"), QStringLiteral("ok")}}));
  seedAuth(backend);
  FakeAgentsServer* agents = seedAgents(backend, realtime, pairingCompletesAfterMs);
  seedAgentRelationships(backend);
  FakeFriendsServer* friends = seedFriends(backend);
  // A newly paired agent joins the owner's agent contacts.
  agents->setOnPaired([friends](const QJsonObject& connection) { friends->addOwnAgentFromConnection(connection); });
  auto* notifications = new FakeNotificationsServer(&backend, QStringLiteral("u-1001"), &backend);
  notifications->setNotifications(seededDemoNotifications());
  new FakeUploadsServer(&backend, &backend);
}

}  // namespace tovan::testing
