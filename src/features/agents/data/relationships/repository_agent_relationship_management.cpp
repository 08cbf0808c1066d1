/*
 * Serves relationship lists, messages and deletions by asking the agents repository for JSON,
 * reading it into wire records and mapping those to domain types. The three request methods follow
 * one path: check the ids, await the repository, then convert the answer. Refresh signals take a
 * separate path: a chat store's events pass through the signal source to one stream per listener,
 * which filters them with signalFor and emits on a later event-loop turn. The streams share the
 * source but not their connection memory.
 */
#include "features/agents/data/relationships/repository_agent_relationship_management.h"

#include <QTimer>
#include <algorithm>
#include <limits>

#include "features/agents/data/agents_repository.h"
#include "features/agents/data/relationships/agent_relationship_models.h"
#include "features/chat/data/store/chat_repository.h"

namespace tovan {
namespace {

// The id trimmed; blank, or holding a path separator, it is refused.
QString requiredRelationshipPathId(const QString& id) {
  // Trimming comes before the checks, so "  " counts as blank and " a1 " is used as "a1". A "/"
  // inside an id, as in "a/b", would read as a boundary between path segments.
  QString trimmed = id.trimmed();
  if (trimmed.isEmpty() || trimmed.contains(QLatin1Char('/'))) {
    throw AgentRelationshipManagementUnavailableException();
  }
  return trimmed;
}

// The match is exact and case-sensitive; a reason not listed becomes unavailable, so a new wire
// value still maps to something.
AgentRelationshipInvalidReason mapRelationshipInvalidReason(const QString& reason) {
  if (reason == QStringLiteral("access_removed")) return AgentRelationshipInvalidReason::accessRemoved;
  if (reason == QStringLiteral("owner_removed")) return AgentRelationshipInvalidReason::ownerRemoved;
  if (reason == QStringLiteral("external_removed")) return AgentRelationshipInvalidReason::externalRemoved;
  if (reason == QStringLiteral("group_left")) return AgentRelationshipInvalidReason::groupLeft;
  if (reason == QStringLiteral("group_disbanded")) return AgentRelationshipInvalidReason::groupDisbanded;
  return AgentRelationshipInvalidReason::unavailable;
}

AgentRelationship mapRelationship(const ManagedRelationshipCardDto& card) {
  AgentRelationship relationship;
  relationship.relationshipId = card.relationshipId;
  // Unknown wire text falls to the second choice in each of these mappings: type to friend_,
  // status to invalid and precision to exact. An unrecognised status is thus never shown as
  // active.
  relationship.type =
      card.type == QStringLiteral("group") ? AgentRelationshipType::group : AgentRelationshipType::friend_;
  relationship.status =
      card.status == QStringLiteral("active") ? AgentRelationshipStatus::active : AgentRelationshipStatus::invalid;
  // Without a reason on the wire the field stays as constructed, even when the status is invalid;
  // unavailable is kept for a reason that is present but unknown.
  if (card.invalidReason) relationship.invalidReason = mapRelationshipInvalidReason(*card.invalidReason);
  relationship.name = card.name;
  relationship.avatarUrl = card.avatarUrl;
  relationship.historyAvailable = card.historyAvailable;
  relationship.startedAt = card.startedAt;
  relationship.endedAt = card.endedAt;
  relationship.precision = card.precision == QStringLiteral("approximate")
                               ? AgentRelationshipWindowPrecision::approximate
                               : AgentRelationshipWindowPrecision::exact;
  relationship.revision = card.revision;
  relationship.targetUserId = card.targetUserId;
  relationship.conversationId = card.conversationId;
  relationship.account = card.account;
  relationship.permissionRelationshipId = card.permissionRelationshipId;
  relationship.isOverridden = card.isOverridden;
  return relationship;
}

AgentRelationshipMessage mapRelationshipMessage(const OwnerRelationshipMessageDto& dto) {
  // The values are matched by position, so this order must follow the field order of
  // AgentRelationshipMessage. Many neighbours are strings, and swapping two of them would still
  // compile. The conversation id and read-only flag are not carried over.
  return {dto.id,          dto.senderId, dto.senderType, dto.senderName, dto.senderAvatarUrl,
          dto.contentType, dto.content,  dto.summary,    dto.createdAt};
}

int relationshipPageNumber(qint64 value) {
  // Clamping happens in 64 bits before the cast, so 3000000000 becomes 2147483647 and does not
  // wrap to a negative page.
  return static_cast<int>(std::clamp<qint64>(value, std::numeric_limits<int>::min(), std::numeric_limits<int>::max()));
}

// One listener's stream: its own subscriptions and its own memory of the last connection state.
class SourceRefreshStream final : public AgentRelationshipRefreshStream {
 public:
  explicit SourceRefreshStream(AgentRelationshipSignalSource* source) {
    // With no source nothing is connected, and the stream stays valid but silent.
    if (!source) return;
    // Passing this as the context ends the connection when either the source or the stream is
    // destroyed, so the lambda cannot run on a dead stream.
    connect(source, &AgentRelationshipSignalSource::realtimeEvent, this,
            [this](const ChatRealtimeEventEnvelope& event) {
              if (const auto signal = RepositoryAgentRelationshipManagement::signalFor(event)) deliver(*signal);
            });
    connect(source, &AgentRelationshipSignalSource::connectionState, this, [this](ChatWebSocketConnectionState state) {
      // Needs an earlier state seen by this stream that was not Connected. Connected as the first
      // state gives no signal, nor does a repeated Connected; another state followed by Connected
      // gives one.
      const bool reconnected = state == ChatWebSocketConnectionState::Connected && m_lastState &&
                               *m_lastState != ChatWebSocketConnectionState::Connected;
      // Stored after the comparison, which needs the previous state, and before delivery.
      m_lastState = state;
      if (reconnected) deliver(AgentRelationshipRefreshSignal::reconnected());
    });
    // Both error signals have the same signature, so one loop forwards them alike; the listener
    // cannot tell which of the two an error came from.
    for (auto errorSignal :
         {&AgentRelationshipSignalSource::realtimeError, &AgentRelationshipSignalSource::connectionError}) {
      connect(source, errorSignal, this, [this](const QString& message) {
        // The message is captured by value because the reference may be gone when the timer fires.
        // Errors are deferred just as signals are.
        QTimer::singleShot(0, this, [this, message] { Q_EMIT errorReceived(message); });
      });
    }
  }

