#pragma once

#include <qcoro/qcorotask.h>
#include <QHash>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QSet>
#include <QString>
#include <exception>
#include <functional>
#include <memory>
#include <optional>

#include "core/async/one_shot.h"
#include "core/lifecycle/app_lifecycle_state.h"
#include "features/agents/data/models/agent_connection.h"
#include "features/friends/data/friends_contacts_snapshot.h"
#include "features/friends/domain/friend_identity_projection_view_model.h"
#include "features/friends/domain/friend_identity_refresh_view_model.h"
#include "features/home/domain/home_contact_mapping.h"
#include "features/notifications/data/notifications_feature_dependencies.h"
#include "features/notifications/model/notification_operation_outcome.h"
#include "shared/utils/models/agent_config.h"
#include "shared/utils/models/friend.h"
#include "shared/utils/models/notice.h"

namespace tovan {

class ChatRealtimeEventEnvelope;
class Clock;
class DmConversationSummary;
class FriendIdentityProjectionViewModel;
class FriendIdentityRefreshViewModel;
class FriendsRepository;
class HomeContactsActions;
class HomeScreenState;
class NotificationsViewModel;
struct FriendIdentity;
struct MessageCreatedEventData;
struct NotificationCreatedEventData;
struct PresenceUpdatedEventData;
struct SystemNoticeEventData;

// Keeps agent presence from going back in time: a load applies its presence only when no newer load, and no
// realtime presence since the load began, has set the agent's presence.
class AgentPresenceReconciler {
 public:
  quint64 beginRefresh() { return ++m_lastToken; }
  void recordRealtimePresence(const QString& agentId) { m_stamp[agentId] = ++m_lastToken; }
  std::optional<QString> resolve(const QString& agentId, const std::optional<QString>& current, quint64 token,
                                 const std::optional<QString>& incoming);

 private:
  quint64 m_lastToken = 0;
  QHash<QString, quint64> m_stamp;
};

// The home's contacts and notices as the server knows them: the friends, the user's own agents, the agents of
// others the user added, and the notification list. It loads them at start (cached first, then fresh), keeps
// them current from realtime events, the friend identity poll and the notifications view model, and writes them
// into the home's conversation list. Every change goes through the home's refresh().
class HomeServerState : public QObject {
  Q_OBJECT
 public:
  static inline const QString kLoadFailed = QStringLiteral("通讯录和通知加载失败，请稍后重试。");

  struct Services {
    // FriendsRepository::create for the user and token when empty.
    std::function<std::shared_ptr<FriendsRepository>(QString userId, QString token)> createFriendsRepository;
    NotificationsFeatureDependencies notifications;
    Clock* clock = nullptr;
  };

  HomeServerState(HomeScreenState* home, Services services);
  ~HomeServerState() override;

  // Creates the friends repository and identity view models, binds the notifications and starts the bootstrap.
  void start();
  // Completes once no contacts load runs any more, its save included.
  OneShot<bool> contactLoadsFinished() const;
  void dispose();
  // The home's user or token changed: a new user empties the notices; both rebind the notifications.
  void handleConfigurationChanged(const QString& previousUserId, const QString& previousToken);
  void handleAppLifecycleState(AppLifecycleState state);
  void handleRealtimeReconnected();

  // ---- Lists ----
  const QList<Friend>& friends() const { return m_friends; }
  const QList<AgentConfig>& ownAgents() const { return m_agents; }
  const QList<AgentConfig>& friendAgents() const { return m_friendAgents; }
  const QList<Notice>& notices() const { return m_notices; }
  const QSet<QString>& dismissedNoticeIds() const { return m_dismissedNoticeIds; }
  const Friend* friendByUserId(const QString& userId) const;
  const AgentConfig* agentById(const QString& id) const;
  bool isLoadingServerState() const { return m_loading; }
  const std::optional<QString>& serverStateErrorMessage() const { return m_errorText; }
  bool hasRealtimeUnreadNotice() const { return m_realtimeUnread; }
  // The view state's unread count once it has a current result or counts any; else 1 after a realtime notice.
  int unreadNoticeCount() const;
  bool hasUnreadNotice() const { return unreadNoticeCount() > 0; }
  bool notificationsHasMore() const;
  NotificationsViewModel* notificationsViewModel() const;
  FriendIdentityProjectionViewModel* identityProjection() const { return m_identityProjection; }
  FriendIdentityRefreshViewModel* identityRefresh() const { return m_identityRefresh; }
  std::shared_ptr<FriendsRepository> friendsRepository() const { return m_friendsRepository; }
  // Answers requests and invitations, edits friends and agents for the home's screens.
  HomeContactsActions& contactsActions() const { return *m_contactsActions; }
  // Grows when the agent lists or presence changed.
  quint64 agentStateRevision() const { return m_agentStateRevision; }

