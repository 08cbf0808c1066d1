#pragma once

#include <QHash>
#include <QJsonArray>
#include <QJsonObject>
#include <QObject>
#include <QPointer>
#include <QSet>
#include <QString>
#include <QStringList>

namespace tovan::testing {

class FakeBackend;
class FakeRealtimeServer;

// The relationship management of the owner's agents over a FakeBackend: each agent's relationship cards
// (filtered by "type" and "q", paged), each relationship's message history (newest page first, fixed by a
// snapshot time), and deletion, which hides the card, raises its revision and pushes
// "agent_relationship.updated" to the realtime clients when a realtime server is attached. An agent listed as
// denied answers code 2004; an unknown relationship answers code 1004 with HTTP 404.
class FakeAgentRelationships : public QObject {
  Q_OBJECT

 public:
  static constexpr int kDeniedCode = 2004;
  static constexpr int kGoneCode = 1004;

  explicit FakeAgentRelationships(FakeBackend* backend, QObject* parent = nullptr);

  void setRealtime(FakeRealtimeServer* realtime);

  // A card with the usual keys: an active relationship with history, revision 1.
  static QJsonObject card(const QString& id, const QString& type, const QString& name);
  void addRelationship(const QString& agentId, const QJsonObject& card);
  // Messages of a relationship, oldest first.
  void addMessage(const QString& relationshipId, const QJsonObject& message);
  static QJsonObject message(const QString& id, const QString& senderId, const QString& senderName, const QString& text,
                             const QString& createdAt);
  void denyAgent(const QString& agentId) { m_denied.insert(agentId); }

  QJsonObject relationship(const QString& agentId, const QString& relationshipId) const;
  bool isHidden(const QString& relationshipId) const { return m_hidden.contains(relationshipId); }
  int eventsPushed() const { return m_eventCounter; }

 private:
  void serve();
  qsizetype indexOf(const QString& agentId, const QString& relationshipId) const;

  FakeBackend* m_backend;
  QPointer<FakeRealtimeServer> m_realtime;
  QHash<QString, QJsonArray> m_cards;
  QHash<QString, QJsonArray> m_messages;
  QSet<QString> m_hidden;
  QSet<QString> m_denied;
  int m_eventCounter = 0;
};

// Seeds the relationships of 林小满's 演示智能体 ("agent-demo"): 23 friends (two pages of 20) with one whose
// friendship ended, four group chats (one disbanded, one the agent left), and a history for several of them.
FakeAgentRelationships* seedAgentRelationships(FakeBackend& backend);

}  // namespace tovan::testing
