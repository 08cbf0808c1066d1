#pragma once

#include <QList>
#include <QString>
#include <QTemporaryDir>
#include <memory>
#include <optional>

#include "core/async/one_shot.h"
#include "core/network/operations/account_operation_store.h"
#include "core/storage/preference_store.h"
#include "fake_backend.h"
#include "fake_chat_conversations.h"
#include "fake_realtime_server.h"
#include "features/chat/data/store/chat_local_store.h"
#include "features/chat/data/store/chat_text_draft_repository.h"
#include "features/chat/data/store/live_chat_repository.h"
#include "features/chat/model/friend_dm_snapshot.h"
#include "manual_clock.h"
#include "scoped_network_settings.h"

namespace tovan::testing {

// The account's stored snapshot in memory: records every save, can fail saves and hold reads back.
class MemoryChatLocalStore final : public ChatLocalStore {
 public:
  QCoro::Task<std::optional<FriendDmSnapshot>> read(QString userId) override;
  QCoro::Task<void> save(FriendDmSnapshot snapshot, QString userId) override;
  QCoro::Task<void> clear(QString userId) override;

  std::optional<FriendDmSnapshot> stored;
  QList<FriendDmSnapshot> saves;
  int reads = 0;
  int clears = 0;
  // The next this many saves throw.
  int failingSaves = 0;
  // While set and not completed, reads wait for it.
  std::optional<OneShot<bool>> readGate;
};

// Drafts as the store sees them: counts the lifecycle calls.
class RecordingDraftRepository final : public ChatTextDraftRepository {
 public:
  QCoro::Task<void> onSessionRetained(Instant retainedAt) override;
  QCoro::Task<void> onRetentionUnlocked() override;
  QCoro::Task<void> onAccountCacheCleared() override;
  QCoro::Task<void> clearConversation(QString conversationId) override;

  QList<Instant> retained;
  int unlocked = 0;
  int cleared = 0;
  QStringList clearedConversations;
};

// A chat store over the fake backend (REST and realtime) with a manual clock, an in-memory snapshot store, a
// journal in a temporary preference file, and every emitted snapshot collected.
class ChatStoreFixture {
 public:
  static inline const QString kUserId = QStringLiteral("me");

  ChatStoreFixture();
  ~ChatStoreFixture();
  ChatStoreFixture(const ChatStoreFixture&) = delete;
  ChatStoreFixture& operator=(const ChatStoreFixture&) = delete;

  // The snapshot found in storage at bootstrap.
  void seedStoredSnapshot(const FriendDmSnapshot& snapshot) { localStore->stored = snapshot; }
  // Builds the store (once) and starts collecting its snapshots.
  LiveChatRepository& createStore();
  // createStore() and a completed bootstrap.
  LiveChatRepository& bootstrap();
  LiveChatRepository& repository() { return *store; }
  FriendDmSnapshot current() const { return store->currentSnapshot(); }

  ScopedManualClock time;
  FakeBackend backend;
  FakeRealtimeServer realtime{&backend};
  FakeChatConversations conversations{&backend};
  std::optional<ScopedApiDeployment> deployment;
  QTemporaryDir directory;
  std::unique_ptr<PreferenceStore> preferences;
  std::shared_ptr<MemoryChatLocalStore> localStore = std::make_shared<MemoryChatLocalStore>();
  std::shared_ptr<RecordingDraftRepository> drafts = std::make_shared<RecordingDraftRepository>();
  std::unique_ptr<LiveChatRepository> store;
  QList<FriendDmSnapshot> snapshots;

  // ---- Account view, sync recovery, destructive operations, retention ----
  // The journal the next createStore() uses instead of the preference-file one.
  std::shared_ptr<AccountOperationStore> journalOverride;
  // The snapshot store the next createStore() uses instead of localStore.
  std::shared_ptr<ChatLocalStore> localStoreOverride;
};

}  // namespace tovan::testing
