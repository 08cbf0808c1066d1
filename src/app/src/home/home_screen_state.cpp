/*
 * Runs the signed-in session behind the home screen: it creates the chat store, the drafts and the
 * translation cache, and feeds store snapshots, connection changes and realtime events into the
 * conversation list and its helpers. start() begins the session, setInputs() adapts it to a new
 * user or token, and dispose() or a local data reset ends it. Most work is asynchronous, so
 * results are checked after a wait against the user, token and generation they were started for.
 * Ended objects pass through ordered clean-up steps, and a new store waits for these before it
 * boots. refresh() applies a change and then notifies the listeners.
 */
#include "app/src/home/home_screen_state.h"

#include <QCoreApplication>
#include <QGuiApplication>
#include <exception>

#include "app/src/home/home_sender_profile_routes.h"
#include "app/src/home/home_server_state.h"
#include "core/async/await_guard.h"
#include "core/async/detached.h"
#include "core/async/event_loop.h"
#include "core/errors/error.h"
#include "core/logging/log_categories.h"
#include "core/network/api_config.h"
#include "core/network/http_client_factory.h"
#include "core/time/clock.h"
#include "features/agents/data/agents_repository.h"
#include "features/auth/data/auth_repository.h"
#include "features/chat/data/store/chat_text_drafts_view_model.h"
#include "features/chat/data/store/composer_settings_store.h"
#include "features/chat/data/store/live_chat_repository.h"
#include "features/chat/data/store/local_chat_text_draft_repository.h"
#include "features/chat/data/store/preferences_chat_local_store.h"
#include "features/chat/data/store/preferences_chat_text_draft_store.h"
#include "features/chat/data/store/translation_following_draft_repository.h"
#include "features/chat/data/wire/chat_realtime_event_envelope.h"
#include "features/chat/domain/messages/chat_message_identity.h"
#include "features/chat/domain/outgoing/chat_outgoing_message_builder.h"
#include "features/chat/domain/session/chat_destructive_actions_view_model.h"
#include "features/chat/domain/session/chat_session_cache_retention_policy.h"
#include "features/chat/model/events/agent_task_updated_event_data.h"
#include "features/chat/model/events/message_forward_result_event_data.h"
#include "features/chat/model/events/message_status_updated_event_data.h"
#include "features/chat/presentation/forward/chat_forward_commands.h"
#include "features/chat/presentation/page/chat_destructive_actions_controller.h"
#include "features/home/domain/profile_logout_sequence.h"
#include "features/profile/presentation/providers/profile_group_metrics_view_model.h"
#include "features/translation/data/deferred_preferences_chat_translation_store.h"
#include "features/translation/domain/chat_translation_repository.h"

namespace tovan {
namespace {

const QString kChatUnavailable = QStringLiteral("聊天连接当前不可用");
const QString kChatInitFailed = QStringLiteral("聊天连接初始化失败，请稍后重试。");
const QString kChatOpenFailed = QStringLiteral("聊天记录加载失败，请稍后重试。");

// A state error carrying the Chinese text the user sees.
class HomeStateError final : public Error {
 public:
  using Error::Error;
};

using CleanupStep = std::function<QCoro::Task<void>()>;

// Runs the steps one after another, each inside the home's error boundary, and completes the answer.
QCoro::Task<void> runCleanupSteps(QList<CleanupStep> steps, OneShot<bool> done) {
  // The list is taken by value and lives in this coroutine's frame. That matters because a step is
  // often a coroutine lambda, which reads its captures from the closure in the list; the closures
  // must stay alive until their step has finished.
  const ChatDisposeErrorBoundary boundary = ChatDisposeErrorBoundary::forHome();
  for (const CleanupStep& step : steps) co_await boundary.run(step);
  done.complete(true);
}

// The clean-up starts at once and runs on whether or not the caller waits. The returned handle
// shares its answer with the running coroutine, so it can be waited for later, even by several
// callers.
OneShot<bool> startCleanup(QList<CleanupStep> steps) {
  OneShot<bool> done;
  runDetached(runCleanupSteps(std::move(steps), done), QStringLiteral("Home chat clean-up failed"));
  return done;
}

// The model is a child of the home and can be deleted with it while its disposal is awaited. The
// QPointer is therefore tested again before deleteLater().
QCoro::Task<void> disposeGroupMetrics(QPointer<ProfileGroupMetricsViewModel> metrics) {
  if (!metrics) co_return;
  co_await metrics->disposeAsync();
  if (metrics) metrics->deleteLater();
}

// Disposes the group metrics of a binding that ends, then deletes them.
CleanupStep groupMetricsDisposal(ProfileGroupMetricsViewModel* metrics) {
  const QPointer<ProfileGroupMetricsViewModel> target(metrics);
  return [target] { return disposeGroupMetrics(target); };
}

// Turns the answer of an operation that is already running into a step, so the steps after it in a
// list start only once that operation is done.
CleanupStep waitFor(OneShot<bool> operation) {
  return [operation]() -> QCoro::Task<void> { co_await operation.wait(); };
}

// The drafts store over the key-value store, opened on first use (its opening is asynchronous).
class DeferredPreferencesDraftStore final : public ChatTextDraftStore {
 public:
  QCoro::Task<ChatTextDraftStoreEnvelope> read(QString accountId) override {
    // The local shared pointer keeps the opened store alive until the read has finished, even if
    // this wrapper is destroyed meanwhile; write() and clear() do the same.
    auto store = co_await resolve();
    co_return co_await store->read(accountId);
  }
  QCoro::Task<void> write(QString accountId, ChatTextDraftStoreEnvelope envelope) override {
    auto store = co_await resolve();
    co_await store->write(accountId, std::move(envelope));
  }
  QCoro::Task<void> clear(QString accountId) override {
    auto store = co_await resolve();
    co_await store->clear(accountId);
  }

