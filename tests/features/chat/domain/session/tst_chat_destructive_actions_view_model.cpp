/*
 * Checks how destructive chat actions are started, shared and finished. The view model derives a
 * key from the action and its normalised ids, and a request whose key is already running joins
 * that run and gets the same outcome. The operations passed in stand for the store: they note
 * their arguments and then wait at a gate, which lets a test look at the running state before it
 * opens the gate. The calls, the gate and the fail flag are used through pointers and must outlive
 * the operations.
 */
#include <QtTest>

#include "async_gate.h"
#include "features/chat/domain/session/chat_destructive_actions_view_model.h"
#include "task_runner.h"

using namespace tovan;
using namespace tovan::testing;
using namespace Qt::StringLiterals;

namespace {

// Arguments exactly as the operations received them, which shows what normalisation was done
// before the store was reached.
struct Calls {
  QList<QPair<QString, QStringList>> deletes;
  QStringList clears;
  QStringList conversationDeletes;
};

// Operations that record their calls, wait for the gate and answer the given result (or fail).
ChatDestructiveActionsViewModel::Operations recordingOperations(Calls* calls, AsyncGate* gate,
                                                                ChatDestructiveActionResult result,
                                                                bool* fail = nullptr) {
  ChatDestructiveActionsViewModel::Operations operations;
  operations.deleteMessages = [calls, gate, result, fail](QString id,
                                                          QStringList ids) -> QCoro::Task<ChatDestructiveActionResult> {
    // Recorded before the wait, so a test can check the arguments while the operation is still
    // held at the gate.
    calls->deletes.append({id, ids});
    co_await gate->wait();
    // The flag is read through the pointer after the gate has opened, so one set of operations can
    // fail in one run and succeed in the next.
    if (fail && *fail) throw std::runtime_error("refused");
    co_return result;
  };
  operations.clearConversation = [calls, gate, result](QString id) -> QCoro::Task<ChatDestructiveActionResult> {
    calls->clears.append(id);
    co_await gate->wait();
    co_return result;
  };
  operations.deleteConversation = [calls, gate, result, fail](QString id) -> QCoro::Task<ChatDestructiveActionResult> {
    calls->conversationDeletes.append(id);
    co_await gate->wait();
    if (fail && *fail) throw std::runtime_error("refused");
    co_return result;
  };
  return operations;
}

// Result of a task that a test lets run in the background. Once done is true, either value or
// error is set.
template <typename T>
struct Collected {
  bool done = false;
  std::optional<T> value;
  std::exception_ptr error;
};

// Drives a task without blocking the test. The shared pointer keeps the result alive for both the
// coroutine and the test, whichever ends first.
template <typename T>
QCoro::Task<void> collect(QCoro::Task<T> task, std::shared_ptr<Collected<T>> out) {
  try {
    out->value = co_await std::move(task);
  } catch (...) {
    out->error = std::current_exception();
  }
  // Set last and on both paths, so a wait for done also ends when the task fails, and value or
  // error is ready by then.
  out->done = true;
}

}  // namespace

class ChatDestructiveActionsViewModelTest : public QObject {
  Q_OBJECT

 private Q_SLOTS:
  // Ids are trimmed, blank ones dropped, duplicates removed and the rest sorted. That way " b",
  // "a", "b" always ends in "a,b", whatever the order of selection.
  void keysNormaliseIds() {
    QCOMPARE(ChatDestructiveActionsViewModel::deleteMessagesKey(u" c "_s, {u" b"_s, u"a"_s, u"b"_s, u""_s, u"  "_s}),
             u"selected_messages_delete:c:a,b"_s);
    QCOMPARE(ChatDestructiveActionsViewModel::clearConversationKey(u" c1 "_s), u"conversation_history_clear:c1"_s);
    QCOMPARE(ChatDestructiveActionsViewModel::deleteConversationKey(u"c1"_s), u"conversation_delete:c1"_s);
  }

