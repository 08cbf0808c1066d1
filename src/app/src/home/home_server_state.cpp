/*
 * Keeps the home's friends, agents and notices in step with the server, and hands the results to
 * the conversation list. Starting it binds the notices view and launches a bootstrap run, which
 * loads contacts and agent connections side by side and merges them whichever comes last. Reloads,
 * polled identities, realtime events and conversation summaries then change the same lists, mostly
 * inside refresh() and followed by pushContacts(). Request ids, run generations and presence
 * tokens keep a slow load from overwriting newer data. Since a coroutine can outlive the home,
 * code after an await checks an AwaitGuard and isMounted() before it touches members.
 */
#include "app/src/home/home_server_state.h"

#include "app/src/home/home_contacts_actions.h"
#include "app/src/home/home_screen_state.h"
#include "core/async/await_guard.h"
#include "core/async/detached.h"
#include "core/errors/error.h"
#include "features/agents/data/agents_repository.h"
#include "features/chat/data/store/live_chat_repository.h"
#include "features/chat/data/wire/chat_realtime_event_envelope.h"
#include "features/chat/model/dm_conversation_summary.h"
#include "features/chat/model/events/message_created_event_data.h"
#include "features/chat/model/events/notification_created_event_data.h"
#include "features/chat/model/events/presence_updated_event_data.h"
#include "features/chat/model/events/system_notice_event_data.h"
#include "features/friends/data/friends_repository.h"
#include "features/friends/domain/friend_identity_projection_view_model.h"
#include "features/friends/domain/friend_identity_reconciler.h"
#include "features/friends/domain/friend_identity_refresh_view_model.h"
#include "features/home/domain/home_contact_mapping.h"
#include "features/notifications/domain/notification_scene_mapper.h"
#include "features/notifications/domain/notifications_view_model.h"

