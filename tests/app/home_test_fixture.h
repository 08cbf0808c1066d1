/*
 * Builds a home screen for tests over a fake backend, with stores held in memory or in a temporary
 * directory. HomeFixture starts the backend, points the deployment at it and hands HomeScreenState
 * its inputs and services. The factories among these capture the fixture, so it must outlive the
 * home. A test sets gates, overrides or saved data before startHome, then waits on conditions and
 * inspects what was recorded, such as created stores, handler registrations and logouts.
 */
#pragma once

#include <QPointer>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QtTest>
#include <memory>

#include "app/src/home/home_screen_state.h"
#include "chat_store_fixture.h"
#include "core/network/api_config.h"
#include "core/network/http_client_factory.h"
#include "core/network/operations/preferences_account_operation_store.h"
#include "core/storage/preference_store.h"
#include "fake_agents_server.h"
#include "fake_backend.h"
#include "fake_chat_account_server.h"
#include "fake_chat_conversations.h"
#include "fake_friends_server.h"
#include "fake_notifications_server.h"
#include "fake_realtime_server.h"
#include "features/auth/data/auth_repository.h"
#include "features/chat/data/store/chat_text_draft_store.h"
#include "features/chat/data/store/chat_text_drafts_view_model.h"
#include "features/chat/data/store/live_chat_repository.h"
#include "features/chat/data/transport/chat_api.h"
#include "features/chat/data/transport/chat_web_socket_client.h"
#include "features/chat/model/events/message_forward_result_event_data.h"
#include "features/friends/data/friends_api.h"
#include "features/friends/data/friends_repository.h"
#include "features/notifications/data/notifications_api.h"
#include "features/notifications/data/preferences_notification_list_local_store.h"
#include "features/notifications/data/remote_notifications_repository.h"
#include "features/translation/data/preferences_chat_translation_store.h"
#include "features/translation/domain/chat_translation_repository.h"
#include "manual_clock.h"
#include "scoped_network_settings.h"
#include "task_runner.h"

using namespace tovan;
using namespace tovan::testing;

namespace home_test {

// Holds a single envelope whatever key is passed, since the key argument is ignored. The writes
// list keeps the history in order, so a test can see saves that stored has already replaced.
class MemoryDraftStore final : public ChatTextDraftStore {
 public:
  QCoro::Task<ChatTextDraftStoreEnvelope> read(QString) override { co_return stored; }
  QCoro::Task<void> write(QString, ChatTextDraftStoreEnvelope envelope) override {
    stored = envelope;
    writes.append(envelope);
    co_return;
  }
  // Leaves the write history alone, so counts taken from it include saves made before the clear.
  QCoro::Task<void> clear(QString) override {
    stored = {};
    co_return;
  }
  // Counts the writes that carry a retention time: three writes of which the last two have one
  // give 2.
  int retainedWrites() const {
    int count = 0;
    for (const auto& envelope : writes) count += envelope.retainedAt ? 1 : 0;
    return count;
  }
  ChatTextDraftStoreEnvelope stored;
  QList<ChatTextDraftStoreEnvelope> writes;
};

// Counts the store's retention calls and hands everything on to the home's drafts.
class CountingDrafts final : public ChatTextDraftRepository {
 public:
  explicit CountingDrafts(std::shared_ptr<ChatTextDraftRepository> inner) : inner(std::move(inner)) {}
  QCoro::Task<void> onSessionRetained(Instant retainedAt) override {
    // Counted before the inner call is awaited, so the count rises even when that call fails.
    ++retained;
    co_await inner->onSessionRetained(retainedAt);
  }
  QCoro::Task<void> onRetentionUnlocked() override { return inner->onRetentionUnlocked(); }
  QCoro::Task<void> onAccountCacheCleared() override { return inner->onAccountCacheCleared(); }
  QCoro::Task<void> clearConversation(QString conversationId) override {
    return inner->clearConversation(conversationId);
  }
  std::shared_ptr<ChatTextDraftRepository> inner;
  int retained = 0;
};

// The contacts cache of the accounts, in memory; a read can be held until the test opens its gate.
class MemoryFriendsStore final : public FriendsLocalStore {
 public:
  QCoro::Task<std::optional<FriendsContactsSnapshot>> read(QString userId) override {
    if (readGate) {
      // The read waits on its own copy of the gate, so the member may be reset or replaced
      // meanwhile. The snapshot is looked up after the wait, so data saved while the read was held
      // is returned.
      const OneShot<bool> gate = *readGate;
      co_await gate.wait();
    }
    // nullopt means that nothing was saved for this user, as distinct from a saved snapshot
    // without contacts.
    co_return snapshots.contains(userId) ? std::optional(snapshots.value(userId)) : std::nullopt;
  }
  QCoro::Task<void> save(FriendsContactsSnapshot snapshot, QString userId) override {
    snapshots.insert(userId, snapshot);
    co_return;
  }
  QCoro::Task<void> clear(QString userId) override {
    snapshots.remove(userId);
    co_return;
  }
  QHash<QString, FriendsContactsSnapshot> snapshots;
  std::optional<OneShot<bool>> readGate;
};

// Wraps a store that already exists in a task, the form in which the friends repository's opener
// returns it. The parameter is taken by value, so the coroutine frame keeps the store alive.
inline QCoro::Task<std::shared_ptr<FriendsLocalStore>> readyFriendsStore(std::shared_ptr<FriendsLocalStore> store) {
  co_return store;
}

// Every id gets the same name, so profiles differ by id alone.
inline UserProfile profileOf(const QString& id) {
  UserProfile profile;
  profile.id = id;
  profile.name = QStringLiteral("爱丽丝");
  return profile;
}

// A home over the fake backend: each chat store it creates speaks to the fake server with the token it was
// created for; a creation may be held until the test opens its gate.
class HomeFixture {
 public:
  HomeFixture() {
    // A conversation opened on the agents server is added to the conversations server too, so both
    // fakes know it.
    agents.setOnConversationOpened([this](const QJsonObject& item) { conversations.addConversation(item); });
    // Started before its address and protection are read into the deployment settings below.
    backend.start();
    ApiDeployment settings = testDeployment();
    settings.buildBaseUrl = backend.baseUrl();
    settings.nonProductionProtection = backend.protection();
    deployment.emplace(settings);
    preferences = std::make_unique<PreferenceStore>(directory.filePath(QStringLiteral("preferences.sqlite")));
    // One group exists from the start, which gives waitForRows a row to wait for.
    conversations.setConversations(
        {FakeChatConversations::conversation(QStringLiteral("c1"), QStringLiteral("group"), QStringLiteral("项目群"))});
    realtime.setExpectedToken(std::nullopt);
  }

