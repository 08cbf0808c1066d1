#include <QtTest>

#include "features/chat/data/store/chat_store_account_view.h"
#include "scripted_history_chat_api.h"
#include "task_runner.h"

using namespace tovan;
using namespace tovan::testing;
using namespace Qt::StringLiterals;

namespace {

const QString kAccountUser = u"u1"_s;

// Read receipts wait until the test answers them.
class ReadReceiptChatApi : public ScriptedHistoryChatApi {
 public:
  QStringList readCalls;
  QList<OneShot<ChatReadReceiptEnvelope>> readAnswers;

  QCoro::Task<ChatReadReceiptEnvelope> markConversationRead(QString conversationId) override {
    readCalls.append(conversationId);
    readAnswers.append(OneShot<ChatReadReceiptEnvelope>());
    return readAnswers.last().wait();
  }
};

// The store's side: the summaries, and what the account view asked of it.
struct AccountStore {
  QHash<QString, DmConversationSummary> summaries;
  QSet<QString> foreground;
  int saves = 0;
  int recoveries = 0;

  void add(const QString& id, const QString& type, qint64 unread) {
    summaries.insert(id, DmConversationSummary({.conversationId = id, .type = type, .unreadCount = unread}));
  }
  qint64 unread(const QString& id) const { return summaries.value(id).unreadCount(); }
};

QCoro::Task<void> countAccountSave(AccountStore* store) {
  ++store->saves;
  co_return;
}

ChatStoreAccountView::Port accountPort(AccountStore& store) {
  return {.summaryFor = [&store](const QString& id) -> std::optional<DmConversationSummary> {
            if (!store.summaries.contains(id)) return std::nullopt;
            return store.summaries.value(id);
          },
          .replaceSummary = [&store](const DmConversationSummary& s) { store.summaries.insert(s.conversationId(), s); },
          .persistAndEmit = [&store] { return countAccountSave(&store); },
          .requestSyncRecovery = [&store] { ++store.recoveries; },
          .isForeground = [&store](const QString& id) { return store.foreground.contains(id); }};
}

ChatRealtimeConversationUnreadUpdatedEvent unreadUpdate(const QString& id, qint64 unread, qint64 syncVersion,
                                                        const QString& user = kAccountUser) {
  return {.conversationId = id,
          .userId = user,
          .unreadCount = unread,
          .reason = ConversationUnreadReason::messageCreated,
          .syncVersion = syncVersion};
}

ChatRealtimeConversationUnreadUpdatedEvent markReadUpdate(const QString& id, qint64 syncVersion, qint64 stateVersion) {
  return {.conversationId = id,
          .userId = kAccountUser,
          .unreadCount = 0,
          .reason = ConversationUnreadReason::markRead,
          .syncVersion = syncVersion,
          .readThroughMessageId = u"m9"_s,
          .unreadMentionCount = 0,
          .stateVersion = stateVersion};
}

ChatReadReceiptEnvelope readReceiptAnswer(const QString& id, qint64 unread, qint64 stateVersion) {
  return {.code = 0,
          .message = u"ok"_s,
          .data = ChatReadReceiptData{.conversationId = id, .unreadCount = unread, .stateVersion = stateVersion}};
}

}  // namespace

class ChatStoreAccountViewTest : public QObject {
  Q_OBJECT

 private Q_SLOTS:
  void unreadCountsApplyInSyncVersionOrder() {
    AccountStore store;
    store.add(u"c1"_s, u"dm"_s, 0);
    ChatStoreAccountView view(std::make_shared<ReadReceiptChatApi>(), kAccountUser, accountPort(store));

    runTask(view.handleUnreadUpdated(unreadUpdate(u"c1"_s, 3, 1)));
    QCOMPARE(store.unread(u"c1"_s), 3);
    QCOMPARE(store.saves, 1);

    runTask(view.handleUnreadUpdated(unreadUpdate(u"c1"_s, 7, 1)));  // repeated version
    runTask(view.handleUnreadUpdated(unreadUpdate(u"c1"_s, 8, 2, u"someone-else"_s)));
    QCOMPARE(store.unread(u"c1"_s), 3);
    QCOMPARE(store.recoveries, 0);

    runTask(view.handleUnreadUpdated(unreadUpdate(u"c1"_s, 5, 4)));  // version 3 was skipped
    QCOMPARE(store.unread(u"c1"_s), 3);
    QCOMPARE(store.recoveries, 1);

    runTask(view.handleUnreadUpdated(unreadUpdate(u"c1"_s, 6, 5)));
    QCOMPARE(store.unread(u"c1"_s), 6);
    QCOMPARE(store.saves, 2);
  }