  // Two requests for the same deletion run the store operation once and share its outcome; the ids reach the
  // store trimmed, unique and sorted.
  void sameKeyRunsOnceAndSharesOutcome() {
    Calls calls;
    AsyncGate gate;
    ChatDestructiveActionsViewModel viewModel(
        recordingOperations(&calls, &gate, ChatDestructiveActionResult::pending()));
    QSignalSpy changes(&viewModel, &ChatDestructiveActionsViewModel::changed);
    auto first = std::make_shared<Collected<ChatDestructiveActionOutcome>>();
    auto second = std::make_shared<Collected<ChatDestructiveActionOutcome>>();
    auto d1 = collect(viewModel.deleteMessages(u"c"_s, {u" b"_s, u"a"_s, u"b"_s, u""_s}), first);
    // The order, the blanks and the repeats differ from the first request, but both come down to
    // conversation c with a and b, and so to the same key.
    auto d2 = collect(viewModel.deleteMessages(u" c"_s, {u"a"_s, u"b "_s}), second);
    // Two requests are open, yet only one operation waits at the gate.
    QVERIFY(waitUntil([&] { return gate.waiting() == 1; }));
    QVERIFY(viewModel.isRunning(u"selected_messages_delete:c:a,b"_s));
    QCOMPARE(calls.deletes.size(), 1);
    QCOMPARE(calls.deletes[0].first, u"c"_s);
    QCOMPARE(calls.deletes[0].second, (QStringList{u"a"_s, u"b"_s}));
    gate.open();
    QVERIFY(waitUntil([&] { return first->done && second->done; }));
    QCOMPARE(*first->value, ChatDestructiveActionOutcome::pending);
    QCOMPARE(*second->value, ChatDestructiveActionOutcome::pending);
    QVERIFY(viewModel.runningKeys().isEmpty());
    // The start and the end of the shared run account for the two signals; the joined request adds
    // none.
    QCOMPARE(changes.size(), 2);
    QCOMPARE(calls.deletes.size(), 1);
  }

  // A failure reaches every waiter and frees the key at once; after dispose operations still resolve silently.
  void failureFreesKeyAndDisposeIsSilent() {
    Calls calls;
    AsyncGate gate;
    // The gate is open from the start, so the operations in this test pass straight through.
    gate.open();
    bool fail = true;
    ChatDestructiveActionsViewModel viewModel(
        recordingOperations(&calls, &gate, ChatDestructiveActionResult::applied(), &fail));
    QVERIFY_THROWS_EXCEPTION(std::runtime_error, runTask(viewModel.deleteConversation(u"c1"_s)));
    QVERIFY(!viewModel.isRunning(u"conversation_delete:c1"_s));
    fail = false;
    // The same key runs again after the failure and reaches the store a second time, which is why
    // two calls are counted.
    QCOMPARE(runTask(viewModel.deleteConversation(u"c1"_s)), ChatDestructiveActionOutcome::applied);
    QCOMPARE(calls.conversationDeletes.size(), 2);

    QSignalSpy changes(&viewModel, &ChatDestructiveActionsViewModel::changed);
    viewModel.dispose();
    // Dispose silences the signal but does not refuse work: the operation still runs, with the id
    // trimmed, and its outcome is returned.
    QCOMPARE(runTask(viewModel.clearConversation(u" c2 "_s)), ChatDestructiveActionOutcome::applied);
    QCOMPARE(calls.clears, QStringList{u"c2"_s});
    QCOMPARE(changes.size(), 0);
  }

  // The view model may go while its operation runs: the caller still gets the outcome.
  void outcomeOutlivesViewModel() {
    Calls calls;
    AsyncGate gate;
    auto viewModel = std::make_unique<ChatDestructiveActionsViewModel>(
        recordingOperations(&calls, &gate, ChatDestructiveActionResult::applied()));
    auto out = std::make_shared<Collected<ChatDestructiveActionOutcome>>();
    auto driver = collect(viewModel->clearConversation(u"c"_s), out);
    // The operation must really be under way before the view model is destroyed; otherwise the
    // test would not cover a run that is cut off from its owner.
    QVERIFY(waitUntil([&] { return gate.waiting() == 1; }));
    viewModel.reset();
    gate.open();
    QVERIFY(waitUntil([&] { return out->done; }));
    QCOMPARE(*out->value, ChatDestructiveActionOutcome::applied);
  }
};

QTEST_GUILESS_MAIN(ChatDestructiveActionsViewModelTest)
#include "tst_chat_destructive_actions_view_model.moc"
