/*
 * Checks how older chat messages are paged in, from the view model that holds the loading state to
 * the triggers that turn scrolling into loads. A fake store stands in for the real one: each load
 * counts itself, then waits at a gate until the test releases it, so a test can look at the state
 * while a load is under way. A gesture reaches the trigger, the trigger asks the view model, and
 * the view model calls the store. The last test covers a separate trigger that asks for more near
 * the end of a list.
 */
#include <QtTest>
#include <stdexcept>

#include "async_gate.h"
#include "core/async/detached.h"
#include "features/chat/domain/history/chat_history_pagination_view_model.h"
#include "features/chat/domain/history/conversation_load_more_trigger.h"
#include "task_runner.h"

using namespace tovan;
using tovan::testing::AsyncGate;

namespace {

// The store's paging: a history state per conversation; each load waits for the test to release it.
class FakePagingSource final : public ChatHistoryPagingSource {
 public:
  ChatHistoryRuntimeState historyStateFor(const QString& conversationId) const override {
    ChatHistoryRuntimeState state = ChatHistoryRuntimeState::uninitialized(conversationId);
    state.initialized = initialized;
    state.olderCursor = olderCursor;
    return state;
  }
  // The result is decided after the wait: fail and nextOlderCursor are read once the gate opens,
  // so a test may still change them while the load is pending. A failing load throws before it
  // touches olderCursor, which leaves the older page available for a retry.
  QCoro::Task<ChatHistoryRuntimeState> loadOlderHistory(QString conversationId) override {
    ++loads;
    // The coroutine holds its own reference, because release() puts another gate into the member
    // and drops its own reference while this load may still be using the old one.
    std::shared_ptr<AsyncGate> wait = gate;
    co_await wait->wait();
    if (fail) throw std::runtime_error("page failed");
    olderCursor = nextOlderCursor;
    co_return historyStateFor(conversationId);
  }
  // Lets the running load finish; the next one waits again.
  void release() {
    // The fresh gate is in place before the old one opens, so a load that starts while the old one
    // resumes waits again instead of running straight through.
    std::shared_ptr<AsyncGate> open = std::exchange(gate, std::make_shared<AsyncGate>());
    open->open();
  }

  bool initialized = true;
  std::optional<QString> olderCursor = QStringLiteral("older-1");
  std::optional<QString> nextOlderCursor = QStringLiteral("older-2");
  bool fail = false;
  int loads = 0;
  std::shared_ptr<AsyncGate> gate = std::make_shared<AsyncGate>();
};

// Ends the pending load and waits up to two seconds for the view model to leave its loading state;
// false means that it never did.
bool settle(FakePagingSource& source, ChatHistoryPaginationViewModel& viewModel) {
  source.release();
  return tovan::testing::waitUntil([&] { return !viewModel.state().isLoadingOlder(); }, 2000);
}

}  // namespace

class ChatHistoryPagingTest : public QObject {
  Q_OBJECT

 private Q_SLOTS:
  void hasMoreFollowsTheStoreWithoutNotifying() {
    // The store is declared before the view model that points to it, so it is destroyed after it.
    // The other tests keep the same order.
    FakePagingSource source;
    source.initialized = false;
    source.olderCursor.reset();
    ChatHistoryPaginationViewModel viewModel(&source, QStringLiteral("c1"));
    QVERIFY(!viewModel.state().hasMore());
    QSignalSpy changed(&viewModel, &ChatHistoryPaginationViewModel::changed);
    source.initialized = true;
    source.olderCursor = QStringLiteral("older-1");
    // The store changed behind the view model's back; the sync picks up the new cursor but must
    // not emit changed.
    viewModel.syncFromRepository();
    QVERIFY(viewModel.state().hasMore());
    QCOMPARE(changed.count(), 0);
  }

