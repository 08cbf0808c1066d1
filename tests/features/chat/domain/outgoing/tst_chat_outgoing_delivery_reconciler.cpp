/*
 * Checks how a failed or unconfirmed chat send is settled, first as pure rules and then against a
 * scripted HTTP backend. The table-driven half replays short step lists on one reconciler and
 * compares the answers, then asks whether the entry is still pending. The other half lets a
 * coordinator load the conversation's history, search it for a sent copy of the message and report
 * the outcome through the same reconciler. Every test builds its own reconciler or harness, so no
 * state passes between them. Within a test the order matters: the registration comes first and
 * decides how a later failure is judged.
 */
#include <QtTest>

#include "core/network/api_config.h"
#include "core/network/http_client_factory.h"
#include "fake_backend.h"
#include "features/chat/data/store/chat_outgoing_delivery_reconciliation_coordinator.h"
#include "features/chat/data/transport/chat_api.h"
#include "features/chat/domain/outgoing/chat_outgoing_delivery_reconciler.h"
#include "scoped_network_settings.h"
#include "task_runner.h"

using namespace tovan;
using namespace tovan::testing;
using namespace Qt::StringLiterals;

using Action = ChatOutgoingDeliveryAction;

namespace {

// Turns an action into text so that a whole run can be compared as one string list, with a
// readable diff on failure. The switch has no default label, which lets compilers warn when an
// action is added without a name here.
QString nameOf(Action action) {
  switch (action) {
    case Action::ignore: return u"ignore"_s;
    case Action::keepSending: return u"keepSending"_s;
    case Action::reconcileLatestHistory: return u"reconcile"_s;
    case Action::markSent: return u"markSent"_s;
    case Action::markFailed: return u"markFailed"_s;
  }
  return {};
}

// Runs one step ("op" or "op:argument") on the key (m1, c1); registrations answer "-".
QString step(ChatOutgoingDeliveryReconciler& reconciler, const QString& op) {
  const QString id = u"m1"_s;
  const QString conversation = u"c1"_s;
  const QString name = op.section(u':', 0, 0);
  if (name == "agent"_L1) {
    reconciler.registerInitialAgentSend(id, conversation);
    return u"-"_s;
  }
  if (name == "retry"_L1) {
    reconciler.registerRetryAttempt(id, conversation);
    return u"-"_s;
  }
  if (name == "local"_L1) return nameOf(reconciler.resolveLocalFailure(id, conversation));
  if (name == "durable"_L1) return nameOf(reconciler.confirmDurableSent(id, conversation));
  // Takes everything after the first colon untouched, so "status: Sent " passes " Sent " with both
  // spaces and leaves trimming and case to the reconciler.
  if (name == "status"_L1) return nameOf(reconciler.resolveRetryStatus(id, conversation, op.section(u':', 1)));
  if (name == "serverFailure"_L1) return nameOf(reconciler.beginServerFailureReconciliation(id, conversation));
  if (name == "pendingPage"_L1) return nameOf(reconciler.beginPendingReconciliation(id, conversation));
  if (name == "noCopy"_L1) return nameOf(reconciler.completeHistoryReconciliation(id, conversation));
  if (name == "historyFailed"_L1) return nameOf(reconciler.failHistoryReconciliation(id, conversation));
  // No row expects this answer, so a misspelled step fails the comparison instead of being
  // skipped.
  return u"?"_s;
}

// Builds one message of the history answer in the server's JSON form. Only the fields that decide
// a match are parameters: client id, sender, status and conversation. The server id is derived
// from the client id, so "m1" gives "srv-m1".
QJsonObject historyItem(const QString& clientId, const QString& senderUserId, const QString& status,
                        const QString& conversationId = u"c1"_s) {
  return QJsonObject{{u"id"_s, QString(u"srv-"_s + clientId)},
                     {u"conversation_id"_s, conversationId},
                     {u"client_message_id"_s, clientId},
                     {u"conversation_seq"_s, 7},
                     {u"sender_type"_s, u"user"_s},
                     {u"sender_user_id"_s, senderUserId},
                     {u"content_type"_s, u"text"_s},
                     {u"content"_s, u"hi"_s},
                     {u"status"_s, status},
                     {u"created_at"_s, u"2026-01-05T08:30:00Z"_s}};
}

ScriptedResponse page(const QJsonArray& items) { return ScriptedResponse::envelope(QJsonObject{{u"items"_s, items}}); }

// Wires a real API client and coordinator to the fake backend. The reconciler is shared with the
// coordinator, so a test can register an entry and inspect the same state afterwards.
struct CoordinatorHarness {
  CoordinatorHarness() {
    // The backend has to run before its base URL is read for the client. The reconciler already
    // exists here, although it is declared after the client, because member initializers run
    // before the constructor body.
    backend.start();
    api = ChatApi::create(HttpClientFactory(ApiConfig::resolve(backend.baseUrl())).create(u"tok"_s));
    coordinator.emplace(api, u"me"_s, reconciler);
  }