 private:
  QCoro::Task<std::shared_ptr<PreferencesChatTextDraftStore>> resolve() {
    // The first call starts the opening, and calls that come while it runs wait for the same
    // answer, so the key-value store is not opened twice.
    if (!m_opening) {
      m_opening.emplace();
      runDetached(open(*m_opening), QStringLiteral("Opening the drafts store failed"));
    }
    // The handle is copied into the coroutine's frame, so the wait does not go through the member
    // and does not depend on this object staying alive.
    const OneShot<std::shared_ptr<PreferencesChatTextDraftStore>> opening = *m_opening;
    co_return co_await opening.wait();
  }
  // Static, with the answer passed by value, so the opening can complete after the wrapper is
  // gone. A failure is handed to the waiting callers through the answer instead of being lost in
  // the detached task.
  static QCoro::Task<void> open(OneShot<std::shared_ptr<PreferencesChatTextDraftStore>> opening) {
    try {
      opening.complete(co_await PreferencesChatTextDraftStore::create());
    } catch (...) {
      opening.fail(std::current_exception());
    }
  }
  std::optional<OneShot<std::shared_ptr<PreferencesChatTextDraftStore>>> m_opening;
};

QString trimmedOrEmpty(const std::optional<QString>& text) { return text ? text->trimmed() : QString(); }

// Private chats are addressed by the peer's id and groups by their remote conversation id. A
// friend row with peer " 42 " gives type "user" and id "42"; a row whose id is absent or blank
// gives no target.
std::optional<ChatConversationOpenTarget> openTargetForConversation(const Conversation& row) {
  const QString peer = trimmedOrEmpty(row.peerId);
  switch (row.kind) {
    case ConversationKind::agentPrivate:
      if (!peer.isEmpty()) return ChatConversationOpenTarget{.targetType = QStringLiteral("agent"), .targetId = peer};
      break;
    case ConversationKind::group:
      if (const QString remote = trimmedOrEmpty(row.remoteConversationId); !remote.isEmpty())
        return ChatConversationOpenTarget{.targetType = QStringLiteral("group"), .targetId = remote};
      break;
    case ConversationKind::friend_:
      if (!peer.isEmpty()) return ChatConversationOpenTarget{.targetType = QStringLiteral("user"), .targetId = peer};
      break;
  }
  return std::nullopt;
}

}  // namespace

// m_user is read from m_inputs because the parameter has already been moved from at that point.
// Nothing is loaded here: the chat store and the drafts wait for start().
HomeScreenState::HomeScreenState(HomeScreenInputs inputs, HomeScreenServices services, QObject* parent)
    : QObject(parent),
      m_inputs(std::move(inputs)),
      m_services(std::move(services)),
      m_user(m_inputs.profile),
      m_persistenceLifecycle(new ChatPersistenceLifecycleController(this)) {
  std::shared_ptr<ChatTranslationStore> translations =
      m_services.createTranslationStore ? m_services.createTranslationStore()
                                        : std::make_shared<DeferredPreferencesChatTranslationStore>();
  m_translations = std::make_shared<ChatTranslationRepository>(std::move(translations));
  // This needs m_translations, which the wrapped reset callback captures.
  followLocalDataResetWithTranslations();
  m_groupFlow = new ChatGroupProfileFlow(this, this);
  // The chat screen comes before the projection, because projectionPorts() takes a pointer to its
  // message mapping and would pass null without it.
  m_chatScreen = new ChatScreenHost(chatScreenPorts(), this);
  // The list reads its rows' messages from the chat screen's mapping, which outlives it (a child of this).
  m_projection = ConversationListProjection(projectionPorts());
  connect(m_chatScreen, &ChatScreenHost::toastRequested, this, &HomeScreenState::toastRequested);
  connect(m_chatScreen, &ChatScreenHost::forwardResultReady, this, &HomeScreenState::forwardResultReady);
  m_serverState =
      new HomeServerState(this, {m_services.createFriendsRepository, m_services.notifications, m_services.clock});
}

void HomeScreenState::followLocalDataResetWithTranslations() {
  // The reset removes the keys it finds; a save or claim of the translation cache still on its way would land
  // after it. The cache's own clear runs first, after whatever it has queued, then the reset.
  const std::function<QCoro::Task<void>()> reset = m_inputs.onLocalDataReset;
  if (!reset) return;
  const std::shared_ptr<ChatTranslationRepository> translations = m_translations;
  // The outer lambda is no coroutine: it passes its captures as arguments to an inner one that
  // captures nothing. The arguments live in the inner coroutine's frame, so a running reset
  // survives the callback being replaced or destroyed, for instance by setInputs().
  m_inputs.onLocalDataReset = [reset, translations]() -> QCoro::Task<void> {
    return [](std::function<QCoro::Task<void>()> run,
              std::shared_ptr<ChatTranslationRepository> cache) -> QCoro::Task<void> {
      co_await cache->clearAll();
      co_await run();
    }(reset, translations);
  };
}

ConversationListProjection::Ports HomeScreenState::projectionPorts() {
  ConversationListProjection::Ports ports;
  // These callbacks hold the home through a QPointer and give an empty answer, or do nothing, once
  // it is gone.
  ports.localAttachmentPath = [guard = QPointer(this)](const MessageAttachmentRef& ref) -> std::optional<QString> {
    return guard && guard->m_chatScreen ? guard->m_chatScreen->localAttachmentPath(ref.attachmentId) : std::nullopt;
  };
  ports.clock = m_services.clock;
  ports.messages = m_chatScreen ? &m_chatScreen->conversationMessages() : nullptr;
  ports.senderProfileResolver = [guard = QPointer(this)](const ChatSenderProfileRequest& request) {
    if (!guard) return std::optional<ChatSenderProfile>();
    return ChatSenderProfileRoutes::resolveForHome(*guard, request);
  };
  ports.reconcileSummaryIdentity = [guard = QPointer(this)](const DmConversationSummary& summary) {
    // The projection is built before m_serverState in the constructor, hence the test for null.
    if (guard && guard->m_serverState) guard->m_serverState->reconcileConversationSummaryIdentity(summary);
  };
  // The call from the projection is synchronous while the store's work is not, so the work is
  // detached and a failure does not reach the projection.
  ports.markConversationAvailableLocally = [guard = QPointer(this)](const QString& remoteId) {
    if (!guard || !guard->chatRepository()) return;
    runDetached(guard->chatRepository()->markConversationAvailableLocally(remoteId),
                QStringLiteral("Marking a conversation available failed"));
  };
  return ports;
}

void HomeScreenState::resetConversationList() {
  // The removed and dismissed sets and the contacts outlive the list.
  ConversationListProjection fresh(projectionPorts());
  fresh.setContacts(m_projection.contacts());
  for (const QString& id : m_projection.removedContactConversationIds()) fresh.addRemovedContactConversationId(id);
  for (const QString& id : m_projection.dismissedConversationIds()) fresh.addDismissedConversationId(id);
  for (const QString& id : m_projection.removedAgentIds()) fresh.addRemovedAgentId(id);
  m_projection = std::move(fresh);
  // The message mapping belongs to the chat screen and not to the projection, so it has to be
  // emptied separately for the old account's messages to go with the rows.
  m_chatScreen->resetConversationMessages();
}

HomeScreenState::~HomeScreenState() { dispose(); }

// Most ports are callbacks that read the state when called, so the chat screen sees a store, user
// or drafts model swapped by setInputs() without being told. The translations and the clock are
// passed as values instead, since setInputs() does not replace them.
ChatScreenHostPorts HomeScreenState::chatScreenPorts() {
  ChatScreenHostPorts ports;
  ports.conversations = [this] { return QList<std::shared_ptr<Conversation>>(conversations()); };
  ports.selectedConversationId = [this] { return m_projection.selectedConversationId(); };
  ports.conversationById = [this](const QString& localId) { return m_projection.conversationById(localId); };
  ports.holdLocalMessage = [this](const QString& id) { m_projection.holdLocalMessage(id); };
  ports.isHeldLocalMessage = [this](const QString& id) { return m_projection.isHeldLocalMessage(id); };
  ports.invalidateRow = [this](const QString& localId) { m_projection.invalidateRow(localId); };
  ports.sortConversations = [this] { m_projection.sortConversationsForPinnedDisplay(); };
  ports.removeConversationMessagesLocally = [this](Conversation& row) { removeConversationMessagesLocally(row); };
  ports.visibleFriendConversationId = [this] { return m_projection.visibleFriendConversationId(); };
  ports.setVisibleFriendConversationId = [this](const QString& id) { m_projection.setVisibleFriendConversationId(id); };
  ports.refresh = [this](const std::function<void()>& change) { refresh(change); };
  ports.isMounted = [this] { return isMounted(); };
  ports.chatRepository = [this] { return chatRepository(); };
  ports.drafts = [this] { return m_draftsViewModel; };
  ports.destructiveActions = [this] { return m_destructiveActions.data(); };
  ports.uploadsRepository = [this] { return resolveUploadsRepository(); };
  ports.displayPreferences = [this] { return m_inputs.displayPreferencesController; };
  ports.user = [this] { return m_user; };
  ports.chatErrorText = [this] { return m_chatErrorMessage; };
  ports.setChatErrorText = [this](std::optional<QString> text) { m_chatErrorMessage = std::move(text); };
  ports.messagesPending = [this](const QString& conversationId) { return chatMessagesPending(conversationId); };
  ports.untilStoreSnapshot = [this] { return untilStoreSnapshot(); };
  ports.translations = m_translations;
  ports.clock = m_services.clock;
  ports.noticeForConversation = [this](const Conversation& row) { return chatNoticeForConversation(row); };
  ports.openRemoteConversation = [this](std::shared_ptr<Conversation> row, int unread) {
    return openRemoteConversation(std::move(row), unread);
  };
  ports.messageBubbleEnvironment = [this] { return messageBubbleEnvironment(); };
  ports.settingsMenuItems = [this](const Conversation& row) { return chatSettingsMenuItems(row); };
  ports.searchConversationMessages = [this](QPointer<QWidget> context, QString remoteId) {
    return searchConversationMessages(std::move(context), std::move(remoteId));
  };
  ports.openSenderProfile = [this](QWidget* context, std::shared_ptr<Conversation> row,
                                   std::shared_ptr<ChatMessage> message, QRectF anchor) {
    openChatSenderProfile(context, std::move(row), std::move(message), anchor);
  };
  return ports;
}

QString HomeScreenState::currentUserId() const { return m_inputs.profile.id.trimmed(); }

// An injected clock wins over the default one, so times taken through here follow the services
// given to the constructor.
Clock& HomeScreenState::clock() const { return m_services.clock ? *m_services.clock : defaultClock(); }

// ---- lifecycle ----

void HomeScreenState::syncContactsWithUser() {
  // Only the id and the avatar are compared, so a changed name alone does not rebuild the
  // contacts. The friends and agents are carried over unchanged.
  const HomeContacts& contacts = m_projection.contacts();
  if (contacts.user().id == m_user.id && contacts.user().avatarUrl == m_user.avatarUrl) return;
  m_projection.setContacts(contacts.updated(m_user, contacts.friends(), contacts.ownAgents(), contacts.friendAgents()));
}

void HomeScreenState::start() {
  // Runs once and not after dispose(), so a repeated call neither connects the application signals
  // twice nor creates a second store.
  if (m_started || m_disposed) return;
  m_started = true;
  // Read again because setInputs() may have replaced the profile between construction and start.
  m_user = m_inputs.profile;
  syncContactsWithUser();
  m_servicesToken = m_inputs.accessToken;
  // Only a GUI application reports state changes. Under a plain QCoreApplication the cast gives
  // null, and the quit signal below is the one lifecycle event left.
  if (auto* app = qobject_cast<QGuiApplication*>(QCoreApplication::instance())) {
    connect(app, &QGuiApplication::applicationStateChanged, this,
            [this](Qt::ApplicationState state) { handleAppLifecycleState(appLifecycleStateOf(state)); });
  }
  if (auto* app = QCoreApplication::instance()) {
    connect(app, &QCoreApplication::aboutToQuit, this,
            [this] { handleAppLifecycleState(AppLifecycleState::detached); });
  }
  // The drafts must exist before the chat store is created, because the store factory is given
  // their repository.
  initializeChatTextDrafts();
  runDetached(m_translations->claimForAccount(currentUserId()),
              QStringLiteral("Claiming the translation cache failed"));
  startChatCreation(std::nullopt);
  m_serverState->start();
}

void HomeScreenState::setInputs(HomeScreenInputs inputs) {
  // The old inputs are copied first, since the steps below compare user and token with them and
  // the server state is told the previous values.
  const HomeScreenInputs previous = m_inputs;
  m_inputs = std::move(inputs);
  // The new inputs bring an unwrapped reset callback, so the translation clear has to be put in
  // front of it again.
  followLocalDataResetWithTranslations();
  if (!isMounted()) return;
  // Ids are compared after trimming, so "7" and " 7 " are the same user and do not restart the
  // session.
  const bool userChanged = previous.profile.id.trimmed() != currentUserId();
  if (userChanged) {
    // Drafts first: the new store is created with the new account's drafts.
    const std::shared_ptr<ChatTextDraftsViewModel> oldDrafts = m_draftsViewModel;
    initializeChatTextDrafts();
    runDetached(m_translations->claimForAccount(currentUserId()),
                QStringLiteral("Claiming the translation cache failed"));
    if (oldDrafts) {
      // The old drafts model was taken out before its replacement was set. It is disposed on its
      // own, and the new session does not wait for it.
      startCleanup({[oldDrafts]() -> QCoro::Task<void> { co_await oldDrafts->disposeAsync(); }});
    }
    m_user = m_inputs.profile;
    syncContactsWithUser();
    const OneShot<bool> cleanup = detachChatBridgeForConfigurationChange();
    // The new store may be created while the old one is still being disposed, but
    // bindChatRepository() waits for this clean-up before it boots the new store.
    startChatCreation(cleanup);
  } else if (previous.accessToken != m_inputs.accessToken) {
    // With no current bound store, a creation still running carries the old token and will be
    // discarded by isCurrentChatCreation(), so a new one is started. A bound store just takes the
    // new token and keeps its rows and connection.
    if (!m_chatRepository || !isCurrentBoundChatRepository(m_chatRepository)) {
      startChatCreation(std::nullopt);
    } else if (m_ownsChatRepository) {
      m_chatRepository->updateAccessToken(m_inputs.accessToken);
    }
  }
  // The session's REST clients carry the token they were built with: rebuild them on first use.
  if (m_servicesToken != m_inputs.accessToken || userChanged) {
    m_servicesToken = m_inputs.accessToken;
    m_authRepository.reset();
    m_agentsRepository.reset();
    m_uploadsRepository.reset();
  }
  m_serverState->handleConfigurationChanged(previous.profile.id, previous.accessToken);
}

void HomeScreenState::dispose() {
  if (m_disposed) return;
  const bool started = m_started;
  // Set before the teardown, so nothing that runs during it can start the session again.
  m_disposed = true;
  // Drops the lifecycle connections, so a later quit signal does not reach a disposed home.
  if (auto* app = QCoreApplication::instance()) disconnect(app, nullptr, this, nullptr);
  m_chatScreen->clearPendingForwardCommands();
  m_serverState->dispose();
  m_listPreviewEnded.reset();
  m_agentsRepository.reset();
  m_authRepository.reset();
  m_uploadsRepository.reset();
  // Without start() there is no drafts model, store or subscription to release, only the lifecycle
  // controller made in the constructor.
  if (!started) {
    m_persistenceLifecycle->dispose();
    return;
  }
  // Final disposal of the chat bridge, then of the drafts; not awaited.
  releaseSessionObjects();
}

OneShot<bool> HomeScreenState::releaseSessionObjects() {
  // Both dispose() and the local data reset come here. The second caller gets the answer of the
  // first, so nothing is released twice.
  if (m_sessionReleased) return *m_sessionReleased;
  const std::shared_ptr<ChatTextDraftsViewModel> drafts = m_draftsViewModel;
  // Raising the number outdates a store creation still in flight: with creation 3 running, the
  // counter becomes 4 and the key with 3 no longer matches.
  m_chatCreationGeneration++;
  QList<CleanupStep> steps = unbindChatBridge();
  if (m_chatRepository && m_ownsChatRepository) steps.append(waitFor(disposeOwnedChatRepositoryOnce(m_chatRepository)));
  // Stores still being created find their generation outdated and dispose themselves.
  for (auto* store : m_ownedStores.keys()) {
    steps.append(waitFor(disposeOwnedChatRepositoryOnce(const_cast<LiveChatRepository*>(store))));
  }
  m_chatRepository = nullptr;
  m_ownsChatRepository = false;
  m_persistenceLifecycle->bind(static_cast<LiveChatRepository*>(nullptr));
  m_persistenceLifecycle->dispose();
  // Last in the list, so the drafts model is still usable while the stores are being disposed.
  if (drafts) steps.append([drafts]() -> QCoro::Task<void> { co_await drafts->disposeAsync(); });
  m_sessionReleased = startCleanup(std::move(steps));
  return *m_sessionReleased;
}

QCoro::Task<void> HomeScreenState::stopSessionForLocalDataReset() {
  if (!isMounted()) co_return;
  // No new server work starts, and what runs has written its last key before the wipe.
  m_serverState->dispose();
  // Both answers are fetched before the first wait, so the rest of this coroutine uses no member
  // and can finish even if the home is destroyed meanwhile.
  const OneShot<bool> loads = m_serverState->contactLoadsFinished();
  const OneShot<bool> released = releaseSessionObjects();
  co_await released.wait();
  co_await loads.wait();
}

void HomeScreenState::handleAppLifecycleState(AppLifecycleState state) {
  m_serverState->handleAppLifecycleState(state);
  // Each state other than resumed saves the drafts, including the detached one sent when the
  // application quits. The flush is started but not waited for.
  if (!isMounted() || state == AppLifecycleState::resumed) return;
  if (const std::shared_ptr<ChatTextDraftsViewModel> drafts = m_draftsViewModel) {
    startCleanup({[drafts]() -> QCoro::Task<void> { co_await drafts->flushAll(); }});
  }
}

void HomeScreenState::refresh(const std::function<void()>& change) {
  // The change is applied before either notification, so listeners read the new state. An empty
  // function is allowed and just notifies.
  if (change) change();
  Q_EMIT changed();
  m_chatScreen->notifyChatStateChanged();
}

void HomeScreenState::applyRemoteAuthUser(const AuthUser& remote) {
  refresh([&] {
    const QString email = remote.email.value_or(QString()).trimmed();
    const QString phone = remote.phone.value_or(QString()).trimmed();
    // A non-blank email becomes the account name, otherwise a non-blank phone number does. If both
    // are blank, the account shown so far is kept.
    if (!email.isEmpty()) {
      m_user.account = email;
    } else if (!phone.isEmpty()) {
      m_user.account = phone;
    }
    m_user.displayName = remote.displayName;
    const QString nickname = remote.nickname.value_or(QString()).trimmed();
    // A nickname of spaces counts as none: with nickname "  " and display name "Li" the name
    // becomes "Li".
    m_user.name = nickname.isEmpty() ? remote.displayName : nickname;
    // An absent avatar keeps the current one, while a present but empty value replaces it.
    if (remote.avatarUrl) m_user.avatarUrl = *remote.avatarUrl;
    syncContactsWithUser();
  });
}

void HomeScreenState::markPasswordSet() {
  refresh([&] { m_user.passwordSet = true; });
}

// ---- lists and selection ----

std::shared_ptr<Conversation> HomeScreenState::selectedConversationOrNull() const {
  const QString id = m_projection.selectedConversationId();
  return id.isEmpty() ? nullptr : m_projection.conversationById(id);
}

void HomeScreenState::setSelectedTabIndex(int index) {
  // Indexes outside the tab range are ignored, and choosing the current tab again sends no
  // notification.
  if (index < kConversationsTab || index > kMeTab || index == m_selectedTabIndex) return;
  refresh([&] { m_selectedTabIndex = index; });
}

// Returns the unread count the row had before it is set to 0: a row with 5 unread returns 5 and
// then shows none. openRemoteConversation() takes such a count, which could no longer be read from
// the row. An unknown id still becomes the selection, but returns 0 and does not switch tabs.
int HomeScreenState::selectConversation(const QString& localId, bool switchTab) {
  int unread = 0;
  refresh([&] {
    m_projection.setSelectedConversationId(localId);
    if (const auto row = m_projection.conversationById(localId)) {
      unread = row->unreadCount;
      row->unreadCount = 0;
      if (switchTab) m_selectedTabIndex = kConversationsTab;
    }
  });
  return unread;
}

void HomeScreenState::setWideOpened(const QString& localId, int unreadCount) {
  m_wideOpenedConversationId = localId;
  m_wideOpenedUnreadCount = unreadCount;
}

bool HomeScreenState::hasUnreadConversation() const {
  // The saved list's rows beyond the first ones are not projected.
  if (m_showingListPreview && m_previewHasUnread) return true;
  for (const auto& row : conversations()) {
    if (row->unreadCount > 0) return true;
  }
  return false;
}

// ---- drafts ----

void HomeScreenState::initializeChatTextDrafts() {
  std::shared_ptr<ChatTextDraftStore> store =
      m_services.createDraftStore ? m_services.createDraftStore() : std::make_shared<DeferredPreferencesDraftStore>();
  auto repository = std::make_shared<LocalChatTextDraftRepository>(currentUserId(), std::move(store), m_services.clock);
  // The chat store tells its cache's observer about a wipe; the translation cache goes with the drafts.
  m_draftRepository = std::make_shared<TranslationFollowingDraftRepository>(repository, m_translations);
  // The view model works on the plain repository, while the chat store gets the wrapper that also
  // follows cache wipes into the translations. Both share one repository, so they see the same
  // drafts.
  m_draftsViewModel = std::make_shared<ChatTextDraftsViewModel>(repository, m_services.clock);
  runDetached(m_draftsViewModel->load(), QStringLiteral("Loading the drafts failed"));
}

std::shared_ptr<ChatTextDraftRepository> HomeScreenState::chatTextDraftRepository() const { return m_draftRepository; }

// ---- chat store binding ----

LiveChatRepository* HomeScreenState::chatRepository() const { return m_chatRepository; }

// The token is left out on purpose of this shared check: a renewed token does not make it a
// different user's session.
bool HomeScreenState::matchesCurrentChatConfiguration(const BindingKey& key) const {
  return isMounted() && currentUserId() == key.userId;
}

// A creation is outdated by a new user, a newer creation or a new token, because the store being
// made was given the token in its key.
bool HomeScreenState::isCurrentChatCreation(const BindingKey& key) const {
  return matchesCurrentChatConfiguration(key) && m_chatCreationGeneration == key.generation &&
         m_inputs.accessToken == key.token;
}

// The token is not compared here, since a bound store receives a renewed token through
// updateAccessToken() and stays valid.
bool HomeScreenState::isCurrentChatBinding(const BindingKey& key) const {
  return matchesCurrentChatConfiguration(key) && m_chatBindingGeneration == key.generation;
}

bool HomeScreenState::isCurrentBoundChatRepository(const LiveChatRepository* store) const {
  return m_chatBinding && store && store == m_chatRepository && isCurrentChatBinding(*m_chatBinding);
}

bool HomeScreenState::didStartOwnedChatRepositoryDispose(LiveChatRepository* store) const {
  return m_disposeStarted.contains(store);
}

// The store leaves m_ownedStores and its last reference moves into the clean-up step, which keeps
// it alive until dispose() has finished; its deleter then uses deleteLater(). The answer is
// recorded by address, so a repeated request waits for the same disposal. A store that is not in
// the map gets an answer with no steps.
OneShot<bool> HomeScreenState::disposeOwnedChatRepositoryOnce(LiveChatRepository* store) {
  if (const auto found = m_disposeStarted.constFind(store); found != m_disposeStarted.cend()) return *found;
  std::shared_ptr<LiveChatRepository> owned = m_ownedStores.take(store);
  QList<CleanupStep> steps;
  if (owned) {
    steps.append([owned]() -> QCoro::Task<void> { co_await owned->dispose(); });
  }
  const OneShot<bool> done = startCleanup(std::move(steps));
  m_disposeStarted.insert(store, done);
  return done;
}

void HomeScreenState::startChatCreation(std::optional<OneShot<bool>> previousCleanup) {
  runDetached(bootstrapChatBridge(std::move(previousCleanup)), QStringLiteral("Starting the chat store failed"));
}

QCoro::Task<void> HomeScreenState::bootstrapChatBridge(std::optional<OneShot<bool>> previousCleanup) {
  // Incrementing the generation outdates any creation started before this one, which then disposes
  // its own store when it arrives.
  const BindingKey key{m_inputs.accessToken, currentUserId(), ++m_chatCreationGeneration};
  const AwaitGuard guard(this);
  // Must be set before the preview is read, because showListPreview() shows nothing once this is
  // false.
  m_awaitingStoreSnapshot = true;
  runDetached(showListPreview(key), QStringLiteral("Showing the saved conversation list failed"));
  // Tested right after the detached call, so for a new preview this holds if the read finished
  // without waiting. A slower read does not delay the store's creation.
  if (m_showingListPreview) {
    // The saved list is in already: the frame that shows it is painted before the store's start takes the thread.
    // The home is put on screen after this turn; its repaint is queued by the next one.
    co_await nextEventLoopTurn();
    if (!guard || !guard->isCurrentChatCreation(key)) co_return;
    co_await afterQueuedEvents();
    if (!guard || !guard->isCurrentChatCreation(key)) co_return;
  }
  bool binding = false;
  try {
    HomeScreenServices::ChatStoreFactory create = m_services.createChatStore;
    if (!create) create = &LiveChatRepository::create;
    std::unique_ptr<LiveChatRepository> created = co_await create(key.token, chatTextDraftRepository(), key.userId);
    if (!guard) {
      // The home is gone: the store it asked for is disposed here.
      std::shared_ptr<LiveChatRepository> orphan(created.release(), [](LiveChatRepository* s) { s->deleteLater(); });
      co_await orphan->dispose();
      co_return;
    }
    LiveChatRepository* store = created.get();
    // A store freed earlier may have lived at this address: its finished dispose is not this store's.
    guard->m_disposeStarted.remove(store);
    // The store is registered as owned before the check below, so both the disposal of an outdated
    // store and releaseSessionObjects() can find it.
    guard->m_ownedStores.insert(
        store, std::shared_ptr<LiveChatRepository>(created.release(), [](LiveChatRepository* s) { s->deleteLater(); }));
    if (!guard->isCurrentChatCreation(key)) {
      if (store != guard->m_chatRepository) co_await guard->disposeOwnedChatRepositoryOnce(store).wait();
      co_return;
    }
    if (guard->didStartOwnedChatRepositoryDispose(store)) {
      if (previousCleanup) co_await previousCleanup->wait();
      throw HomeStateError(QStringLiteral("Cannot bind a disposed ChatRepository."));
    }
    // From here failures are judged by the binding and no longer by the creation. If the token is
    // renewed during the store's bootstrap, the creation check fails while the binding still
    // holds, and the user must still be told.
    binding = true;
    co_await guard->bindChatRepository(store, key, std::move(previousCleanup));
  } catch (...) {
    if (!guard || !guard->isMounted()) co_return;
    // A failure of a replaced creation or binding is dropped silently, so it cannot put an error
    // over the session that followed.
    const bool counts = binding ? guard->isCurrentChatBinding(key) : guard->isCurrentChatCreation(key);
    if (!counts) co_return;
    QString reason;
    // Rethrown to get at the type: a standard exception gives its text, and anything else leaves
    // the reason empty.
    try {
      throw;
    } catch (const std::exception& error) {
      reason = QString::fromUtf8(error.what());
    } catch (...) {
    }
    qCWarning(lcChatStore).noquote() << "The home could not start its chat store:" << reason;
    // Saved rows are taken away before the failure is shown, which also releases callers waiting
    // in untilStoreSnapshot().
    guard->dropListPreview();
    guard->showChatInitializationFailure();
  }
}

QCoro::Task<void> HomeScreenState::showListPreview(BindingKey key) {
  HomeScreenServices::ListPreviewReader read = m_services.readListPreview;
  // With an injected store factory but no injected reader there is no preview, so the saved list
  // on the device is not mixed with a store that comes from elsewhere.
  if (!read && !m_services.createChatStore) read = &PreferencesChatLocalStore::readSavedList;
  if (!read) co_return;
  const AwaitGuard guard(this);
  std::optional<FriendDmSnapshot> list = co_await read(key.userId);
  // The read may lose the race against the store. Once a real snapshot has arrived, or the user or
  // token has changed, the saved list is outdated and is dropped.
  if (!guard || !list || !guard->isCurrentChatCreation(key) || !guard->m_awaitingStoreSnapshot) co_return;
  // The store will not restore an expired retained copy either.
  if (ChatSessionCacheRetentionPolicy().isExpired(*list, Instant::fromDateTime(guard->clock().nowUtc()))) co_return;
  guard->m_showingListPreview = true;
  // An answer that is already pending is kept, so callers waiting on it are still released when
  // the preview ends.
  if (!guard->m_listPreviewEnded) guard->m_listPreviewEnded.emplace();
  // The list shows no more rows than the stored preview names before the store's snapshot is in.
  guard->refresh([&] {
    guard->m_previewHasUnread = guard->m_projection.applyPreview(*list, PreferencesChatLocalStore::kListPreviewRows);
  });
}

bool HomeScreenState::chatMessagesPending(const QString& conversationId) const {
  // While the saved list stands in for the store, each conversation counts as pending, since the
  // messages come with the store's snapshot.
  if (m_showingListPreview) return true;
  const QString id = conversationId.trimmed();
  return m_chatRepository && !id.isEmpty() && m_chatRepository->currentSnapshot().hasUnloadedMessages(id);
}

void HomeScreenState::endListPreview() {
  m_showingListPreview = false;
  // The member is emptied before the answer completes, so a waiter that resumes at once finds no
  // preview pending.
  if (m_listPreviewEnded) std::exchange(m_listPreviewEnded, std::nullopt)->complete(true);
}

QCoro::Task<void> HomeScreenState::untilStoreSnapshot() {
  // With no preview on screen there is nothing to wait for, and the caller continues at once.
  if (!m_listPreviewEnded) co_return;
  // The wait holds only the result: a home that goes abandons it, and the caller then finds the home gone.
  QCoro::Task<bool> ended = m_listPreviewEnded->wait();
  try {
    co_await std::move(ended);
  } catch (const OneShotAbandoned&) {
  }
}

void HomeScreenState::dropListPreview() {
  m_awaitingStoreSnapshot = false;
  if (!m_showingListPreview) return;
  endListPreview();
  // The saved rows are replaced by what the store holds now, or by an empty list when none is
  // bound, so rows without a store behind them do not stay on screen.
  const FriendDmSnapshot current = m_chatRepository ? m_chatRepository->currentSnapshot() : FriendDmSnapshot();
  refresh([&] { m_projection.applySnapshot(current); });
}

void HomeScreenState::showChatInitializationFailure() {
  refresh([&] {
    m_chatConnectionState = ChatWebSocketConnectionState::Disconnected;
    m_chatErrorMessage = kChatInitFailed;
  });
  Q_EMIT toastRequested(kChatInitFailed);
}

// Swaps the session over to a new store. The members, models and subscriptions are replaced
// without a wait in between, so no other code sees half of each store. The collected clean-up of
// the old objects is awaited next, and only then is the new store booted. After each wait the
// binding is checked again, because another user's session may have taken over.
QCoro::Task<void> HomeScreenState::bindChatRepository(LiveChatRepository* store, BindingKey key,
                                                      std::optional<OneShot<bool>> previousCleanup) {
  if (!isCurrentChatCreation(key)) {
    if (store != m_chatRepository) co_await disposeOwnedChatRepositoryOnce(store).wait();
    co_return;
  }
  // Outdates the previous binding's key, so its callbacks and waits stop at
  // isCurrentChatBinding().
  m_chatBindingGeneration = key.generation;
  QList<CleanupStep> steps;
  if (previousCleanup) steps.append(waitFor(*previousCleanup));
  if (m_metrics) steps.append(groupMetricsDisposal(m_metrics));
  m_metrics = nullptr;
  if (CleanupStep release = releaseDestructiveActions()) steps.append(release);
  for (const auto& connection : std::as_const(m_chatSubscriptions)) disconnect(connection);
  m_chatSubscriptions.clear();
  // The old store's disposal is added after the steps for the metrics and destructive actions,
  // which were built on it and must go first.
  if (m_ownsChatRepository && m_chatRepository && m_chatRepository != store) {
    steps.append(waitFor(disposeOwnedChatRepositoryOnce(m_chatRepository)));
  }
  m_chatScreen->clearPendingForwardCommands();

  m_chatRepository = store;
  m_ownsChatRepository = true;
  m_chatBinding = key;
  m_metrics = new ProfileGroupMetricsViewModel(key.userId, store, this);
  m_destructiveActions = new ChatDestructiveActionsViewModel(chatDestructiveOperationsOf(store), this);
  m_persistenceLifecycle->bind(store);
  // Makes the new store's first connection count as a first one and not as a reconnection.
  m_chatHasConnected = false;

  const QPointer<LiveChatRepository> bound(store);
  // The lambda reads members through a bare this. Inside the connections the receiver keeps that
  // valid; after a wait the guard has to be tested before it, as done below.
  auto current = [this, key, bound] { return bound && isCurrentChatBinding(key) && bound == m_chatRepository; };
  m_chatSubscriptions.append(
      connect(store, &ChatRepository::snapshots, this, [this, current](const FriendDmSnapshot& snapshot) {
        if (current()) handleChatSnapshot(snapshot);
      }));
  m_chatSubscriptions.append(
      connect(store, &ChatRepository::connectionStates, this, [this, current](ChatWebSocketConnectionState state) {
        if (current()) handleChatConnectionStateChanged(state);
      }));
  m_chatSubscriptions.append(
      connect(store, &ChatRepository::realtimeEvents, this, [this, current](const ChatRealtimeEventEnvelope& event) {
        if (current()) handleChatRealtimeEvent(event);
      }));

  const AwaitGuard guard(this);
  co_await startCleanup(std::move(steps)).wait();
  if (!guard || !current()) co_return;
  // Registered before the bootstrap, so a session that ends while the store is still starting can
  // also keep its cache.
  registerSessionEndHandler(key, store);
  co_await store->bootstrap();
  if (!guard || !current()) co_return;
  refresh([&] { m_chatErrorMessage.reset(); });
  // Applied by hand, so the list is filled and the preview ended even if the bootstrap published
  // no snapshot of its own.
  handleChatSnapshot(store->currentSnapshot());
}

void HomeScreenState::registerSessionEndHandler(const BindingKey& key, LiveChatRepository* store) {
  if (!m_inputs.onRegisterSessionEndHandler) return;
  const QPointer<HomeScreenState> guard(this);
  const QPointer<LiveChatRepository> bound(store);
  // The lambda is not a coroutine: it passes copies of its captures to sessionEndHandler(), whose
  // frame owns them. Replacing the registered handler during a run therefore does not pull the
  // values away.
  m_inputs.onRegisterSessionEndHandler([guard, key, bound](ChatSessionEndReason reason) -> QCoro::Task<void> {
    if (!guard) return []() -> QCoro::Task<void> { co_return; }();
    return guard->sessionEndHandler(key, bound, reason);
  });
}

QCoro::Task<void> HomeScreenState::sessionEndHandler(BindingKey key, QPointer<LiveChatRepository> store,
                                                     ChatSessionEndReason reason) {
  // A handler left over from an earlier binding does nothing, so it cannot act on another user's
  // store.
  if (!store || !isCurrentChatBinding(key) || store != m_chatRepository) co_return;
  const std::shared_ptr<ChatTextDraftsViewModel> drafts = m_draftsViewModel;
  // The drafts are written before the cache is retained. The store can be deleted during that
  // wait, hence the second test of the pointer.
  if (drafts) co_await drafts->flushAll();
  if (!store) co_return;
  co_await store->retainCurrentUserCacheForSessionEnd(reason);
}

// Clears nothing itself: it writes out the drafts and then asks the store to retain the user's
// cache for a logout. Both objects are copied into locals first, so no member is read after a
// wait.
QCoro::Task<void> HomeScreenState::clearChatCacheBeforeLogout() {
  const std::shared_ptr<ChatTextDraftsViewModel> drafts = m_draftsViewModel;
  const QPointer<LiveChatRepository> store = m_chatRepository;
  if (drafts) co_await drafts->flushAll();
  if (store) co_await store->retainCurrentUserCacheForSessionEnd(ChatSessionEndReason::logout);
}

QCoro::Task<void> HomeScreenState::logout() {
  const QPointer<HomeScreenState> guard(this);
  ProfileLogoutSteps steps;
  // The step looks the home up when it runs and is skipped if the home has gone by then. The other
  // two callbacks are copied into the steps and need no home.
  steps.retainChatCache = [guard]() -> QCoro::Task<void> {
    if (guard) co_await guard->clearChatCacheBeforeLogout();
  };
  steps.logout = m_inputs.onLogout;
  steps.endSessionLocally = m_inputs.onEndSessionLocally;
  co_await runProfileLogout(std::move(steps));
}

QList<CleanupStep> HomeScreenState::unbindChatBridge() {
  // Outdates the ended binding's key: a binding made with generation 4 no longer matches once the
  // counter is 5, so its late callbacks are ignored.
  m_chatBindingGeneration++;
  m_chatBinding.reset();
  // An empty handler removes the registered one, so the root does not call into a binding that has
  // ended.
  if (m_inputs.onRegisterSessionEndHandler) m_inputs.onRegisterSessionEndHandler({});
  QList<CleanupStep> steps;
  if (m_metrics) steps.append(groupMetricsDisposal(m_metrics));
  m_metrics = nullptr;
  if (CleanupStep release = releaseDestructiveActions()) steps.append(release);
  for (const auto& connection : std::as_const(m_chatSubscriptions)) disconnect(connection);
  m_chatSubscriptions.clear();
  return steps;
}

// Ends the old account's chat at once on screen and in the background for the rest. The returned
// answer completes when the old objects are disposed.
OneShot<bool> HomeScreenState::detachChatBridgeForConfigurationChange() {
  QList<CleanupStep> steps = unbindChatBridge();
  LiveChatRepository* old = m_chatRepository;
  const bool owned = m_ownsChatRepository;
  m_chatRepository = nullptr;
  m_ownsChatRepository = false;
  m_chatScreen->clearPendingForwardCommands();
  refresh([&] {
    resetConversationList();
    m_chatConnectionState.reset();
    m_chatHasConnected = false;
    m_chatErrorMessage.reset();
    m_wideOpenedConversationId.clear();
  });
  // Cleared so a preview read still running for the old account shows nothing. Ending the preview
  // also releases callers waiting for a snapshot, who then find no store bound.
  m_awaitingStoreSnapshot = false;
  endListPreview();
  m_persistenceLifecycle->bind(static_cast<LiveChatRepository*>(nullptr));
  // Comes after the unbinding steps, so the models that use the old store are disposed before it.
  if (old && owned) steps.append(waitFor(disposeOwnedChatRepositoryOnce(old)));
  return startCleanup(std::move(steps));
}

void HomeScreenState::handleChatSnapshot(const FriendDmSnapshot& snapshot) {
  // Cleared first, so a saved list that arrives late cannot replace the real rows.
  m_awaitingStoreSnapshot = false;
  refresh([&] {
    m_projection.applySnapshot(snapshot);
    m_serverState->applyPendingSummaryIdentities();
  });
  // Ended after the rows are in the projection, so callers released from untilStoreSnapshot() find
  // the store's list in place.
  endListPreview();
}

void HomeScreenState::handleChatConnectionStateChanged(ChatWebSocketConnectionState state) {
  // A reconnection needs an earlier connection and a change of state: Connected, Reconnecting,
  // Connected counts, while the first Connected or a repeated one does not. The test comes before
  // the refresh, which overwrites the state it compares with.
  if (state == ChatWebSocketConnectionState::Connected && m_chatHasConnected &&
      m_chatConnectionState != ChatWebSocketConnectionState::Connected) {
    m_serverState->handleRealtimeReconnected();
  }
  refresh([&] {
    m_chatConnectionState = state;
    if (state == ChatWebSocketConnectionState::Connected) {
      m_chatHasConnected = true;
      m_chatErrorMessage.reset();
    }
  });
}

void HomeScreenState::handleChatRealtimeEvent(const ChatRealtimeEventEnvelope& event) {
  if (const auto result = event.messageForwardResult()) m_chatScreen->handleMessageForwardResult(*result);
  m_serverState->handleRealtimeEvent(event);
  // The handlers above may end the session, so the home is checked again before it reacts to the
  // event itself.
  if (const auto task = event.agentTaskUpdated(); task && isMounted()) handleAgentTaskUpdated(*task);
  // The status is compared trimmed and in lower case, so " Failed " shows the toast as well.
  if (const auto status = event.messageStatusUpdated();
      status && isMounted() && status->status.trimmed().toLower() == QLatin1String("failed")) {
    Q_EMIT toastRequested(messageSendFailureToastText(event.message(), status->failedReasonCode));
  }
  if (const auto pairing = event.pluginPairingUpdated()) {
    if (const auto alert = AgentPairingAlert::fromPluginPairingUpdated(*pairing, event.eventId())) {
      if (m_inputs.onAgentPairingAlert) m_inputs.onAgentPairingAlert(*alert);
    }
  }
}

QString HomeScreenState::messageSendFailureToastText(const std::optional<QString>& message,
                                                     const std::optional<QString>& reasonCode) {
  // A text sent with the event wins. Without one, the reason code "AGENT_UNAVAILABLE" gets its own
  // wording and other codes, or none, get the general message.
  const QString text = message.value_or(QString()).trimmed();
  if (!text.isEmpty()) return text;
  if (reasonCode.value_or(QString()).trimmed() == QLatin1String("AGENT_UNAVAILABLE")) {
    return QStringLiteral("智能体暂不可用，请稍后重试");
  }
  return QStringLiteral("消息发送失败，请稍后重试");
}

// ---- session services ----

std::shared_ptr<AuthRepository> HomeScreenState::resolveAuthRepository() {
  // Built on first use with the token of that moment. setInputs() drops it when the token or user
  // changes, and the next call builds a new one.
  if (!m_authRepository) {
    m_authRepository =
        AuthRepository::create(HttpClientFactory(ApiConfig::resolve(m_services.baseUrl)).create(m_inputs.accessToken));
  }
  return m_authRepository;
}

QCoro::Task<std::shared_ptr<AgentsRepository>> HomeScreenState::resolveAgentsRepository() {
  if (m_agentsRepository) co_return m_agentsRepository;
  const QString token = m_inputs.accessToken;
  const AwaitGuard guard(this);
  std::shared_ptr<AgentsRepository> created = co_await AgentsRepository::create(token);
  // The repository is returned even when the home has gone, since the caller may still hold work
  // for it; it is just not cached.
  if (!guard) co_return created;
  // A renewal while it was created keeps the newer one for next time.
  if (!guard->m_agentsRepository && guard->m_inputs.accessToken == token) guard->m_agentsRepository = created;
  co_return created;
}

// ---- conversations ----

namespace {

DmConversationSummary openedAgentSummary(const AgentConversation& answer, const AgentConfig& agent, Instant now) {
  DmConversationSummary::Fields fields;
  fields.conversationId = answer.id;
  fields.type = QStringLiteral("agent");
  fields.isOwner = false;
  fields.isAvailable = true;
  // A blank title falls back to the agent's contact name, and a time that cannot be parsed to the
  // given current time, so the row has a name and a place in the order.
  fields.title = answer.title.trimmed().isEmpty() ? agent.contactName() : answer.title;
  fields.avatarUrl = answer.avatarUrl;
  fields.lastMessagePreview = answer.lastMessagePreview;
  fields.updatedAt = Instant::tryParse(answer.updatedAt).value_or(now);
  fields.unreadCount = answer.unreadCount;
  return DmConversationSummary(std::move(fields));
}

}  // namespace

QCoro::Task<std::shared_ptr<Conversation>> HomeScreenState::openAgentPrivateConversation(AgentConfig agent) {
  // A row that already exists is returned without asking the server, after its peer id has been
  // set to this agent's.
  if (std::shared_ptr<Conversation> existing = m_projection.existingAgentPrivateConversation(agent)) {
    refresh([&] { existing->peerId = agent.id; });
    co_return existing;
  }
  const AwaitGuard guard(this);
  const std::shared_ptr<AgentsRepository> repository = co_await resolveAgentsRepository();
  if (!guard) co_return std::shared_ptr<Conversation>();
  const AgentConversation answer = co_await repository->openAgentConversation(agent.id);
  if (!guard || !guard->isMounted()) co_return std::shared_ptr<Conversation>();
  const DmConversationSummary summary =
      openedAgentSummary(answer, agent, Instant::fromDateTime(guard->clock().nowUtc()));
  // Messages the store already holds for this conversation go into the new row; without a store or
  // an entry the row starts with none.
  QList<DmMessage> messages;
  if (LiveChatRepository* store = guard->m_chatRepository) {
    messages = store->currentSnapshot().messagesByConversation().value(answer.id);
  }
  std::shared_ptr<Conversation> row;
  guard->refresh([&] {
    m_projection.admitOpenedConversation(answer.id);
    m_projection.upsertConversationFromSnapshot(messages, summary);
    // The row is looked up again after the update and may be null, in which case the caller gets
    // null.
    row = m_projection.conversationByRemoteId(answer.id);
    if (row) row->peerId = agent.id;
  });
  co_return row;
}

QCoro::Task<void> HomeScreenState::setConversationPinned(std::shared_ptr<Conversation> conversation, bool pinned) {
  const QString remoteId = trimmedOrEmpty(conversation->remoteConversationId);
  LiveChatRepository* store = m_chatRepository;
  // Thrown before anything changes, with a text meant for the user. The row is edited only after
  // the store has answered, so a failed request leaves the pin as it was.
  if (remoteId.isEmpty() || !store) throw HomeStateError(kChatUnavailable);
  const AwaitGuard guard(this);
  const std::optional<DmConversationSummary> answer = co_await store->setConversationPinned(remoteId, pinned);
  if (!guard || !guard->isMounted()) co_return;
  guard->refresh([&] {
    conversation->isPinned = pinned;
    if (pinned) {
      // The server's pin time is preferred and the local clock stands in when there is none. Both
      // are turned into local time, so the sort compares like with like.
      conversation->pinnedAt = answer && answer->pinnedAt() ? answer->pinnedAt()->toDateTime().toLocalTime()
                                                            : guard->clock().nowUtc().toLocalTime();
    } else {
      conversation->pinnedAt.reset();
    }
    guard->m_projection.sortConversationsForPinnedDisplay();
  });
}

std::function<QCoro::Task<void>()> HomeScreenState::releaseDestructiveActions() {
  // The member is emptied at once while the disposal waits in the returned step. With no model the
  // returned function is empty, which callers test before adding it to their list.
  QPointer<ChatDestructiveActionsViewModel> actions = m_destructiveActions;
  m_destructiveActions = nullptr;
  if (!actions) return {};
  return [actions]() -> QCoro::Task<void> {
    if (!actions) co_return;
    actions->dispose();
    actions->deleteLater();
  };
}

void HomeScreenState::removeConversationLocally(const Conversation& conversation) {
  // Both ids are copied first, because removing the row may destroy the conversation the reference
  // points to.
  const QString localId = conversation.id;
  const QString remoteId = trimmedOrEmpty(conversation.remoteConversationId);
  refresh([&] {
    if (!remoteId.isEmpty()) m_projection.addDismissedConversationId(remoteId);
    m_projection.removeConversation(localId);
    if (m_projection.selectedConversationId() == localId) {
      const auto& rows = m_projection.conversations();
      // If the removed row was selected, the selection moves to the first row left, or is cleared
      // when the list is empty.
      m_projection.setSelectedConversationId(rows.isEmpty() ? QString() : rows.first()->id);
    }
  });
}

void HomeScreenState::removeConversationMessagesLocally(Conversation& conversation) {
  refresh([&] {
    // Empties the row but keeps it in the list with a fresh time. The last message text is
    // replaced by a description of the chat: a known group with 3 members shows "3 名成员", an
    // unknown one a general label.
    conversation.setMessages({});
    conversation.unreadCount = 0;
    conversation.lastMessagePreview.reset();
    conversation.lastMessageSenderName.clear();
    conversation.updatedAt = clock().nowUtc().toLocalTime();
    switch (conversation.kind) {
      case ConversationKind::agentPrivate: conversation.subtitle = QStringLiteral("智能体私聊"); break;
      case ConversationKind::group: {
        const QString peer = trimmedOrEmpty(conversation.peerId);
        const HomeGroup* group = m_projection.groupForRemoteConversationId(peer);
        conversation.subtitle =
            group ? QString::number(group->memberIds.size()) + QStringLiteral(" 名成员") : QStringLiteral("群聊");
        break;
      }
      case ConversationKind::friend_: {
        const QString peer = trimmedOrEmpty(conversation.peerId);
        const Friend* found = m_projection.contacts().friendByUserId(peer);
        conversation.subtitle = found ? QStringLiteral("和 ") + found->displayName() + QStringLiteral(" 的单聊")
                                      : QStringLiteral("可以继续发起 IM 对话");
        break;
      }
    }
    // The row was edited directly, so the projection has to be told that what it holds for it is
    // outdated.
    m_projection.invalidateRow(conversation.id);
  });
}

// ---- chat page host ----

std::optional<QString> HomeScreenState::chatNoticeForConversation(const Conversation& conversation) const {
  if (conversation.kind != ConversationKind::friend_) return std::nullopt;
  // An error text goes before the connection state, so a failed load is not hidden behind the
  // reconnecting notice. Group and agent rows get no notice at all.
  if (m_chatErrorMessage && !m_chatErrorMessage->trimmed().isEmpty()) return m_chatErrorMessage;
  if (m_chatConnectionState == ChatWebSocketConnectionState::Reconnecting)
    return QStringLiteral("聊天连接异常，正在重连...");
  if (m_chatConnectionState == ChatWebSocketConnectionState::Disconnected)
    return QStringLiteral("聊天连接已断开，请稍后重试。");
  return std::nullopt;
}

QCoro::Task<bool> HomeScreenState::openRemoteConversation(std::shared_ptr<Conversation> conversation,
                                                          int initialUnreadCount) {
  const AwaitGuard guard(this);
  // While the saved list is shown there may be no store yet, so opening a row waits until the
  // preview has ended. The store is read from the member after this wait.
  co_await untilStoreSnapshot();
  if (!guard) co_return false;
  LiveChatRepository* store = m_chatRepository;
  const QString remoteId = trimmedOrEmpty(conversation->remoteConversationId);
  if (!store || remoteId.isEmpty() || ConversationListProjection::isUnavailableConversation(*conversation)) {
    co_return false;
  }
  try {
    co_await store->openConversation(remoteId, openTargetForConversation(*conversation), initialUnreadCount);
  } catch (...) {
    // If the home has gone or is no longer mounted, the failure is not shown and the caller just
    // gets false.
    if (!guard || !guard->isMounted()) co_return false;
    guard->refresh([&] { guard->m_chatErrorMessage = kChatOpenFailed; });
    Q_EMIT guard->toastRequested(kChatOpenFailed);
    co_return false;
  }
  // The conversation was opened, so the answer stays true even though there is no screen left to
  // update.
  if (!guard || !guard->isMounted()) co_return true;
  guard->refresh([&] { guard->m_chatErrorMessage.reset(); });
  if (conversation->kind == ConversationKind::group) {
    // Detached, so the chat opens without waiting for the group's details.
    runDetached(guard->refreshOpenedGroup(remoteId), QStringLiteral("Refreshing an opened group failed"));
  }
  co_return true;
}

QCoro::Task<void> HomeScreenState::refreshOpenedGroup(QString remoteId) {
  const AwaitGuard guard(this);
  const QPointer<LiveChatRepository> store = m_chatRepository;
  if (!store) co_return;
  std::optional<DmConversationSummary> detail;
  try {
    detail = co_await store->fetchConversationDetail(remoteId);
  } catch (...) {
    // The list keeps what it showed; the next snapshot brings the group up to date.
    co_return;
  }
  // The home may have ended during the request, and the store may have no detail to give; in both
  // cases the row is left alone.
  if (!guard || !guard->isMounted() || !detail) co_return;
  guard->refresh([&] { guard->m_projection.applyOpenedGroupDetail(*detail); });
}

QCoro::Task<void> HomeScreenState::loadNewFriendConversation(QString remoteConversationId) {
  const QString remoteId = remoteConversationId.trimmed();
  const QPointer<LiveChatRepository> store = m_chatRepository;
  if (!store || remoteId.isEmpty()) co_return;
  // A conversation the store already lists needs no request.
  for (const DmConversationSummary& summary : store->currentSnapshot().conversations()) {
    if (summary.conversationId() == remoteId) co_return;
  }
  // The store lists what it fetched and publishes a snapshot; the row follows from it.
  try {
    QCoro::Task<std::optional<DmConversationSummary>> request = store->fetchConversationDetail(remoteId);
    // The returned summary is dropped, because the row is updated through the store's snapshot.
    co_await std::move(request);
  } catch (...) {
    // The placeholder row stays until the store's next read of the list.
  }
}

MessageBubbleEnvironment HomeScreenState::messageBubbleEnvironment() const {
  MessageBubbleEnvironment environment;
  // Contacts and avatar are read at the time of the call, so a caller that keeps the result has to
  // ask again after the contacts or profile change.
  environment.friends = m_projection.contacts().friends();
  environment.ownAgents = m_projection.contacts().ownAgents();
  environment.userAvatarIndex = m_user.avatarIndex;
  environment.userAvatarUrl = m_user.avatarUrl;
  return environment;
}

}  // namespace tovan
