#pragma once

#include <QHash>
#include <QJsonArray>
#include <QJsonObject>
#include <QList>
#include <QObject>
#include <QSet>
#include <QString>
#include <QStringList>
#include <functional>

namespace tovan::testing {

class FakeBackend;
class FakeRealtimeServer;
struct RecordedRequest;

// The agent resources of the server over a FakeBackend, for one signed-in user: the user's agent connections
// (paged), a connection's detail with its visitors and groups, updates, unbinding, the private conversation
// with an own agent or one the user has access to (the backend's shared agent access, which leaving an agent
// ends), the agent sources (paged), pairing codes (answered sealed), access requests with their acceptance and
// rejection, and empty relationship-management listings. Ids in paths are
// read percent-decoded. An unknown agent or request answers code 4004. A new pairing code replaces the user's
// pending ones; completing a pending code stands for the agent program finishing its pairing.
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
  void addIncomingRequest(const QString& id, const QString& agentId, const QString& visitorUserId, const QString& note);

  // Accepting a request for this agent answers "pending_permission": the owner sets its permission first.
  void requirePermissionBeforeAccess(const QString& agentId) { m_permissionFirst.insert(agentId); }
  // Told of every answered access request (id, new status), as the notifications side learns it.
  using AnswerHook = std::function<void(const QString& requestId, const QString& status)>;
  void setAnswerHook(AnswerHook hook) { m_answerHook = std::move(hook); }
  // Pushes "plugin_pairing.updated" over the realtime side when a pairing completes. With a delay, every code
  // created afterwards completes with success by itself that long after it was created (unless replaced).
  void completePairingsOver(FakeRealtimeServer* realtime, int autoCompleteAfterMs = 0);
  // The agent program finished the pairing of a pending code: "success" adds a connection named after the
  // code's remark (source from its provider type, online); any status is pushed as "plugin_pairing.updated".
  // False for an unknown code or one no longer pending.
  bool completePairing(const QString& pairingId, const QString& status = QStringLiteral("success"));
  // Told of the connection a successful pairing added, before the outcome is pushed (the contacts side lists
  // it from then on).
  void setOnPaired(std::function<void(const QJsonObject& connection)> onPaired) { m_onPaired = std::move(onPaired); }
  // An agent's private conversation was opened: its list item, for the conversation list to hold as the server's
  // does from then on.
  void setOnConversationOpened(std::function<void(const QJsonObject& listItem)> onOpened) {
    m_onConversationOpened = std::move(onOpened);
  }
  // Told of a connection after a profile change and of the id of an unbound one (the contacts side follows).
  void setOnChanged(std::function<void(const QJsonObject& connection)> onChanged) {
    m_onChanged = std::move(onChanged);
  }
  void setOnUnbound(std::function<void(const QString& id)> onUnbound) { m_onUnbound = std::move(onUnbound); }
  QStringList pairingIds() const { return m_pairingOrder; }
  QJsonObject pairing(const QString& id) const { return m_pairings.value(id); }

  QStringList connectionIds() const { return m_order; }
  QJsonObject connectionById(const QString& id) const { return m_connections.value(id); }
  QJsonObject accessRequest(const QString& id) const { return m_requests.value(id); }
  QStringList accessRequestIds() const { return m_requestOrder; }

 private:
  void serve();
  QJsonObject detail(const QString& agentId) const;
  QJsonObject createRequest(const QString& agentId, const QString& visitor, const QString& owner, const QString& note);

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
  QHash<QString, QJsonObject> m_pairings;
  QStringList m_pairingOrder;
  FakeRealtimeServer* m_realtime = nullptr;
  int m_autoCompleteAfterMs = 0;
  std::function<void(const QJsonObject& connection)> m_onPaired;
  std::function<void(const QJsonObject& listItem)> m_onConversationOpened;
  std::function<void(const QJsonObject& connection)> m_onChanged;
  std::function<void(const QString& id)> m_onUnbound;
};

}  // namespace tovan::testing