  ChatOutgoingDeliveryReconciliationResult reconcile(const QString& clientId = u"m1"_s) {
    return runTask(coordinator->reconcileServerFailure(clientId, u"c1"_s));
  }

  ScopedApiDeployment deployment;
  FakeBackend backend;
  std::shared_ptr<ChatApi> api;
  std::shared_ptr<ChatOutgoingDeliveryReconciler> reconciler = std::make_shared<ChatOutgoingDeliveryReconciler>();
  // Optional because it can only be built once the client exists, and because one test destroys it
  // early.
  std::optional<ChatOutgoingDeliveryReconciliationCoordinator> coordinator;
};

const QString kMessagesPath = u"/api/v1/conversations/c1/messages"_s;

}  // namespace

// Lets a scripted response be a column type in a test data table. The macro has to stand outside
// any namespace, hence its place after the closing brace.
Q_DECLARE_METATYPE(ScriptedResponse)

class ChatOutgoingDeliveryReconcilerTest : public QObject {
  Q_OBJECT

 private Q_SLOTS:
  // Each row pairs steps and answers by position, so both lists need the same length, with "-"
  // filling the place of a registration.
  void rules_data() {
    QTest::addColumn<QStringList>("steps");
    QTest::addColumn<QStringList>("answers");
    QTest::addColumn<bool>("pendingAfter");

    QTest::newRow("server failure without entry is final")
        << QStringList{u"serverFailure"_s} << QStringList{u"markFailed"_s} << false;
    QTest::newRow("agent first send: first failure checks history")
        << QStringList{u"agent"_s, u"serverFailure"_s} << QStringList{u"-"_s, u"reconcile"_s} << true;
    QTest::newRow("agent first send: second failure during the check keeps sending")
        << QStringList{u"agent"_s, u"serverFailure"_s, u"serverFailure"_s}
        << QStringList{u"-"_s, u"reconcile"_s, u"keepSending"_s} << true;
    // A failed check does not earn a second one from another server failure: the entry stays
    // pending and waits.
    QTest::newRow("agent first send: failure after a failed check keeps sending")
        << QStringList{u"agent"_s, u"serverFailure"_s, u"historyFailed"_s, u"serverFailure"_s}
        << QStringList{u"-"_s, u"reconcile"_s, u"keepSending"_s, u"keepSending"_s} << true;
    // The last markFailed comes from the missing entry, as in the first row, since the fourth step
    // runs after noCopy has removed it.
    QTest::newRow("agent first send: no sent copy fails it")
        << QStringList{u"agent"_s, u"serverFailure"_s, u"noCopy"_s, u"serverFailure"_s}
        << QStringList{u"-"_s, u"reconcile"_s, u"markFailed"_s, u"markFailed"_s} << false;
    QTest::newRow("no sent copy without a running check changes nothing")
        << QStringList{u"agent"_s, u"noCopy"_s} << QStringList{u"-"_s, u"ignore"_s} << true;
    // Unlike a repeated server failure, a page load may reopen the check after a failed one, and
    // this time the missing copy is final.
    QTest::newRow("page load after a failed check checks again")
        << QStringList{u"agent"_s, u"serverFailure"_s, u"historyFailed"_s, u"pendingPage"_s, u"noCopy"_s}
        << QStringList{u"-"_s, u"reconcile"_s, u"keepSending"_s, u"reconcile"_s, u"markFailed"_s} << false;
    QTest::newRow("page load before any server failure is ignored")
        << QStringList{u"agent"_s, u"pendingPage"_s} << QStringList{u"-"_s, u"ignore"_s} << true;
    QTest::newRow("page load while the check runs keeps sending")
        << QStringList{u"agent"_s, u"serverFailure"_s, u"pendingPage"_s}
        << QStringList{u"-"_s, u"reconcile"_s, u"keepSending"_s} << true;
    QTest::newRow("page load for a retry is ignored")
        << QStringList{u"retry"_s, u"pendingPage"_s} << QStringList{u"-"_s, u"ignore"_s} << true;
    QTest::newRow("history failure without a running check keeps sending")
        << QStringList{u"retry"_s, u"historyFailed"_s} << QStringList{u"-"_s, u"keepSending"_s} << true;
    QTest::newRow("retry: server failure is final")
        << QStringList{u"retry"_s, u"serverFailure"_s} << QStringList{u"-"_s, u"markFailed"_s} << false;
    // The status is matched without regard to case or outer spaces: " Sent " completes the retry.
    // The second "sent" then finds no entry and is ignored, so completion is reported once.
    QTest::newRow("retry: sent status completes it once")
        << QStringList{u"retry"_s, u"status: Sent "_s, u"status:sent"_s}
        << QStringList{u"-"_s, u"markSent"_s, u"ignore"_s} << false;
    QTest::newRow("retry: failed status")
        << QStringList{u"retry"_s, u"status:FAILED"_s} << QStringList{u"-"_s, u"markFailed"_s} << false;
    QTest::newRow("retry: other status keeps sending")
        << QStringList{u"retry"_s, u"status:sending"_s} << QStringList{u"-"_s, u"keepSending"_s} << true;
    QTest::newRow("status of a first send is ignored")
        << QStringList{u"agent"_s, u"status:sent"_s} << QStringList{u"-"_s, u"ignore"_s} << true;
    QTest::newRow("status without entry is ignored")
        << QStringList{u"status:sent"_s} << QStringList{u"ignore"_s} << false;
    // The final serverFailure proves the removal: a surviving agent entry would answer reconcile
    // instead of markFailed.
    QTest::newRow("local failure ends the entry") << QStringList{u"agent"_s, u"local"_s, u"serverFailure"_s}
                                                  << QStringList{u"-"_s, u"markFailed"_s, u"markFailed"_s} << false;
    // Here ignore alone proves little, since a live entry without a server failure answers the
    // same. The false in the last column shows that the entry is gone.
    QTest::newRow("durable sent ends the entry") << QStringList{u"agent"_s, u"durable"_s, u"pendingPage"_s}
                                                 << QStringList{u"-"_s, u"markSent"_s, u"ignore"_s} << false;
    // Without the reset, the second server failure would answer keepSending, because the first
    // check would still be running.
    QTest::newRow("a new registration starts afresh")
        << QStringList{u"agent"_s, u"serverFailure"_s, u"agent"_s, u"serverFailure"_s}
        << QStringList{u"-"_s, u"reconcile"_s, u"-"_s, u"reconcile"_s} << true;
    QTest::newRow("a retry registration replaces the agent entry")
        << QStringList{u"agent"_s, u"retry"_s, u"serverFailure"_s} << QStringList{u"-"_s, u"-"_s, u"markFailed"_s}
        << false;
  }