  HomeScreenInputs inputs(const QString& token, const QString& userId = QStringLiteral("me")) {
    HomeScreenInputs inputs;
    inputs.accessToken = token;
    inputs.profile = profileOf(userId);
    inputs.onRegisterSessionEndHandler = [this](ChatSessionEndHandler handler) {
      // The flag is read before the handler is moved from. It is true for a handler and false for
      // an empty one, and the latest handler is kept for the test to call.
      registrations.append(bool(handler));
      sessionEndHandler = std::move(handler);
    };
    inputs.onLogout = [this]() -> QCoro::Task<void> {
      ++logouts;
      co_return;
    };
    return inputs;
  }

  // Collects the factories through which the home gets its parts. They read the fixture's members
  // when called, so a store swapped before that call is the one used.
  HomeScreenServices services() {
    HomeScreenServices services;
    services.clock = &time.clock;
    services.baseUrl = backend.baseUrl();
    services.createDraftStore = [this] { return drafts; };
    services.createFriendsRepository = [this](QString userId, QString token) {
      // The opener below captures this shared pointer rather than the fixture, so it keeps the
      // store it was made with.
      const std::shared_ptr<MemoryFriendsStore> store = friendsStore;
      return std::make_shared<FriendsRepository>(
          FriendsApi::overHttp(HttpClientFactory(ApiConfig::resolve(backend.baseUrl())).create(token)), userId,
          [store] { return readyFriendsStore(store); });
    };
    services.notifications.localStoreFactory =
        std::make_shared<const NotificationsFeatureDependencies::LocalStoreFactory>(
            [this] { return std::make_shared<PreferencesNotificationListLocalStore>(preferences.get()); });
    // The operations journal of the fixture's preferences: the process-wide one outlives the test run, and an
    // operation an earlier run left pending there would be recovered against this run's server.
    services.notifications.repositoryFactory =
        std::make_shared<const NotificationsFeatureDependencies::RepositoryFactory>(
            [this](const QString& userId, std::shared_ptr<NotificationListLocalStore> localStore,
                   const std::optional<QString>& token) -> std::shared_ptr<NotificationsRepository> {
              return std::make_shared<RemoteNotificationsRepository>(
                  userId,
                  NotificationsApi::create(HttpClientFactory(ApiConfig::resolve(backend.baseUrl())).create(token)),
                  std::move(localStore), std::make_shared<PreferencesAccountOperationStore>(preferences.get()));
            });
    services.createTranslationStore = [this] {
      return std::make_shared<PreferencesChatTranslationStore>(*preferences);
    };
    // Checked now, not when the list is read: a preview first set after services() has run does
    // not reach those services.
    if (listPreview) {
      services.readListPreview = [this](QString userId) {
        listPreviewUsers.append(userId);
        return listPreview->wait();
      };
    }
    services.createChatStore = [this](QString token, std::shared_ptr<ChatTextDraftRepository> draftRepository,
                                      QString userId) {
      // Takes one gate per creation, in order. With an empty entry followed by a gate, the first
      // store is created at once and the second waits; when the list has run out, creation is not
      // held.
      return createStore(token, draftRepository, userId, gates.isEmpty() ? std::nullopt : gates.takeFirst());
    };
    return services;
  }