  // ---- Bootstrap ----
  QCoro::Task<void> bootstrapServerState();
  QCoro::Task<void> hydrateNotificationsFromCache(QList<Friend> preferredFriends = {});
  QCoro::Task<void> waitForServerStateIdle();
  // A new bootstrap, then the friend request statuses; a bootstrap that left the banner raises its text.
  QCoro::Task<void> reloadContactsClosure();

  // ---- Contacts ----
  // Raise the load failure and change nothing.
  QCoro::Task<void> reloadFriendsOnly();
  QCoro::Task<void> reloadAgentContactsOnly();
  // Writes one authoritative friend or agent into the lists; answers the home's copy, else the given one.
  Friend syncFriendSnapshot(const Friend& friendContact);
  AgentConfig syncAgentSnapshot(const AgentConfig& agent);
  QCoro::Task<QList<AgentConnection>> listAvailableAgentConnections();

  // ---- Notices ----
  QCoro::Task<void> syncFriendRequestStatuses();
  QCoro::Task<void> markNotificationRead(QString noticeId);
  void dismissNotice(const QString& noticeId);
  QCoro::Task<NotificationOperationOutcome> markAllNotificationsRead();
  QCoro::Task<NotificationOperationOutcome> deleteAllNotifications();
  QCoro::Task<bool> loadMoreNotifications();
  QCoro::Task<void> reloadNotificationsOnly();
  QCoro::Task<void> recoverNotificationsCurrentResult();
  // A row's accept or reject runs; its buttons are disabled meanwhile.
  void setNoticeBusy(const QString& noticeId, bool busy);
  // A tap on a plain notice marks it handled here until the notices are rebuilt.
  void setNoticeHandledLocally(const QString& noticeId);

  // ---- Realtime and identities ----
  void handleRealtimeEvent(const ChatRealtimeEventEnvelope& event);
  void handleRealtimeNotificationCreated(const NotificationCreatedEventData& payload);
  static bool shouldRefreshContactsForRealtimeNotification(const NotificationCreatedEventData& payload);
  QCoro::Task<void> refreshContactsForRealtimeNotification();
  bool reconcileMessageCreatedIdentity(const MessageCreatedEventData& payload);
  // Called by the list's projection for each direct conversation summary; applied after the snapshot.
  bool reconcileConversationSummaryIdentity(const DmConversationSummary& summary);
  // Applies the identity changes the last snapshot's summaries brought (inside the home's refresh).
  void applyPendingSummaryIdentities();
  void handleFriendIdentityRefreshStateChanged();

  // ---- Presence and read-only conversations from realtime notices ----
  void recordAgentPresenceUpdated(const PresenceUpdatedEventData& payload);
  bool hasAgentPresenceChange(const PresenceUpdatedEventData& payload) const;
  // Sets the presence on every agent contact and friend's agent with that id; true when something changed.
  bool handleAgentPresenceUpdated(const PresenceUpdatedEventData& payload);
  // Each marks the conversation rows the notice is about unavailable; the friend notice answers whether one of
  // them was available before.
  bool applyFriendRemovedConversationNotice(const SystemNoticeEventData& notice);
  void applyAgentAccessRemovedConversationNotice(const SystemNoticeEventData& notice);
  void applyGroupUnavailableConversationNotice(const SystemNoticeEventData& notice);

 Q_SIGNALS:
  void noticesChanged();

 private:
  friend class HomeContactsActions;
  struct Run;
  struct NonContactsResult {
    QList<AgentConnection> connections;
    std::exception_ptr error;
  };

