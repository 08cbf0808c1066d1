#pragma once

#include <QJsonArray>
#include <QJsonObject>

namespace tovan::testing {

class FakeAgentPermissionsServer;
class FakeAgentPublicSpace;

// The demo backend's agents of other users as the profiles show them: 陈一舟's agents (代码审阅 "agent-pub-review",
// which asks its owner for each visitor, and 设计助手 "agent-yizhou-design", already asked for), 宋听雨's
// 听雨的日程 ("agent-tingyu-1"), and the agents of 以安 and 一舟 that take part in 产品讨论组.
QJsonArray seededFriendAgentsOfYizhou();
QJsonArray seededFriendAgentsOfTingyu();
// The other members' agents of 产品讨论组 ("conv-group-product").
QJsonArray seededProductGroupAgentMembers();
// 以安的助手 is published and online in the public agent space; 设计助手 and 听雨的日程 are known there too.
void seedGroupAgentProfiles(FakeAgentPublicSpace& space);
// The descriptions and read-only permissions of the group's other agents.
void seedGroupAgentPermissions(FakeAgentPermissionsServer& permissions);

}  // namespace tovan::testing