 private:
  // Values reach the listener on a later turn, in order.
  void deliver(const AgentRelationshipRefreshSignal& signal) {
    // The signal is copied into the lambda to outlive this call. With this as the timer's context,
    // a delivery still pending when the stream is destroyed is dropped.
    QTimer::singleShot(0, this, [this, signal] { Q_EMIT signalReceived(signal); });
  }

  // Empty until the first state arrives; a new stream does not learn of states published before it
  // was created.
  std::optional<ChatWebSocketConnectionState> m_lastState;
};

}  // namespace

void AgentRelationshipSignalSource::bindChatRepository(ChatRepository* store) {
  if (!store) return;
  // Signals are chained directly to signals. Each call adds connections and removes none, so
  // binding the same store twice would forward every event twice.
  connect(store, &ChatRepository::realtimeEvents, this, &AgentRelationshipSignalSource::realtimeEvent);
  connect(store, &ChatRepository::connectionStates, this, &AgentRelationshipSignalSource::connectionState);
}

RepositoryAgentRelationshipManagement::RepositoryAgentRelationshipManagement(
    std::shared_ptr<AgentsRepository> agents, std::shared_ptr<AgentRelationshipSignalSource> source)
    : m_agents(std::move(agents)), m_source(std::move(source)) {}

QCoro::Task<AgentRelationshipPage> RepositoryAgentRelationshipManagement::listRelationships(
    QString agentId, int limit, int page, AgentRelationshipType type, std::optional<QString> query) {
  // This runs inside the coroutine, so a refused id surfaces as an exception when the task is
  // awaited, not at the call itself.
  const QString id = requiredRelationshipPathId(agentId);
  const QString wireType = type == AgentRelationshipType::group ? QStringLiteral("group") : QStringLiteral("friend");
  // The local copy keeps the repository alive across the suspension even if this object is
  // destroyed meanwhile; nothing after the await touches a member.
  std::shared_ptr<AgentsRepository> agents = m_agents;
  // The limit goes before the page here, and both are integers, so a swap would compile unnoticed.
  const JsonObject data = co_await agents->listManagedRelationships(id, limit, page, query, wireType);
  const ManagedRelationshipPageDto dto = ManagedRelationshipPageDto::fromJson(data);
  AgentRelationshipPage result;
  for (const ManagedRelationshipCardDto& card : dto.items) result.relationships.append(mapRelationship(card));
  result.page = relationshipPageNumber(dto.page);
  result.totalPages = relationshipPageNumber(dto.totalPages);
  co_return result;
}

QCoro::Task<AgentRelationshipMessagePage> RepositoryAgentRelationshipManagement::listMessages(
    QString agentId, int page, QString relationshipId, int limit, std::optional<QString> snapshotAt) {
  const QString id = requiredRelationshipPathId(agentId);
  // Both ids are checked before the request, so one bad id is enough to stop it.
  const QString relationship = requiredRelationshipPathId(relationshipId);
  std::shared_ptr<AgentsRepository> agents = m_agents;
  // The repository takes its arguments in another order than this method does: limit, page, then
  // relationship.
  const JsonObject data = co_await agents->listManagedRelationshipMessages(id, limit, page, relationship, snapshotAt);
  const OwnerRelationshipMessagePageDto dto = OwnerRelationshipMessagePageDto::fromJson(data);
  AgentRelationshipMessagePage result;
  for (const OwnerRelationshipMessageDto& message : dto.items) result.messages.append(mapRelationshipMessage(message));
  result.page = relationshipPageNumber(dto.page);
  result.totalPages = relationshipPageNumber(dto.totalPages);
  // Carries the answer's snapshot text, which is "" when the answer has none.
  result.snapshotAt = dto.snapshotAt;
  co_return result;
}

QCoro::Task<AgentRelationshipDeleteResult> RepositoryAgentRelationshipManagement::deleteRelationship(
    QString agentId, QString relationshipId) {
  const QString id = requiredRelationshipPathId(agentId);
  const QString relationship = requiredRelationshipPathId(relationshipId);
  std::shared_ptr<AgentsRepository> agents = m_agents;
  const JsonObject data = co_await agents->deleteManagedRelationship(id, relationship);
  // Only the hidden flag is passed on; the status and revision in the answer are dropped.
  co_return AgentRelationshipDeleteResult{ManagedRelationshipDeleteResponseDto::fromJson(data).hidden};
}

std::unique_ptr<AgentRelationshipRefreshStream> RepositoryAgentRelationshipManagement::refreshSignals() {
  // Each call builds an independent stream owned by the caller. It receives a plain pointer and
  // does not keep the source alive.
  return std::make_unique<SourceRefreshStream>(m_source.get());
}

std::optional<AgentRelationshipRefreshSignal> RepositoryAgentRelationshipManagement::signalFor(
    const ChatRealtimeEventEnvelope& event) {
  // An update event is tested first and fills every field of the signal, including the
  // relationship id and revision.
  if (const auto updated = event.agentRelationshipUpdated()) {
    AgentRelationshipRefreshSignal signal;
    signal.kind = AgentRelationshipRefreshKind::relationshipUpdated;
    signal.eventId = event.eventId();
    signal.agentId = updated->agentConnectionId;
    signal.relationshipId = updated->relationshipId;
    signal.conversationId = updated->conversationId;
    signal.revision = updated->revision;
    return signal;
  }
  if (const auto notice = event.systemNotice()) {
    // Built once on first use. Other notice types are dropped, so they cause no refresh.
    static const QStringList kRelevant = {QStringLiteral("agent_access_removed"),
                                          QStringLiteral("group_member_removed"), QStringLiteral("group_disbanded")};
    if (!kRelevant.contains(notice->type)) return std::nullopt;
    // A notice names no relationship or revision here, so those two fields keep their defaults.
    AgentRelationshipRefreshSignal signal;
    signal.kind = AgentRelationshipRefreshKind::relevantSystemNotice;
    signal.eventId = event.eventId();
    signal.agentId = notice->agentConnectionId;
    signal.conversationId = notice->conversationId;
    return signal;
  }
  return std::nullopt;
}

}  // namespace tovan
