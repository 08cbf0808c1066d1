/*
 * Checks how changes of group membership reach the store, both when a member is removed through
 * the API and when a system message reports an added one. The API double holds back each removal,
 * which lets a test act between the request and its answer, for instance by closing the lifecycle
 * gate. The store double counts saves and copies that count when a detail fetch begins, so the
 * rule that a save precedes the reload becomes a number to compare. Port callbacks outside these
 * paths throw, so an unexpected call does not pass as a quiet success.
 */
#include <QtTest>

#include "core/network/api_exception.h"
#include "features/chat/data/store/chat_repository_lifecycle_gate.h"
#include "features/chat/data/store/chat_store_groups.h"
#include "scripted_history_chat_api.h"
#include "task_runner.h"

using namespace tovan;
using namespace tovan::testing;
using namespace Qt::StringLiterals;

namespace {

// Passed to the groups object as the current user; a member id has to equal it after trimming to
// count as one's own removal.
const QString kMe = u"me"_s;

// Member removals wait until the test answers them.
class GroupsChatApi : public ScriptedHistoryChatApi {
 public:
  // Holds "conversation/member" as the API received them, so it shows whether the ids were trimmed
  // on the way.
  QStringList removals;
  // Grows in step with removals: the answer at index 0 belongs to the first call.
  QList<OneShot<BasicEnvelope>> removalAnswers;

  // A plain function, not a coroutine: the call is recorded at once and only the returned task
  // waits.
  QCoro::Task<BasicEnvelope> removeConversationMember(QString conversationId, QString memberId) override {
    removals.append(conversationId + u'/' + memberId);
    removalAnswers.append(OneShot<BasicEnvelope>());
    return removalAnswers.last().wait();
  }
};

// The store's side: its snapshot, and what the group operations asked of it.
struct GroupsStore {
  FriendDmSnapshot snapshot = FriendDmSnapshot::empty();
  // Counts attempts, so a save that fails is included.
  int saves = 0;
  QStringList localMutations;
  QStringList detailFetches;
  // The saves made when each detail fetch started.
  QList<int> savesAtDetailFetch;
  bool detailFails = false;
  bool saveFails = false;
  int scheduledSaves = 0;

  // Only the conversations are set in the changes; the rest of the snapshot is carried over by
  // copyWith.
  void setConversations(QList<DmConversationSummary> conversations) {
    FriendDmSnapshot::Changes changes;
    changes.conversations = std::move(conversations);
    snapshot = snapshot.copyWith(changes);
  }
  // Needs a conversation in the snapshot, since constFirst must not be called on an empty list.
  DmConversationSummary only() const { return snapshot.conversations().constFirst(); }
};

QCoro::Task<void> countGroupsSave(GroupsStore* store) {
  ++store->saves;
  // Thrown inside a coroutine, so the exception is kept in the task and reaches whoever awaits it,
  // not the caller of the callback.
  if (store->saveFails) throw std::runtime_error("disk full");
  co_return;
}

QCoro::Task<std::optional<DmConversationSummary>> fetchGroupDetail(GroupsStore* store, QString conversationId) {
  store->detailFetches.append(conversationId);
  // Copied before the fetch can fail, so the order of save and reload can be checked in the
  // failing rows as well.
  store->savesAtDetailFetch.append(store->saves);
  if (store->detailFails) throw ApiException(u"forbidden"_s, u"403"_s);
  // A successful fetch returns no summary and leaves the snapshot alone, so what a test finds
  // there afterwards was put there by the group operations.
  co_return std::nullopt;
}

// As the callbacks refer to store, it has to outlive the groups object built from this port.
ChatStoreGroups::Port groupsPort(GroupsStore& store) {
  return {
      .snapshot = [&store] { return store.snapshot; },
      .setConversations =
          [&store](QList<DmConversationSummary> conversations) { store.setConversations(std::move(conversations)); },
      .upsertConversationSummary = [](const ChatConversationListItem&) -> DmConversationSummary {
        throw std::logic_error("no conversation answers here");
      },
      .markLocalMutation = [&store](const QString& conversationId) { store.localMutations.append(conversationId); },
      .persistAndEmit = [&store] { return countGroupsSave(&store); },
      .refreshConversations = []() -> QCoro::Task<void> { throw std::logic_error("no first page reload here"); },
      .fetchDetail = [&store](QString conversationId) { return fetchGroupDetail(&store, std::move(conversationId)); },
      .refreshDetailSilently = [](QString, ChatReconciliationGenerationToken) -> QCoro::Task<void> {
        // The lambda has no co_await or co_return, so it throws at the call itself and not through
        // the task it is declared to return.
        throw std::logic_error("no silent detail refresh here");
      },
      .scheduleSave = [&store] { ++store.scheduledSaves; }};
}

// Conversation "g1" of the type, with three unread messages.
DmConversationSummary listedGroup(const QString& type) {
  // Starts available and with a count above zero, so that both changes made by a removal can be
  // seen.
  return DmConversationSummary(
      {.conversationId = u"g1"_s, .type = type, .isAvailable = true, .updatedAt = atSecond(5), .unreadCount = 3});
}

// The ids are fixed to m1 and g1; what varies is the sender and the type in the metadata, on which
// the handling depends.
MessageCreatedEventData memberEvent(const QString& senderType, const QString& contentType, const QString& type) {
  MessageCreatedEventData event;
  event.messageId = u"m1"_s;
  event.conversationId = u"g1"_s;
  event.senderType = senderType;
  event.contentType = contentType;
  event.metadata = JsonObject{{u"type"_s, JsonValue(type)}};
  return event;
}

}  // namespace