  void aLocalAgentUnreadMarkHoldsUntilAReadReceipt() {
    AccountStore store;
    store.add(u"a1"_s, u"agent"_s, 0);
    store.add(u"d1"_s, u"dm"_s, 0);
    ChatStoreAccountView view(std::make_shared<ReadReceiptChatApi>(), kAccountUser, accountPort(store));

    view.markAgentConversationUnreadLocally(u"a1"_s);
    QCOMPARE(store.unread(u"a1"_s), 1);
    QCOMPARE(view.effectiveUnreadCount(u"d1"_s, u"dm"_s, 0), 0);
    view.markAgentConversationUnreadLocally(u"d1"_s);
    QCOMPARE(view.effectiveUnreadCount(u"d1"_s, u"dm"_s, 0), 0);  // only agent conversations are held

    runTask(view.handleUnreadUpdated(unreadUpdate(u"a1"_s, 0, 1)));
    QCOMPARE(store.unread(u"a1"_s), 1);

    runTask(view.handleUnreadUpdated(markReadUpdate(u"a1"_s, 2, 1)));
    QCOMPARE(store.unread(u"a1"_s), 0);
    QCOMPARE(view.effectiveUnreadCount(u"a1"_s, u"agent"_s, 0), 0);
  }

  void aReadReceiptIsSentOnceAtATimeAndItsAnswerChecked() {
    AccountStore store;
    store.add(u"c1"_s, u"dm"_s, 4);
    auto api = std::make_shared<ReadReceiptChatApi>();
    ChatStoreAccountView view(api, kAccountUser, accountPort(store));

    QCoro::Task<void> first = view.markConversationRead(u" c1 "_s);
    runTask(view.markConversationRead(u"c1"_s));  // already in flight: nothing sent
    runTask(view.markConversationRead(u"  "_s));
    QCOMPARE(api->readCalls, QStringList{u"c1"_s});

    api->readAnswers[0].complete(readReceiptAnswer(u"c2"_s, 0, 1));  // the answer names another conversation
    runTask(std::move(first));
    QCOMPARE(store.unread(u"c1"_s), 4);
    QCOMPARE(store.saves, 0);

    QCoro::Task<void> second = view.markConversationRead(u"c1"_s);
    api->readAnswers[1].complete(readReceiptAnswer(u"c1"_s, 0, 2));
    runTask(std::move(second));
    QCOMPARE(store.unread(u"c1"_s), 0);
    QCOMPARE(store.saves, 1);

    // A stale receipt (state version below the last) changes nothing.
    store.add(u"c1"_s, u"dm"_s, 2);
    QCoro::Task<void> third = view.markConversationRead(u"c1"_s);
    api->readAnswers[2].complete(readReceiptAnswer(u"c1"_s, 0, 1));
    runTask(std::move(third));
    QCOMPARE(store.unread(u"c1"_s), 2);
  }

  void aForegroundConversationCountedUnreadIsReadAgain() {
    AccountStore store;
    store.add(u"c1"_s, u"dm"_s, 0);
    store.foreground.insert(u"c1"_s);
    auto api = std::make_shared<ReadReceiptChatApi>();
    ChatStoreAccountView view(api, kAccountUser, accountPort(store));

    runTask(view.handleUnreadUpdated(unreadUpdate(u"c1"_s, 2, 1)));
    QCOMPARE(api->readCalls, QStringList{u"c1"_s});

    view.clear();  // forgets the versions and the receipt in flight
    runTask(view.handleUnreadUpdated(unreadUpdate(u"c1"_s, 1, 1)));
    QCOMPARE(store.unread(u"c1"_s), 1);
    QCOMPARE(api->readCalls.size(), 2);

    for (OneShot<ChatReadReceiptEnvelope>& answer : api->readAnswers) answer.complete(readReceiptAnswer(u"c1"_s, 0, 1));
    QTRY_COMPARE(store.unread(u"c1"_s), 0);
    QTRY_COMPARE(store.saves, 3);
  }
};

QTEST_GUILESS_MAIN(ChatStoreAccountViewTest)
#include "tst_chat_store_account_view.moc"
