#pragma once

#include <QObject>
#include <QPointer>
#include <memory>

#include "features/agents/domain/relationships/agent_relationship_management_repository.h"
#include "features/chat/data/transport/chat_web_socket_connection_state.h"
#include "features/chat/data/wire/chat_realtime_event_envelope.h"

namespace tovan {

class AgentsRepository;
class ChatRepository;

// The two chat-store streams relationship management listens to. It hands on what a bound chat store publishes;
// without one (or once it is gone) it is an empty stream.
class AgentRelationshipSignalSource : public QObject {
  Q_OBJECT
 public:
  explicit AgentRelationshipSignalSource(QObject* parent = nullptr) : QObject(parent) {}
  // Forwards the store's realtime events and connection states while both live.
  void bindChatRepository(ChatRepository* store);

 Q_SIGNALS:
  void realtimeEvent(const tovan::ChatRealtimeEventEnvelope& event);
  void connectionState(tovan::ChatWebSocketConnectionState state);
  void realtimeError(const QString& message);
  void connectionError(const QString& message);
};

// The relationship management over the agents REST resources and the chat store's streams. Ids are trimmed; a
// blank id, or one holding "/", is refused before any request. Keeps no state of its own.
class RepositoryAgentRelationshipManagement final : public AgentRelationshipManagementRepository {
 public:
  // source may be null: the signal stream then never emits.
  RepositoryAgentRelationshipManagement(std::shared_ptr<AgentsRepository> agents,
                                        std::shared_ptr<AgentRelationshipSignalSource> source);

  QCoro::Task<AgentRelationshipPage> listRelationships(QString agentId, int limit, int page, AgentRelationshipType type,
                                                       std::optional<QString> query = std::nullopt) override;
  QCoro::Task<AgentRelationshipMessagePage> listMessages(QString agentId, int page, QString relationshipId,
                                                         int limit = kDefaultMessageLimit,
                                                         std::optional<QString> snapshotAt = std::nullopt) override;
  QCoro::Task<AgentRelationshipDeleteResult> deleteRelationship(QString agentId, QString relationshipId) override;
  std::unique_ptr<AgentRelationshipRefreshStream> refreshSignals() override;

  // The signal one realtime event gives, if any.
  static std::optional<AgentRelationshipRefreshSignal> signalFor(const ChatRealtimeEventEnvelope& event);

 private:
  std::shared_ptr<AgentsRepository> m_agents;
  std::shared_ptr<AgentRelationshipSignalSource> m_source;
};

}  // namespace tovan