  // Parameters are taken by value because the coroutine can stay suspended on the gate after its
  // caller has returned. The dependencies are assembled after the wait, so an override set while
  // the creation is held still applies.
  QCoro::Task<std::unique_ptr<LiveChatRepository>> createStore(QString token,
                                                               std::shared_ptr<ChatTextDraftRepository> draftRepository,
                                                               QString userId, std::optional<OneShot<bool>> gate) {
    if (gate) co_await gate->wait();
    LiveChatRepositoryDependencies dependencies;
    dependencies.currentUserId = userId;
    dependencies.api = ChatApi::create(HttpClientFactory(ApiConfig::resolve(backend.baseUrl())).create(token));
    dependencies.localStore = localStoreOverride ? localStoreOverride : localStore;
    dependencies.accountOperationStore = std::make_shared<PreferencesAccountOperationStore>(preferences.get());
    dependencies.socketClient = std::make_unique<ChatWebSocketClient>(token);
    // A new counter wraps the drafts for each store, so the entry at an index in retentionCounters
    // belongs to the store at the same index in created.
    auto counting = std::make_shared<CountingDrafts>(draftRepository);
    retentionCounters.append(counting);
    dependencies.chatTextDraftRepository = counting;
    dependencies.clock = &time.clock;
    auto store = std::make_unique<LiveChatRepository>(std::move(dependencies));
    created.append(store.get());
    co_return store;
  }

  std::unique_ptr<HomeScreenState> startHome(const QString& token) {
    auto home = std::make_unique<HomeScreenState>(inputs(token), services());
    home->start();
    return home;
  }

  // The repository is checked too, because the chat store is created asynchronously and a gate can
  // hold it back.
  bool waitForRows(HomeScreenState& home) {
    return waitUntil([&] { return home.chatRepository() && !home.conversations().isEmpty(); });
  }
  bool waitForSocket() {
    return waitUntil([&] { return realtime.connectionCount() > 0; });
  }

  ScopedManualClock time;
  // Declared ahead of the fake servers, which take its address; being destroyed in reverse order,
  // they go before it.
  FakeBackend backend;
  FakeRealtimeServer realtime{&backend};
  FakeChatConversations conversations{&backend};
  FakeChatAccountServer account{&backend};
  FakeFriendsServer friends{&backend, QStringLiteral("me")};
  FakeAgentsServer agents{&backend, QStringLiteral("me")};
  FakeNotificationsServer notifications{&backend, QStringLiteral("me")};
  std::shared_ptr<MemoryFriendsStore> friendsStore = std::make_shared<MemoryFriendsStore>();
  std::optional<ScopedApiDeployment> deployment;
  QTemporaryDir directory;
  // Declared after directory, so the store is destroyed before the temporary directory that holds
  // its file is removed.
  std::unique_ptr<PreferenceStore> preferences;
  std::shared_ptr<MemoryChatLocalStore> localStore = std::make_shared<MemoryChatLocalStore>();
  // The snapshot store the stores use instead of localStore.
  std::shared_ptr<ChatLocalStore> localStoreOverride;
  // The same object is returned to each home the fixture starts, so drafts carry over from one
  // home to the next.
  std::shared_ptr<MemoryDraftStore> drafts = std::make_shared<MemoryDraftStore>();
  QList<std::optional<OneShot<bool>>> gates;
  // When set, the home's saved list comes from here.
  std::optional<OneShot<std::optional<FriendDmSnapshot>>> listPreview;
  // A saved list already read, holding one group called "旧群".
  void saveOldGroupList() {
    // The preview is completed here, so a read of it does not wait on a further test step. Call
    // this before startHome, which installs the reader only when a preview is set.
    listPreview = OneShot<std::optional<FriendDmSnapshot>>();
    listPreview->complete(
        FriendDmSnapshot({.conversations = {DmConversationSummary({.conversationId = QStringLiteral("saved"),
                                                                   .type = QStringLiteral("group"),
                                                                   .title = QStringLiteral("旧群")})},
                          .updatedAt = Instant::fromDateTime(time.clock.nowUtc())}));
  }
  QStringList listPreviewUsers;
  // A QPointer turns null when its store is deleted, so a test can tell whether a home has let go
  // of it.
  QList<QPointer<LiveChatRepository>> created;
  QList<std::shared_ptr<CountingDrafts>> retentionCounters;
  QList<bool> registrations;
  ChatSessionEndHandler sessionEndHandler;
  int logouts = 0;
};

inline QByteArray authorizationOf(const RecordedRequest& request) { return request.headers.value("authorization"); }

}  // namespace home_test
