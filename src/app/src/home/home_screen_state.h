#pragma once

#include <qcoro/qcorotask.h>
#include <QHash>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QString>
#include <functional>
#include <memory>
#include <optional>

#include "app/src/chat/forwarding/forward_models.h"
#include "app/src/home/home_screen_inputs.h"
#include "core/async/one_shot.h"
#include "features/auth/domain/auth_user.h"
#include "features/chat/data/transport/chat_web_socket_connection_state.h"
#include "features/chat/domain/session/chat_destructive_action_result.h"
#include "features/chat/model/friend_dm_snapshot.h"
#include "features/chat/model/message_attachment_ref.h"
#include "features/chat/presentation/groups/chat_group_profile_flow.h"
#include "features/chat/presentation/page/chat_page_host.h"
#include "features/chat/presentation/page/chat_persistence_lifecycle_controller.h"
#include "features/chat/presentation/page/chat_screen_host.h"
#include "features/home/domain/conversation_list_projection.h"
#include "features/notifications/data/notifications_feature_dependencies.h"
#include "features/profile/presentation/providers/profile_group_metrics_view_model.h"

namespace tovan {

class AgentPublicSpaceRepository;
class AgentPublicSpaceViewModel;
class AgentsRepository;
class AuthRepository;
class UploadsRepository;
class ChatRealtimeEventEnvelope;
class ChatTextDraftRepository;
class ChatTextDraftStore;
class ChatTextDraftsViewModel;
class ChatTranslationRepository;
class ChatTranslationStore;
class ComposerSettingsStore;
class FriendsRepository;
class HomeServerState;
class ClockTimer;
class LiveChatRepository;
struct MessageForwardResultEventData;
struct AgentTaskUpdatedEventData;
struct SystemNoticeEventData;

// What the home builds its session objects with. Production leaves every member empty; tests hand in
// stores over the fake backend and a manual clock.
struct HomeScreenServices {
  using ChatStoreFactory = std::function<QCoro::Task<std::unique_ptr<LiveChatRepository>>(
      QString accessToken, std::shared_ptr<ChatTextDraftRepository> drafts, QString userId)>;
  // LiveChatRepository::create when empty.
  ChatStoreFactory createChatStore;
  // The key-value store's drafts when empty.
  std::function<std::shared_ptr<ChatTextDraftStore>()> createDraftStore;
  // The key-value store's translation cache when empty.
  std::function<std::shared_ptr<ChatTranslationStore>()> createTranslationStore;
  using ListPreviewReader = std::function<QCoro::Task<std::optional<FriendDmSnapshot>>(QString userId)>;
  // The conversation list saved with the user's last chat snapshot (no messages), shown until the chat store's
  // first snapshot. When empty: the key-value store's if createChatStore is empty too, else none.
  ListPreviewReader readListPreview;
  // REST clients are built for this address (ApiConfig::resolve() when empty).
  std::optional<QString> baseUrl;
  // The friends data access of the user (FriendsRepository::create when empty).
  std::function<std::shared_ptr<FriendsRepository>(QString userId, QString token)> createFriendsRepository;
  // The notifications feature's factories (the defaults when unset).
  NotificationsFeatureDependencies notifications;
  Clock* clock = nullptr;
};

// The signed-in home's state: the conversation list, the selection, the bound chat store and the session's
// service objects. The home's views and the pages the home opens act on it, the chat pages through its chat
// screen host; every change of its lists goes through refresh(), which emits changed() once. It lives from
// start() to dispose().
class HomeScreenState : public QObject, public ChatGroupProfileHost {
  Q_OBJECT
 public:
  static constexpr int kConversationsTab = 0;
  static constexpr int kContactsTab = 1;
  static constexpr int kSpaceTab = 2;
  static constexpr int kMeTab = 3;

  explicit HomeScreenState(HomeScreenInputs inputs, HomeScreenServices services = {}, QObject* parent = nullptr);
  ~HomeScreenState() override;

