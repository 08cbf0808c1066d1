#pragma once

#include <QHash>
#include <QJsonObject>
#include <QObject>
#include <QString>
#include <QStringList>
#include <functional>
#include <optional>

namespace tovan::testing {

class FakeBackend;

// The public agent space of the server over a FakeBackend, for one signed-in user: the list of published agents
// (a case-insensitive search of display names and nicknames, pages of the asked size), public profiles, adding an
// agent (which gives the user access to it, as the contacts and the agents side see), and the publication of the
// user's own agents. Unknown agents answer HTTP 404 with code 4004; the business
// refusals answer HTTP 200 with their code.
class FakeAgentPublicSpace : public QObject {
 public:
  static constexpr int kNotFoundCode = 4004;
  static constexpr int kAccessRequestRequired = 2041;
  static constexpr int kDefaultPermissionRequired = 2022;
  static constexpr int kPublicationStateChanged = 2038;

  struct Agent {
    QString id;
    QString displayName;
    QString nickname;
    QString description;
    QString ownerDisplayName;
    QString ownerUserId;
    QString source = QStringLiteral("openclaw");
    bool online = true;
    // Adding asks for the owner's approval (code 2041).
    bool requiresApproval = false;
    // The current user's own agent: its publication can be switched.
    bool owned = false;
    bool defaultPermissionConfigured = true;
    // "published", "unpublished" or "" (never published).
    QString publication = QStringLiteral("published");
  };

  explicit FakeAgentPublicSpace(FakeBackend* backend, QObject* parent = nullptr);

  void addAgent(const Agent& agent);
  // Told once an agent was added (its relationship became active), with its conversation id.
  void addOnAdded(std::function<void(const Agent& agent, const QString& conversationId)> onAdded) {
    m_onAdded.append(std::move(onAdded));
  }
  // Overrides an agent's "default permission configured" when it answers (the permissions side knows it).
  void setPermissionConfiguredCheck(std::function<std::optional<bool>(const QString& agentId)> check) {
    m_permissionConfigured = std::move(check);
  }
  QString publication(const QString& id) const { return m_agents.value(id).publication; }
  // "active" while the user has access to the agent (the backend's shared agent access), else "none".
  QString relationshipStatus(const QString& id) const;

 private:
  void serve();
  QJsonObject card(const Agent& agent) const;
  QJsonObject action(const QString& id) const;
  QJsonObject profile(const Agent& agent) const;
  QJsonObject publicationJson(const Agent& agent) const;

  FakeBackend* m_backend;
  QHash<QString, Agent> m_agents;
  QStringList m_order;
  QList<std::function<void(const Agent&, const QString&)>> m_onAdded;
  std::function<std::optional<bool>(const QString&)> m_permissionConfigured;
  bool permissionConfigured(const Agent& agent) const;
};

}  // namespace tovan::testing