  void oneLoadAtATimeAndFailureKeepsHasMore() {
    FakePagingSource source;
    ChatHistoryPaginationViewModel viewModel(&source, QStringLiteral("c1"));
    QSignalSpy changed(&viewModel, &ChatHistoryPaginationViewModel::changed);
    runDetachedForTest(viewModel.loadOlder());
    // The first load is still held at the gate, so this call has to return without reaching the
    // store and without a second notification.
    runDetachedForTest(viewModel.loadOlder());
    QVERIFY(viewModel.state().isLoadingOlder());
    QCOMPARE(source.loads, 1);
    QCOMPARE(changed.count(), 1);
    // Set while the load is waiting: the page then ends with no cursor, and hasMore turns false.
    source.nextOlderCursor.reset();
    QVERIFY(settle(source, viewModel));
    QVERIFY(!viewModel.state().hasMore());
    // One notification for the start of the load and one for its end.
    QCOMPARE(changed.count(), 2);

    // Nothing more: no load at all.
    runDetachedForTest(viewModel.loadOlder());
    QCOMPARE(source.loads, 1);

    FakePagingSource failing;
    failing.fail = true;
    ChatHistoryPaginationViewModel other(&failing, QStringLiteral("c1"));
    runDetachedForTest(other.loadOlder());
    QVERIFY(settle(failing, other));
    QVERIFY(other.state().hasMore());
    QCOMPARE(other.state().errorMessage(), std::optional<QString>(QStringLiteral("较早消息加载失败")));
  }

  void aLoadFinishingAfterDisposeChangesNothing() {
    FakePagingSource source;
    ChatHistoryPaginationViewModel viewModel(&source, QStringLiteral("c1"));
    runDetachedForTest(viewModel.loadOlder());
    QSignalSpy changed(&viewModel, &ChatHistoryPaginationViewModel::changed);
    viewModel.dispose();
    source.release();
    // The event loop runs for a moment so that the released load can finish and, if it wrongly
    // could, notify. settle() would not do here, since a disposed view model stays in its loading
    // state.
    QTest::qWait(20);
    QCOMPARE(changed.count(), 0);
    QVERIFY(viewModel.state().isLoadingOlder());
  }

  void bindingKeepsOneViewModelPerStoreAndConversation() {
    FakePagingSource first;
    FakePagingSource second;
    ChatHistoryPaginationBinding binding;
    ChatHistoryPaginationViewModel* a = binding.bind(QStringLiteral("c1"), &first);
    QVERIFY(a);
    // The id is trimmed before the comparison, so the same view model comes back.
    QCOMPARE(binding.bind(QStringLiteral("  c1 "), &first), a);
    QPointer<ChatHistoryPaginationViewModel> old(a);
    ChatHistoryPaginationViewModel* b = binding.bind(QStringLiteral("c1"), &second);
    QVERIFY(b && b != a);
    // The old view model may be deleted at once or later. QPointer turns null on deletion, so both
    // cases pass as long as a survivor is disposed.
    QVERIFY(!old || old->isDisposed());
    QCOMPARE(binding.bind(QStringLiteral(" "), &second), nullptr);
    QCOMPARE(binding.bind(QStringLiteral("c1"), nullptr), nullptr);
    binding.dispose();
    // A disposed binding hands out nothing, even for an id and a store that worked before.
    QCOMPARE(binding.bind(QStringLiteral("c1"), &first), nullptr);
  }

  void dragToTheTopLoadsOnePagePerGesture() {
    FakePagingSource source;
    ChatHistoryPaginationViewModel viewModel(&source, QStringLiteral("c1"));
    ChatHistoryLoadTrigger trigger;
    trigger.setViewModel(&viewModel);
    trigger.updateMetrics(2000, 0);
    trigger.userScrollStarted();
    // A drag that begins far from the top loads nothing by itself.
    QCOMPARE(source.loads, 0);
    QVERIFY(trigger.updateMetrics(100, 0));
    trigger.userScrollUpdated();
    QCOMPARE(source.loads, 1);
    QVERIFY(settle(source, viewModel));
    // Holding the drag at the top loads nothing more.
    trigger.updateMetrics(0, 0);
    trigger.userScrollUpdated();
    trigger.userScrollEnded();
    // The store still has a cursor, older-2, so it is the one-page-per-gesture rule that holds the
    // load back, not a lack of pages.
    QCOMPARE(source.loads, 1);
    // A new drag at the top loads the next page.
    trigger.userScrollStarted();
    QCOMPARE(source.loads, 2);
    QVERIFY(settle(source, viewModel));
    trigger.userScrollEnded();
  }

