/*
 * Opens public agent profiles and the private chats started from them. The profile page's
 * open-chat callback runs openPublicAgentConversation detached: a known remote id is looked up in
 * the home's projection and fetched when absent, while a blank id goes through the user's agent
 * contacts. Both paths end in showPublicAgentConversation, which pops the profile and signals the
 * home screen. Home and page are held weakly and checked again after the awaits, since either may
 * go during a request.
 */
#include "app/src/home/home_public_agent_chat_actions.h"

#include "app/src/home/home_contacts_actions.h"
#include "app/src/home/home_screen_state.h"
#include "app/src/home/home_server_state.h"
#include "core/async/await_guard.h"
#include "core/async/detached.h"
#include "features/agent_public_space/presentation/providers/agent_public_space_view_model.h"
#include "features/agent_public_space/presentation/widgets/agent_public_profile_view.h"
#include "features/chat/data/store/live_chat_repository.h"
#include "shared/widgets/app_toast.h"
#include "shared/widgets/nearest_navigator.h"

namespace tovan {

// ---- The home's public space services ----

std::shared_ptr<AgentPublicSpaceRepository> HomeScreenState::agentPublicSpaceRepository() {
  return m_serverState->contactsActions().publicSpaceRepository();
}

AgentPublicSpaceViewModel* HomeScreenState::agentPublicSpaceViewModel() {
  // Created at the first request and then shared; as a child of the home state it is deleted with
  // it.
  if (!m_agentPublicSpaceViewModel) {
    m_agentPublicSpaceViewModel = new AgentPublicSpaceViewModel(agentPublicSpaceRepository(), this);
  }
  return m_agentPublicSpaceViewModel;
}

QCoro::Task<std::shared_ptr<Conversation>> HomeScreenState::syncPublicAgentConversation(QString conversationId) {
  // Store and binding are noted before the request so that the answer can be matched against the
  // current ones afterwards.
  LiveChatRepository* store = m_chatRepository;
  if (!store || !m_chatBinding) co_return std::shared_ptr<Conversation>();
  const BindingKey binding = *m_chatBinding;
  const AwaitGuard guard(this);
  const QPointer<LiveChatRepository> storeGuard(store);
  std::optional<DmConversationSummary> summary;
  try {
    QCoro::Task<std::optional<DmConversationSummary>> request = store->fetchConversationDetail(conversationId);
    summary = co_await std::move(request);
  } catch (...) {
    // A failed fetch is handled like an answer without a summary: the caller gets a null row.
    summary.reset();
  }
  if (!guard || !guard->isMounted() || !summary || !storeGuard) co_return std::shared_ptr<Conversation>();
  // The home may have been bound anew, or given another store, during the fetch. An answer for the
  // old binding must not enter the new list.
  if (!guard->isCurrentChatBinding(binding) || guard->m_chatRepository != storeGuard.data())
    co_return std::shared_ptr<Conversation>();
  std::shared_ptr<Conversation> row;
  // The messages come from the store's snapshot as it is after the fetch. The row is looked up
  // last, when the upsert has put it into the projection. No await follows the guard check, so
  // using the members here is sound.
  guard->refresh([&] {
    const QList<DmMessage> messages = storeGuard->currentSnapshot().messagesByConversation().value(conversationId);
    m_projection.admitOpenedConversation(conversationId);
    m_projection.upsertConversationFromSnapshot(messages, *summary);
    row = m_projection.conversationByRemoteId(conversationId);
  });
  co_return row;
}

namespace home_public_agent_chat_actions {
namespace {

QCoro::Task<AddAgentFriendResult> addFromProfile(QPointer<HomeScreenState> home, QString agentId) {
  // An exception is how the failure reaches the profile's view model, which awaits this task.
  if (!home) throw AgentPublicSpaceException(-1, AgentPublicProfileViewModel::kFailed);
  // No note is asked for: an agent whose owner must approve ends as a failure the profile reports.
  QCoro::Task<AddAgentFriendResult> adding =
      home->serverState().contactsActions().addAgentFriendFromProfile(agentId, {});
  co_return co_await std::move(adding);
}

// Pops the profile and opens the conversation (switching to the conversations on a wide window).
void showPublicAgentConversation(HomeScreenState* home, QWidget* context, const std::shared_ptr<Conversation>& row) {
  if (Navigator* navigator = nearestNavigator(context)) navigator->pop();
  Q_EMIT home->conversationOpenRequested(row->id);
}

// Both sides are compared trimmed. Own agents are searched first, so they win if an id is in both
// lists. The result is a copy, which stays valid if the lists change during a later await.
std::optional<AgentConfig> findAgentContact(HomeScreenState* home, const QString& agentId) {
  const QString wanted = agentId.trimmed();
  for (const QList<AgentConfig>* list : {&home->serverState().ownAgents(), &home->serverState().friendAgents()}) {
    for (const AgentConfig& agent : *list) {
      if (agent.id.trimmed() == wanted) return agent;
    }
  }
  return std::nullopt;
}

// Used when the profile has no conversation id. The agent must be among the synced contacts,
// because opening its private conversation takes the full configuration and not just the id.
QCoro::Task<void> openWithoutId(QPointer<HomeScreenState> home, QString agentId, QPointer<QWidget> context) {
  if (!home || !context) co_return;
  const std::optional<AgentConfig> agent = findAgentContact(home, agentId);
  if (!agent) {
    AppToast::showWithContext(context, kAgentNotSynced);
    co_return;
  }
  std::shared_ptr<Conversation> row;
  bool failed = false;
  try {
    QCoro::Task<std::shared_ptr<Conversation>> opening = home->openAgentPrivateConversation(*agent);
    row = co_await std::move(opening);
  } catch (...) {
    // The exception is noted rather than reported here; the toast needs a context that is still
    // alive, which is checked first.
    failed = true;
  }
  if (!home || !home->isMounted() || !context) co_return;
  if (failed || !row) {
    AppToast::showWithContext(context, kOpenFailed);
    co_return;
  }
  showPublicAgentConversation(home, context, row);
}

}  // namespace

void openPublicAgentProfile(QWidget* context, QPointer<HomeScreenState> home, const QString& agentId) {
  if (!home || !context) return;
  Navigator* navigator = nearestNavigator(context);
  if (!navigator) return;
  // The view model gets the add routine as a callback that holds the home weakly, so an add
  // requested after the home has gone fails with an exception.
  auto* viewModel = new AgentPublicProfileViewModel([home](QString id) { return addFromProfile(home, std::move(id)); },
                                                    agentId, home->agentPublicSpaceRepository());
  auto* page = new AgentPublicProfileView(viewModel, {});
  const QPointer<QWidget> pageGuard(page);
  const QString id = agentId;
  // The view is built first so that its own pointer reaches the callback.
  page->setOpenChat([home, pageGuard, id](std::optional<QString> conversationId) {
    // The callback cannot await, so the work runs detached. pageGuard turns null when the profile
    // is closed, and the routine then stops at its next check without popping another page.
    runDetached(openPublicAgentConversation(home, std::move(conversationId), pageGuard, id),
                QStringLiteral("public agent conversation"));
  });
  navigator->pushPage(page);
}

QCoro::Task<void> openPublicAgentConversation(QPointer<HomeScreenState> home, std::optional<QString> conversationId,
                                              QPointer<QWidget> context, QString agentId) {
  if (!home || !context) co_return;
  // No id, an empty one and one of blanks are the same case: all three become an empty string
  // here.
  const QString id = conversationId.value_or(QString()).trimmed();
  if (id.isEmpty()) {
    QCoro::Task<void> opening = openWithoutId(home, agentId, context);
    co_await std::move(opening);
    co_return;
  }
  // A row the home already holds is used as it is; the server is asked just for a missing one.
  std::shared_ptr<Conversation> row = home->projection().conversationByRemoteId(id);
  if (!row) {
    QCoro::Task<std::shared_ptr<Conversation>> syncing = home->syncPublicAgentConversation(id);
    row = co_await std::move(syncing);
  }
  // Checked before the null row is reported, as a closed profile should get neither a toast nor a
  // pop.
  if (!home || !home->isMounted() || !context) co_return;
  if (!row) {
    AppToast::showWithContext(context, kOpenFailed);
    co_return;
  }
  showPublicAgentConversation(home, context, row);
}

}  // namespace home_public_agent_chat_actions
}  // namespace tovan
