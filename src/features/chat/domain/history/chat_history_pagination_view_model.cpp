/*
 * Loads older pages of a conversation's history one at a time and decides which scrolls, wheel
 * turns and button presses may start a load. The binding owns the view model for the current
 * conversation and source, the view model runs the load and holds its state, and the trigger turns
 * input into loadOlder() calls. Scroll and wheel input has no effect until updateMetrics() has
 * reported a position.
 */
#include "features/chat/domain/history/chat_history_pagination_view_model.h"

#include "core/async/await_guard.h"
#include "core/async/detached.h"

namespace tovan {

ChatHistoryPaginationViewModel::ChatHistoryPaginationViewModel(ChatHistoryPagingSource* source, QString conversationId,
                                                               QObject* parent)
    : QObject(parent),
      m_source(source),
      m_conversationId(std::move(conversationId)),
      m_state(false, ChatHistoryPaginationState::hasMoreFor(m_source->historyStateFor(m_conversationId))) {}

QCoro::Task<void> ChatHistoryPaginationViewModel::loadOlder() {
  // The loading flag is set before the first suspension, so a second call during a load returns
  // here.
  if (m_disposed || m_state.isLoadingOlder() || !m_state.hasMore()) co_return;
  const bool hadMore = m_state.hasMore();
  m_state = m_state.copyWith({.isLoadingOlder = true, .clearErrorMessage = true});
  Q_EMIT changed();
  AwaitGuard guard(this);
  ChatHistoryPagingSource* source = m_source;
  const QString conversationId = m_conversationId;
  std::optional<ChatHistoryRuntimeState> loaded;
  // A raised failure leaves loaded empty, which becomes the error text below; the exception does
  // not reach the caller.
  try {
    loaded = co_await source->loadOlderHistory(conversationId);
  } catch (...) {
  }
  // The view model may be destroyed or disposed during the wait. The guard is tested first because
  // reading m_disposed already needs a living object.
  if (!guard || m_disposed) co_return;
  if (loaded) {
    m_state = m_state.copyWith({.isLoadingOlder = false, .hasMore = loaded->hasOlder()});
  } else {
    // hasMore returns to its value from before the load, even if syncFromRepository() changed it
    // meanwhile; retryButton() needs it true beside the error.
    m_state = m_state.copyWith({.isLoadingOlder = false, .hasMore = hadMore, .errorMessage = kLoadFailedText});
  }
  Q_EMIT changed();
}

void ChatHistoryPaginationViewModel::syncFromRepository() {
  if (m_disposed) return;
  m_state = m_state.copyWith(
      {.hasMore = ChatHistoryPaginationState::hasMoreFor(m_source->historyStateFor(m_conversationId))});
}

void ChatHistoryPaginationViewModel::dispose() { m_disposed = true; }

ChatHistoryPaginationBinding::~ChatHistoryPaginationBinding() { clear(); }

ChatHistoryPaginationViewModel* ChatHistoryPaginationBinding::bind(const QString& conversationId,
                                                                   ChatHistoryPagingSource* source) {
  if (m_disposed) return nullptr;
  const QString id = conversationId.trimmed();
  if (!source || id.isEmpty()) {
    clear();
    return nullptr;
  }
  // An unchanged pair keeps the view model together with its state and any running load.
  if (m_viewModel && source == m_source && id == m_conversationId) return m_viewModel.get();
  clear();
  m_source = source;
  m_conversationId = id;
  m_viewModel.reset(new ChatHistoryPaginationViewModel(source, id));
  return m_viewModel.get();
}

void ChatHistoryPaginationBinding::syncFromRepository() {
  if (m_viewModel) m_viewModel->syncFromRepository();
}

void ChatHistoryPaginationBinding::dispose() {
  if (m_disposed) return;
  m_disposed = true;
  clear();
}

void ChatHistoryPaginationBinding::clear() {
  // The deleter uses deleteLater(), so the object outlives the reset for a while; a load that
  // resumes in between sees the disposed flag and stops.
  if (m_viewModel) m_viewModel->dispose();
  m_viewModel.reset();
  m_source = nullptr;
  m_conversationId.clear();
}

void ChatHistoryLoadTrigger::setViewModel(ChatHistoryPaginationViewModel* viewModel) {
  if (viewModel == m_viewModel) return;
  m_viewModel = viewModel;
  ++*m_epoch;
  m_userScrolling = false;
  m_armed = true;
  m_suppressed = false;
  m_hasMetrics = false;
  m_nearTop = false;
}

bool ChatHistoryLoadTrigger::updateMetrics(double position, double minPosition) {
  m_hasMetrics = true;
  m_position = position;
  m_minPosition = minPosition;
  // The limit is inclusive and relative to the start: with minPosition -1000, position -760 is
  // exactly 240 px away and near, -700 is not.
  const bool nearTop = position - minPosition <= kNearTopDistance;
  const bool changed = nearTop != m_nearTop;
  m_nearTop = nearTop;
  return changed;
}

void ChatHistoryLoadTrigger::userScrollStarted() {
  // Suppression is lifted only on entering a gesture, so a repeated start within the same one
  // cannot fetch a second page.
  if (!m_userScrolling) m_suppressed = false;
  m_userScrolling = true;
  userScrollCheck();
}

void ChatHistoryLoadTrigger::userScrollUpdated() {
  if (m_userScrolling) userScrollCheck();
}

void ChatHistoryLoadTrigger::userScrollEnded() {
  if (m_userScrolling) userScrollCheck();
  m_userScrolling = false;
}

void ChatHistoryLoadTrigger::wheel(double deltaTowardsTop) {
  if (deltaTowardsTop <= 0) return;
  m_suppressed = false;
  if (m_hasMetrics && m_nearTop) requestLoad();
}

void ChatHistoryLoadTrigger::loadButton() {
  m_suppressed = false;
  requestLoad();
}

// Calls load() directly, since requestLoad() refuses while an error message stands; loadOlder()
// clears that message.
void ChatHistoryLoadTrigger::retryButton() {
  if (!m_viewModel) return;
  const ChatHistoryPaginationState& state = m_viewModel->state();
  if (!state.isLoadingOlder() && state.hasMore() && state.errorMessage()) load();
}

void ChatHistoryLoadTrigger::userScrollCheck() {
  if (!m_hasMetrics) return;
  if (m_position - m_minPosition > kNearTopDistance) {
    m_armed = true;
  } else {
    requestLoad();
  }
}

void ChatHistoryLoadTrigger::requestLoad() {
  if (!m_armed || m_suppressed || !m_viewModel) return;
  const ChatHistoryPaginationState& state = m_viewModel->state();
  if (state.isLoadingOlder() || !state.hasMore() || state.errorMessage()) return;
  // Disarmed before the load starts, so further scroll updates near the top do not ask again.
  m_armed = false;
  load();
}

void ChatHistoryLoadTrigger::load() { runDetached(runLoad(), QStringLiteral("older history load")); }

QCoro::Task<void> ChatHistoryLoadTrigger::runLoad() {
  // The trigger may be destroyed during the wait. Its destructor raises the shared counter, so the
  // locals kept here can reveal that without touching a member.
  QPointer<ChatHistoryPaginationViewModel> viewModel = m_viewModel;
  std::shared_ptr<int> epoch = m_epoch;
  const int started = *epoch;
  co_await viewModel->loadOlder();
  // The trigger is owned with the view model's binding; the epoch tells whether it still follows this one.
  if (*epoch != started || !viewModel || viewModel->isDisposed()) co_return;
  if (!viewModel->state().errorMessage()) {
    // After a failure both flags are left alone; a retry that succeeds arms the trigger again
    // here.
    m_armed = true;
    m_suppressed = true;
  }
}

}  // namespace tovan