  void rules() {
    QFETCH(QStringList, steps);
    QFETCH(QStringList, answers);
    QFETCH(bool, pendingAfter);
    ChatOutgoingDeliveryReconciler reconciler;
    QStringList actual;
    for (const QString& op : steps) actual.append(step(reconciler, op));
    QCOMPARE(actual, answers);
    QCOMPARE(reconciler.isPending(u"m1"_s, u"c1"_s), pendingAfter);
  }

  void keysAreTrimmedAndClearedPerConversation() {
    ChatOutgoingDeliveryReconciler reconciler;
    reconciler.registerInitialAgentSend(u" m1 "_s, u" c1"_s);
    reconciler.registerRetryAttempt(u"m2"_s, u"c1"_s);
    reconciler.registerRetryAttempt(u"m3"_s, u"c2"_s);
    // An empty pair is a key like the others and counts as the fourth entry.
    reconciler.registerRetryAttempt(u""_s, u""_s);
    QVERIFY(reconciler.isPending(u"m1"_s, u"c1"_s));
    // Blank and null strings both reduce to the empty key registered above.
    QVERIFY(reconciler.isPending(u"  "_s, QString()));
    QCOMPARE(reconciler.size(), 4);
    // Removes m1 and m2 together, whatever their kind of registration, and leaves m3 because it
    // belongs to c2.
    reconciler.clearConversation(u" c1 "_s);
    QVERIFY(!reconciler.isPending(u"m1"_s, u"c1"_s));
    QVERIFY(!reconciler.isPending(u"m2"_s, u"c1"_s));
    QVERIFY(reconciler.isPending(u"m3"_s, u"c2"_s));
    reconciler.clear();
    QCOMPARE(reconciler.size(), 0);
  }