  // ---- Lifecycle ----
  // Creates the drafts and starts the chat store (asynchronously). Once.
  void start();
  // The root rebuilt the home: a new user replaces drafts and chat store; a new token reaches the chat store
  // and the session's other service objects.
  void setInputs(HomeScreenInputs inputs);
  // Ends everything the home owns; the chat store and the drafts are disposed in the background.
  void dispose();
  bool isMounted() const { return m_started && !m_disposed; }
  // Before all local data is cleared: disposes the chat store and the drafts and waits until they have written
  // what they keep, so that nothing is written back after the clear. The session ends right after.
  QCoro::Task<void> stopSessionForLocalDataReset();
  void handleAppLifecycleState(AppLifecycleState state);
  // Runs the change and tells the views once.
  void refresh(const std::function<void()>& change = {});

  const HomeScreenInputs& inputs() const { return m_inputs; }
  const UserProfile& user() const { return m_user; }
  // The contacts and notices the server knows.
  HomeServerState& serverState() const { return *m_serverState; }

  // ---- Current user ----
  // The server's user after a credential binding: contact, names and avatar.
  void applyRemoteAuthUser(const AuthUser& remote);
  // The account now has a login password.
  void markPasswordSet();
  // The notifications' unread count (1 for a realtime notice before the first result); the contacts tab's dot.
  int unreadNoticeCount() const;
  bool hasUnreadNotice() const { return unreadNoticeCount() > 0; }
  // The first conversation's local id, "" without conversations.
  QString nextConversationIdOrEmpty() const;

  // ---- Lists and selection ----
  ConversationListProjection& projection() { return m_projection; }
  const ConversationListProjection::Rows& conversations() const { return m_projection.conversations(); }
  std::shared_ptr<Conversation> selectedConversationOrNull() const;
  // The selected conversation's local id, "" when none.
  QString selectedConversationId() const { return m_projection.selectedConversationId(); }
  int selectedTabIndex() const { return m_selectedTabIndex; }
  void setSelectedTabIndex(int index);
  // Selects the conversation, resets its unread count and answers the count it had (0 for an unknown id).
  int selectConversation(const QString& localId, bool switchTab);
  // The conversation opened in the wide chat pane and its unread count before opening.
  const QString& wideOpenedConversationId() const { return m_wideOpenedConversationId; }
  int wideOpenedUnreadCount() const { return m_wideOpenedUnreadCount; }
  void setWideOpened(const QString& localId, int unreadCount);
  bool hasUnreadConversation() const;
  std::optional<ChatWebSocketConnectionState> chatConnectionState() const { return m_chatConnectionState; }
  const std::optional<QString>& chatErrorMessage() const { return m_chatErrorMessage; }

  // ---- Chat store binding ----
  LiveChatRepository* chatRepository() const;
  ChatTextDraftsViewModel* chatTextDraftsViewModel() const { return m_draftsViewModel.get(); }
  // What the chat pages read and ask: sending, attachments, forwarding and the destructive actions.
  ChatScreenHost& chatScreen() const { return *m_chatScreen; }
  ProfileGroupMetricsViewModel* profileGroupMetricsViewModel() const { return m_metrics; }
  int chatCreationGeneration() const { return m_chatCreationGeneration; }
  // Flushes the drafts and keeps a read-only copy of the account's chat; the Me tab runs it before logout.
  QCoro::Task<void> clearChatCacheBeforeLogout();
  // The Me tab's confirmed logout: clearChatCacheBeforeLogout(), then the root's onLogout; a logout failing after
  // that still ends the session locally (an ApiException is passed on for the settings page to show).
  QCoro::Task<void> logout();

