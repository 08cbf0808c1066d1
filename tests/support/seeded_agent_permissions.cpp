/*
 * Fills a permissions fake with the Skills of the demo agents and with the relationships and
 * groups through which they are reached. An agent gets its Skills and default setting first;
 * relationships and group memberships then refer to it by id, and one relationship gets a setting
 * of its own. The ids must match those used by the other seeding code, or the entries would
 * describe agents that are listed nowhere.
 */
#include "seeded_agent_permissions.h"

#include "fake_agent_permissions_server.h"
#include "fake_backend.h"
#include "seeded_agent_profiles.h"

namespace tovan::testing {

FakeAgentPermissionsServer* seedAgentPermissions(FakeBackend& backend, FakeAgentsServer* agents) {
  // The last argument makes the backend the parent, so the backend deletes the server and callers
  // must not.
  auto* permissions = new FakeAgentPermissionsServer(&backend, agents, &backend);
  using Server = FakeAgentPermissionsServer;
  // Four Skills are offered but the default opens only skill-notes. skill-shell is marked
  // unavailable and carries the reason as text.
  permissions->setAgent(
      QStringLiteral("agent-demo"),
      {Server::skill(QStringLiteral("skill-notes"), QStringLiteral("整理笔记"),
                     QStringLiteral("把聊天里的要点整理成条理清楚的笔记")),
       Server::skill(QStringLiteral("skill-todo"), QStringLiteral("待办提醒"),
                     QStringLiteral("根据对话生成待办，并在到期前提醒")),
       Server::skill(QStringLiteral("skill-search"), QStringLiteral("资料检索"),
                     QStringLiteral("在主人的知识库里查找相关资料")),
       Server::skill(QStringLiteral("skill-shell"), QStringLiteral("命令执行"),
                     QStringLiteral("在主人的电脑上运行命令"), false, QStringLiteral("需要主人在电脑端开启"))},
      QStringLiteral("skill_limited"), {QStringLiteral("skill-notes")});
  permissions->setAgent(QStringLiteral("agent-hermes"), {});
  permissions->setAgent(
      QStringLiteral("agent-yian-1"),
      {Server::skill(QStringLiteral("skill-translate"), QStringLiteral("翻译"),
                     QStringLiteral("中英互译，保留原文语气")),
       Server::skill(QStringLiteral("skill-trip"), QStringLiteral("行程规划"),
                     QStringLiteral("查询路线并排好出行时间")),
       Server::skill(QStringLiteral("skill-budget"), QStringLiteral("记账"), QStringLiteral("记录每笔开销并按月汇总"))},
      QStringLiteral("skill_limited"), {QStringLiteral("skill-translate"), QStringLiteral("skill-trip")}, false);

  permissions->addRelationship(QStringLiteral("friend"), QStringLiteral("req-seed-0"), QStringLiteral("agent-demo"),
                               true);
  permissions->overrideRelationship(QStringLiteral("friend"), QStringLiteral("req-seed-0"),
                                    QStringLiteral("skill_limited"),
                                    {QStringLiteral("skill-notes"), QStringLiteral("skill-todo")});
  permissions->addRelationship(QStringLiteral("friend"), QStringLiteral("rel-1"), QStringLiteral("agent-yian-1"), false,
                               QStringLiteral("以安的日常助手：查行程、做翻译、记一记开销。"));
  permissions->addGroupAgent(QStringLiteral("conv-group-product"), QStringLiteral("agent-demo"), true);
  // Adds agent-yian-1 to the group without giving it any Skills, so it relies on the setAgent call
  // above.
  seedGroupAgentPermissions(*permissions);
  return permissions;
}

}  // namespace tovan::testing
