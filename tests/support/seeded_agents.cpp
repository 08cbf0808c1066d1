/*
 * Creates the fake that serves the demo user's own agents and fills it with two agents, a visitor,
 * a group and an open request. It then seeds the permissions for the same agents and, if there is
 * a realtime server, lets pairings complete over it. The ids link these entries to the
 * conversations and permissions seeded elsewhere.
 */
#include "seeded_agents.h"

#include "fake_agents_server.h"
#include "fake_backend.h"
#include "seeded_agent_permissions.h"

namespace tovan::testing {

FakeAgentsServer* seedAgents(FakeBackend& backend, FakeRealtimeServer* realtime, int pairingCompletesAfterMs) {
  // The user id names the owner of the agents, and the backend as parent deletes the server.
  auto* agents = new FakeAgentsServer(&backend, QStringLiteral("u-1001"), &backend);
  QJsonObject demo = FakeAgentsServer::connection(QStringLiteral("agent-demo"), QStringLiteral("演示智能体"));
  // The extra fields are added to the JSON before it is handed over below.
  demo.insert(QStringLiteral("remark"), QStringLiteral("整理笔记和待办"));
  demo.insert(QStringLiteral("description"), QStringLiteral("帮你整理笔记、回顾待办的小助手。"));
  demo.insert(QStringLiteral("runtime_model"), QStringLiteral("demo-model"));
  agents->addConnection(demo);
  // The same conversation id that SeededAgent lists and answers in; the two must change together.
  agents->setConversationId(QStringLiteral("agent-demo"), QStringLiteral("conv-agent-demo"));
  agents->addConnection(FakeAgentsServer::connection(QStringLiteral("agent-hermes"), QStringLiteral("Hermes 助手"),
                                                     QStringLiteral("Hermes"), QStringLiteral("offline")));
  // An already active visitor. Its request id, req-seed-0, is also the key of the friend
  // relationship that seedAgentPermissions creates for this agent.
  agents->addVisitor(QStringLiteral("agent-demo"),
                     QJsonObject{{QStringLiteral("request_id"), QStringLiteral("req-seed-0")},
                                 {QStringLiteral("user_id"), QStringLiteral("u-1002")},
                                 {QStringLiteral("display_name"), QStringLiteral("周以安")},
                                 {QStringLiteral("nickname"), QStringLiteral("以安")},
                                 {QStringLiteral("relationship_status"), QStringLiteral("active")},
                                 {QStringLiteral("permission_mode"), QStringLiteral("visitor")},
                                 {QStringLiteral("created_at"), QStringLiteral("2024-05-01T08:00:00Z")},
                                 {QStringLiteral("is_overridden"), false}});
  agents->addGroup(QStringLiteral("agent-demo"),
                   QJsonObject{{QStringLiteral("conversation_id"), QStringLiteral("conv-group-hiking")},
                               {QStringLiteral("title"), QStringLiteral("周末徒步小分队")},
                               {QStringLiteral("type"), QStringLiteral("group")},
                               {QStringLiteral("is_overridden"), true}});
  // A request still to be decided, made for the other agent by the user who already visits
  // agent-demo.
  agents->addIncomingRequest(QStringLiteral("req-seed-1"), QStringLiteral("agent-hermes"), QStringLiteral("u-1002"),
                             QStringLiteral("想聊聊"));
  seedAgentPermissions(backend, agents);
  // Without a realtime server this step is left out, and the delay argument then has no effect.
  if (realtime) agents->completePairingsOver(realtime, pairingCompletesAfterMs);
  return agents;
}

}  // namespace tovan::testing
