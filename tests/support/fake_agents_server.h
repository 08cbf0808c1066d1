#pragma once

#include <QHash>
#include <QSet>
#include <functional>
#include <QJsonArray>
#include <QJsonObject>
#include <QList>
#include <QObject>
#include <QString>
#include <QStringList>

namespace tovan::testing {

class FakeBackend;
struct RecordedRequest;

// The agent resources of the server over a FakeBackend, for one signed-in user: the user's agent connections
// (paged), a connection's detail with its visitors and groups, updates, unbinding, the private conversation
// with an agent, the agent sources (paged), pairing codes (answered sealed), access requests with their
// acceptance and rejection, leaving an agent, and empty relationship-management listings. Ids in paths are
// read percent-decoded. An unknown agent or request answers code 4004.
class FakeAgentsServer : public QObject {
 public:
  static constexpr int kNotFoundCode = 4004;

  FakeAgentsServer(FakeBackend* backend, QString currentUserId, QObject* parent = nullptr);

  // A connection of the current user with the usual keys filled in.
  static QJsonObject connection(const QString& id, const QString& displayName,
                                const QString& source = QStringLiteral("OpenClaw"),
                                const QString& presence = QStringLiteral("online"));
  // Adds or replaces a connection, listed in the order added.
  void addConnection(const QJsonObject& connection);
  void addVisitor(const QString& agentId, const QJsonObject& visitor);
  void addGroup(const QString& agentId, const QJsonObject& group);
  // The conversation that opening the agent's private conversation answers (else "conv-" + agent id).
  void setConversationId(const QString& agentId, const QString& conversationId);
  // The items of the source listing: names or objects.
  void setSources(const QJsonArray& items);
  // A pending request of another user for access to an agent of the current user.
  void addIncomingRequest(const QString& id, const QString& agentId, const QString& visitorUserId,
                          const QString& note);

  // Accepting a request for this agent answers "pending_permission": the owner sets its permission first.
  void requirePermissionBeforeAccess(const QString& agentId) { m_permissionFirst.insert(agentId); }
  // Told of every answered access request (id, new status), as the notifications side learns it.
  using AnswerHook = std::function<void(const QString& requestId, const QString& status)>;
  void setAnswerHook(AnswerHook hook) { m_answerHook = std::move(hook); }

  QStringList connectionIds() const { return m_order; }
  QJsonObject connectionById(const QString& id) const { return m_connections.value(id); }
  QJsonObject accessRequest(const QString& id) const { return m_requests.value(id); }
  QStringList accessRequestIds() const { return m_requestOrder; }

 private:
  void serve();
  QJsonObject detail(const QString& agentId) const;
  QJsonObject createRequest(const QString& agentId, const QString& visitor, const QString& owner,
                            const QString& note);

  FakeBackend* m_backend;
  QString m_currentUserId;
  QSet<QString> m_permissionFirst;
  AnswerHook m_answerHook;
  QHash<QString, QJsonObject> m_connections;
  QStringList m_order;
  QHash<QString, QJsonArray> m_visitors;
  QHash<QString, QJsonArray> m_groups;
  QHash<QString, QString> m_conversationIds;
  QJsonArray m_sources;
  QHash<QString, QJsonObject> m_requests;
  QStringList m_requestOrder;
  int m_nextRequest = 0;
  int m_nextPairing = 0;
};

}  // namespace tovan::testing
