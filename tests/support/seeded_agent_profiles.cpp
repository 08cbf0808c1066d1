/*
 * Supplies the agents that belong to other users, in the different shapes that the demo backend's
 * parts need: JSON for a friend's agents and for group members, entries for the public space, and
 * permissions for the product group. The same agent can appear in several of these, tied together
 * only by its id. Names, owners and relationship states are written out separately in each place,
 * so a change to one agent has to be repeated wherever its id occurs.
 */
#include "seeded_agent_profiles.h"

#include "fake_agent_permissions_server.h"
#include "fake_agent_public_space.h"

namespace tovan::testing {
namespace {

// Must equal the id under which the product group is listed and under which seedAgentPermissions
// adds the user's own agent.
const QString kGroupOfAgentProfiles = QStringLiteral("conv-group-product");

// All six parameters are strings, so a swapped pair still compiles; the order is id, name, source,
// owner, relationship, presence. The status is always active, whatever the relationship is.
QJsonObject seededFriendAgentJson(const QString& id, const QString& name, const QString& source, const QString& owner,
                                  const QString& relationship, const QString& presence) {
  return {{QStringLiteral("id"), id},
          {QStringLiteral("display_name"), name},
          {QStringLiteral("source"), source},
          {QStringLiteral("status"), QStringLiteral("active")},
          {QStringLiteral("owner_user_id"), owner},
          {QStringLiteral("relationship_status"), relationship},
          {QStringLiteral("realtime_presence"), presence}};
}

QJsonObject seededGroupAgentJson(const QString& id, const QString& name, const QString& source, const QString& owner,
                                 const QString& ownerName, const QString& relationship) {
  // Differs from the friend shape: the id goes under agent_connection_id, the owner's name is
  // included, and there is no status or presence. The avatar is present as an empty string and not
  // as a JSON null.
  return {{QStringLiteral("member_type"), QStringLiteral("agent")},
          {QStringLiteral("agent_connection_id"), id},
          {QStringLiteral("owner_user_id"), owner},
          {QStringLiteral("owner_display_name"), ownerName},
          {QStringLiteral("display_name"), name},
          {QStringLiteral("source"), source},
          {QStringLiteral("relationship_status"), relationship},
          {QStringLiteral("avatar_url"), QString()}};
}

}  // namespace

QJsonArray seededFriendAgentsOfYizhou() {
  // Two agents of the same owner in different states: one offline that has not been added, one
  // online whose request is still pending.
  return {seededFriendAgentJson(QStringLiteral("agent-pub-review"), QStringLiteral("代码审阅"), QStringLiteral("codex"),
                                QStringLiteral("u-1003"), QStringLiteral("not_added"), QStringLiteral("offline")),
          seededFriendAgentJson(QStringLiteral("agent-yizhou-design"), QStringLiteral("设计助手"),
                                QStringLiteral("openclaw"), QStringLiteral("u-1003"), QStringLiteral("pending"),
                                QStringLiteral("online"))};
}

QJsonArray seededFriendAgentsOfTingyu() {
  // Covers two cases the other list lacks, a rejected request and an agent with an empty source.
  return {seededFriendAgentJson(QStringLiteral("agent-tingyu-1"), QStringLiteral("听雨的日程"), QString(),
                                QStringLiteral("u-1005"), QStringLiteral("rejected"), QStringLiteral("online"))};
}

QJsonArray seededProductGroupAgentMembers() {
  // One agent that is already accepted and one not yet added. The second also appears in
  // seededFriendAgentsOfYizhou with the same state, and the two should stay equal so that both
  // views tell the same story.
  return {seededGroupAgentJson(QStringLiteral("agent-yian-1"), QStringLiteral("以安的助手"), QStringLiteral("hermes"),
                               QStringLiteral("u-1002"), QStringLiteral("周以安"), QStringLiteral("accepted")),
          seededGroupAgentJson(QStringLiteral("agent-pub-review"), QStringLiteral("代码审阅"), QStringLiteral("codex"),
                               QStringLiteral("u-1003"), QStringLiteral("陈一舟"), QStringLiteral("not_added"))};
}

void seedGroupAgentProfiles(FakeAgentPublicSpace& space) {
  // Approval and publication are not set here, so this agent keeps the defaults of the struct,
  // unlike the two below.
  FakeAgentPublicSpace::Agent yian;
  yian.id = QStringLiteral("agent-yian-1");
  yian.displayName = QStringLiteral("以安的助手");
  yian.description = QStringLiteral("以安的日常助手：查行程、做翻译、记一记开销。");
  yian.ownerDisplayName = QStringLiteral("周以安");
  yian.source = QStringLiteral("hermes");
  space.addAgent(yian);
  FakeAgentPublicSpace::Agent design;
  design.id = QStringLiteral("agent-yizhou-design");
  design.displayName = QStringLiteral("设计助手");
  design.description = QStringLiteral("按设计规范检查界面稿。");
  design.ownerDisplayName = QStringLiteral("陈一舟");
  // Set together with the unpublished state: the agent is known to the space by its id, but a
  // visitor needs the owner's approval.
  design.requiresApproval = true;
  design.publication = QStringLiteral("unpublished");
  space.addAgent(design);
  FakeAgentPublicSpace::Agent tingyu;
  tingyu.id = QStringLiteral("agent-tingyu-1");
  tingyu.displayName = QStringLiteral("听雨的日程");
  tingyu.description = QStringLiteral("帮听雨记日程、提醒约会。");
  tingyu.ownerDisplayName = QStringLiteral("宋听雨");
  tingyu.requiresApproval = true;
  tingyu.publication = QStringLiteral("unpublished");
  space.addAgent(tingyu);
}

void seedGroupAgentPermissions(FakeAgentPermissionsServer& permissions) {
  using Server = FakeAgentPermissionsServer;
  // Only agent-pub-review gets its Skills here: two are offered and skill-review alone is open.
  // agent-yian-1 gets its own in seedAgentPermissions, which calls this function afterwards.
  permissions.setAgent(QStringLiteral("agent-pub-review"),
                       {Server::skill(QStringLiteral("skill-review"), QStringLiteral("代码审阅"),
                                      QStringLiteral("逐行审阅改动并给出修改建议")),
                        Server::skill(QStringLiteral("skill-tests"), QStringLiteral("补充测试"),
                                      QStringLiteral("为改动补上缺少的测试"))},
                       QStringLiteral("skill_limited"), {QStringLiteral("skill-review")}, false);
  // The description is written for this group and differs from the one the same agent has in its
  // friend relationship.
  permissions.addGroupAgent(kGroupOfAgentProfiles, QStringLiteral("agent-yian-1"), false,
                            QStringLiteral("在产品讨论组里帮大家翻译资料、排会议行程。"));
  permissions.addGroupAgent(kGroupOfAgentProfiles, QStringLiteral("agent-pub-review"), false,
                            QStringLiteral("审阅组里贴出的代码片段。"));
}

}  // namespace tovan::testing
