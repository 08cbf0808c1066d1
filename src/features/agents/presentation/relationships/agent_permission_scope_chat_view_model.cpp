/*
 * Loads one relationship and its messages into a state object and announces it with a single
 * changed signal. load first has findRelationship page through the listing for the target, then
 * has loadMessages collect the history, and hands the outcome to setState. Both loops stop at
 * kMaxPages, and each wait is followed by a check that the model still exists.
 */
#include "features/agents/presentation/relationships/agent_permission_scope_chat_view_model.h"

#include <QHash>
#include <algorithm>

#include "core/async/await_guard.h"

namespace tovan {

AgentPermissionScopeChatViewModel::AgentPermissionScopeChatViewModel(
    std::shared_ptr<AgentRelationshipManagementRepository> repository, AgentPermissionScopeChatTarget target,
    QObject* parent)
    : QObject(parent), m_repository(std::move(repository)), m_target(std::move(target)) {}

QCoro::Task<void> AgentPermissionScopeChatViewModel::load() {
  AwaitGuard<AgentPermissionScopeChatViewModel> guard(this);
  AgentPermissionScopeChatState next;
  try {
    QCoro::Task<std::optional<AgentRelationship>> finding = findRelationship();
    std::optional<AgentRelationship> relationship = co_await std::move(finding);
    if (!guard) co_return;
    // A target that cannot be found and one without readable history end in the same error, as
    // does a null repository.
    if (!relationship || !relationship->historyAvailable) {
      next.error = kUnavailable;
    } else {
      QCoro::Task<AgentPermissionScopeChatState> loading = loadMessages(*relationship);
      next = co_await std::move(loading);
      if (!guard) co_return;
    }
  } catch (...) {
    // Starts from an empty state, so a failure never shows partial results.
    next = {};
    next.error = kLoadFailed;
  }
  // The catch block can also be reached after the model was destroyed during a wait, so the guard
  // is tested again before setState.
  if (!guard) co_return;
  setState(std::move(next));
}

void AgentPermissionScopeChatViewModel::dispose() {
  // A load still in progress is not cancelled; its result is dropped in setState.
  m_disposed = true;
  disconnect(this, &AgentPermissionScopeChatViewModel::changed, nullptr, nullptr);
}

QCoro::Task<std::optional<AgentRelationship>> AgentPermissionScopeChatViewModel::findRelationship() {
  AwaitGuard<AgentPermissionScopeChatViewModel> guard(this);
  if (!m_repository) co_return std::nullopt;
  // Local copies keep the repository and the target usable for this coroutine even if the model
  // goes away during a request.
  std::shared_ptr<AgentRelationshipManagementRepository> repository = m_repository;
  const AgentPermissionScopeChatTarget target = m_target;
  for (int page = 1; page <= kMaxPages; ++page) {
    QCoro::Task<AgentRelationshipPage> listing =
        repository->listRelationships(target.agentConnectionId, kPageLimit, page, target.listedType());
    const AgentRelationshipPage answer = co_await std::move(listing);
    if (!guard) co_return std::nullopt;
    for (const AgentRelationship& relationship : answer.relationships) {
      if (target.matches(relationship)) co_return relationship;
    }
    if (page >= answer.totalPages) break;
  }
  co_return std::nullopt;
}

QCoro::Task<AgentPermissionScopeChatState> AgentPermissionScopeChatViewModel::loadMessages(
    AgentRelationship relationship) {
  AwaitGuard<AgentPermissionScopeChatViewModel> guard(this);
  std::shared_ptr<AgentRelationshipManagementRepository> repository = m_repository;
  const QString agentId = m_target.agentConnectionId;
  AgentPermissionScopeChatState state;
  QList<AgentRelationshipMessage> kept;
  QHash<QString, qsizetype> positions;
  std::optional<QString> snapshotAt;
  for (int page = 1;; ++page) {
    QCoro::Task<AgentRelationshipMessagePage> listing =
        repository->listMessages(agentId, page, relationship.relationshipId, kPageLimit, snapshotAt);
    const AgentRelationshipMessagePage answer = co_await std::move(listing);
    if (!guard) co_return state;
    // The first request sends no snapshot; later pages reuse the one from page 1, so they refer to
    // the same point in time.
    if (page == 1) snapshotAt = answer.snapshotAt;
    for (const AgentRelationshipMessage& message : answer.messages) {
      const auto found = positions.constFind(message.id);
      if (found != positions.constEnd()) {
        // A message seen before replaces its earlier copy in place. The stored positions stay
        // valid because kept is only appended to until the sort.
        kept[*found] = message;
      } else {
        positions.insert(message.id, kept.size());
        kept.append(message);
      }
    }
    // The end test comes before the limit, so a history of exactly 50 pages is complete, while one
    // of 51 is cut after page 50 and marked truncated.
    if (page >= answer.totalPages) break;
    if (page >= kMaxPages) {
      state.truncated = true;
      break;
    }
  }
  std::stable_sort(kept.begin(), kept.end(), agentRelationshipMessageLess);
  state.relationship = std::move(relationship);
  state.messages = std::move(kept);
  co_return state;
}

void AgentPermissionScopeChatViewModel::setState(AgentPermissionScopeChatState state) {
  if (m_disposed) return;
  m_state = std::move(state);
  Q_EMIT changed();
}

}  // namespace tovan