  // ---- Session services (built for the current token, rebuilt when it is renewed) ----
  std::shared_ptr<AuthRepository> resolveAuthRepository();
  std::shared_ptr<UploadsRepository> resolveUploadsRepository();
  // Sends the nickname and the trimmed avatar address to the server, then sets the profile shown from the answer
  // (and the given index and signature). A failure reaches the caller and changes nothing.
  QCoro::Task<AuthUser> updateCurrentUserProfile(int avatarIndex, QString avatarUrl, QString nickname,
                                                 QString signature);
  QCoro::Task<std::shared_ptr<AgentsRepository>> resolveAgentsRepository();
  // The relationship section of one of the user's own agents, for its profile page.
  QWidget* createAgentRelationshipSection(const AgentConfig& agent);

  // ---- Public agent space ----
  std::shared_ptr<AgentPublicSpaceRepository> agentPublicSpaceRepository();
  // The space list, kept for the home's life (its query, cards and page survive tab switches).
  AgentPublicSpaceViewModel* agentPublicSpaceViewModel();
  // Fetches the conversation from the server and lists it; none when it cannot be had or the chat binding
  // changed meanwhile.
  QCoro::Task<std::shared_ptr<Conversation>> syncPublicAgentConversation(QString conversationId);
  // Has the chat store read a direct conversation it does not list yet (a friendship just made), so that the
  // list shows the server's conversation at once instead of after its next full read. Failures are dropped.
  QCoro::Task<void> loadNewFriendConversation(QString remoteConversationId);

  // ---- Conversations ----
  // The agent's private conversation: an existing row (tied to its id now), else the one the server opens for it,
  // upserted into the list. A failure of the request reaches the caller and changes nothing.
  QCoro::Task<std::shared_ptr<Conversation>> openAgentPrivateConversation(AgentConfig agent);
  // Pins or unpins on the server, then marks and re-sorts the row. State error "聊天连接当前不可用" without a store
  // or a remote id.
  QCoro::Task<void> setConversationPinned(std::shared_ptr<Conversation> conversation, bool pinned);
  // After an applied delete: forget the row and keep the selection on an existing one.
  void removeConversationLocally(const Conversation& conversation);
  void removeConversationMessagesLocally(Conversation& conversation);

  // ---- Realtime notices ----
  // Marks the conversation as having a running agent task and re-projects its summary when the current
  // snapshot has it; logs the event to the debug console.
  void handleAgentTaskUpdated(const AgentTaskUpdatedEventData& task);
  // Re-projects the notice's conversation from the server's detail; a failed request falls back to the
  // current snapshot; an answer after a store or binding change is dropped.
  QCoro::Task<void> refreshConversationFromNotice(SystemNoticeEventData notice);
  // Asks the store for a removed friend's conversation detail; never fails.
  QCoro::Task<void> refreshFriendRemovedConversationDetail(QString conversationId);
  // Re-projects a conversation of the current snapshot: by id, else the agent-private conversation of the agent.
  void refreshConversationFromCurrentSnapshot(const QString& conversationId, const QString& agentConnectionId = {});

  // ---- What the chat screen host asks of the home ----
  // The rows come from the saved list and their messages are still being read.
  // The saved list stands in for the store's, or the store has not read the conversation's stored messages yet.
  bool chatMessagesPending(const QString& conversationId = QString()) const;
  // The connection banner's text for a conversation, none for no banner.
  std::optional<QString> chatNoticeForConversation(const Conversation& conversation) const;
  // Opens the conversation on the server (latest history, read); answers whether it worked.
  QCoro::Task<bool> openRemoteConversation(std::shared_ptr<Conversation> conversation, int initialUnreadCount);
  MessageBubbleEnvironment messageBubbleEnvironment() const;
  QList<ChatSettingsMenuItem> chatSettingsMenuItems(const Conversation& conversation);
  // ---- The chat page's group flow ----
  ChatRepository* groupChatRepository() const override;
  GroupContactLists groupContacts() const override;
  std::optional<GroupChat> groupById(const QString& groupId) const override;
  void upsertGroupSummary(const DmConversationSummary& summary) override;
  // The create-group page's action: names the group after its members, creates it through the chat store,
  // lists and selects it; the outcome is a toast.
  QCoro::Task<void> createGroup(QStringList ids);
  QString suggestGroupName(const QStringList& ids) const;
  QCoro::Task<std::optional<QString>> searchConversationMessages(QPointer<QWidget> context,
                                                                 QString remoteConversationId);
  // The destructive actions of the bound chat store, null while none is bound.
  ChatDestructiveActionsViewModel* chatDestructiveActionsViewModel() const { return m_destructiveActions; }
  // Claimed for the signed-in account (another account's translations are removed) and wiped with the chat cache.
  std::shared_ptr<ChatTranslationRepository> chatTranslationRepository() const { return m_translations; }
  void openChatSenderProfile(QWidget* context, std::shared_ptr<Conversation> conversation,
                             std::shared_ptr<ChatMessage> message, QRectF anchor);
  // The widget whose route stack the home's pages are pushed on (search, profiles); none: nothing is pushed.
  void setPageHost(QWidget* host) { m_pageHost = host; }
  QWidget* pageHost() const { return m_pageHost; }
  // Sends a friend request to the user (POST /api/v1/friend-requests); raises ApiException on failure.
  QCoro::Task<void> createFriendRequest(QString message, QString toUserId);