class ChatStoreGroupsTest : public QObject {
  Q_OBJECT

 private Q_SLOTS:
  void anAcceptedRemovalReloadsTheDetail_data() {
    QTest::addColumn<QString>("type");
    QTest::addColumn<QString>("member");
    QTest::addColumn<bool>("detailFails");
    QTest::addColumn<bool>("marked");
    QTest::addColumn<bool>("raises");
    // The failed reload is swallowed here, because losing access to the group is the expected
    // result of one's own removal. The padded " me " must still be recognised as the current user.
    QTest::newRow("current user, reload fails") << u"group"_s << u" me "_s << true << true << false;
    // The capital letter shows that the group type is matched without regard to case.
    QTest::newRow("current user, reloaded") << u"Group"_s << kMe << false << true << false;
    // Being the current user is not enough: a dm keeps its availability and its unread count, yet
    // its detail is still fetched.
    QTest::newRow("current user of a conversation not a group") << u"dm"_s << kMe << true << false << false;
    // For another member the reload is expected to work, so its failure is passed on to the
    // caller.
    QTest::newRow("other member, reload fails") << u"group"_s << u"u-3"_s << true << false << true;
    QTest::newRow("other member, reloaded") << u"group"_s << u"u-3"_s << false << false << false;
  }

  // The current user's removal marks the group unavailable before the reload, which it may no longer read.
  void anAcceptedRemovalReloadsTheDetail() {
    QFETCH(QString, type);
    QFETCH(QString, member);
    QFETCH(bool, detailFails);
    QFETCH(bool, marked);
    QFETCH(bool, raises);
    GroupsStore store;
    store.setConversations({listedGroup(type)});
    store.detailFails = detailFails;
    auto api = std::make_shared<GroupsChatApi>();
    ChatRepositoryLifecycleGate gate;
    ChatStoreGroups groups(api, kMe, gate, groupsPort(store));

    // The task runs up to its first wait before this call returns, so the request can be checked
    // on the next line without turning the event loop.
    QCoro::Task<void> removing = groups.removeConversationMember(u" g1 "_s, member);
    QCOMPARE(api->removals, QStringList{u"g1/"_s + member.trimmed()});
    // Must come before runTask, which would otherwise wait for an answer that nobody gives.
    api->removalAnswers[0].complete({.code = 0, .message = u"ok"_s});
    bool raised = false;
    try {
      runTask(std::move(removing));
    } catch (const ApiException&) {
      raised = true;
    }

    QCOMPARE(raised, raises);
    QCOMPARE(store.detailFetches, QStringList{u"g1"_s});
    const DmConversationSummary group = store.only();
    QCOMPARE(group.isAvailable(), !marked);
    // The unread count drops from 3 to 0 along with the marking and otherwise stays at 3.
    QCOMPARE(group.unreadCount(), marked ? 0 : 3);
    QCOMPARE(group.unavailableReason(),
             marked ? std::optional(QString(kUnavailableGroupMemberRequired)) : std::optional<QString>());
    QCOMPARE(store.localMutations, marked ? QStringList{u"g1"_s} : QStringList());
    // Saved before the reload is asked for.
    QCOMPARE(store.savesAtDetailFetch, QList<int>{marked ? 1 : 0});
  }

  void aRemovalThatFailsOrOutlivesTheGateChangesNothing_data() {
    QTest::addColumn<bool>("closeGate");
    QTest::addColumn<qint64>("code");
    QTest::addColumn<bool>("raises");
    // A non-zero code in the envelope is a refusal, even though the call itself returned normally;
    // it surfaces as an ApiException with the code "40401".
    QTest::newRow("refused") << false << 40401LL << true;
    // The server accepted this removal, but a closed gate ends the operation quietly, with neither
    // a change nor an exception.
    QTest::newRow("answered after the gate closed") << true << 0LL << false;
  }

