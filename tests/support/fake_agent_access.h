#pragma once

#include <QJsonObject>
#include <QList>
#include <QObject>
#include <QString>
#include <optional>

namespace tovan::testing {

class FakeBackend;

// The other users' agents the signed-in user has access to, kept once per FakeBackend as the server keeps one
// record of them: adding an agent in the public space grants access, leaving an agent ends it, and the agent
// contacts, the public space's relationship status and the agent's private conversation all read it.
class FakeAgentAccess : public QObject {
 public:
  struct Grant {
    // The agent summary the contacts list (with "id").
    QJsonObject agent;
    QString ownerUserId;
    // Shown when the friends side does not know the owner.
    QString ownerDisplayName;
    // The agent's private conversation; empty: the agents side's default.
    QString conversationId;
  };

  // The backend's record, made on first use; it lives as long as the backend.
  static FakeAgentAccess& of(FakeBackend* backend);

  // Adds the grant, or replaces the one of the same agent in its place.
  void grant(const Grant& added);
  // False when the agent was not granted.
  bool revoke(const QString& agentId);
  std::optional<Grant> find(const QString& agentId) const;
  QList<Grant> grants() const { return m_grants; }

 private:
  explicit FakeAgentAccess(FakeBackend* backend);

  QList<Grant> m_grants;
};

}  // namespace tovan::testing