  // The toast of a message the server failed: its own text, else one by the reason code.
  static QString messageSendFailureToastText(const std::optional<QString>& message,
                                             const std::optional<QString>& reasonCode);

 Q_SIGNALS:
  // After every refresh.
  void changed();
  void toastRequested(const QString& message);
  // A page asks the home to open a conversation of its list (switching to the conversations on a wide window).
  void conversationOpenRequested(const QString& localId);
  // The server reported failed forward targets: the sheet shows them and may retry.
  void forwardResultReady(const tovan::ForwardResultViewData& data, const QStringList& failedIds,
                          const tovan::PendingForwardCommand& command);

 private:
  struct BindingKey {
    QString token;
    QString userId;
    int generation = 0;
  };

  QString currentUserId() const override;
  ChatScreenHostPorts chatScreenPorts();
  std::optional<QString> memberDisplayName(const QString& id) const;
  QString createGroupSuccessMessage(const QStringList& ids) const;
  // The list's contacts carry the signed-in user (group membership, own messages, own avatar).
  void syncContactsWithUser();
  ConversationListProjection::Ports projectionPorts();
  void resetConversationList();
  Clock& clock() const;
  bool matchesCurrentChatConfiguration(const BindingKey& key) const;
  bool isCurrentChatCreation(const BindingKey& key) const;
  bool isCurrentChatBinding(const BindingKey& key) const;
  bool isCurrentBoundChatRepository(const LiveChatRepository* store) const;

  QCoro::Task<void> bootstrapChatBridge(std::optional<OneShot<bool>> previousCleanup);
  // Shows the saved list of the creation's user while its store reads the whole snapshot.
  QCoro::Task<void> showListPreview(BindingKey key);
  // The store ended its start without a snapshot of its own: a list shown from the saved one goes.
  void dropListPreview();
  void endListPreview();
  // While the saved list is shown the store is still reading its snapshot, which replaces whatever the store
  // holds: opening and sending wait until it is in.
  QCoro::Task<void> untilStoreSnapshot();
  QCoro::Task<void> bindChatRepository(LiveChatRepository* store, BindingKey key,
                                       std::optional<OneShot<bool>> previousCleanup);
  void startChatCreation(std::optional<OneShot<bool>> previousCleanup);
  // Starts the clean-up of the binding at once and answers its completion.
  // Cuts the bridge to the bound store (binding, session-end handler, metrics, subscriptions); returns the
  // metrics' disposal to run with the rest of the clean-up.
  QList<std::function<QCoro::Task<void>()>> unbindChatBridge();
  OneShot<bool> detachChatBridgeForConfigurationChange();
  // Forgets the binding's destructive actions and answers their disposal step (empty when there were none).
  std::function<QCoro::Task<void>()> releaseDestructiveActions();
  // Starts the store's disposal once; later calls answer the same completion.
  OneShot<bool> disposeOwnedChatRepositoryOnce(LiveChatRepository* store);
  bool didStartOwnedChatRepositoryDispose(LiveChatRepository* store) const;
  QCoro::Task<void> sessionEndHandler(BindingKey key, QPointer<LiveChatRepository> store, ChatSessionEndReason reason);
  void registerSessionEndHandler(const BindingKey& key, LiveChatRepository* store);

