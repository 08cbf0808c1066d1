#pragma once

#include <QHash>
#include <QJsonArray>
#include <QJsonObject>
#include <QObject>

#include <QSet>
#include <QString>
#include <QStringList>

namespace tovan::testing {

class FakeAgentsServer;
class FakeBackend;
struct RecordedRequest;

// External permissions and relationship descriptions over a FakeBackend: each agent's default policy (mode,
// selected Skills, policy version), the overrides of friend relationships and of agents in group conversations,
// restoring the default, and the descriptions a relationship may read. Saves check the body as the server does:
// a known mode, full access confirmed, Skill ids the agent offers, and the policy version when one is sent (a
// stale one answers 4009). A target the signed-in user may not change answers 4003 on save. Ids in paths are
// read percent-decoded; an unknown target answers 4004. Descriptions of the user's own agents are read from the
// agents server when one is given.
class FakeAgentPermissionsServer : public QObject {
 public:
  static constexpr int kNotFoundCode = 4004;
  static constexpr int kForbiddenCode = 4003;
  static constexpr int kInvalidCode = 4001;
  static constexpr int kStaleVersionCode = 4009;

  FakeAgentPermissionsServer(FakeBackend* backend, FakeAgentsServer* agents = nullptr, QObject* parent = nullptr);

  // A Skill object: id, name, description, available (with an optional reason when not).
  static QJsonObject skill(const QString& id, const QString& name, const QString& description, bool available = true,
                           const QString& unavailableReason = QString());
  // The agent's Skills and default policy; editable when the signed-in user owns the agent.
  void setAgent(const QString& agentId, const QJsonArray& skills, const QString& mode = QStringLiteral("skill_limited"),
                const QStringList& selected = {}, bool editable = true);
  // A relationship of the agent ("friend" type), readable by its id.
  void addRelationship(const QString& type, const QString& relationshipId, const QString& agentId, bool editable,
                       const QString& description = QString());
  void addGroupAgent(const QString& conversationId, const QString& agentId, bool editable,
                     const QString& description = QString());
  // Gives the relationship its own setting.
  void overrideRelationship(const QString& type, const QString& relationshipId, const QString& mode,
                            const QStringList& selected);
  void setDescriptionMaxLength(int maxLength) { m_descriptionMaxLength = maxLength; }

  QJsonObject defaultPermission(const QString& agentId) const;
  qint64 policyVersion(const QString& agentId) const { return m_agents.value(agentId).version; }

 private:
  struct Policy {
    QString mode = QStringLiteral("skill_limited");
    QSet<QString> selected;
  };
  struct Agent {
    QJsonArray skills;
    Policy policy;
    qint64 version = 1;
    bool editable = true;
  };
  struct Target {
    QString agentId;
    QString type;
    QString relationshipId;
    QString conversationId;
    bool editable = false;
    bool overridden = false;
    Policy policy;
    qint64 version = 1;
    QString description;
  };

  void serve();
  QJsonObject permissionOf(const Agent& agent, const Policy& policy, bool editable, bool overridden,
                           qint64 version) const;
  QJsonObject targetPermission(const Target& target) const;
  QJsonObject targetDescription(const Target& target) const;
  QString targetKeyOf(const RecordedRequest& request, bool group) const;
  // Checks a save body against the agent; answers an empty text or the refusal's message with its code.
  QString checkSave(const QJsonObject& body, const Agent& agent, qint64 version, int* code) const;
  static Policy policyFromBody(const QJsonObject& body);

  FakeBackend* m_backend;
  FakeAgentsServer* m_agentsServer;
  QHash<QString, Agent> m_agents;
  QHash<QString, Target> m_targets;
  int m_descriptionMaxLength = 200;
};

}  // namespace tovan::testing