namespace tovan {
namespace {

// Hands a "notification.view_updated" event to the notifications view; its failure is swallowed.
QCoro::Task<void> forwardNotificationViewUpdate(QPointer<NotificationsViewModel> viewModel, JsonObject data,
                                                QString eventType) {
  // The task runs detached, so the view can be destroyed before this point; the QPointer then
  // reads null and the event is dropped.
  if (!viewModel) co_return;
  try {
    QCoro::Task<bool> handled = viewModel->handleRealtimeEvent(std::move(data), std::move(eventType));
    co_await std::move(handled);
  } catch (...) {
  }
}

// A failure the home raises with the text the user sees.
class ServerStateError final : public Error {
 public:
  using Error::Error;
};

QString lowerTrimmed(const QString& text) { return text.trimmed().toLower(); }

// Gives the trimmed string under the key, or an empty one when the value is no object or the entry
// is missing or not a string. Callers can therefore treat "absent" and "blank" alike.
QString metadataIdentityString(const JsonValue& value, QLatin1StringView key) {
  if (!value.isObject()) return {};
  const JsonValue& entry = value.toObject().value(key);
  return entry.isString() ? entry.toString().trimmed() : QString();
}

// Builds just enough of a DTO for isSupportedPersistentNotificationDto to judge the event. A
// payload without a read flag counts as unread.
NotificationDto notificationOfPayload(const NotificationCreatedEventData& payload) {
  NotificationDto dto;
  dto.id = payload.notificationId;
  dto.type = payload.type;
  dto.sourceType = payload.sourceType;
  dto.sourceId = payload.sourceId;
  dto.read = payload.read.value_or(false);
  return dto;
}

}  // namespace

namespace home_server_detail {

// Copies of a OneShot share one result: this coroutine completes its copy while the caller waits
// on another. The task is taken by value so that it lives in this coroutine's frame until it ends.
template <typename T>
QCoro::Task<void> settleInto(QCoro::Task<T> task, OneShot<T> out) {
  try {
    T value = co_await std::move(task);
    out.complete(std::move(value));
  } catch (...) {
    out.fail(std::current_exception());
  }
}

// Runs the task to its end; the one-shot carries its result or failure.
template <typename T>
OneShot<T> settled(QCoro::Task<T> task) {
  // Callers start several loads through this before awaiting the first, so the loads overlap. A
  // failure stays in the one-shot until somebody calls wait() on it, where it is thrown.
  OneShot<T> out;
  runDetached(settleInto<T>(std::move(task), out));
  return out;
}

}  // namespace home_server_detail

// ---- AgentPresenceReconciler ----

std::optional<QString> AgentPresenceReconciler::resolve(const QString& agentId, const std::optional<QString>& current,
                                                        quint64 token, const std::optional<QString>& incoming) {
  // The stamp is the highest token whose presence was taken for this agent. With a stamp of 7, a
  // refresh that began with token 5 keeps the current presence, while token 7 or 8 wins and
  // becomes the new stamp. If the older refresh finds no current presence, its own value is used
  // but the stamp stays at 7.
  const auto it = m_stamp.constFind(agentId);
  if (it != m_stamp.cend() && *it > token) return current ? current : incoming;
  m_stamp.insert(agentId, token);
  return incoming;
}

// ---- HomeServerState ----

struct HomeServerState::Run {
  // Compared with m_runGeneration: when they differ, a newer run has begun and this one must leave
  // the loading flag and the error text alone.
  quint64 generation = 0;
  // The run's contacts load; it ends with the run at the latest, however the run stops.
  std::unique_ptr<ContactsSnapshotRequestScope> request;
  // A plain copy of the scope's id, so it can still be compared after endRun() has released the
  // scope.
  quint64 requestId = 0;
  // Drawn before the loads start, so presence stamped with a later token while they run is not
  // overwritten by their results.
  quint64 presenceToken = 0;
  QSet<QString> serverManaged;
  QList<AgentConnection> knownConnections;
  // Lets applyNonContactsResult merge the contacts again when the connections arrive after them.
  std::optional<FriendsContactsLoadState> lastApplied;
  std::exception_ptr contactsError;
  std::exception_ptr connectionsError;
  // Both loads of a run can fail; this keeps the user from seeing the same toast twice.
  bool toastShown = false;
  // Friends this run has shown from the cache. They are the ones a fresh list may remove even if
  // they were not in the list when the run began.
  QSet<QString> cachedFriendIds;
};

HomeServerState::HomeServerState(HomeScreenState* home, Services services)
    : QObject(home), m_home(home), m_services(std::move(services)) {
  m_contactsActions = new HomeContactsActions(home, this);
}

HomeServerState::~HomeServerState() { dispose(); }

QString HomeServerState::currentUserId() const { return m_home->user().id.trimmed(); }

// With no load running, the caller gets a one-shot that is already complete. Otherwise all callers
// share one, made on first demand and completed by runBootstrap when the running count falls to
// zero.
OneShot<bool> HomeServerState::contactLoadsFinished() const {
  if (m_contactLoads->running == 0) {
    OneShot<bool> none;
    none.complete(true);
    return none;
  }
  if (!m_contactLoads->finished) m_contactLoads->finished.emplace();
  return *m_contactLoads->finished;
}

// True between start() and dispose(), and then only while the home itself is mounted. Most entry
// points and resumed coroutines test it before changing state.
bool HomeServerState::isMounted() const { return m_started && !m_disposed && m_home->isMounted(); }

void HomeServerState::refresh(const std::function<void()>& change) { m_home->refresh(change); }

void HomeServerState::start() {
  if (m_started || m_disposed) return;
  // Must be set before the calls below, because bootstrapServerState() returns at once when
  // isMounted() is false.
  m_started = true;
  const QString userId = currentUserId();
  const QString token = m_home->inputs().accessToken;
  m_friendsRepository = m_services.createFriendsRepository ? m_services.createFriendsRepository(userId, token)
                                                           : FriendsRepository::create(userId, token);
  // Order matters from here: the refresh model takes the projection and the repository, and the
  // bootstrap needs the projection.
  m_identityProjection = new FriendIdentityProjectionViewModel(this);
  m_identityRefresh =
      new FriendIdentityRefreshViewModel(m_identityProjection, m_friendsRepository, m_services.clock, this);
  connect(m_identityRefresh, &FriendIdentityRefreshViewModel::changed, this,
          &HomeServerState::handleFriendIdentityRefreshStateChanged);
  m_identityRefresh->startForegroundPolling();
  // Comes before the bootstrap, whose first step reads the cached notices through this binding and
  // does nothing without one.
  bindNotificationsViewModel();
  runDetached(bootstrapServerState(), QStringLiteral("Loading the contacts and notices failed"));
}

// Runs at most once, whether called directly or by the destructor. The flag goes up first, so a
// callback fired by the teardown below finds isMounted() false and leaves.
void HomeServerState::dispose() {
  if (m_disposed) return;
  m_disposed = true;
  disposeNotificationsBinding();
  if (m_identityRefresh) {
    disconnect(m_identityRefresh, nullptr, this, nullptr);
    m_identityRefresh->dispose();
  }
  // Destroying a run's context cancels its contacts stream.
  for (const QPointer<QObject>& context : std::as_const(m_runContexts)) delete context.data();
  m_runContexts.clear();
  // Releases coroutines parked in waitForServerStateIdle(), which would otherwise never resume
  // because no later setLoading(false) is certain to come.
  if (m_idle) m_idle->complete(true);
  m_idle.reset();
}

void HomeServerState::handleConfigurationChanged(const QString& previousUserId, const QString& previousToken) {
  if (!isMounted()) return;
  // Ids are compared trimmed, so "12 " and "12" are the same user. The token is compared exactly,
  // and a changed token alone keeps the notices and merely rebinds the view.
  const bool userChanged = previousUserId.trimmed() != currentUserId();
  if (!userChanged && previousToken == m_home->inputs().accessToken) return;
  if (userChanged) {
    refresh([&] {
      m_notices.clear();
      m_dismissedNoticeIds.clear();
      m_realtimeUnread = false;
    });
  }
  // The binding was made for one user id and one token, so a change of either needs a new one. The
  // old one is released first, which also cuts its signal connection.
  disposeNotificationsBinding();
  bindNotificationsViewModel();
}

void HomeServerState::handleAppLifecycleState(AppLifecycleState state) {
  if (!isMounted()) return;
  // The identity refresh hears about each lifecycle change, while the notices are fetched again
  // only on a return to the foreground.
  if (m_identityRefresh) m_identityRefresh->handleLifecycleState(state);
  if (state == AppLifecycleState::resumed) {
    runDetached(recoverNotificationsCurrentResult(), QStringLiteral("Recovering the notices failed"));
  }
}

void HomeServerState::handleRealtimeReconnected() {
  if (!isMounted()) return;
  if (m_identityRefresh) m_identityRefresh->handleRealtimeReconnect();
  runDetached(recoverNotificationsCurrentResult(), QStringLiteral("Recovering the notices failed"));
}

// ---- Lists ----

const Friend* HomeServerState::friendByUserId(const QString& userId) const {
  for (const Friend& f : m_friends) {
    if (f.id == userId) return &f;
  }
  return nullptr;
}

// The pointer leads into m_friends and holds only until that list is replaced or resized, so use
// it at once and never keep it across an await. Ids are compared exactly, without trimming.
Friend* HomeServerState::mutableFriendByUserId(const QString& userId) {
  for (Friend& f : m_friends) {
    if (f.id == userId) return &f;
  }
  return nullptr;
}

const AgentConfig* HomeServerState::agentById(const QString& id) const {
  // Own agents are searched before friends' agents, so an id present in both lists yields the own
  // one. The pointer is valid until either list is replaced.
  for (const AgentConfig& a : m_agents) {
    if (a.id == id) return &a;
  }
  for (const AgentConfig& a : m_friendAgents) {
    if (a.id == id) return &a;
  }
  return nullptr;
}

NotificationsViewModel* HomeServerState::notificationsViewModel() const {
  return m_notificationsBinding ? m_notificationsBinding->viewModel() : nullptr;
}

// The view's count is used once it has a current result, or earlier if it is above zero. Without a
// current result, a count of 3 gives 3, and a count of 0 gives 1 if a realtime notice has arrived.
// With a current result, 0 really means 0.
int HomeServerState::unreadNoticeCount() const {
  if (NotificationsViewModel* viewModel = notificationsViewModel()) {
    const NotificationsViewState& state = viewModel->state();
    if (state.hasCurrentResult() || state.unreadCount() > 0) return static_cast<int>(state.unreadCount());
  }
  return m_realtimeUnread ? 1 : 0;
}

bool HomeServerState::notificationsHasMore() const {
  NotificationsViewModel* viewModel = notificationsViewModel();
  return viewModel && viewModel->state().hasMore();
}

// Call this after any change to the friends or agents; the conversation list reads its own copy of
// the contacts and does not see the change until then.
void HomeServerState::pushContacts() {
  ConversationListProjection& projection = m_home->projection();
  projection.setContacts(projection.contacts().updated(m_home->user(), m_friends, m_agents, m_friendAgents));
}

void HomeServerState::setLoading(bool loading) {
  m_loading = loading;
  if (!loading && m_idle) {
    // The one-shot is taken out of the member before it completes, so code that resumes and waits
    // again gets a fresh one rather than the one already used.
    OneShot<bool> idle = *m_idle;
    m_idle.reset();
    idle.complete(true);
  }
}

QSet<QString> HomeServerState::serverManagedFriendIds() const {
  QSet<QString> ids;
  for (const Friend& f : m_friends) {
    if (home_contacts::isServerManagedFriend(f)) ids.insert(f.id);
  }
  return ids;
}

// ---- Bootstrap ----

QCoro::Task<void> HomeServerState::bootstrapServerState() {
  // A run lowers m_loading with its first applied result, possibly the cached one. A second run
  // can thus start while the first still waits for fresh data, which is why runs carry a
  // generation.
  if (m_loading || !isMounted() || !m_identityProjection) co_return;
  auto run = std::make_shared<Run>();
  run->generation = ++m_runGeneration;
  run->request = std::make_unique<ContactsSnapshotRequestScope>(m_identityProjection);
  run->requestId = run->request->requestId();
  // The token and the friend ids are both taken before any load begins, as they describe what was
  // known at that moment. A friend added while the load runs is missing from the set, and
  // replaceFriends therefore keeps them.
  run->presenceToken = m_presence.beginRefresh();
  run->serverManaged = serverManagedFriendIds();
  refresh([&] {
    m_loading = true;
    m_errorText.reset();
  });
  const std::shared_ptr<Run> started = run;
  co_await runBootstrap(started);
}

QCoro::Task<void> HomeServerState::runBootstrap(std::shared_ptr<Run> run) {
  // Tells after an await whether this object still exists. It has to be tested before any member
  // is read, isMounted() included.
  const AwaitGuard guard(this);
  runDetached(hydrateNotificationsFromCache({}), QStringLiteral("Reading the cached notices failed"));
  // Completed by applyNonContactsResult when it ends, with or without a failure, so the wait near
  // the end of this method cannot hang on a failed load.
  OneShot<bool> connectionsDone;
  runDetached(applyNonContactsResult(run, connectionsDone), QStringLiteral("Loading the agent connections failed"));

  // The contacts stream lives as long as this object. dispose() may delete it during the await,
  // hence the QPointer: deleting through it afterwards is then a harmless delete of null.
  auto* context = new QObject(this);
  const QPointer<QObject> contextGuard(context);
  m_runContexts.append(contextGuard);
  // A local reference keeps the repository alive across the await even if this object is destroyed
  // meanwhile.
  const std::shared_ptr<FriendsRepository> repository = m_friendsRepository;
  // Can be called with a cached state as well as a fresh one. An exception while applying is
  // stored in the run instead of travelling into the repository, and is reported once the load
  // returns.
  const FriendsRepository::ContactsListener listener = [this, run](const FriendsContactsLoadState& state) {
    if (!isMounted()) return;
    try {
      applyContactsState(run, state);
    } catch (...) {
      run->contactsError = std::current_exception();
    }
  };
  // The counter is held through a local shared pointer, because it has to be lowered even when the
  // home is already gone.
  const std::shared_ptr<ContactLoads> loads = m_contactLoads;
  ++loads->running;
  try {
    co_await repository->loadContactsSnapshot(context, listener);
  } catch (...) {
    run->contactsError = std::current_exception();
  }
  // Stands before the guard check on purpose: whoever waits on contactLoadsFinished() must be
  // released although this object may no longer exist. Only the local pointer is used here.
  if (--loads->running == 0 && loads->finished) {
    loads->finished->complete(true);
    loads->finished.reset();
  }
  if (!guard) co_return;
  m_runContexts.removeAll(contextGuard);
  delete contextGuard.data();
  if (!isMounted()) {
    endRun(run);
    co_return;
  }
  // A failed load is reported even when cached contacts were shown before it, so the user learns
  // that the list may be stale.
  if (run->contactsError) showBootstrapError(run);
  try {
    // The request scope is kept until the connections have settled too, since their result may be
    // merged into this run's contacts.
    co_await connectionsDone.wait();
  } catch (...) {
  }
  if (!guard) co_return;
  endRun(run);
}

void HomeServerState::endRun(const std::shared_ptr<Run>& run) { run->request.reset(); }

void HomeServerState::applyContactsState(const std::shared_ptr<Run>& run, const FriendsContactsLoadState& state) {
  // Drops a state whose request has been overtaken by a newer contacts load, so late answers
  // cannot bring back an older list.
  if (run->requestId == 0 || !m_identityProjection->isContactsSnapshotRequestCurrent(run->requestId)) return;
  run->lastApplied = state;
  // The connections are still empty if they have not arrived; applyNonContactsResult then applies
  // this state again with them. The error text is cleared only by fresh contacts without a
  // connections failure, never by cached ones.
  const QList<Friend> friends =
      applyContactsSnapshot(run->knownConnections, run->presenceToken, !state.fromCache && !run->connectionsError,
                            state.snapshot.agentContacts, run->requestId, state.snapshot.friends,
                            state.fromCache ? QSet<QString>() : run->cachedFriendIds, run->serverManaged);
  if (state.fromCache) {
    // Suppose the cache gives friends A and B and the fresh list only A. B is then passed as an id
    // to drop and leaves the list, even if B was unknown when the run began.
    run->cachedFriendIds.clear();
    for (const Friend& f : friends) run->cachedFriendIds.insert(f.id);
  }
  // The notices are built again now that the friends are known, since a notice can be matched to a
  // friend through this list.
  runDetached(hydrateNotificationsFromCache(friends), QStringLiteral("Reading the cached notices failed"));
  // An older run leaves the flag and the banner to the newer one.
  if (run->generation == m_runGeneration) refresh([&] { setLoading(false); });
}

QCoro::Task<HomeServerState::NonContactsResult> HomeServerState::loadNonContactsState() {
  // The failure is returned as data, so the caller can record it in the run and still handle the
  // contacts on their own.
  NonContactsResult result;
  try {
    result.connections = co_await listAvailableAgentConnections();
  } catch (...) {
    result.connections.clear();
    result.error = std::current_exception();
  }
  co_return result;
}

QCoro::Task<void> HomeServerState::applyNonContactsResult(std::shared_ptr<Run> run, OneShot<bool> done) {
  const AwaitGuard guard(this);
  const NonContactsResult result = co_await loadNonContactsState();
  if (!guard || !isMounted()) {
    done.complete(true);
    co_return;
  }
  try {
    if (result.error) {
      run->connectionsError = result.error;
      showBootstrapError(run);
      done.complete(true);
      co_return;
    }
    // Stored before the check below: if no contacts have come yet, applyContactsState will pick
    // the connections up from the run when they do.
    run->knownConnections = result.connections;
    if (run->lastApplied && m_identityProjection->isContactsSnapshotRequestCurrent(run->requestId)) {
      // Copied, because the apply below should work on one fixed state rather than on a field of
      // the run that a later listener call replaces.
      const FriendsContactsLoadState state = *run->lastApplied;
      applyContactsSnapshot(run->knownConnections, run->presenceToken, !state.fromCache, state.snapshot.agentContacts,
                            run->requestId, state.snapshot.friends,
                            state.fromCache ? QSet<QString>() : run->cachedFriendIds, run->serverManaged);
    }
    if (run->generation == m_runGeneration) {
      refresh([&] {
        setLoading(false);
        // The connections succeeded, but an earlier contacts failure of the same run must stay
        // visible instead of being cleared by this success.
        if (run->contactsError) {
          m_errorText = kLoadFailed;
        } else {
          m_errorText.reset();
        }
      });
    }
  } catch (...) {
    run->connectionsError = std::current_exception();
    if (isMounted()) showBootstrapError(run);
  }
  done.complete(true);
}

void HomeServerState::showBootstrapError(const std::shared_ptr<Run>& run) {
  // An overtaken run stays silent, since the newer one now owns the loading flag, the error text
  // and the toast.
  if (run->generation != m_runGeneration) return;
  refresh([&] {
    setLoading(false);
    m_errorText = kLoadFailed;
  });
  if (run->toastShown) return;
  run->toastShown = true;
  Q_EMIT m_home->toastRequested(kLoadFailed);
}

QCoro::Task<void> HomeServerState::hydrateNotificationsFromCache(QList<Friend> preferredFriends) {
  NotificationsViewModel* viewModel = notificationsViewModel();
  if (!viewModel) co_return;
  const AwaitGuard guard(this);
  try {
    co_await viewModel->hydrateFromCache();
    // A change of user or token can rebind the view during the await. The old pointer is only
    // compared here, not followed, so notices of a previous binding are never built into the list.
    if (!guard || !isMounted() || notificationsViewModel() != viewModel) co_return;
    const QList<Notice> notices = buildNotices(preferredFriends);
    refresh([&] { replaceServerFactNotices(notices); });
  } catch (...) {
    // The notices stay as they were.
  }
}

QCoro::Task<void> HomeServerState::waitForServerStateIdle() {
  if (!isMounted() || !m_loading) co_return;
  // All waiters share one one-shot. The local copy is what gets awaited, because setLoading()
  // clears the member before completing it.
  if (!m_idle) m_idle.emplace();
  const OneShot<bool> idle = *m_idle;
  co_await idle.wait();
}

QCoro::Task<void> HomeServerState::reloadContactsClosure() {
  const AwaitGuard guard(this);
  // Needed because bootstrapServerState() returns immediately while another load is in progress,
  // and the caller would then take the old contacts for reloaded ones.
  co_await waitForServerStateIdle();
  if (!guard) co_return;
  co_await bootstrapServerState();
  if (!guard) co_return;
  // The bootstrap reports failure through the error text rather than by throwing, so it is turned
  // into an exception for the caller here. A failure of the request statuses below is ignored, as
  // the contacts themselves have loaded.
  if (m_errorText) throw ServerStateError(*m_errorText);
  try {
    co_await syncFriendRequestStatuses();
  } catch (...) {
  }
}

// ---- Contacts ----

QList<FriendIdentity> HomeServerState::friendIdentitySnapshot() const {
  QList<FriendIdentity> identities;
  identities.reserve(m_friends.size());
  for (const Friend& f : m_friends) identities.append(home_contacts::friendIdentityFromFriend(f));
  return identities;
}

// The caller has to take the previous snapshot before it changes m_friends; taken later, both
// sides would be equal and no change would be published.
void HomeServerState::publishFriendIdentitySnapshotChanges(const QList<FriendIdentity>& previous) {
  if (m_identityProjection) m_identityProjection->publishSnapshotChanges(previous, friendIdentitySnapshot());
}

void HomeServerState::applyFriendToConversation(const Friend& friendContact) {
  ConversationListProjection& projection = m_home->projection();
  const std::shared_ptr<Conversation> row =
      projection.conversationById(ConversationListProjection::friendConversationId(friendContact));
  // The row is checked for kind and peer, so a conversation that merely shares the id is not
  // renamed.
  if (row && row->kind == ConversationKind::friend_ && row->peerId == friendContact.id) {
    projection.applyFriendIdentityToConversation(*row, friendContact);
  }
}

// Overlays what the projection knows about this friend, leaving the remark as it is. Returns true
// even when nothing visible changed, in which case the conversation row is not touched. Pushing
// the contacts is left to the caller.
bool HomeServerState::applyProjectedFriendIdentity(Friend& friendContact) {
  if (!m_identityProjection) return false;
  const FriendIdentityReconciliation reconciliation =
      m_identityProjection->reconcile(home_contacts::friendIdentityFromFriend(friendContact));
  if (!reconciliation.changed) return false;
  friendContact.name = reconciliation.identity.nickname;
  friendContact.nickname = reconciliation.identity.nickname;
  friendContact.avatarUrl = reconciliation.identity.avatarUrl;
  friendContact.account = reconciliation.identity.accountLabel;
  if (reconciliation.visibleChange) applyFriendToConversation(friendContact);
  m_identityProjection->publishReconciliation(reconciliation);
  return true;
}

// Copies the server's identity, remark included, and returns whether anything differed. Ids are
// compared trimmed, and an identity of another user is refused, leaving the friend unchanged.
bool HomeServerState::applyAuthoritativeIdentity(Friend& friendContact, const FriendIdentity& identity) {
  if (friendContact.id.trimmed() != identity.userId.trimmed()) return false;
  if (identity.nickname == friendContact.nickname && identity.remark == friendContact.remark &&
      identity.avatarUrl == friendContact.avatarUrl && identity.accountLabel == friendContact.account) {
    return false;
  }
  friendContact.name = identity.nickname;
  friendContact.nickname = identity.nickname;
  friendContact.remark = identity.remark;
  friendContact.avatarUrl = identity.avatarUrl;
  friendContact.account = identity.accountLabel;
  return true;
}

void HomeServerState::acceptAuthoritativeFriendIdentity(const Friend& friendContact) {
  if (m_identityProjection) {
    m_identityProjection->acceptAuthoritativeSnapshot(home_contacts::friendIdentityFromFriend(friendContact));
  }
}

// Keeps a current friend only if they are in none of the three id sets, then appends the new list.
// With L, A and B shown, A and B server-managed, and a new list of B and C, the result is L, B, C.
// The set of new ids prevents duplicates.
void HomeServerState::replaceFriends(const QList<Friend>& next, const QSet<QString>& dropIds,
                                     const QSet<QString>& serverManagedIds, quint64 requestId) {
  QSet<QString> nextIds;
  nextIds.reserve(next.size());
  for (const Friend& f : next) nextIds.insert(f.id);
  QList<Friend> result;
  result.reserve(m_friends.size() + next.size());
  for (const Friend& f : std::as_const(m_friends)) {
    if (!serverManagedIds.contains(f.id) && !dropIds.contains(f.id) && !nextIds.contains(f.id)) result.append(f);
  }
  for (Friend f : next) {
    // The identity recorded for this contacts request goes in first and the projection's
    // reconciliation follows, so the reconciled values are the ones that remain.
    if (m_identityProjection) {
      if (const std::optional<FriendIdentity> identity =
              m_identityProjection->authoritativeIdentityForContactsRequest(requestId, f.id)) {
        applyAuthoritativeIdentity(f, *identity);
      }
    }
    applyProjectedFriendIdentity(f);
    result.append(std::move(f));
  }
  m_friends = std::move(result);
}

void HomeServerState::replaceAvailableAgents(const QList<AgentConfig>& agents, quint64 token) {
  // The map points into m_agents, so that list must stay untouched until the result is complete;
  // it is replaced as the last step.
  QHash<QString, const AgentConfig*> current;
  for (const AgentConfig& a : std::as_const(m_agents)) current.insert(a.id, &a);
  QList<AgentConfig> result;
  // An empty answer removes just the server-managed agents. A non-empty one replaces the whole
  // list.
  if (agents.isEmpty()) {
    for (const AgentConfig& a : std::as_const(m_agents)) {
      if (!home_contacts::isServerManagedAgent(a)) result.append(a);
    }
  }
  for (AgentConfig agent : agents) {
    const AgentConfig* existing = current.value(agent.id, nullptr);
    // The token decides between the presence already shown and the loaded one, so a slow refresh
    // does not undo a later presence change.
    agent.presence = m_presence.resolve(agent.id, existing ? existing->presence : std::nullopt, token, agent.presence);
    // A reload keeps the description shown; one still unknown (the connections came after the contacts) is taken.
    if (existing && !existing->description.isEmpty()) agent.description = existing->description;
    result.append(std::move(agent));
  }
  m_agents = std::move(result);
  ++m_agentStateRevision;
}

void HomeServerState::replaceFriendAgents(const QList<AgentConfig>& agents, quint64 token) {
  QHash<QString, const AgentConfig*> current;
  for (const AgentConfig& a : std::as_const(m_friendAgents)) current.insert(a.id, &a);
  QList<AgentConfig> result;
  result.reserve(agents.size());
  for (const AgentConfig& incoming : agents) {
    const AgentConfig* existing = current.value(incoming.id, nullptr);
    // Starts from the entry already shown and overwrites the fields below, so whatever else it
    // holds survives the reload. An agent missing from the incoming list disappears.
    AgentConfig agent = existing ? *existing : incoming;
    agent.source = incoming.source;
    agent.name = incoming.name;
    agent.subtitle = incoming.subtitle;
    agent.remark = incoming.remark;
    agent.status = incoming.status;
    agent.presence =
        m_presence.resolve(incoming.id, existing ? existing->presence : std::nullopt, token, incoming.presence);
    agent.avatarUrl = incoming.avatarUrl;
    agent.ownerUserId = incoming.ownerUserId;
    agent.relationshipStatus = incoming.relationshipStatus;
    agent.relationshipId = incoming.relationshipId;
    agent.isAgentFriend = true;
    result.append(std::move(agent));
  }
  m_friendAgents = std::move(result);
  ++m_agentStateRevision;
}

// The shared path of the bootstrap and the friends reload. It returns the friends as mapped from
// the server, without the identity changes that replaceFriends makes to its own copies.
QList<Friend> HomeServerState::applyContactsSnapshot(const QList<AgentConnection>& connections, quint64 presenceToken,
                                                     bool clearError, const ContactAgentsDto& agentContacts,
                                                     quint64 requestId, const QList<FriendshipDto>& friendships,
                                                     const QSet<QString>& dropIds,
                                                     const QSet<QString>& serverManagedIds) {
  // Taken before the lists change, as afterContactsChanged compares it with the new state to
  // publish what differs.
  const QList<FriendIdentity> previous = friendIdentitySnapshot();
  QList<Friend> next = m_friendsFromDtos.map(friendships);
  const QList<AgentConfig> own =
      home_contacts::mergeOwnAgentSummariesWithConnections(connections, agentContacts.ownAgents, currentUserId());
  QList<AgentConfig> others;
  others.reserve(agentContacts.addedAgentFriends.size());
  for (const ContactAgentFriendDto& added : agentContacts.addedAgentFriends) {
    others.append(home_contacts::agentFromContactAgentFriend(added));
  }
  refresh([&] {
    replaceFriends(next, dropIds, serverManagedIds, requestId);
    replaceAvailableAgents(own, presenceToken);
    replaceFriendAgents(others, presenceToken);
    // The contacts go to the projection before its rows are synced and restored, so those steps
    // work with the new friends and agents. The selection is checked last, because a selected row
    // may have just been removed.
    pushContacts();
    ConversationListProjection& projection = m_home->projection();
    // Friends shown from the cache that the fresh list lacks go with their rows.
    projection.syncFriendConversations(m_friends, serverManagedIds + dropIds);
    projection.restoreAgentPrivateConversationsForContacts(m_agents + m_friendAgents);
    projection.ensureValidSelectedConversation();
    if (clearError) m_errorText.reset();
  });
  afterContactsChanged(previous);
  return next;
}

void HomeServerState::afterContactsChanged(const QList<FriendIdentity>& previousIdentities) {
  publishFriendIdentitySnapshotChanges(previousIdentities);
  // Without a chat store there is no snapshot to rename from, so only the identity changes are
  // published.
  LiveChatRepository* store = m_home->chatRepository();
  if (!store) return;
  const FriendDmSnapshot current = store->currentSnapshot();
  refresh([&] { m_home->projection().refreshChatDisplayNamesFromCurrentContacts(current); });
}

QCoro::Task<QList<AgentConnection>> HomeServerState::listAvailableAgentConnections() {
  const AwaitGuard guard(this);
  const std::shared_ptr<AgentsRepository> repository = co_await m_home->resolveAgentsRepository();
  // Resolving the repository can outlast the home; the empty list then only ends the call, as the
  // callers test their own guards before applying anything.
  if (!guard) co_return QList<AgentConnection>();
  co_return co_await repository->listAvailableConnections();
}

QCoro::Task<void> HomeServerState::reloadFriendsOnly() {
  if (!isMounted() || !m_identityProjection) co_return;
  const AwaitGuard guard(this);
  // Ends the load however this call stops, a destroyed home included.
  auto request = std::make_unique<ContactsSnapshotRequestScope>(m_identityProjection);
  const quint64 requestId = request->requestId();
  const quint64 token = m_presence.beginRefresh();
  const QSet<QString> serverManaged = serverManagedFriendIds();
  const std::shared_ptr<FriendsRepository> repository = m_friendsRepository;
  // The three loads run side by side; the first failure is raised and nothing changes.
  const OneShot<QList<FriendshipDto>> friendsLoad = home_server_detail::settled(repository->listFriends());
  const OneShot<QList<AgentConnection>> connectionsLoad = home_server_detail::settled(listAvailableAgentConnections());
  const OneShot<ContactAgentsDto> agentsLoad = home_server_detail::settled(repository->listContactAgents());
  QList<FriendshipDto> friendships;
  QList<AgentConnection> connections;
  ContactAgentsDto agentContacts;
  std::exception_ptr failure;
  // Each wait has its own try block, so all three loads have ended before the method goes on. The
  // failure kept is the first in this order of waiting, not necessarily the first in time.
  try {
    friendships = co_await friendsLoad.wait();
  } catch (...) {
    failure = std::current_exception();
  }
  try {
    connections = co_await connectionsLoad.wait();
  } catch (...) {
    if (!failure) failure = std::current_exception();
  }
  try {
    agentContacts = co_await agentsLoad.wait();
  } catch (...) {
    if (!failure) failure = std::current_exception();
  }
  if (!guard) co_return;
  // The request ends before a failure is thrown on, and its saved id is still used below to see
  // whether a newer load has taken over.
  request.reset();
  if (failure) std::rethrow_exception(failure);
  if (!guard || !isMounted() || !m_identityProjection->isContactsSnapshotRequestCurrent(requestId)) co_return;
  // Passes no ids to drop, since nothing here came from the cache, and leaves the error text of
  // the bootstrap standing.
  applyContactsSnapshot(connections, token, false, agentContacts, requestId, friendships, {}, serverManaged);
  try {
    co_await syncFriendRequestStatuses();
  } catch (...) {
  }
}

// Opens no contacts request, because the friends are not touched. Competing reloads are kept in
// order by the presence token, and that for presence alone.
QCoro::Task<void> HomeServerState::reloadAgentContactsOnly() {
  if (!isMounted()) co_return;
  const AwaitGuard guard(this);
  const quint64 token = m_presence.beginRefresh();
  const std::shared_ptr<FriendsRepository> repository = m_friendsRepository;
  const OneShot<QList<AgentConnection>> connectionsLoad = home_server_detail::settled(listAvailableAgentConnections());
  const OneShot<ContactAgentsDto> agentsLoad = home_server_detail::settled(repository->listContactAgents());
  QList<AgentConnection> connections;
  ContactAgentsDto agentContacts;
  std::exception_ptr failure;
  try {
    connections = co_await connectionsLoad.wait();
  } catch (...) {
    failure = std::current_exception();
  }
  try {
    agentContacts = co_await agentsLoad.wait();
  } catch (...) {
    if (!failure) failure = std::current_exception();
  }
  // Thrown before the guard is tested, which is fine because it uses nothing but the local
  // exception pointer.
  if (failure) std::rethrow_exception(failure);
  if (!guard || !isMounted()) co_return;
  const QList<AgentConfig> own =
      home_contacts::mergeOwnAgentSummariesWithConnections(connections, agentContacts.ownAgents, currentUserId());
  QList<AgentConfig> others;
  for (const ContactAgentFriendDto& added : agentContacts.addedAgentFriends) {
    others.append(home_contacts::agentFromContactAgentFriend(added));
  }
  refresh([&] {
    replaceAvailableAgents(own, token);
    replaceFriendAgents(others, token);
    pushContacts();
    m_home->projection().restoreAgentPrivateConversationsForContacts(m_agents + m_friendAgents);
    m_home->projection().ensureValidSelectedConversation();
  });
}

// Takes over a friend loaded or edited elsewhere. The identity is recorded in the projection even
// for someone not in the list, but such a friend is not added; the argument comes back unchanged.
Friend HomeServerState::syncFriendSnapshot(const Friend& friendContact) {
  acceptAuthoritativeFriendIdentity(friendContact);
  Friend* existing = mutableFriendByUserId(friendContact.id);
  if (!existing) return friendContact;
  // Saved before the fields are overwritten, so that the publish at the end can tell the old
  // identity from the new one.
  const FriendIdentity before = home_contacts::friendIdentityFromFriend(*existing);
  refresh([&] {
    existing->name = friendContact.name;
    existing->nickname = friendContact.nickname;
    existing->account = friendContact.account;
    existing->avatarIndex = friendContact.avatarIndex;
    existing->avatarUrl = friendContact.avatarUrl;
    existing->email = friendContact.email;
    existing->phone = friendContact.phone;
    existing->conversationId = friendContact.conversationId;
    existing->createdAt = friendContact.createdAt;
    existing->remark = friendContact.remark;
    existing->agents = friendContact.agents;
    applyFriendToConversation(*existing);
    pushContacts();
  });
  const Friend result = *existing;
  if (m_identityProjection) {
    m_identityProjection->publishSnapshotChanges({before}, {home_contacts::friendIdentityFromFriend(result)});
  }
  return result;
}

AgentConfig HomeServerState::syncAgentSnapshot(const AgentConfig& agent) {
  AgentConfig* existing = nullptr;
  for (AgentConfig& a : m_agents) {
    if (a.id == agent.id) existing = &a;
  }
  if (!existing) {
    for (AgentConfig& a : m_friendAgents) {
      if (a.id == agent.id && !existing) existing = &a;
    }
  }
  if (!existing) return agent;
  refresh([&] {
    // The whole entry is overwritten next, so the two values that must outlast the snapshot are
    // put aside first: which list the agent belongs to and the description already shown.
    const bool friendFlag = existing->isAgentFriend;
    const QString description = existing->description;
    *existing = agent;
    existing->isAgentFriend = friendFlag;
    existing->description = description;
    ++m_agentStateRevision;
    pushContacts();
  });
  return *existing;
}

// ---- Notices ----

void HomeServerState::bindNotificationsViewModel() {
  try {
    m_notificationsBinding = m_services.notifications.bind(currentUserId(), m_home->inputs().accessToken);
  } catch (...) {
    // Without a binding the home goes on without a notices view: notificationsViewModel() returns
    // null and the methods that use it return early or throw.
    m_notificationsBinding.reset();
    return;
  }
  if (!m_notificationsBinding) return;
  m_notificationsConnection = connect(m_notificationsBinding->viewModel(), &NotificationsViewModel::changed, this,
                                      &HomeServerState::applyNotificationsViewState);
  runDetached(recoverNotificationsCurrentResult(), QStringLiteral("Recovering the notices failed"));
}

void HomeServerState::disposeNotificationsBinding() {
  // The signal is cut before the binding is disposed, so a last change of the old view cannot
  // reach applyNotificationsViewState.
  disconnect(m_notificationsConnection);
  if (m_notificationsBinding) {
    m_notificationsBinding->dispose();
    m_notificationsBinding.reset();
  }
}

QList<Notice> HomeServerState::buildNotices(const QList<Friend>& preferredFriends) const {
  NotificationsViewModel* viewModel = notificationsViewModel();
  if (!viewModel) return {};
  const ConversationListProjection& projection = m_home->projection();
  // The two lookups hold a reference to the projection and are meant for this one call; they must
  // not be stored beyond it.
  home_contacts::NoticeTargetLookup lookup;
  lookup.friendByRemoteConversationId = [&projection](const QString& remoteId) {
    return projection.contacts().friendByRemoteConversationId(remoteId);
  };
  lookup.conversationIdByRemoteId = [&projection](const QString& remoteId) -> std::optional<QString> {
    const std::shared_ptr<Conversation> row = projection.conversationByRemoteId(remoteId);
    return row ? std::optional<QString>(row->id) : std::nullopt;
  };
  return m_noticesFromItems.map(viewModel->state().items(), preferredFriends, lookup);
}

void HomeServerState::replaceServerFactNotices(const QList<Notice>& notices) {
  m_notices = home_contacts::replaceServerFactNotices(notices, m_dismissedNoticeIds);
  // The server's list may still show a request as open that the user has just answered. The stored
  // answer is put back on such notices, so a refresh does not make them answerable again. Notices
  // already handled, or without a source id, are skipped.
  if (!m_noticeAnswers.isEmpty()) {
    for (Notice& notice : m_notices) {
      if (notice.handled || !notice.sourceId) continue;
      const auto answer = m_noticeAnswers.constFind(noticeAnswerKey(notice.type, *notice.sourceId));
      if (answer != m_noticeAnswers.cend()) HomeContactsActions::applyNoticeAnswer(notice, *answer);
    }
  }
  Q_EMIT noticesChanged();
}

void HomeServerState::applyNotificationsViewState() {
  NotificationsViewModel* viewModel = notificationsViewModel();
  if (!isMounted() || !viewModel) return;
  const NotificationsViewState& state = viewModel->state();
  // Loading and failed states are ignored, so the notices on screen stay until a successful one
  // replaces them.
  if (state.status() != NotificationsLoadStatus::success) return;
  const QList<Notice> notices = buildNotices({});
  refresh([&] {
    replaceServerFactNotices(notices);
    // The view now has a real count, so the flag that made unreadNoticeCount() answer 1 is no
    // longer needed.
    if (state.hasCurrentResult()) m_realtimeUnread = false;
    const std::optional<NotificationOperationOutcome>& last = state.lastOperation();
    // Once all notices are deleted on the server, the ids dismissed locally have nothing left to
    // hide. They are cleared after the list has been rebuilt with them.
    if (last && last->operationType == AccountOperationType::NotificationsDeleteAll &&
        last->status == NotificationOperationOutcomeStatus::applied) {
      m_dismissedNoticeIds.clear();
    }
  });
}

QCoro::Task<void> HomeServerState::recoverNotificationsCurrentResult() {
  NotificationsViewModel* viewModel = notificationsViewModel();
  if (!viewModel) co_return;
  // A rebind can destroy the view during the first await. The QPointer shows that, where the plain
  // pointer would dangle.
  const QPointer<NotificationsViewModel> bound(viewModel);
  try {
    co_await viewModel->recoverPendingAndRefresh();
  } catch (...) {
  }
  if (!bound) co_return;
  // The two steps have separate try blocks, so the first page is loaded even when the recovery
  // failed.
  try {
    co_await bound->loadFirstPage();
  } catch (...) {
  }
}

QCoro::Task<void> HomeServerState::syncFriendRequestStatuses() {
  const AwaitGuard guard(this);
  const std::shared_ptr<FriendsRepository> repository = m_friendsRepository;
  if (!repository) co_return;
  const QList<FriendRequestDto> requests = co_await repository->listFriendRequests();
  if (!guard || !isMounted()) co_return;
  const QString me = currentUserId();
  // The pointers lead into the local list of requests, which lives in this coroutine until the
  // refresh below has run.
  QHash<QString, const FriendRequestDto*> byId;
  for (const FriendRequestDto& request : requests) {
    // Requests that involve neither side of the current user are left out, so they cannot change a
    // notice.
    if (request.toUserId == me || request.fromUserId == me) byId.insert(request.id, &request);
  }
  refresh([&] {
    for (Notice& notice : m_notices) {
      const FriendRequestDto* request = notice.sourceId ? byId.value(*notice.sourceId, nullptr) : nullptr;
      if (!request) continue;
      notice.status = request->status;
      // Everything but "pending" counts as handled. "accepted" and "rejected" also set the answer;
      // for any other status it is cleared, so a notice can be handled without having been
      // accepted or rejected.
      notice.handled = request->status != QLatin1String("pending");
      if (request->status == QLatin1String("accepted")) {
        notice.accepted = true;
      } else if (request->status == QLatin1String("rejected")) {
        notice.accepted = false;
      } else {
        notice.accepted.reset();
      }
    }
    Q_EMIT noticesChanged();
  });
}

QCoro::Task<void> HomeServerState::markNotificationRead(QString noticeId) {
  const Notice* found = nullptr;
  for (const Notice& notice : std::as_const(m_notices)) {
    if (notice.id == noticeId) found = &notice;
  }
  NotificationsViewModel* viewModel = notificationsViewModel();
  // A notice that is unknown or already read needs no server call. The local entry is not changed
  // here; the new state comes back through the view's changed signal.
  if (!found || !found->unread || !viewModel) co_return;
  co_await viewModel->markRead(noticeId);
}

void HomeServerState::dismissNotice(const QString& noticeId) {
  // Remembered besides being removed, because the server still has the notice and the next rebuild
  // of the list receives these ids to leave it out.
  m_dismissedNoticeIds.insert(noticeId);
  m_notices.removeIf([&](const Notice& notice) { return notice.id == noticeId; });
  Q_EMIT noticesChanged();
}

QCoro::Task<NotificationOperationOutcome> HomeServerState::markAllNotificationsRead() {
  NotificationsViewModel* viewModel = notificationsViewModel();
  if (!viewModel) throw ServerStateError(QStringLiteral("Notification read-all failed."));
  const NotificationOperationOutcome outcome = co_await viewModel->markAllRead();
  // A failed outcome becomes an exception, carrying the server's own error if there is one. Any
  // other status is returned, so the caller should still look at it.
  if (outcome.status == NotificationOperationOutcomeStatus::failed) {
    if (outcome.error) throw *outcome.error;
    throw ServerStateError(QStringLiteral("Notification read-all failed."));
  }
  co_return outcome;
}

QCoro::Task<NotificationOperationOutcome> HomeServerState::deleteAllNotifications() {
  NotificationsViewModel* viewModel = notificationsViewModel();
  if (!viewModel) throw ServerStateError(QStringLiteral("Notification delete-all failed."));
  const NotificationOperationOutcome outcome = co_await viewModel->deleteAll();
  if (outcome.status == NotificationOperationOutcomeStatus::failed) {
    if (outcome.error) throw *outcome.error;
    throw ServerStateError(QStringLiteral("Notification delete-all failed."));
  }
  co_return outcome;
}

QCoro::Task<bool> HomeServerState::loadMoreNotifications() {
  NotificationsViewModel* viewModel = notificationsViewModel();
  if (!viewModel) co_return false;
  co_return co_await viewModel->loadNextPage();
}

QCoro::Task<void> HomeServerState::reloadNotificationsOnly() {
  NotificationsViewModel* viewModel = notificationsViewModel();
  if (!viewModel) co_return;
  co_await viewModel->loadFirstPage();
}

// An unknown id changes nothing, though the signal is still sent.
void HomeServerState::setNoticeBusy(const QString& noticeId, bool busy) {
  refresh([&] {
    for (Notice& notice : m_notices) {
      if (notice.id == noticeId) notice.busy = busy;
    }
    Q_EMIT noticesChanged();
  });
}

void HomeServerState::setNoticeHandledLocally(const QString& noticeId) {
  refresh([&] {
    for (Notice& notice : m_notices) {
      // Marks the notice as done without saying whether it was accepted; that field keeps its
      // value.
      if (notice.id == noticeId) notice.handled = true;
    }
    Q_EMIT noticesChanged();
  });
}

// ---- Realtime ----

void HomeServerState::handleRealtimeEvent(const ChatRealtimeEventEnvelope& event) {
  // The notifications view follows its own version even while the home is not mounted.
  if (event.eventType() == QLatin1String("notification.view_updated")) {
    // The work is detached, so it gets a QPointer and its own event data rather than references to
    // the event. There is no return here: the event goes on through the checks below.
    if (NotificationsViewModel* viewModel = notificationsViewModel()) {
      runDetached(
          forwardNotificationViewUpdate(QPointer<NotificationsViewModel>(viewModel), event.data(), event.eventType()));
    }
  }
  if (!isMounted()) return;
  if (const std::optional<PresenceUpdatedEventData> presence = event.presenceUpdated()) {
    // Recorded even when no visible agent changes, while a redraw is requested only when one does.
    recordAgentPresenceUpdated(*presence);
    if (hasAgentPresenceChange(*presence)) refresh([&] { handleAgentPresenceUpdated(*presence); });
    return;
  }
  if (const std::optional<MessageCreatedEventData> created = event.messageCreated()) {
    // The friend has already been updated at this point, so the refresh gets no change to run and
    // just redraws.
    if (reconcileMessageCreatedIdentity(*created)) refresh({});
    return;
  }
  if (const std::optional<NotificationCreatedEventData> notification = event.notificationCreated()) {
    refresh([&] { handleRealtimeNotificationCreated(*notification); });
    if (shouldRefreshContactsForRealtimeNotification(*notification)) {
      runDetached(refreshContactsForRealtimeNotification(), QStringLiteral("Reloading the friends failed"));
    }
    return;
  }
  if (const std::optional<SystemNoticeEventData> notice = event.systemNotice()) {
    const QString type = lowerTrimmed(notice->type);
    if (type == QLatin1String("friend_removed")) {
      // The open conversation's detail is fetched again only if the notice applied to one; the
      // friends are reloaded either way. The notice takes effect first, so the user does not wait
      // for the server to see the change.
      if (applyFriendRemovedConversationNotice(*notice)) {
        runDetached(m_home->refreshFriendRemovedConversationDetail(notice->conversationId.value_or(QString())));
      }
      runDetached(reloadFriendsOnly(), QStringLiteral("Reloading the friends failed"));
    } else if (type == QLatin1String("agent_access_removed")) {
      applyAgentAccessRemovedConversationNotice(*notice);
      runDetached(reloadAgentContactsOnly(), QStringLiteral("Reloading the agents failed"));
    } else if (type == QLatin1String("group_member_removed") || type == QLatin1String("group_disbanded")) {
      applyGroupUnavailableConversationNotice(*notice);
      runDetached(m_home->refreshConversationFromNotice(*notice), QStringLiteral("Refreshing a conversation failed"));
    }
    return;
  }
  if (const std::optional<PluginPairingUpdatedEventData> pairing = event.pluginPairingUpdated()) {
    // Only a completed pairing can bring a new agent, so other statuses cause no reload. The
    // comparison ignores case and surrounding blanks.
    if (lowerTrimmed(pairing->status) == QLatin1String("success")) {
      runDetached(reloadAgentContactsOnly(), QStringLiteral("Reloading the agents failed"));
    }
  }
}

QCoro::Task<void> HomeServerState::refreshContactsForRealtimeNotification() {
  const AwaitGuard guard(this);
  // The ids are noted before the reload so that new friends can be told apart afterwards. With A
  // known and A and B listed later, only B's conversation is loaded, and only if B has a
  // conversation id.
  QSet<QString> known;
  for (const Friend& friendContact : std::as_const(m_friends)) known.insert(friendContact.id);
  try {
    co_await reloadFriendsOnly();
  } catch (...) {
  }
  if (!guard || !isMounted()) co_return;
  // A friendship made on the other side: its conversation is listed at once, not at the store's next read.
  for (const Friend& friendContact : std::as_const(m_friends)) {
    const QString remoteId = friendContact.conversationId.value_or(QString()).trimmed();
    if (known.contains(friendContact.id) || remoteId.isEmpty()) continue;
    runDetached(m_home->loadNewFriendConversation(remoteId),
                QStringLiteral("Loading a new friend's conversation failed"));
  }
}

void HomeServerState::handleRealtimeNotificationCreated(const NotificationCreatedEventData& payload) {
  const NotificationDto dto = notificationOfPayload(payload);
  // Unsupported and already read notifications raise no unread mark. For the others the flag
  // stands in until the recovery started below delivers a current result.
  if (!isSupportedPersistentNotificationDto(dto) || dto.read || !isMounted()) return;
  m_realtimeUnread = true;
  runDetached(recoverNotificationsCurrentResult(), QStringLiteral("Recovering the notices failed"));
}

bool HomeServerState::shouldRefreshContactsForRealtimeNotification(const NotificationCreatedEventData& payload) {
  const QString type = lowerTrimmed(payload.type);
  // Acceptances are the events that change the contacts; a new request, for example, changes just
  // the notices.
  return type == QLatin1String("friend_request_accepted") || type == QLatin1String("agent_access_accepted");
}

bool HomeServerState::reconcileMessageCreatedIdentity(const MessageCreatedEventData& payload) {
  if (!m_identityProjection || lowerTrimmed(payload.senderType) != QLatin1String("user")) return false;
  const JsonValue user = payload.metadata ? payload.metadata->value(QLatin1StringView("user")) : JsonValue();
  const QString metadataId = metadataIdentityString(user, QLatin1StringView("id"));
  const QString senderId = payload.senderUserId.value_or(QString()).trimmed();
  // If the metadata names user 7 but the sender is 8, the name and avatar cannot be tied to either
  // and are ignored. When just one id is present, that one is used.
  if (!metadataId.isEmpty() && !senderId.isEmpty() && metadataId != senderId) return false;
  const QString userId = metadataId.isEmpty() ? senderId : metadataId;
  if (userId.isEmpty() || userId == currentUserId()) return false;
  // Blank fields are left out of the patch, so a message without an avatar does not erase the
  // known one. The nickname falls back to "display_name".
  FriendIdentityPatch patch;
  patch.userId = userId;
  QString nickname = metadataIdentityString(user, QLatin1StringView("nickname"));
  if (nickname.isEmpty()) nickname = metadataIdentityString(user, QLatin1StringView("display_name"));
  if (!nickname.isEmpty()) patch.nickname = nickname;
  const QString avatar = metadataIdentityString(user, QLatin1StringView("avatar_url"));
  if (!avatar.isEmpty()) patch.avatarUrl = avatar;
  // Recorded even for someone who is not a friend, so the projection has the identity if that user
  // is listed later. The list itself changes only for a current friend.
  m_identityProjection->recordRealtimePatch(patch);
  Friend* friendContact = mutableFriendByUserId(userId);
  if (!friendContact) return false;
  const bool changed = applyProjectedFriendIdentity(*friendContact);
  if (changed) pushContacts();
  return changed;
}

bool HomeServerState::reconcileConversationSummaryIdentity(const DmConversationSummary& summary) {
  if (!m_identityProjection || lowerTrimmed(summary.type()) != QLatin1String("dm")) return false;
  const QString peer = summary.friendUserId().value_or(QString()).trimmed();
  if (peer.isEmpty() || peer == currentUserId()) return false;
  const bool patched = m_identityProjection->recordConversationSummary(summary.avatarUrl(), summary.title(), peer);
  if (!patched || !friendByUserId(peer)) return false;
  // The friend is only marked here and changed later by applyPendingSummaryIdentities(), so a
  // batch of summaries leads to one push of the contacts.
  m_pendingSummaryIdentities.insert(peer);
  return true;
}

void HomeServerState::applyPendingSummaryIdentities() {
  if (m_pendingSummaryIdentities.isEmpty()) return;
  // The set is emptied before the loop, so an id added while it runs is kept for the next pass
  // instead of being lost.
  const QSet<QString> pending = std::exchange(m_pendingSummaryIdentities, {});
  bool changed = false;
  for (const QString& userId : pending) {
    // The friend may have been removed since being marked. In the line below, the call stands left
    // of "|| changed" so that it runs for each friend and is not skipped after the first change.
    if (Friend* friendContact = mutableFriendByUserId(userId))
      changed = applyProjectedFriendIdentity(*friendContact) || changed;
  }
  if (changed) pushContacts();
}

void HomeServerState::handleFriendIdentityRefreshStateChanged() {
  if (!isMounted() || !m_identityRefresh || !m_identityProjection) return;
  const FriendIdentityRefreshState state = m_identityRefresh->state();
  // The changed signal can fire without new identities. With revision 4 applied, another 4 is
  // ignored and 5 goes through.
  if (state.revision <= m_appliedFriendIdentityRevision) return;
  m_appliedFriendIdentityRevision = state.revision;
  const QList<FriendIdentity> previous = friendIdentitySnapshot();
  refresh([&] {
    bool changed = false;
    for (const FriendIdentity& polled : state.identities) {
      Friend* friendContact = mutableFriendByUserId(polled.userId);
      if (!friendContact) continue;
      // Prefers the identity the projection holds for this request over the polled one, which
      // serves when there is none. It is accepted into the projection before being compared with
      // the friend, so both end up with the same values.
      const FriendIdentity identity =
          m_identityProjection->authoritativeIdentityForContactsRequest(state.requestGeneration, polled.userId)
              .value_or(polled);
      m_identityProjection->acceptAuthoritativeSnapshot(identity);
      if (applyAuthoritativeIdentity(*friendContact, identity)) {
        changed = true;
        applyFriendToConversation(*friendContact);
      }
    }
    if (changed) pushContacts();
  });
  publishFriendIdentitySnapshotChanges(previous);
}

}  // namespace tovan
