/*
 * Answers permission and description requests from two tables: agents with their default policies,
 * and targets, which tie an agent to a relationship or a group conversation. Tests fill the tables
 * through the setter methods, while the handlers that serve() registers at construction read and
 * change the same entries. A save goes through lookup, the editable check and checkSave() before
 * it replaces the policy and raises the version, and its answer is built from the new state.
 * Targets hold just the agent's id and look the agent up at each request, so setAgent() has to run
 * for that agent before its targets give useful permissions.
 */
#include "fake_agent_permissions_server.h"

#include <QUrl>

#include "fake_agents_server.h"
#include "fake_backend.h"

namespace tovan::testing {
namespace {

const QString kGroupType = QStringLiteral("group_conversation");

// Splits the path before decoding, so an encoded slash inside an id stays part of that id. The
// leading slash makes section 0 empty: in "/api/v1/agents/a1/external-permission" section 3 is
// "agents" and section 4 is "a1".
QString permissionSegment(const RecordedRequest& request, int index) {
  return QUrl::fromPercentEncoding(request.path.section(QLatin1Char('/'), index, index).toUtf8());
}

ScriptedResponse permissionOk(const QJsonObject& data) { return ScriptedResponse::envelope(data); }

// Passes no HTTP status, so a client has to tell the refusal by the envelope's code; the data is
// an empty object.
ScriptedResponse permissionRefusal(int code, const QString& message) {
  return ScriptedResponse::envelope(QJsonObject(), code, message);
}

QString relationshipKey(const QString& type, const QString& id) { return type + QLatin1Char(':') + id; }

// The agent id is part of the key because one conversation can hold several agents, each with its
// own setting: "group_conversation:c1:a1" and "group_conversation:c1:a2" are separate targets.
QString groupKey(const QString& conversationId, const QString& agentId) {
  return kGroupType + QLatin1Char(':') + conversationId + QLatin1Char(':') + agentId;
}

}  // namespace

FakeAgentPermissionsServer::FakeAgentPermissionsServer(FakeBackend* backend, FakeAgentsServer* agents, QObject* parent)
    : QObject(parent), m_backend(backend), m_agentsServer(agents) {
  serve();
}

QJsonObject FakeAgentPermissionsServer::skill(const QString& id, const QString& name, const QString& description,
                                              bool available, const QString& unavailableReason) {
  QJsonObject object{{QStringLiteral("id"), id},
                     {QStringLiteral("name"), name},
                     {QStringLiteral("description"), description},
                     {QStringLiteral("available"), available}};
  if (!unavailableReason.isEmpty()) object.insert(QStringLiteral("unavailable_reason"), unavailableReason);
  return object;
}

// Replaces the whole record of an agent that is already known, which also puts its policy version
// back to 1. Targets of the agent are left alone and use the new Skills and default from their
// next request on.
void FakeAgentPermissionsServer::setAgent(const QString& agentId, const QJsonArray& skills, const QString& mode,
                                          const QStringList& selected, bool editable) {
  Agent agent;
  agent.skills = skills;
  agent.policy.mode = mode;
  agent.policy.selected = QSet<QString>(selected.cbegin(), selected.cend());
  agent.editable = editable;
  m_agents.insert(agentId, agent);
}

void FakeAgentPermissionsServer::addRelationship(const QString& type, const QString& relationshipId,
                                                 const QString& agentId, bool editable, const QString& description) {
  Target target;
  target.agentId = agentId;
  target.type = type;
  target.relationshipId = relationshipId;
  target.editable = editable;
  target.description = description;
  m_targets.insert(relationshipKey(type, relationshipId), target);
}

void FakeAgentPermissionsServer::addGroupAgent(const QString& conversationId, const QString& agentId, bool editable,
                                               const QString& description) {
  Target target;
  target.agentId = agentId;
  target.type = kGroupType;
  // A group target has no relationship id of its own; the conversation id is reported in both
  // fields.
  target.relationshipId = conversationId;
  target.conversationId = conversationId;
  target.editable = editable;
  target.description = description;
  m_targets.insert(groupKey(conversationId, agentId), target);
}

// Expects a relationship added earlier under the same type and id, since the agent id comes from
// there. Unlike a PUT, it checks nothing and leaves the version as it was, so a test can still
// save with the version it knew before.
void FakeAgentPermissionsServer::overrideRelationship(const QString& type, const QString& relationshipId,
                                                      const QString& mode, const QStringList& selected) {
  Target& target = m_targets[relationshipKey(type, relationshipId)];
  target.overridden = true;
  target.policy.mode = mode;
  target.policy.selected = QSet<QString>(selected.cbegin(), selected.cend());
}

// Lists all the agent's Skills, not just the chosen ones, and marks each by whether the policy
// contains its id. With Skills s1 and s2 and a policy selecting s2, s1 gets selected false and s2
// gets true. An id in the policy that the agent does not list leaves no trace in the answer.
QJsonObject FakeAgentPermissionsServer::permissionOf(const Agent& agent, const Policy& policy, bool editable,
                                                     bool overridden, qint64 version) const {
  QJsonArray skills;
  for (const QJsonValue& value : agent.skills) {
    QJsonObject skill = value.toObject();
    skill.insert(QStringLiteral("selected"), policy.selected.contains(skill.value(QStringLiteral("id")).toString()));
    skills.append(skill);
  }
  return {{QStringLiteral("configured"), true},
          {QStringLiteral("editable"), editable},
          {QStringLiteral("permission_mode"), policy.mode},
          {QStringLiteral("permission_source"), overridden ? QStringLiteral("override") : QStringLiteral("default")},
          {QStringLiteral("policy_version"), version},
          {QStringLiteral("skills"), skills},
          {QStringLiteral("is_overridden"), overridden},
          {QStringLiteral("has_basic_service_only"), false}};
}

// The handlers check that the agent exists before calling this. A direct call with an unknown id
// does not fail: it describes a default-constructed agent, with no Skills, at version 1.
QJsonObject FakeAgentPermissionsServer::defaultPermission(const QString& agentId) const {
  const Agent agent = m_agents.value(agentId);
  QJsonObject permission = permissionOf(agent, agent.policy, agent.editable, false, agent.version);
  permission.insert(QStringLiteral("agent_id"), agentId);
  return permission;
}

// Without an override the policy is read from the agent at this moment, so a change of the default
// shows in such targets at once. The editable flag and the version are the target's own in both
// cases: an agent at version 5 can have a target that still answers version 1.
QJsonObject FakeAgentPermissionsServer::targetPermission(const Target& target) const {
  const Agent agent = m_agents.value(target.agentId);
  QJsonObject permission = target.overridden
                               ? permissionOf(agent, target.policy, target.editable, true, target.version)
                               : permissionOf(agent, agent.policy, target.editable, false, target.version);
  permission.insert(QStringLiteral("relationship_type"), target.type);
  permission.insert(QStringLiteral("relationship_id"), target.relationshipId);
  permission.insert(QStringLiteral("agent_id"), target.agentId);
  if (target.type == kGroupType) {
    permission.insert(QStringLiteral("conversation_id"), target.conversationId);
    permission.insert(QStringLiteral("agent_connection_id"), target.agentId);
  }
  return permission;
}

QJsonObject FakeAgentPermissionsServer::targetDescription(const Target& target) const {
  QString description = target.description;
  int maxLength = m_descriptionMaxLength;
  if (m_agentsServer) {
    // A connection found on the agents server takes precedence over the target's own text, so an
    // edit made there is visible here. The length limit falls back to the local one, 200 unless
    // changed, when the connection has none.
    const QJsonObject connection = m_agentsServer->connectionById(target.agentId);
    if (!connection.isEmpty()) {
      description = connection.value(QStringLiteral("description")).toString();
      maxLength = connection.value(QStringLiteral("description_max_length")).toInt(maxLength);
    }
  }
  QJsonObject data{{QStringLiteral("description"), description},
                   {QStringLiteral("description_max_length"), maxLength},
                   {QStringLiteral("can_view_description"), true},
                   {QStringLiteral("can_edit_description"), false},
                   {QStringLiteral("agent_connection_id"), target.agentId},
                   {QStringLiteral("relationship_type"), target.type},
                   {QStringLiteral("relationship_id"), target.relationshipId}};
  if (target.type == kGroupType) data.insert(QStringLiteral("conversation_id"), target.conversationId);
  return data;
}

// The group path has the fixed word "agent_connection" at section 6, between the conversation id
// at 5 and the agent id at 7. The other path has the type at 4 and the id at 5. The keys must be
// built like those of the add methods, or the lookup misses.
QString FakeAgentPermissionsServer::targetKeyOf(const RecordedRequest& request, bool group) const {
  // "/api/v1/agent-relationships/<type>/<id>/..." or
  // ".../group_conversation/<conversation>/agent_connection/<agent>/..."
  if (group) return groupKey(permissionSegment(request, 5), permissionSegment(request, 7));
  return relationshipKey(permissionSegment(request, 4), permissionSegment(request, 5));
}

// Takes the body as it is, so it must run after checkSave() has accepted the mode and the Skill
// ids. Ids sent twice collapse in the set.
FakeAgentPermissionsServer::Policy FakeAgentPermissionsServer::policyFromBody(const QJsonObject& body) {
  Policy policy;
  policy.mode = body.value(QStringLiteral("permission_mode")).toString();
  for (const QJsonValue& id : body.value(QStringLiteral("skill_ids")).toArray()) policy.selected.insert(id.toString());
  return policy;
}

// Sets the code to 4001 first, so the early returns need only a message; the version check changes
// it to 4009 and success clears it to 0. Callers decide by the code, not by the text. The version
// comes last, so a body that is both invalid and stale answers 4001.
QString FakeAgentPermissionsServer::checkSave(const QJsonObject& body, const Agent& agent, qint64 version,
                                              int* code) const {
  *code = kInvalidCode;
  const QString mode = body.value(QStringLiteral("permission_mode")).toString();
  if (mode != QStringLiteral("skill_limited") && mode != QStringLiteral("full_access"))
    return QStringLiteral("开放方式无效");
  // Only the presence of the key is checked; it is not stored or compared with earlier ones.
  if (body.value(QStringLiteral("idempotency_key")).toString().isEmpty()) return QStringLiteral("缺少幂等键");
  if (mode == QStringLiteral("full_access") && !body.value(QStringLiteral("full_access_confirmed")).toBool()) {
    return QStringLiteral("请先确认开启全权开放");
  }
  QSet<QString> offered;
  for (const QJsonValue& value : agent.skills) {
    const QJsonObject skill = value.toObject();
    // A Skill without an "available" field counts as available, so just those marked false are
    // left out.
    if (skill.value(QStringLiteral("available")).toBool(true))
      offered.insert(skill.value(QStringLiteral("id")).toString());
  }
  // Runs in both modes, so a full access save that lists an unavailable Skill is refused too. An
  // empty or absent list passes.
  for (const QJsonValue& id : body.value(QStringLiteral("skill_ids")).toArray()) {
    if (!offered.contains(id.toString())) return QStringLiteral("所选 Skill 不可用，请刷新后重试");
  }
  // A body without a version skips this check and saves over whatever is there. With the stored
  // version at 3, a body sending 2 is refused, and so is one whose version is not a number,
  // because it reads as 0 and versions start at 1.
  if (body.contains(QStringLiteral("policy_version")) &&
      body.value(QStringLiteral("policy_version")).toInteger() != version) {
    *code = kStaleVersionCode;
    return QStringLiteral("权限已被修改，请刷新后重试");
  }
  *code = 0;
  return QString();
}

void FakeAgentPermissionsServer::serve() {
  const QString agents = QStringLiteral("/api/v1/agents/{}/external-permission");
  m_backend->handle("GET", agents, [this](const RecordedRequest& request) {
    const QString id = permissionSegment(request, 4);
    if (!m_agents.contains(id)) return permissionRefusal(kNotFoundCode, QStringLiteral("智能体不存在"));
    return permissionOk(defaultPermission(id));
  });
  m_backend->handle("PUT", agents, [this](const RecordedRequest& request) {
    const QString id = permissionSegment(request, 4);
    if (!m_agents.contains(id)) return permissionRefusal(kNotFoundCode, QStringLiteral("智能体不存在"));
    // A reference, so that the changes below land in the table. The check above keeps operator[]
    // from creating an empty agent for an unknown id.
    Agent& agent = m_agents[id];
    // Comes before the body is looked at, so a user without the right gets 4003 even for an
    // invalid body.
    if (!agent.editable) return permissionRefusal(kForbiddenCode, QStringLiteral("无权修改该权限"));
    const QJsonObject body = request.plainJson().toObject();
    int code = 0;
    const QString refusal = checkSave(body, agent, agent.version, &code);
    if (code != 0) return permissionRefusal(code, refusal);
    agent.policy = policyFromBody(body);
    // Makes the version the client just sent stale. The answer carries the new one, which the next
    // save can use.
    ++agent.version;
    return permissionOk(defaultPermission(id));
  });

  const QString root = QStringLiteral("/api/v1/agent-relationships/");
  // Registers the same four routes for both path shapes. The handlers capture the flag by value
  // because they run long after the loop has ended, and use it to choose which path sections form
  // the key.
  for (const bool group : {false, true}) {
    const QString base =
        group ? root + QStringLiteral("group_conversation/{}/agent_connection/{}") : root + QStringLiteral("{}/{}");
    m_backend->handle("GET", base + QStringLiteral("/permission"), [this, group](const RecordedRequest& request) {
      const QString key = targetKeyOf(request, group);
      if (!m_targets.contains(key)) return permissionRefusal(kNotFoundCode, QStringLiteral("关系不存在"));
      return permissionOk(targetPermission(m_targets.value(key)));
    });
    m_backend->handle("PUT", base + QStringLiteral("/permission"), [this, group](const RecordedRequest& request) {
      const QString key = targetKeyOf(request, group);
      if (!m_targets.contains(key)) return permissionRefusal(kNotFoundCode, QStringLiteral("关系不存在"));
      Target& target = m_targets[key];
      if (!target.editable) return permissionRefusal(kForbiddenCode, QStringLiteral("无权修改该权限"));
      const QJsonObject body = request.plainJson().toObject();
      int code = 0;
      // The Skills come from the agent but the version from the target, so saving the agent's
      // default does not make a pending save of this target stale.
      const QString refusal = checkSave(body, m_agents.value(target.agentId), target.version, &code);
      if (code != 0) return permissionRefusal(code, refusal);
      target.policy = policyFromBody(body);
      // Stays set even when the saved policy equals the agent's default, so later changes of the
      // default no longer reach this target until the override is deleted.
      target.overridden = true;
      ++target.version;
      return permissionOk(targetPermission(target));
    });
    m_backend->handle("DELETE", base + QStringLiteral("/permission-override"),
                      [this, group](const RecordedRequest& request) {
                        const QString key = targetKeyOf(request, group);
                        if (!m_targets.contains(key))
                          return permissionRefusal(kNotFoundCode, QStringLiteral("关系不存在"));
                        Target& target = m_targets[key];
                        if (!target.editable)
                          return permissionRefusal(kForbiddenCode, QStringLiteral("无权修改该权限"));
                        // From here on targetPermission() reads the agent's policy again, and the
                        // answer already shows it.
                        target.overridden = false;
                        target.policy = Policy();
                        // Goes up instead of back to 1, so a save prepared before the restore is
                        // refused. An override at version 2 becomes version 3 here, and a later
                        // PUT sending 2 answers 4009.
                        ++target.version;
                        return permissionOk(targetPermission(target));
                      });
    m_backend->handle("GET", base + QStringLiteral("/description"), [this, group](const RecordedRequest& request) {
      const QString key = targetKeyOf(request, group);
      if (!m_targets.contains(key)) return permissionRefusal(kNotFoundCode, QStringLiteral("关系不存在"));
      return permissionOk(targetDescription(m_targets.value(key)));
    });
  }
}

}  // namespace tovan::testing