  QString currentUserId() const;
  bool isMounted() const;
  void refresh(const std::function<void()>& change);
  void pushContacts();
  void setLoading(bool loading);
  QList<FriendIdentity> friendIdentitySnapshot() const;
  void publishFriendIdentitySnapshotChanges(const QList<FriendIdentity>& previous);
  bool applyProjectedFriendIdentity(Friend& friendContact);
  static bool applyAuthoritativeIdentity(Friend& friendContact, const FriendIdentity& identity);
  void acceptAuthoritativeFriendIdentity(const Friend& friendContact);
  void applyFriendToConversation(const Friend& friendContact);
  Friend* mutableFriendByUserId(const QString& userId);
  bool isKnownAgent(const QString& agentId) const;

  void replaceAvailableAgents(const QList<AgentConfig>& agents, quint64 token);
  void replaceFriendAgents(const QList<AgentConfig>& agents, quint64 token);
  void replaceFriends(const QList<Friend>& next, const QSet<QString>& dropIds, const QSet<QString>& serverManagedIds,
                      quint64 requestId);
  // Returns the friends of the snapshot as mapped.
  QList<Friend> applyContactsSnapshot(const QList<AgentConnection>& connections, quint64 presenceToken, bool clearError,
                                      const ContactAgentsDto& agentContacts, quint64 requestId,
                                      const QList<FriendshipDto>& friendships, const QSet<QString>& dropIds,
                                      const QSet<QString>& serverManagedIds);
  void afterContactsChanged(const QList<FriendIdentity>& previousIdentities);
  QSet<QString> serverManagedFriendIds() const;

  QCoro::Task<void> runBootstrap(std::shared_ptr<Run> run);
  void applyContactsState(const std::shared_ptr<Run>& run, const FriendsContactsLoadState& state);
  QCoro::Task<void> applyNonContactsResult(std::shared_ptr<Run> run, OneShot<bool> done);
  void showBootstrapError(const std::shared_ptr<Run>& run);
  void endRun(const std::shared_ptr<Run>& run);
  QCoro::Task<NonContactsResult> loadNonContactsState();

  void bindNotificationsViewModel();
  void disposeNotificationsBinding();
  void applyNotificationsViewState();
  void replaceServerFactNotices(const QList<Notice>& notices);
  QList<Notice> buildNotices(const QList<Friend>& preferredFriends) const;

  HomeScreenState* m_home;
  Services m_services;
  HomeContactsActions* m_contactsActions = nullptr;
  bool m_started = false;
  bool m_disposed = false;
  // The contacts loads still running. A load cancelled by dispose() still saves what it fetched, so a wipe of the
  // local data waits for them (contactLoadsFinished()).
  struct ContactLoads {
    int running = 0;
    std::optional<OneShot<bool>> finished;
  };
  std::shared_ptr<ContactLoads> m_contactLoads = std::make_shared<ContactLoads>();

  std::shared_ptr<FriendsRepository> m_friendsRepository;
  QPointer<FriendIdentityProjectionViewModel> m_identityProjection;
  QPointer<FriendIdentityRefreshViewModel> m_identityRefresh;
  std::unique_ptr<NotificationsFeatureBinding> m_notificationsBinding;
  QMetaObject::Connection m_notificationsConnection;
  AgentPresenceReconciler m_presence;

  QList<Friend> m_friends;
  home_contacts::FriendsFromDtos m_friendsFromDtos;
  QList<AgentConfig> m_agents;
  QList<AgentConfig> m_friendAgents;
  QList<Notice> m_notices;
  // The notices of the notification items already mapped; kept across the const notice builds.
  mutable home_contacts::NoticesFromItems m_noticesFromItems;
  QSet<QString> m_dismissedNoticeIds;
  // Requests and invitations the user answered here, by noticeAnswerKey: their status. A list read before the
  // answer reached the server would otherwise bring the actions back.
  QHash<QString, QString> m_noticeAnswers;
  static QString noticeAnswerKey(NoticeType type, const QString& sourceId) {
    return QString::number(static_cast<int>(type)) + QLatin1Char('\n') + sourceId;
  }
  bool m_realtimeUnread = false;
  quint64 m_appliedFriendIdentityRevision = 0;
  quint64 m_agentStateRevision = 0;
  // Friends whose identity a summary of the snapshot being applied changed.
  QSet<QString> m_pendingSummaryIdentities;

  bool m_loading = false;
  std::optional<QString> m_errorText;
  quint64 m_runGeneration = 0;
  std::optional<OneShot<bool>> m_idle;
  QList<QPointer<QObject>> m_runContexts;
};

}  // namespace tovan
