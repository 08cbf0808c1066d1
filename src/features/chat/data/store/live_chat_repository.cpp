/*
 * Builds one account's chat repository from an API client, a socket, local stores and a set of
 * helpers, and runs its start-up and several of its commands. The in-memory snapshot is the shared
 * state: changes make a modified copy and assign it, and the helpers read and replace it through
 * Port callbacks. Start-up restores the stored snapshot, subscribes to the socket, connects it,
 * refreshes the conversation list and recovers pending operations, in that order. Repository and
 * session can end during an await, so coroutines that go on using them check a guard or the
 * lifecycle gate after resuming.
 */
#include "features/chat/data/store/live_chat_repository.h"

#include <QScopeGuard>

#include "core/async/detached.h"
#include "core/memory/interface_heap.h"
#include "core/network/api_config.h"
#include "core/network/http_client_factory.h"
#include "core/network/operations/preferences_account_operation_store.h"
#include "core/time/clock.h"
#include "features/chat/data/store/chat_local_store.h"
#include "features/chat/data/store/chat_repository_persistence_lifecycle.h"
#include "features/chat/data/store/chat_snapshot_persistence_coordinator.h"
#include "features/chat/data/store/live_chat_repository_p.h"
#include "features/chat/data/store/preferences_chat_local_store.h"
#include "features/chat/domain/messages/chat_message_identity.h"
#include "features/chat/domain/outgoing/chat_outgoing_message_builder.h"

