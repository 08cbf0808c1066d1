/*
 * Builds a real chat repository on top of a fake backend, an in-memory snapshot store and a draft
 * repository that records its calls. The constructor starts the backend and points the deployment
 * at it, createStore() wires the parts together, and bootstrap() runs the store's start-up to its
 * end.
 */
#include "chat_store_fixture.h"

#include <stdexcept>

#include "core/network/api_config.h"
#include "core/network/http_client_factory.h"
#include "core/network/operations/preferences_account_operation_store.h"
#include "features/chat/data/transport/chat_api.h"
#include "features/chat/data/transport/chat_web_socket_client.h"
#include "task_runner.h"

namespace tovan::testing {

QCoro::Task<std::optional<FriendDmSnapshot>> MemoryChatLocalStore::read(QString userId) {
  Q_UNUSED(userId);
  // Counted before the gate, so a test can see that a read has begun while it is still held. The
  // snapshot returned is the one stored when the gate opens.
  ++reads;
  if (readGate) {
    // The copy lives in the coroutine, so the wait does not depend on the readGate member staying
    // set.
    const OneShot<bool> gate = *readGate;
    co_await gate.wait();
  }
  co_return stored;
}

QCoro::Task<void> MemoryChatLocalStore::save(FriendDmSnapshot snapshot, QString userId) {
  Q_UNUSED(userId);
  // With 2 set, the first two saves throw and the third is stored. A failed save leaves the stored
  // snapshot and the list of saves as they were.
  if (failingSaves > 0) {
    --failingSaves;
    throw std::runtime_error("save failed");
  }
  stored = snapshot;
  saves.append(snapshot);
  co_return;
}

QCoro::Task<void> MemoryChatLocalStore::clear(QString userId) {
  Q_UNUSED(userId);
  ++clears;
  stored.reset();
  co_return;
}

QCoro::Task<void> RecordingDraftRepository::onSessionRetained(Instant retainedAt) {
  retained.append(retainedAt);
  co_return;
}

QCoro::Task<void> RecordingDraftRepository::onRetentionUnlocked() {
  ++unlocked;
  co_return;
}

QCoro::Task<void> RecordingDraftRepository::onAccountCacheCleared() {
  ++cleared;
  co_return;
}

QCoro::Task<void> RecordingDraftRepository::clearConversation(QString conversationId) {
  clearedConversations.append(conversationId);
  co_return;
}

ChatStoreFixture::ChatStoreFixture() {
  backend.start();
  ApiDeployment settings = testDeployment();
  settings.buildBaseUrl = backend.baseUrl();
  settings.nonProductionProtection = backend.protection();
  deployment.emplace(settings);
  preferences = std::make_unique<PreferenceStore>(directory.filePath(QStringLiteral("preferences.sqlite")));
}

// The store goes first because it holds plain pointers to the preferences and the clock, and its
// snapshot listener writes to this fixture.
ChatStoreFixture::~ChatStoreFixture() { store.reset(); }

LiveChatRepository& ChatStoreFixture::createStore() {
  // Later calls return the existing store, so the overrides have to be set before the first one.
  if (store) return *store;
  LiveChatRepositoryDependencies dependencies;
  dependencies.currentUserId = kUserId;
  dependencies.api =
      ChatApi::create(HttpClientFactory(ApiConfig::resolve(backend.baseUrl())).create(QStringLiteral("tok")));
  dependencies.localStore = localStoreOverride ? localStoreOverride : localStore;
  dependencies.accountOperationStore =
      journalOverride ? journalOverride : std::make_shared<PreferencesAccountOperationStore>(preferences.get());
  dependencies.socketClient = std::make_unique<ChatWebSocketClient>(QStringLiteral("tok"));
  dependencies.chatTextDraftRepository = drafts;
  dependencies.clock = &time.clock;
  store = std::make_unique<LiveChatRepository>(std::move(dependencies));
  // Connected before bootstrap() runs, so the snapshots sent during start-up are recorded too.
  QObject::connect(store.get(), &ChatRepository::snapshots, store.get(),
                   [this](const FriendDmSnapshot& snapshot) { snapshots.append(snapshot); });
  return *store;
}

LiveChatRepository& ChatStoreFixture::bootstrap() {
  createStore();
  runTask(store->bootstrap());
  return *store;
}

}  // namespace tovan::testing