  void aRemovalThatFailsOrOutlivesTheGateChangesNothing() {
    QFETCH(bool, closeGate);
    QFETCH(qint64, code);
    QFETCH(bool, raises);
    GroupsStore store;
    store.setConversations({listedGroup(u"group"_s)});
    auto api = std::make_shared<GroupsChatApi>();
    ChatRepositoryLifecycleGate gate;
    ChatStoreGroups groups(api, kMe, gate, groupsPort(store));

    // The current user and a real group are used because that pair would change the store if the
    // removal went through.
    QCoro::Task<void> removing = groups.removeConversationMember(u"g1"_s, kMe);
    // Closed after the request was sent and before it is answered, so the gate has to be looked at
    // again once the wait ends.
    if (closeGate) gate.close();
    api->removalAnswers[0].complete({.code = code, .message = u"not a member"_s});
    bool raised = false;
    try {
      runTask(std::move(removing));
    } catch (const ApiException& failure) {
      raised = true;
      QCOMPARE(failure.code(), std::optional(QString::number(code)));
    }

    QCOMPARE(raised, raises);
    QVERIFY(store.only().isAvailable());
    QCOMPARE(store.saves, 0);
    QVERIFY(store.detailFetches.isEmpty());
  }

  void aMemberAddedMessageReloadsTheDetailInTheBackground_data() {
    QTest::addColumn<QString>("senderType");
    QTest::addColumn<QString>("metadataType");
    QTest::addColumn<bool>("handled");
    // Both conditions hold only here: the sender is the system and the metadata names an added
    // member. Each of the other rows breaks one of them.
    QTest::newRow("member added") << u"system"_s << u"group_member_added"_s << true;
    QTest::newRow("from a user") << u"user"_s << u"group_member_added"_s << false;
    QTest::newRow("another system message") << u"system"_s << u"group_renamed"_s << false;
  }

  void aMemberAddedMessageReloadsTheDetailInTheBackground() {
    QFETCH(QString, senderType);
    QFETCH(QString, metadataType);
    QFETCH(bool, handled);
    GroupsStore store;
    ChatRepositoryLifecycleGate gate;
    ChatStoreGroups groups(std::make_shared<GroupsChatApi>(), kMe, gate, groupsPort(store));

    // The return value says whether the message was taken; it is available at once, without
    // waiting for the save or the reload.
    QCOMPARE(groups.handleGroupMemberAddedMessage(memberEvent(senderType, u"system"_s, metadataType)), handled);
    // The work runs on in the background, so the event loop is turned until the fetch has been
    // recorded.
    QTRY_COMPARE(store.detailFetches, handled ? QStringList{u"g1"_s} : QStringList());
    // Saved before the reload is asked for.
    QCOMPARE(store.savesAtDetailFetch, handled ? QList<int>{1} : QList<int>());
    QCOMPARE(store.saves, handled ? 1 : 0);
    // The save succeeded, so there is no reason to schedule another.
    QCOMPARE(store.scheduledSaves, 0);
  }

  void aFailedBackgroundSaveIsScheduledAgainWhileTheGateIsOpen_data() {
    QTest::addColumn<bool>("detailFails");
    QTest::addColumn<bool>("closeGate");
    QTest::addColumn<int>("scheduled");
    QTest::newRow("gate open") << false << false << 1;
    // The second failure neither adds another scheduled save nor keeps the first from being
    // scheduled.
    QTest::newRow("gate open, reload fails too") << true << false << 1;
    // After closing, a failed save is dropped instead of being put off to a later time.
    QTest::newRow("gate closed") << false << true << 0;
  }

  void aFailedBackgroundSaveIsScheduledAgainWhileTheGateIsOpen() {
    QFETCH(bool, detailFails);
    QFETCH(bool, closeGate);
    QFETCH(int, scheduled);
    GroupsStore store;
    store.saveFails = true;
    store.detailFails = detailFails;
    ChatRepositoryLifecycleGate gate;
    // Closed before the message arrives, yet the message is still handled and the detail fetched;
    // only the new save is held back.
    if (closeGate) gate.close();
    ChatStoreGroups groups(std::make_shared<GroupsChatApi>(), kMe, gate, groupsPort(store));

    QVERIFY(groups.handleGroupMemberAddedMessage(memberEvent(u"system"_s, u"system"_s, u"group_member_added"_s)));
    // The reload still runs after the failed save.
    QTRY_COMPARE(store.detailFetches, QStringList{u"g1"_s});
    QCOMPARE(store.scheduledSaves, scheduled);
  }
};

QTEST_GUILESS_MAIN(ChatStoreGroupsTest)
#include "tst_chat_store_groups.moc"
