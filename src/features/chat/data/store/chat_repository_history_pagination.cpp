/*
 * Runs older-page loads so that callers asking for the same conversation share one request.
 * loadHistoryMessages files a one-shot under the conversation, starts runOlderLoad detached and
 * hands back a wait on that one-shot. The detached task drives the coordinator through callbacks
 * that check the gate and the generation token, then completes or fails the one-shot and removes
 * its entry. The tasks share State by pointer, so they can end after their owner is gone.
 * Invalidation drops whole lane maps, so cleanup compares identities before it removes anything.
 */
#include "features/chat/data/store/chat_repository_history_pagination.h"

#include <QHash>
#include <exception>
#include <optional>

#include "core/async/detached.h"
#include "core/async/one_shot.h"
#include "features/chat/data/store/chat_history_pagination_coordinator.h"
#include "features/chat/domain/history/chat_reconciliation_generation.h"

namespace tovan {

namespace {

enum class Lane { older, newer };

using Load = OneShot<ChatHistoryLoadResult>;
using LaneMap = QHash<int, Load>;
using LaneMapPtr = std::shared_ptr<LaneMap>;

// The lane's key in a LaneMap: older is 0, newer is 1.
int indexOf(Lane lane) { return static_cast<int>(lane); }

}  // namespace

struct ChatRepositoryHistoryPagination::State {
  ChatHistoryPaginationCoordinator* coordinator = nullptr;
  ChatReconciliationGeneration* generation = nullptr;
  ChatHistoryStoreHooks hooks;
  // Per conversation, the running load of each lane.
  QHash<QString, LaneMapPtr> loadsInFlight;
  bool destroyed = false;

  // The destroyed flag is tested first so that the hook is not called after destruction. A missing
  // hook counts as open.
  bool isOpen() const { return !destroyed && (!hooks.isOpen || hooks.isOpen()); }

  // Forgets the conversation's lane map when it is empty and still the current one.
  void dropIfEmpty(const QString& id, const LaneMapPtr& lanes) {
    // Compares pointers, not contents: after an invalidation the id may already belong to a newer
    // load's map, which an old load must leave in place.
    if (lanes->isEmpty() && loadsInFlight.value(id) == lanes) loadsInFlight.remove(id);
  }
};

namespace {

using StatePtr = std::shared_ptr<ChatRepositoryHistoryPagination::State>;
using TokenBox = std::shared_ptr<std::optional<ChatReconciliationGenerationToken>>;

// An empty box means beginRequest has not run yet, and that counts as not current.
bool isCurrent(const StatePtr& state, const TokenBox& token) {
  return state->isOpen() && token->has_value() && state->generation->isCurrent(**token);
}

QCoro::Task<void> replaceIfCurrent(StatePtr state, TokenBox token, QString id, QList<DmMessage> messages) {
  // A stale load drops its list quietly instead of failing.
  if (!isCurrent(state, token) || !state->hooks.replaceMessages) co_return;
  co_await state->hooks.replaceMessages(id, std::move(messages));
}

ChatHistoryLoadCallbacks callbacksFor(const StatePtr& state, const QString& id, const LaneMapPtr& lanes) {
  // One box serves both callbacks: beginRequest writes the token that applyMergedList checks
  // later, so applying before a request has begun stores nothing.
  const TokenBox token = std::make_shared<std::optional<ChatReconciliationGenerationToken>>();
  ChatHistoryLoadCallbacks callbacks;
  callbacks.currentMessages = [state, id] {
    if (state->destroyed || !state->hooks.conversationMessages) return QList<DmMessage>();
    return state->hooks.conversationMessages(id);
  };
  callbacks.beginRequest = [state, id, token]() -> std::function<bool()> {
    *token = state->generation->beginOlder(id);
    return [state, token] { return isCurrent(state, token); };
  };
  callbacks.applyMergedList = [state, id, token](QList<DmMessage> messages) {
    return replaceIfCurrent(state, token, id, std::move(messages));
  };
  callbacks.releaseOppositeLane = [state, id, lanes] {
    if (state->loadsInFlight.value(id) == lanes) lanes->remove(indexOf(Lane::newer));
  };
  return callbacks;
}

QCoro::Task<void> runOlderLoad(StatePtr state, QString id, LaneMapPtr lanes, Load load) {
  try {
    const ChatHistoryDataResult result = co_await state->coordinator->loadOlder(id, callbacksFor(state, id, lanes));
    // Only the state is handed on; the merged messages reach the store through applyMergedList.
    load.complete(ChatHistoryLoadResult{result.state});
  } catch (...) {
    // The failure goes to the waiting callers, and the task carries on so that the lane entry is
    // still removed.
    load.fail(std::current_exception());
  }
  const auto running = lanes->constFind(indexOf(Lane::older));
  if (running != lanes->constEnd() && running->sameAs(load)) lanes->remove(indexOf(Lane::older));
  state->dropIfEmpty(id, lanes);
}

// Wraps a ready result in a task, since loadHistoryMessages is a plain function that returns
// tasks.
QCoro::Task<ChatHistoryLoadResult> answerNow(ChatHistoryLoadResult result) { co_return result; }

}  // namespace

ChatRepositoryHistoryPagination::ChatRepositoryHistoryPagination(ChatHistoryPaginationCoordinator& coordinator,
                                                                 ChatReconciliationGeneration& generation,
                                                                 ChatHistoryStoreHooks hooks)
    : m_state(std::make_shared<State>()) {
  m_state->coordinator = &coordinator;
  m_state->generation = &generation;
  m_state->hooks = std::move(hooks);
}

ChatRepositoryHistoryPagination::~ChatRepositoryHistoryPagination() {
  m_state->destroyed = true;
  m_state->loadsInFlight.clear();
}

QCoro::Task<ChatHistoryLoadResult> ChatRepositoryHistoryPagination::loadHistoryMessages(QString conversationId) {
  const QString id = conversationId.trimmed();
  if (!m_state->isOpen()) return answerNow(ChatHistoryLoadResult{m_state->coordinator->stateFor(id)});

  LaneMapPtr& slot = m_state->loadsInFlight[id];
  if (!slot) slot = std::make_shared<LaneMap>();
  // Copies the pointer because slot refers into the hash, and that reference may dangle once
  // entries are added or removed.
  const LaneMapPtr lanes = slot;
  if (const auto running = lanes->constFind(indexOf(Lane::older)); running != lanes->constEnd()) {
    return running->wait();
  }
  Load load;
  // Filed before the start: a load that finishes without suspending removes its own entry. Filed
  // afterwards, the finished load would stay and later calls would join it.
  lanes->insert(indexOf(Lane::older), load);
  runDetached(runOlderLoad(m_state, id, lanes, load), QStringLiteral("older history load"));
  return load.wait();
}

void ChatRepositoryHistoryPagination::invalidateConversation(const QString& conversationId) {
  const QString id = conversationId.trimmed();
  m_state->coordinator->invalidateConversationRequest(id);
  // The running task keeps its own map and one-shot, so callers already waiting still get an
  // answer.
  m_state->loadsInFlight.remove(id);
}

void ChatRepositoryHistoryPagination::clear() {
  m_state->coordinator->clear();
  m_state->loadsInFlight.clear();
}

}  // namespace tovan