  // Disposes the chat store (its last write included) and the drafts, once; answers the completion.
  OneShot<bool> releaseSessionObjects();
  void initializeChatTextDrafts();
  void followLocalDataResetWithTranslations();
  std::shared_ptr<ChatTextDraftRepository> chatTextDraftRepository() const;

  void handleChatSnapshot(const FriendDmSnapshot& snapshot);
  void handleChatConnectionStateChanged(ChatWebSocketConnectionState state);
  void handleChatRealtimeEvent(const ChatRealtimeEventEnvelope& event);
  void showChatInitializationFailure();

  // After a group's chat was opened: its detail from the server updates the group and its row; failures are
  // ignored.
  QCoro::Task<void> refreshOpenedGroup(QString remoteId);

  HomeScreenInputs m_inputs;
  HomeScreenServices m_services;
  UserProfile m_user;
  HomeServerState* m_serverState = nullptr;
  bool m_started = false;
  bool m_disposed = false;
  std::optional<OneShot<bool>> m_sessionReleased;
  ChatScreenHost* m_chatScreen = nullptr;
  ConversationListProjection m_projection;
  int m_selectedTabIndex = kConversationsTab;
  QString m_wideOpenedConversationId;
  int m_wideOpenedUnreadCount = 0;

  // Chat lifecycle.
  ChatPersistenceLifecycleController* m_persistenceLifecycle;
  QHash<const LiveChatRepository*, OneShot<bool>> m_disposeStarted;
  int m_chatCreationGeneration = 0;
  int m_chatBindingGeneration = 0;
  std::optional<BindingKey> m_chatBinding;
  // The stores this home created and has not yet disposed, by address.
  QHash<const LiveChatRepository*, std::shared_ptr<LiveChatRepository>> m_ownedStores;
  QPointer<LiveChatRepository> m_chatRepository;
  bool m_ownsChatRepository = false;
  QList<QMetaObject::Connection> m_chatSubscriptions;
  QPointer<ProfileGroupMetricsViewModel> m_metrics;
  // One per bound store; released with the binding.
  QPointer<ChatDestructiveActionsViewModel> m_destructiveActions;
  std::optional<ChatWebSocketConnectionState> m_chatConnectionState;
  bool m_chatHasConnected = false;
  bool m_awaitingStoreSnapshot = false;  // from a store creation's start to the store's first snapshot
  bool m_showingListPreview = false;
  bool m_previewHasUnread = false;                  // of the whole saved list, while it is shown
  std::optional<OneShot<bool>> m_listPreviewEnded;  // while the saved list is shown
  std::optional<QString> m_chatErrorMessage;

  // Drafts.
  std::shared_ptr<ChatTextDraftRepository> m_draftRepository;
  std::shared_ptr<ChatTextDraftsViewModel> m_draftsViewModel;
  std::shared_ptr<ChatTranslationRepository> m_translations;

  // Session services, for m_servicesToken.
  QString m_servicesToken;
  std::shared_ptr<AuthRepository> m_authRepository;
  std::shared_ptr<UploadsRepository> m_uploadsRepository;
  std::shared_ptr<AgentsRepository> m_agentsRepository;

  QPointer<AgentPublicSpaceViewModel> m_agentPublicSpaceViewModel;
  QPointer<QWidget> m_pageHost;
  ChatGroupProfileFlow* m_groupFlow = nullptr;
};

}  // namespace tovan

Q_DECLARE_METATYPE(tovan::ForwardResultViewData)
Q_DECLARE_METATYPE(tovan::PendingForwardCommand)
