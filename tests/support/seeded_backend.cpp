#include "seeded_backend.h"

#include <QJsonObject>

#include "fake_agent_relationships.h"
#include "fake_backend.h"
#include "fake_notifications_server.h"
#include "fake_uploads_server.h"
#include "seeded_agents.h"
#include "seeded_auth.h"
#include "seeded_friends.h"

namespace tovan::testing {

void seedBackend(FakeBackend& backend) {
  backend.script("GET", QStringLiteral("/api/v1/health"),
                 ScriptedResponse::envelope(QJsonObject{{QStringLiteral("status"), QStringLiteral("ok")}}));
  seedAuth(backend);
  seedAgents(backend);
  seedAgentRelationships(backend);
  seedFriends(backend);
  auto* notifications = new FakeNotificationsServer(&backend, QStringLiteral("u-1001"), &backend);
  notifications->setNotifications(seededDemoNotifications());
  new FakeUploadsServer(&backend, &backend);
}

}  // namespace tovan::testing