namespace tovan {

namespace {

QCoro::Task<void> connectSocket(QPointer<ChatWebSocketClient> client) {
  if (!client) co_return;
  co_await client->connect();
}

// Gives one form for no conversation: an absent id, an empty one and a blank one all become
// nullopt, while " c1 " becomes "c1". Comparing two results is then enough to see whether the
// conversation changed.
std::optional<QString> normalizedConversationId(const std::optional<QString>& id) {
  if (!id) return std::nullopt;
  const QString trimmed = id->trimmed();
  if (trimmed.isEmpty()) return std::nullopt;
  return trimmed;
}

}  // namespace

// Members are initialised in the order they are declared, so currentUserId and clock have to be
// declared before persistence, which uses them. The id is read from the member because it has been
// moved out of dependencies.
LiveChatRepository::Private::Private(LiveChatRepository* owner, LiveChatRepositoryDependencies dependencies)
    : q(owner),
      clock(dependencies.clock ? *dependencies.clock : defaultClock()),
      currentUserId(std::move(dependencies.currentUserId)),
      api(std::move(dependencies.api)),
      socketClient(std::move(dependencies.socketClient)),
      chatTextDraftRepository(std::move(dependencies.chatTextDraftRepository)),
      persistence(
          std::make_shared<ChatRepositoryPersistenceLifecycle>(std::make_unique<ChatSnapshotPersistenceCoordinator>(
              currentUserId, dependencies.localStore, ChatSnapshotCachePolicy(), &clock))),
      conversationList(createConversationList()),
      groups(createGroups()),
      destructiveOperations(createDestructiveOperations()) {
  // The ports capture this and look a helper up when called, which is why history can name
  // syncRecovery before it exists. A helper must therefore not call such a port while it is being
  // constructed.
  history = std::make_unique<ChatStoreHistory>(
      api,
      ChatStoreHistory::Port{.isOpen = [this] { return lifecycleGate.isOpen(); },
                             .conversationMessages =
                                 [this](const QString& conversationId) { return conversationMessages(conversationId); },
                             .replaceMessages =
                                 [this](QString conversationId, QList<DmMessage> messages) {
                                   replaceConversationMessages(conversationId, std::move(messages));
                                   return persistAndEmit();
                                 },
                             .requestSyncRecovery = [this] { syncRecovery->requestChatSyncRecoveryInternal(); }});
  pendingOperations = std::make_unique<ChatStorePendingOperations>(
      currentUserId, api, std::move(dependencies.accountOperationStore), &clock,
      ChatStorePendingOperations::Port{
          .isOpen = [this] { return lifecycleGate.isOpen(); },
          .resolveRecoveredChatOperation =
              [this](PendingAccountOperation operation, AccountOperationResolution resolution) {
                return destructiveOperations->resolveRecoveredChatOperation(std::move(operation),
                                                                            std::move(resolution));
              }});
  syncRecovery = std::make_unique<ChatStoreSyncRecovery>(
      clock, ChatStoreSyncRecovery::Port{
                 .isOpen = [this] { return lifecycleGate.isOpen(); },
                 .recoverPendingOperations = [this] { return pendingOperations->recoverPendingChatOperations(); },
                 .recoverFacts = [this] { return syncRecoveryFacts->recover(); }});
  syncRecoveryFacts = createSyncRecoveryFacts();
  outgoing = std::make_unique<ChatStoreOutgoingDelivery>(
      api, currentUserId, &clock, lifecycleGate,
      ChatStoreOutgoingDelivery::Port{
          .snapshot = [this] { return snapshot; },
          .replaceSnapshot =
              [this](FriendDmSnapshot next, const QString& conversationId, const QList<DmMessage>& loaded) {
                // History is told right after the snapshot changes, so its loaded ids and the
                // message list describe the same messages.
                snapshot = std::move(next);
                history->updateLoadedMessageIds(conversationId, loaded);
              },
          .showSentRetry =
              [this](const DmMessage& sent) {
                upsertMessage(sent);
                conversationList->touchConversationForMessage(sent.conversationId(), chatMessagePreview(sent),
                                                              sent.createdAt());
              },
          .persistAndEmit = [this] { return persistAndEmit(); },
          .now = [this] { return now(); },
          .upsertMessage = [this](const DmMessage& message) { upsertMessage(message); },
          .touchConversation =
              [this](const QString& conversationId, const QString& preview, const Instant& at) {
                conversationList->touchConversationForMessage(conversationId, preview, at);
              },
          .emitSnapshot = [this] { emitSnapshot(); },
          .isConnected = [this] { return socketClient->isConnected(); },
          .sendCommand =
              [this](ChatCommandEnvelope command) { return socketClient->sendCommand(std::move(command)); }});
  agentTasks = std::make_unique<ChatStoreAgentTasks>(ChatStoreAgentTasks::Port{
      .conversationMessages = [this](const QString& conversationId) { return conversationMessages(conversationId); },
      .upsertMessage =
          [this](const DmMessage& message) { upsertMessage(message, {.matchByClientMessageIdFirst = true}); },
      .replaceMessages =
          [this](const QString& conversationId, const QList<DmMessage>& messages) {
            // An empty list removes the conversation's entry rather than storing it empty;
            // conversationMessages returns an empty list for a missing key, so its callers see no
            // difference.
            FriendDmSnapshot::MessagesByConversation byConversation = snapshot.messagesByConversation();
            if (messages.isEmpty()) {
              byConversation.remove(conversationId);
            } else {
              byConversation.insert(conversationId, messages);
            }
            FriendDmSnapshot::Changes changes;
            changes.messagesByConversation = std::move(byConversation);
            changes.updatedAt = now();
            snapshot = snapshot.copyWith(changes);
            history->updateLoadedMessageIds(conversationId, messages);
          },
      .now = [this] { return now(); },
      .persist = [this](ChatAgentTaskPersistence decision) { applyAgentTaskPersistence(decision); }});
  accountView = std::make_unique<ChatStoreAccountView>(
      api, currentUserId,
      ChatStoreAccountView::Port{
          .summaryFor = [this](const QString& conversationId) { return summaryFor(conversationId); },
          .replaceSummary = [this](const DmConversationSummary& summary) { replaceConversationSummary(summary); },
          .persistAndEmit = [this] { return persistAndEmit(); },
          .requestSyncRecovery = [this] { syncRecovery->requestChatSyncRecoveryInternal(); },
          .isForeground =
              [this](const QString& conversationId) { return foregroundConversationId == conversationId; }});
  storedMessages = createStoredMessagesLoader(dependencies.localStore);
  // Built last because it moves localStore out of dependencies; persistence and storedMessages
  // have been given theirs before.
  retention = std::make_unique<ChatStoreSessionRetention>(
      currentUserId, std::move(dependencies.localStore), chatTextDraftRepository,
      ChatStoreSessionRetention::Port{
          .snapshot = [this] { return snapshot; },
          .loadStoredMessages = [this] { return storedMessages->loadAll(); },
          .now = [this] { return now(); },
          .closeForSessionEnd = [this] { return closeForSessionEnd(); },
          .resetSessionState = [this] { resetSessionState(); },
          .clearAccountOperationJournal = [this] { return pendingOperations->clearAccountOperationJournal(); },
          .emitSnapshot = [this] { emitSnapshot(); }});
}

LiveChatRepository::Private::~Private() {
  if (messageListCopyTimer) releaseConversationMessageCopy();
}

Instant LiveChatRepository::Private::now() const { return Instant::fromMicrosSinceEpoch(clock.nowMicros()); }

// Returns an empty list for an unknown conversation. The result is a value, so it stays usable
// after the snapshot has been replaced.
QList<DmMessage> LiveChatRepository::Private::conversationMessages(const QString& conversationId) const {
  return snapshot.messagesByConversation().value(conversationId);
}

std::optional<DmConversationSummary> LiveChatRepository::Private::summaryFor(const QString& conversationId) const {
  for (const DmConversationSummary& summary : snapshot.conversations()) {
    if (summary.conversationId() == conversationId) return summary;
  }
  return std::nullopt;
}

// Changes memory alone and stamps the time. Saving and announcing are left to the caller, as
// markConversationAvailableLocally does with persistAndEmit.
void LiveChatRepository::Private::setConversations(QList<DmConversationSummary> conversations) {
  FriendDmSnapshot::Changes changes;
  changes.conversations = std::move(conversations);
  changes.updatedAt = now();
  snapshot = snapshot.copyWith(changes);
}

// Opens both preference-backed stores before building the repository, and gives the same access
// token to the HTTP client and the socket. The parameters are values because the coroutine
// suspends while it still needs them. The caller still has to run bootstrap.
QCoro::Task<std::unique_ptr<LiveChatRepository>> LiveChatRepository::create(
    QString accessToken, std::shared_ptr<ChatTextDraftRepository> chatTextDraftRepository, QString currentUserId) {
  const ApiConfig config = ApiConfig::resolve();
  std::unique_ptr<HttpClient> client = HttpClientFactory(config).create(accessToken);
  LiveChatRepositoryDependencies dependencies;
  dependencies.currentUserId = currentUserId;
  dependencies.api = ChatApi::create(std::move(client));
  dependencies.localStore = co_await PreferencesChatLocalStore::create();
  dependencies.accountOperationStore = co_await PreferencesAccountOperationStore::create();
  dependencies.socketClient = std::make_unique<ChatWebSocketClient>(accessToken);
  dependencies.chatTextDraftRepository = std::move(chatTextDraftRepository);
  auto repository = std::make_unique<LiveChatRepository>(std::move(dependencies));
  co_return repository;
}

// These connections exist from construction, while the repository's own handlers join in
// bootstrap. With direct delivery Qt calls slots in the order they were connected, so outside
// listeners get an event before handleRealtimeEvent runs.
LiveChatRepository::LiveChatRepository(LiveChatRepositoryDependencies dependencies, QObject* parent)
    : ChatRepository(parent), d(std::make_unique<Private>(this, std::move(dependencies))) {
  // The socket's streams are handed out unchanged.
  QObject::connect(d->socketClient.get(), &ChatWebSocketClient::eventReceived, this,
                   &LiveChatRepository::realtimeEvents);
  QObject::connect(d->socketClient.get(), &ChatWebSocketClient::connectionStateChanged, this,
                   &LiveChatRepository::connectionStates);
}

// The handlers are lambdas that use Private, but their context is this object, whose connections
// Qt cuts only in the QObject destructor, after d is gone. Without the explicit disconnect, a
// signal sent while the socket client is torn down could run a handler on a half-destroyed
// Private.
LiveChatRepository::~LiveChatRepository() {
  QObject::disconnect(d->realtimeSubscription);
  QObject::disconnect(d->connectionStateSubscription);
}

QCoro::Task<void> LiveChatRepository::bootstrap() { return d->bootstrap(); }

// The flag is set after a token is obtained and before the first await. A closed gate therefore
// leaves bootstrap possible later, and a second call during a running one returns at once without
// waiting for it.
QCoro::Task<void> LiveChatRepository::Private::bootstrap() {
  if (bootstrapped) co_return;
  const auto token = lifecycleGate.capture();
  if (!token) co_return;
  bootstrapped = true;
  const AwaitGuard<LiveChatRepository> guard(q);

  co_await restoreStoredSnapshot(*token);
  // guard comes first, because lifecycleGate belongs to the repository and cannot be read once
  // that is gone.
  if (!guard || !lifecycleGate.isCurrent(*token)) co_return;

  // After the restore, which replaces the snapshot as a whole and would overwrite what an earlier
  // event had changed; before the connect, so that its first events and state changes are handled.
  subscribeToSocket();
  if (!lifecycleGate.isCurrent(*token)) co_return;

  runDetached(connectSocket(socketClient.get()), QStringLiteral("chat socket connect"));
  co_await refreshConversations();
  if (!guard || !lifecycleGate.isCurrent(*token)) co_return;

  co_await pendingOperations->recoverPendingChatOperations();
}

// Turns the stored snapshot into the live one, announces it, and then prepares the lists with
// sends in flight. It writes back only if one of these steps changed something.
QCoro::Task<void> LiveChatRepository::Private::restoreStoredSnapshot(ChatRepositoryLifecycleToken token) {
  const AwaitGuard<LiveChatRepository> guard(q);
  // Reading and decoding the snapshot leaves its buffers free in the heaps of the workers that made them, megabytes
  // with a long history; once the restore is over, their pages are given back.
  const auto released = qScopeGuard(&InterfaceHeap::releaseFreedPagesSoon);
  const std::optional<FriendDmSnapshot> restored = co_await retention->readRestorableSessionSnapshot();
  if (!guard || !lifecycleGate.isCurrent(token)) co_return;
  if (!restored) co_return;

  // A retention time on the stored snapshot marks it as a retained cache, which callers see
  // through isRetainedCacheReadOnly.
  retainedCacheReadOnly = restored->retainedAt().has_value();
  snapshot = reconcileRestoredMessageDisplaySequences(agentTasks->sanitizeRestored(*restored, now()));
  history->observeSnapshotSequences(snapshot);
  for (auto it = snapshot.messagesByConversation().cbegin(); it != snapshot.messagesByConversation().cend(); ++it) {
    indexConversationMessagesDetached(it.key());
  }

  if (!lifecycleGate.isCurrent(token)) co_return;
  emitSnapshot();
  outgoing->restoreAckWatchdogs(now());
  // Data still shared with restored means the clean-up changed nothing. Taken before the next
  // await, because loading the sends may change the snapshot for other reasons.
  const bool cleaned = !snapshot.sharesDataWith(*restored);

  // The lists holding a send in flight follow the first snapshot, before anything else can change them. A send
  // that timed out meanwhile is failed in memory and saved so, as the summaries' clean-up is: otherwise the stored
  // list keeps it in flight and every start reads and prepares it again.
  QCoro::Task<bool> loading = storedMessages->loadSendsInFlight();
  const bool sendsPrepared = co_await std::move(loading);
  if (!guard || !lifecycleGate.isCurrent(token)) co_return;

  if (!cleaned && !sendsPrepared) co_return;
  // A local copy lives as long as the coroutine, so what is saved stays the same even if the
  // member is replaced during the await.
  const FriendDmSnapshot current = snapshot;
  co_await persistence->persistNow(current);
}

void LiveChatRepository::Private::subscribeToSocket() {
  realtimeSubscription =
      QObject::connect(socketClient.get(), &ChatWebSocketClient::eventReceived, q,
                       [this](const ChatRealtimeEventEnvelope& event) { handleRealtimeEvent(event); });
  connectionStateSubscription =
      QObject::connect(socketClient.get(), &ChatWebSocketClient::connectionStateChanged, q,
                       [this](ChatWebSocketConnectionState state) { handleConnectionStateChanged(state); });
}

FriendDmSnapshot LiveChatRepository::currentSnapshot() const { return d->snapshot; }

bool LiveChatRepository::isRetainedCacheReadOnly() const { return d->retainedCacheReadOnly; }

const QString& LiveChatRepository::currentUserId() const { return d->currentUserId; }

// Not a coroutine itself: it picks the loader's task, and a blank id stands for all conversations.
QCoro::Task<void> LiveChatRepository::loadStoredMessages(QString conversationId) {
  const QString id = conversationId.trimmed();
  if (id.isEmpty()) return d->storedMessages->loadAll();
  return d->storedMessages->load(id);
}

QCoro::Task<void> LiveChatRepository::openConversation(QString conversationId,
                                                       std::optional<ChatConversationOpenTarget> openTarget,
                                                       qint64 initialUnreadCount) {
  const QString id = conversationId.trimmed();
  if (id.isEmpty() || !d->lifecycleGate.isOpen()) co_return;
  d->openedConversationId = id;
  const AwaitGuard<LiveChatRepository> guard(this);
  co_await d->storedMessages->load(id);
  if (!guard || !d->lifecycleGate.isOpen()) co_return;
  co_await d->refreshConversationPageOne(id, openTarget, initialUnreadCount);
}

void LiveChatRepository::setForegroundConversation(std::optional<QString> conversationId) {
  const std::optional<QString> id = normalizedConversationId(conversationId);
  // Compares trimmed ids, so going from "c1" to " c1 " does nothing: no flush, no discarded
  // messages and no second read receipt.
  if (id == d->foregroundConversationId) return;
  if (d->foregroundConversationId) {
    // Runs while foregroundConversationId still names the conversation being left; its unsent
    // messages are discarded after that, and the snapshot is announced if there were some.
    d->persistence->flushBeforeForegroundChange();
    if (d->outgoing->discardNotSentMessages(*d->foregroundConversationId)) d->emitSnapshot();
  }
  // Assigned before the receipt is started, as the isForeground port given to accountView compares
  // with this field.
  d->foregroundConversationId = id;
  if (!id) {
    d->openedConversationId.reset();
    return;
  }
  const std::optional<DmConversationSummary> summary = d->summaryFor(*id);
  // A mention counts on its own: with 0 unread messages and the mention flag set, the receipt is
  // still started.
  if (summary && (summary->unreadCount() > 0 || summary->isMentionedMe())) {
    runDetached(d->accountView->markConversationRead(*id), QStringLiteral("chat read receipt"));
  }
}

QCoro::Task<std::optional<DmConversationSummary>> LiveChatRepository::fetchConversationDetail(QString conversationId) {
  const QString id = conversationId.trimmed();
  if (id.isEmpty() || !d->lifecycleGate.isOpen()) co_return std::nullopt;
  // A detail brings no messages: it must not overtake a latest page in flight.
  const ChatReconciliationGenerationToken token = d->history->beginDetail(id);
  co_return co_await d->fetchConversationDetailForGeneration(id, token);
}

QCoro::Task<void> LiveChatRepository::markConversationAvailableLocally(QString conversationId) {
  const QString id = conversationId.trimmed();
  if (id.isEmpty()) co_return;
  QList<DmConversationSummary> conversations = d->snapshot.conversations();
  bool changed = false;
  for (DmConversationSummary& summary : conversations) {
    if (summary.conversationId() != id) continue;
    const bool hasReason = summary.unavailableReason() && !summary.unavailableReason()->trimmed().isEmpty();
    // Already available with no reason, or a blank one: nothing is saved or announced.
    if (summary.isAvailable() && !hasReason) co_return;
    DmConversationSummary::Changes changes;
    changes.isAvailable = true;
    changes.unavailableReason = std::nullopt;
    summary = summary.copyWith(changes);
    changed = true;
    break;
  }
  if (!changed) co_return;
  d->setConversations(std::move(conversations));
  // Marked before the await, so the mark stands by the time other code can run.
  d->conversationList->markLocalMutation(id);
  co_await d->persistAndEmit();
}

// Both holders of the old authority are invalidated first, so whatever the socket does on
// receiving the new token already finds them invalid.
void LiveChatRepository::updateAccessToken(QString token) {
  d->syncRecoveryFacts->invalidateAuthority();
  d->pendingOperations->coordinator().invalidateAuthority();
  d->socketClient->updateAccessToken(token);
}

QCoro::Task<std::optional<DmConversationSummary>> LiveChatRepository::setConversationPinned(QString conversationId,
                                                                                            bool pinned) {
  const QString id = conversationId.trimmed();
  if (id.isEmpty()) co_return std::nullopt;
  const AwaitGuard<LiveChatRepository> guard(this);
  std::shared_ptr<ChatApi> api = d->api;
  // Captures the API and the arguments by value, so a request in flight does not need the
  // repository.
  std::function<QCoro::Task<ChatConversationEnvelope>()> request = [api, id, pinned]() {
    return api->setConversationPinned(id, ConversationPinRequest{.pinned = pinned});
  };
  const ChatRepositoryLifecycleOutcome<ChatConversationEnvelope> outcome =
      co_await d->lifecycleGate.run(std::move(request));
  if (!guard || !outcome.isAccepted()) co_return std::nullopt;
  const ChatConversationEnvelope& envelope = outcome.value();
  if (!envelope.data) co_return std::nullopt;

  // Taken before the summary is changed, for putting back if the save fails.
  const FriendDmSnapshot kept = d->snapshot;
  const DmConversationSummary summary = d->conversationList->upsertConversationSummary(*envelope.data, pinned);
  // co_await is not allowed inside a catch block and the undo has to wait, so the exception is
  // kept and rethrown afterwards.
  std::exception_ptr failure;
  try {
    co_await d->persistAndEmit();
  } catch (...) {
    failure = std::current_exception();
  }
  if (failure) {
    if (guard) {
      // Puts the old snapshot back, then cancels pending writes and waits, so the undone pin is
      // not saved later. The local shared_ptr keeps persistence alive if the repository is
      // destroyed during that wait.
      d->snapshot = kept;
      std::shared_ptr<ChatRepositoryPersistenceLifecycle> persistence = d->persistence;
      co_await persistence->cancelPendingAndWait();
    }
    std::rethrow_exception(failure);
  }
  // The pin was accepted and saved, so the summary is returned even when the repository is gone;
  // only the refresh is skipped.
  if (!guard) co_return summary;
  co_await d->refreshConversationsAfterCommand();
  co_return summary;
}

}  // namespace tovan