  // A first send that is not agent-directed has no entry: the server's failure is believed at once.
  void coordinatorDoesNotLoadHistoryForFinalFailures() {
    CoordinatorHarness harness;
    QCOMPARE(harness.reconcile().action, Action::markFailed);
    // Second case: an entry exists, but it is a retry, so the failure is final without a look at
    // the history.
    harness.reconciler->registerRetryAttempt(u"m1"_s, u"c1"_s);
    QCOMPARE(harness.reconcile().action, Action::markFailed);
    QVERIFY(harness.backend.requests().isEmpty());
  }

  void coordinatorFindsTheSentCopy() {
    CoordinatorHarness harness;
    // Three decoys come before the match, each wrong in one respect: another sender, a failed
    // status, another conversation. Only the fourth item fits in all of them, and its status needs
    // trimming and case folding to count as sent.
    harness.backend.script(
        "GET", kMessagesPath,
        page({historyItem(u"m1"_s, u"other"_s, u"sent"_s), historyItem(u"m1"_s, u"me"_s, u"failed"_s),
              historyItem(u"m1"_s, u"me"_s, u"sent"_s, u"c2"_s), historyItem(u"m1"_s, u"me"_s, u" SENT "_s)}));
    harness.reconciler->registerInitialAgentSend(u"m1"_s, u"c1"_s);
    const ChatOutgoingDeliveryReconciliationResult result = harness.reconcile();
    QCOMPARE(result.action, Action::markSent);
    QVERIFY(result.item);
    // The item's status is trimmed, but its case is kept.
    QCOMPARE(result.item->status, u"SENT"_s);
    QCOMPARE(result.item->conversationId, u"c1"_s);
    QVERIFY(!harness.reconciler->isPending(u"m1"_s, u"c1"_s));
    const QList<RecordedRequest> requests = harness.backend.requestsTo(kMessagesPath);
    QCOMPARE(requests.size(), 1);
    QVERIFY(requests[0].query.isEmpty());  // the latest page: no cursor, no anchor
  }