  void onlyTheUserLoads() {
    FakePagingSource source;
    ChatHistoryPaginationViewModel viewModel(&source, QStringLiteral("c1"));
    ChatHistoryLoadTrigger trigger;
    trigger.setViewModel(&viewModel);
    // A jump to the top (a search hit) is no gesture.
    trigger.updateMetrics(0, 0);
    QCOMPARE(source.loads, 0);
    // A wheel turn downwards never loads; upwards near the top does.
    trigger.wheel(-120);
    QCOMPARE(source.loads, 0);
    trigger.wheel(120);
    QCOMPARE(source.loads, 1);
    QVERIFY(settle(source, viewModel));
    // Far from the top the wheel does nothing.
    trigger.updateMetrics(900, 0);
    trigger.wheel(120);
    // Again older-2 is waiting, so the distance alone stops this one: 900 is too far from the top,
    // while 100 was near enough in the drag test.
    QCOMPARE(source.loads, 1);
  }

  void aFailedPageWaitsForTheRetry() {
    FakePagingSource source;
    source.fail = true;
    ChatHistoryPaginationViewModel viewModel(&source, QStringLiteral("c1"));
    ChatHistoryLoadTrigger trigger;
    trigger.setViewModel(&viewModel);
    trigger.updateMetrics(0, 0);
    // The button loads without any gesture before it.
    trigger.loadButton();
    QCOMPARE(source.loads, 1);
    QVERIFY(settle(source, viewModel));
    QVERIFY(viewModel.state().errorMessage());
    // No automatic load while the error stands.
    trigger.wheel(120);
    trigger.userScrollStarted();
    trigger.userScrollEnded();
    QCOMPARE(source.loads, 1);
    source.fail = false;
    // Unlike the wheel and the drag, the retry button gets past the standing error, and the
    // successful page clears it.
    trigger.retryButton();
    QCOMPARE(source.loads, 2);
    QVERIFY(settle(source, viewModel));
    QVERIFY(!viewModel.state().errorMessage());
  }

  void loadMoreNearTheEndOfAList() {
    int asked = 0;
    ConversationLoadMoreTrigger trigger([&] { ++asked; });
    // A list shorter than the threshold asks on its first notification, once.
    trigger.scrolled(0);
    trigger.scrolled(0);
    QCOMPARE(asked, 1);
    // Not again until a load has gone on and off.
    trigger.setLoading(true);
    trigger.scrolled(0);
    QCOMPARE(asked, 1);
    trigger.setLoading(false);
    trigger.scrolled(100);
    QCOMPARE(asked, 2);
    // Scrolling away from the end re-arms it; disabled, it never asks.
    trigger.scrolled(241);
    // The threshold is 240 and included: 241 lies outside and re-arms the trigger, 240 asks again.
    trigger.scrolled(240);
    QCOMPARE(asked, 3);
    trigger.setEnabled(false);
    trigger.scrolled(500);
    trigger.scrolled(10);
    QCOMPARE(asked, 3);
  }

 private:
  // Starts the task without awaiting it, so the test goes on while the load is held at the gate.
  static void runDetachedForTest(QCoro::Task<void> task) { tovan::runDetached(std::move(task)); }
};

QTEST_GUILESS_MAIN(ChatHistoryPagingTest)
#include "tst_chat_history_paging.moc"
