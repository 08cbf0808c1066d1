/*
 * Loads further pages of a conversation's history by cursor and merges them into the message list
 * the caller keeps. A load looks up the cursor, joins a running request for the same conversation
 * and direction or registers a new one, then fetches, merges, hands the list to the caller's
 * callback and stores the new cursors. The coroutines share State through a shared_ptr and compare
 * their token with it after waiting, so a request overtaken by an invalidation or a clear answers
 * with the current list rather than writing its cursors.
 */
#include "features/chat/data/store/chat_history_pagination_coordinator.h"

#include <QHash>
#include <QPair>
#include <exception>

#include "core/async/detached.h"
#include "core/async/one_shot.h"
#include "features/chat/data/transport/chat_history_page_loader.h"
#include "features/chat/domain/history/chat_history_message_mapping.h"
#include "features/chat/domain/history/chat_history_reconciler.h"

namespace tovan {

namespace {

enum class Direction { older, newer };

using RequestKey = QPair<QString, int>;

RequestKey keyOf(const QString& trimmedId, Direction direction) { return {trimmedId, static_cast<int>(direction)}; }

Direction opposite(Direction direction) { return direction == Direction::older ? Direction::newer : Direction::older; }

// What a request captured of the registry when it began.
struct RequestToken {
  qint64 epoch = 0;
  qint64 generation = 0;
};

QList<DmMessage> mapItems(const ChatHistoryMessagesPage& page, const QList<DmMessage>& current,
                          const ChatHistoryItemMapper& mapItem) {
  QList<DmMessage> messages;
  messages.reserve(page.items.size());
  for (const ChatHistoryMessageItem& item : page.items) {
    // Each item is mapped against the list as it was before the page, not against the items mapped
    // so far.
    messages.append(mapItem ? mapItem(item, current) : mapChatHistoryMessageItem(item, current));
  }
  return messages;
}

ChatHistoryRuntimeState loadedState(const QString& trimmedId, std::optional<QString> olderCursor,
                                    std::optional<QString> newerCursor) {
  return ChatHistoryRuntimeState{.conversationId = trimmedId,
                                 .initialized = true,
                                 .olderCursor = std::move(olderCursor),
                                 .newerCursor = std::move(newerCursor)};
}

}  // namespace

struct ChatHistoryPaginationCoordinator::State {
  explicit State(std::shared_ptr<ChatApi> api) : loader(std::move(api)) {}

  ChatHistoryPageLoader loader;
  QHash<QString, ChatHistoryRuntimeState> states;
  // The request registry: one running request per key, a generation per key, an epoch per clear.
  QHash<RequestKey, OneShot<ChatHistoryDataResult>> inFlight;
  QHash<RequestKey, qint64> keyGenerations;
  qint64 epoch = 0;
  // The coordinator is gone: requests still running answer without calling back into the store.
  bool destroyed = false;

  ChatHistoryRuntimeState stateFor(const QString& trimmedId) const {
    return states.value(trimmedId, ChatHistoryRuntimeState::uninitialized(trimmedId));
  }

  RequestToken beginRequest(const RequestKey& key) { return RequestToken{epoch, ++keyGenerations[key]}; }

  // A running request is not stopped: its token goes stale and its entry is gone, so the next load
  // starts a new request instead of joining it. A token with generation 1 no longer matches once
  // the key is at 2.
  void invalidate(const RequestKey& key) {
    ++keyGenerations[key];
    inFlight.remove(key);
  }