  void coordinatorFailsWithoutSentCopy() {
    CoordinatorHarness harness;
    // The page holds a sent message of the same user and conversation, so only the differing
    // client id rules it out.
    harness.backend.script("GET", kMessagesPath, page({historyItem(u"m2"_s, u"me"_s, u"sent"_s)}));
    harness.reconciler->registerInitialAgentSend(u"m1"_s, u"c1"_s);
    const ChatOutgoingDeliveryReconciliationResult result = harness.reconcile();
    QCOMPARE(result.action, Action::markFailed);
    QVERIFY(!result.item);
    QVERIFY(!harness.reconciler->isPending(u"m1"_s, u"c1"_s));
  }

  void coordinatorKeepsSendingWhenHistoryFails_data() {
    QTest::addColumn<ScriptedResponse>("answer");
    QTest::newRow("business error") << ScriptedResponse::envelope(QJsonValue(), 5001, u"busy"_s);
    // An envelope that reports success but carries null data counts as a failed load, not as an
    // empty page, which would have failed the message.
    QTest::newRow("success without data") << ScriptedResponse::envelope(QJsonValue());
    QTest::newRow("server error") << ScriptedResponse::json(QJsonObject{}, 500);
    QTest::newRow("broken connection") << ScriptedResponse::broken();
  }

  // A failed history request never fails the message; the next latest page settles it.
  void coordinatorKeepsSendingWhenHistoryFails() {
    QFETCH(ScriptedResponse, answer);
    CoordinatorHarness harness;
    harness.backend.scriptOnce("GET", kMessagesPath, answer);
    harness.reconciler->registerInitialAgentSend(u"m1"_s, u"c1"_s);
    QCOMPARE(harness.reconcile().action, Action::keepSending);
    QVERIFY(harness.reconciler->isPending(u"m1"_s, u"c1"_s));
    // The count is recorded rather than assumed, so the later comparison tests only that the
    // second call sends nothing new.
    const qsizetype requests = harness.backend.requestsTo(kMessagesPath).size();
    QCOMPARE(harness.reconcile().action, Action::keepSending);  // one check per send
    QCOMPARE(harness.backend.requestsTo(kMessagesPath).size(), requests);

    const QList<ChatHistoryMessageItem> latest{ChatHistoryMessageItem::fromJson(
        JsonValue::fromQJsonValue(historyItem(u"m1"_s, u"me"_s, u"sent"_s)).toObject())};
    // The failed request ended the running check, so a new one is opened before the page is handed
    // over. completeFromHistory then works on the given list.
    QCOMPARE(harness.reconciler->beginPendingReconciliation(u"m1"_s, u"c1"_s), Action::reconcileLatestHistory);
    const ChatOutgoingDeliveryReconciliationResult settled =
        harness.coordinator->completeFromHistory(u"m1"_s, u"c1"_s, latest);
    QCOMPARE(settled.action, Action::markSent);
    QCOMPARE(settled.item, latest.constFirst());
    QVERIFY(!harness.reconciler->isPending(u"m1"_s, u"c1"_s));
  }

  // The coordinator may go away while its history request is in flight.
  void coordinatorMayBeDestroyedDuringTheRequest() {
    CoordinatorHarness harness;
    harness.backend.script("GET", kMessagesPath, page({historyItem(u"m1"_s, u"me"_s, u"sent"_s)}).withDelay(50));
    harness.reconciler->registerInitialAgentSend(u"m1"_s, u"c1"_s);
    // The task is kept instead of being run at once, so the coordinator can be destroyed between
    // the start of the request and its delayed answer.
    QCoro::Task<ChatOutgoingDeliveryReconciliationResult> running =
        harness.coordinator->reconcileServerFailure(u"m1"_s, u"c1"_s);
    harness.coordinator.reset();
    // The harness still owns the client and the reconciler. The result must be the same as with a
    // living coordinator.
    QCOMPARE(runTask(std::move(running)).action, Action::markSent);
  }
};

// Supplies a core application without a GUI, enough for the event loop that network requests need.
QTEST_GUILESS_MAIN(ChatOutgoingDeliveryReconcilerTest)
#include "tst_chat_outgoing_delivery_reconciler.moc"
