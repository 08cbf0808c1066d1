// Realtime notices the home applies to single conversations: agent task markers and re-projecting a
// conversation after a system notice.
#include "app/src/home/home_screen_state.h"

#include "core/async/await_guard.h"
#include "core/logging/debug_console.h"
#include "features/chat/data/store/live_chat_repository.h"
#include "features/chat/model/events/agent_task_updated_event_data.h"
#include "features/chat/model/events/system_notice_event_data.h"

namespace tovan {

// Brings single conversations up to date after realtime notices. Task updates mark the
// conversation and project it again from the store's snapshot, while system notices first fetch
// its detail and use the snapshot when that fails. Both end in an upsert of summary and messages
// inside refresh(). Code that resumes after a fetch checks that home, store and binding are still
// the ones it started with before it changes the projection.
void HomeScreenState::handleAgentTaskUpdated(const AgentTaskUpdatedEventData& task) {
  debugConsolePrint(QStringLiteral("[WebSocket] agent_task.updated taskId=") + task.taskId +
                    QStringLiteral(" conversationId=") + task.conversationId + QStringLiteral(" status=") +
                    task.status + QStringLiteral(" lastErrorCode=") + task.lastErrorCode.value_or(QString()));
  const QString id = task.conversationId.trimmed();
  if (id.isEmpty()) return;
  refresh([&] {
    m_projection.markAgentTaskRuntime(id);
    LiveChatRepository* store = m_chatRepository;
    // This leaves only the lambda: the task marker set above stays in place even when there is no
    // store to project from.
    if (!store) return;
    // One snapshot serves the whole lookup, so the summary and the messages belong to the same
    // state of the store.
    const FriendDmSnapshot snapshot = store->currentSnapshot();
    for (const DmConversationSummary& summary : snapshot.conversations()) {
      if (summary.conversationId() != id) continue;
      m_projection.upsertConversationFromSnapshot(snapshot.messagesByConversation().value(id), summary);
      break;
    }
  });
}

// A notice without a conversation id is resolved through its agent id from the snapshot alone. One
// with an id is fetched from the store, unless store or binding is absent, in which case the
// snapshot has to do.
QCoro::Task<void> HomeScreenState::refreshConversationFromNotice(SystemNoticeEventData notice) {
  const QString id = notice.conversationId.value_or(QString()).trimmed();
  if (id.isEmpty()) {
    refreshConversationFromCurrentSnapshot(QString(), notice.agentConnectionId.value_or(QString()).trimmed());
    co_return;
  }
  LiveChatRepository* store = m_chatRepository;
  // The binding is copied before the await so that the one in force afterwards can be compared
  // with it.
  const std::optional<BindingKey> binding = m_chatBinding;
  if (!store || !binding) {
    refreshConversationFromCurrentSnapshot(id);
    co_return;
  }
  const QPointer<LiveChatRepository> bound(store);
  const AwaitGuard guard(this);
  std::optional<DmConversationSummary> summary;
  bool failed = false;
  try {
    summary = co_await store->fetchConversationDetail(id);
  } catch (...) {
    failed = true;
  }
  // The outcome is dropped, success and failure alike, if the home or store was destroyed, the
  // store was replaced, or the binding changed during the fetch. Otherwise data from an earlier
  // binding could end up in the present projection.
  if (!guard || !bound || bound != guard->m_chatRepository || !guard->isCurrentChatBinding(*binding)) co_return;
  if (failed) {
    guard->refreshConversationFromCurrentSnapshot(id);
    co_return;
  }
  // An empty answer is not an error: unlike an exception it does not fall back to the snapshot,
  // and the row stays as it is.
  if (!summary) co_return;
  const QList<DmMessage> messages = bound->currentSnapshot().messagesByConversation().value(summary->conversationId());
  guard->refresh([&] { guard->m_projection.upsertConversationFromSnapshot(messages, *summary); });
}

// Only asks the store to fetch the detail; the answer is discarded and the projection is not
// touched here. Exceptions end in this coroutine, so the caller never sees a failed fetch.
QCoro::Task<void> HomeScreenState::refreshFriendRemovedConversationDetail(QString conversationId) {
  const QString id = conversationId.trimmed();
  const QPointer<LiveChatRepository> store(m_chatRepository);
  if (id.isEmpty() || !store) co_return;
  try {
    co_await store->fetchConversationDetail(id);
  } catch (...) {
  }
}

void HomeScreenState::refreshConversationFromCurrentSnapshot(const QString& conversationId,
                                                             const QString& agentConnectionId) {
  LiveChatRepository* store = m_chatRepository;
  if (!store) return;
  QString id = conversationId.trimmed();
  const QString agentId = agentConnectionId.trimmed();
  // Turns an agent id into a conversation id through the rows already shown. For agent "a7", a
  // private agent row with peer "a7" and remote id "c12" gives "c12"; rows without a remote id are
  // passed over.
  if (id.isEmpty() && !agentId.isEmpty()) {
    for (const std::shared_ptr<Conversation>& row : m_projection.conversations()) {
      if (row->kind != ConversationKind::agentPrivate || row->peerId.value_or(QString()).trimmed() != agentId) continue;
      const QString remote = row->remoteConversationId.value_or(QString()).trimmed();
      if (remote.isEmpty()) continue;
      id = remote;
      break;
    }
  }
  const FriendDmSnapshot snapshot = store->currentSnapshot();
  const DmConversationSummary* found = nullptr;
  for (const DmConversationSummary& summary : snapshot.conversations()) {
    if (!id.isEmpty() && summary.conversationId() == id) {
      found = &summary;
      break;
    }
    // Agent summaries can also match by title, provided the name lookup returns an agent with the
    // requested id. Both tests run on each summary in snapshot order, so the first summary that
    // satisfies either one is used.
    if (!agentId.isEmpty() && summary.type() == QLatin1String("agent")) {
      const AgentConfig* agent = m_projection.contacts().uniqueAgentByAnyName(summary.title());
      if (agent && agent->id == agentId) {
        found = &summary;
        break;
      }
    }
  }
  if (!found) return;
  const QList<DmMessage> messages = snapshot.messagesByConversation().value(found->conversationId());
  refresh([&] { m_projection.upsertConversationFromSnapshot(messages, *found); });
}

}  // namespace tovan