  bool isCurrent(const RequestKey& key, const RequestToken& token) const {
    return token.epoch == epoch && token.generation == keyGenerations.value(key);
  }
};

namespace {

using StatePtr = std::shared_ptr<ChatHistoryPaginationCoordinator::State>;

ChatHistoryDataResult currentResult(const StatePtr& state, const QString& trimmedId,
                                    const ChatHistoryLoadCallbacks& callbacks) {
  // After destruction the callbacks are left alone, since they may reach into an owner that no
  // longer exists.
  if (state->destroyed) return {{}, ChatHistoryRuntimeState::uninitialized(trimmedId)};
  return {callbacks.currentMessages ? callbacks.currentMessages() : QList<DmMessage>(), state->stateFor(trimmedId)};
}

QCoro::Task<ChatHistoryDataResult> loadDirectionalPage(StatePtr state, RequestKey key, Direction direction,
                                                       RequestToken token, std::function<bool()> check, QString cursor,
                                                       ChatHistoryLoadCallbacks callbacks) {
  const QString id = key.first;
  const ChatHistoryCursorPage loaded = co_await state->loader.loadCursor(id, cursor);
  if (state->destroyed) co_return currentResult(state, id, callbacks);
  const auto isCurrent = [&] { return state->isCurrent(key, token) && (!check || check()); };
  // Stale before anything was changed: the page is dropped and the caller gets the current list
  // and cursors.
  if (!isCurrent()) co_return currentResult(state, id, callbacks);

  // A request running the other way holds a cursor of the window being replaced; its result must
  // not be stored over the new cursors.
  if (loaded.didFallbackToLatest) state->invalidate(keyOf(id, opposite(direction)));
  // Read after the load, so messages that arrived while waiting take part in the merge.
  const QList<DmMessage> current = callbacks.currentMessages ? callbacks.currentMessages() : QList<DmMessage>();
  const QList<DmMessage> merged =
      ChatHistoryReconciler::merge(current, mapItems(loaded.page, current, callbacks.mapItem));

  // This branch stores the cursors ahead of its await, so whatever runs during applyMergedList
  // already sees the new ones.
  if (loaded.didFallbackToLatest) {
    // The latest page replaced the whole window: both cursors come from it.
    state->states.insert(id, loadedState(id, loaded.page.olderCursor, loaded.page.newerCursor));
    if (callbacks.releaseOppositeLane) callbacks.releaseOppositeLane();
    if (callbacks.applyMergedList) co_await callbacks.applyMergedList(merged);
    co_return currentResult(state, id, callbacks);
  }

  if (callbacks.applyMergedList) co_await callbacks.applyMergedList(merged);
  // applyMergedList can suspend, and an invalidation, a clear or the destruction may happen
  // meanwhile; the check is repeated before the cursors are stored.
  if (state->destroyed || !isCurrent()) co_return currentResult(state, id, callbacks);
  // Read again after the await because the other direction may have moved its own cursor: an older
  // load that began with newer cursor B keeps C if a newer load changed it to C in between.
  const ChatHistoryRuntimeState now = state->stateFor(id);
  const ChatHistoryRuntimeState next = direction == Direction::older
                                           ? loadedState(id, loaded.page.olderCursor, now.newerCursor)
                                           : loadedState(id, now.olderCursor, loaded.page.newerCursor);
  state->states.insert(id, next);
  co_return ChatHistoryDataResult{callbacks.currentMessages ? callbacks.currentMessages() : QList<DmMessage>(), next};
}

QCoro::Task<void> runRequest(StatePtr state, RequestKey key, Direction direction, RequestToken token,
                             std::function<bool()> check, QString cursor, ChatHistoryLoadCallbacks callbacks,
                             OneShot<ChatHistoryDataResult> result) {
  try {
    ChatHistoryDataResult loaded = co_await loadDirectionalPage(state, key, direction, token, std::move(check),
                                                                std::move(cursor), std::move(callbacks));
    result.complete(std::move(loaded));
  } catch (...) {
    // A failure must settle the result as well, or the callers waiting on it would hang.
    result.fail(std::current_exception());
  }
  const auto running = state->inFlight.constFind(key);
  // After an invalidation a newer request can hold the same key; removing its entry would let a
  // third load run beside it.
  if (running != state->inFlight.constEnd() && running->sameAs(result)) state->inFlight.remove(key);
}

QCoro::Task<ChatHistoryDataResult> answerNow(ChatHistoryDataResult result) { co_return result; }

QCoro::Task<ChatHistoryDataResult> loadDirection(StatePtr state, const QString& conversationId, Direction direction,
                                                 ChatHistoryLoadCallbacks callbacks) {
  const QString id = conversationId.trimmed();
  const ChatHistoryRuntimeState known = state->stateFor(id);
  const std::optional<QString> cursor = direction == Direction::older ? known.olderCursor : known.newerCursor;
  // No cursor means there is no page to ask for in this direction; the answer is ready at once and
  // beginRequest is not called.
  if (id.isEmpty() || !cursor) return answerNow(currentResult(state, id, callbacks));

  const RequestKey key = keyOf(id, direction);
  if (const auto running = state->inFlight.constFind(key); running != state->inFlight.constEnd()) {
    // The joining caller shares the answer, and its own callbacks are not used.
    return running->wait();
  }
  // Called only for a request that really starts. The check it returns is tested together with the
  // token, and an empty one counts as passed.
  std::function<bool()> check = callbacks.beginRequest ? callbacks.beginRequest() : std::function<bool()>();
  const RequestToken token = state->beginRequest(key);
  // Registered before the request starts, so that an answer that is ready at once still finds its entry.
  OneShot<ChatHistoryDataResult> result;
  state->inFlight.insert(key, result);
  runDetached(runRequest(state, key, direction, token, std::move(check), *cursor, std::move(callbacks), result),
              QStringLiteral("history page"));
  return result.wait();
}

}  // namespace

ChatHistoryPaginationCoordinator::ChatHistoryPaginationCoordinator(std::shared_ptr<ChatApi> api)
    : m_state(std::make_shared<State>(std::move(api))) {}

// Running requests keep State alive through their own pointer and find this flag after their next
// await.
ChatHistoryPaginationCoordinator::~ChatHistoryPaginationCoordinator() { m_state->destroyed = true; }

ChatHistoryRuntimeState ChatHistoryPaginationCoordinator::stateFor(const QString& conversationId) const {
  return m_state->stateFor(conversationId.trimmed());
}

QCoro::Task<ChatHistoryMessagesPage> ChatHistoryPaginationCoordinator::loadWindow(QString conversationId) const {
  return m_state->loader.loadWindow(conversationId);
}

ChatHistoryDataResult ChatHistoryPaginationCoordinator::mergeLatestPage(const QString& conversationId,
                                                                        const QList<DmMessage>& currentMessages,
                                                                        const ChatHistoryItemMapper& mapItem,
                                                                        const ChatHistoryMessagesPage& page) {
  const QString id = conversationId.trimmed();
  QList<DmMessage> merged = ChatHistoryReconciler::merge(currentMessages, mapItems(page, currentMessages, mapItem));
  const ChatHistoryRuntimeState state = loadedState(id, page.olderCursor, page.newerCursor);
  // Both cursors are replaced here, while an ordinary directional load moves just its own.
  m_state->states.insert(id, state);
  return {std::move(merged), state};
}

QCoro::Task<ChatHistoryDataResult> ChatHistoryPaginationCoordinator::loadOlder(QString conversationId,
                                                                               ChatHistoryLoadCallbacks callbacks) {
  return loadDirection(m_state, conversationId, Direction::older, std::move(callbacks));
}

void ChatHistoryPaginationCoordinator::invalidateConversationRequest(const QString& conversationId) {
  const QString id = conversationId.trimmed();
  m_state->invalidate(keyOf(id, Direction::older));
  m_state->invalidate(keyOf(id, Direction::newer));
}

void ChatHistoryPaginationCoordinator::clearConversation(const QString& conversationId) {
  m_state->states.remove(conversationId.trimmed());
  // Without this a running load could store its cursors and bring the removed entry back.
  invalidateConversationRequest(conversationId);
}

void ChatHistoryPaginationCoordinator::clear() {
  m_state->states.clear();
  m_state->inFlight.clear();
  m_state->keyGenerations.clear();
  // Generations restart at 1 once the table is emptied, so only the epoch tells old tokens apart:
  // a token {0, 1} from before must not match a new {1, 1}.
  ++m_state->epoch;
}

void ChatHistoryPaginationCoordinator::updateLoadedMessageIds(const QString& conversationId,
                                                              const QList<DmMessage>& messages) {
  Q_UNUSED(messages);
  const QString id = conversationId.trimmed();
  const auto known = m_state->states.constFind(id);
  // A conversation with no loaded page gets no entry here, so stateFor keeps reporting it as
  // uninitialized.
  if (known == m_state->states.constEnd() || !known->initialized) return;
  m_state->states.insert(id, loadedState(id, known->olderCursor, known->newerCursor));
}

}  // namespace tovan
