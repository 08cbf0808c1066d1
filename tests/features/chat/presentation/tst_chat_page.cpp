/*
 * Qt Test cases that open a whole ChatPage on a test host and check store binding, notices, scroll
 * position, search highlights and history paging. Some cases put ready-made conversations on the
 * host and announce changes through its notifier; others bind a LiveChatRepository built by a
 * fixture with scripted replies. Scroll corrections run through the FrameScheduler singleton, so
 * cases wait until nothing is pending, or for a short time, before they read offsets. The host is
 * declared before the page, so the page is destroyed first and can still report to it.
 */
#include <QtTest>

#include <QLabel>

#include "chat_sending_fixture.h"
#include "chat_store_fixture.h"
#include "core/async/detached.h"
#include "core/theme/app_theme.h"
#include "core/theme/appearance.h"
#include "features/chat/data/store/live_chat_repository.h"
#include "features/chat/presentation/forward/chat_forwarding_controller.h"
#include "features/chat/presentation/page/chat_page.h"
#include "features/chat/presentation/timeline/chat_history_load_status.h"
#include "features/chat/presentation/timeline/chat_timeline_view.h"
#include "features/chat/presentation/timeline/message_bubble_layout.h"
#include "scripted_history_chat_api.h"
#include "shared/widgets/app_toast.h"
#include "shared/widgets/frame_scheduler.h"
#include "shared/widgets/inline_notice.h"
#include "shared/widgets/overlay_layer.h"
#include "task_runner.h"
#include "widgets/chat_page_test_host.h"

using namespace tovan;
using namespace tovan::testing;

namespace {

// A fixed start time keeps message order and spacing independent of when the tests run.
const QDateTime kBase(QDate(2026, 6, 15), QTime(8, 0));

// Builds the key the timeline uses for a row: "message:s40" becomes
// "chat-message-item:message:s40".
QString itemKey(const QString& messageKey) { return QStringLiteral("chat-message-item:") + messageKey; }

std::unique_ptr<ChatPage> openPage(ChatPageTestHost& host, const QString& id,
                                   std::optional<QString> highlight = std::nullopt) {
  auto page = std::make_unique<ChatPage>(&host, id, 0, std::move(highlight));
  // The size is fixed because the scroll cases depend on how much of the conversation fits in the
  // viewport.
  page->resize(420, 700);
  page->show();
  QTest::qWait(60);
  // The opening jump to the bottom is corrected once the rows are measured: wait for that (slow builds take
  // longer than the wait above), so a test's own scrolling is not undone by it.
  waitUntil([] { return !FrameScheduler::instance().hasPending(); }, 2000);
  return page;
}

// The payload is empty and the id is derived from type, so two events from here differ only in
// their type and the page can tell them apart by nothing else.
ChatRealtimeEventEnvelope realtimeEvent(const QString& type) {
  return ChatRealtimeEventEnvelope(QStringLiteral("e-") + type, type, atSecond(1), std::nullopt, JsonObject());
}

std::shared_ptr<ChatMessage> newMessage(const QString& id, const QDateTime& time, const QString& text) {
  ChatMessage::Init init;
  init.time = time;
  // Sets the server id to the same value as the message id.
  init.serverMessageId = id;
  return std::make_shared<ChatMessage>(id, QStringLiteral("小林"), text, MessageKind::friend_, init);
}

}  // namespace

class ChatPageTest : public QObject {
  Q_OBJECT

 private Q_SLOTS:
  // Qt Test calls init() before every test function, so each case starts from the light theme.
  void init() { Appearance::instance().setTheme(CorvaneAppTheme::light(), 0); }

  // ---- Binding to the chat store ----

  void bindsOnceTheStoreAppearsAndSetsTheForeground() {
    ChatStoreFixture chat;
    chat.conversations.setConversations({FakeChatConversations::conversation(QStringLiteral("c1"))});
    LiveChatRepository& store = chat.bootstrap();
    ChatPageTestHost host;
    // The host learns the conversation from a snapshot while no store is bound yet, so the page
    // can show c1 without a repository.
    host.project(store.currentSnapshot());
    auto page = openPage(host, QStringLiteral("dm-c1"));
    QCOMPARE(page->boundRepository(), nullptr);
    QVERIFY(host.opens.isEmpty());
    // Visibility is reported even before a store is bound, under the bare id c1 and not the page's
    // id dm-c1.
    QCOMPARE(host.visibleCalls, QStringList{QStringLiteral("+c1")});

    host.bindStore(&store);
    QVERIFY(waitUntil([&] { return page->boundRepository() == &store; }, 1000));
    QCOMPARE(page->bindingGeneration(), 1);
    // The server open has to wait for the store: the list was empty before binding and now holds
    // exactly one entry.
    QVERIFY(waitUntil([&] { return host.opens == QStringList{QStringLiteral("c1/0")}; }, 1000));

    // Another store: new subscriptions and generation.
    ChatStoreFixture other;
    other.conversations.setConversations({FakeChatConversations::conversation(QStringLiteral("c1"))});
    LiveChatRepository& second = other.bootstrap();
    host.bindStore(&second);
    // Tells the page to look at the host again, where it finds a different repository and binds
    // anew.
    Q_EMIT host.notifier.chatStateChanged();
    QVERIFY(waitUntil([&] { return page->boundRepository() == &second; }, 1000));
    QCOMPARE(page->bindingGeneration(), 2);
    // Lets the rebuilds caused by the new binding finish, so that the count taken next is a stable
    // baseline.
    QTest::qWait(60);
    const int rebuilds = page->rebuildCount();
    // The first store is still alive and emits, but the page has left it; a remaining subscription
    // would raise the rebuild count.
    Q_EMIT store.snapshots(store.currentSnapshot());
    QTest::qWait(40);
    QCOMPARE(page->rebuildCount(), rebuilds);

    // Closing clears the host's visible conversation.
    page.reset();
    // Checked after the page is destroyed, with the host still alive to record the call.
    QCOMPARE(host.visibleCalls.last(), QStringLiteral("-c1"));
  }

  void coalescesSnapshotsAndIgnoresPresence() {
    ChatStoreFixture chat;
    chat.conversations.setConversations({FakeChatConversations::conversation(QStringLiteral("c1"))});
    LiveChatRepository& store = chat.bootstrap();
    ChatPageTestHost host;
    host.bindStore(&store);
    auto page = openPage(host, QStringLiteral("dm-c1"));
    QTest::qWait(60);

    int before = page->rebuildCount();
    // The ten signals are emitted without returning to the event loop, so the page must merge them
    // into one rebuild.
    for (int i = 0; i < 10; ++i) Q_EMIT store.snapshots(store.currentSnapshot());
    QTest::qWait(60);
    QCOMPARE(page->rebuildCount(), before + 1);

    before = page->rebuildCount();
    Q_EMIT store.realtimeEvents(realtimeEvent(QStringLiteral("presence.updated")));
    QTest::qWait(40);
    QCOMPARE(page->rebuildCount(), before);
    // The counterpart to the presence event: same signal, same empty payload, another type. It
    // shows that the unchanged count above comes from filtering and not from a missing
    // subscription.
    Q_EMIT store.realtimeEvents(realtimeEvent(QStringLiteral("system.notice")));
    QTest::qWait(40);
    QCOMPARE(page->rebuildCount(), before + 1);
  }

  void aFailedServerOpenIsNotRetried() {
    ChatStoreFixture chat;
    chat.conversations.setConversations({FakeChatConversations::conversation(QStringLiteral("c1"))});
    LiveChatRepository& store = chat.bootstrap();
    ChatPageTestHost host;
    // Set before the page opens, so that its first and only attempt is the one that fails.
    host.openSucceeds = false;
    host.bindStore(&store);
    auto page = openPage(host, QStringLiteral("dm-c1"));
    for (int i = 0; i < 3; ++i) {
      // Each notification makes the page look at its state again, which is when a repeated open
      // would happen. The list must still hold the single first attempt.
      Q_EMIT host.notifier.agentStateChanged();
      QTest::qWait(30);
    }
    QCOMPARE(host.opens, QStringList{QStringLiteral("c1/0")});
  }

  // ---- Notices ----

  void readOnlyAndDisconnectedNotices() {
    ChatPageTestHost host;
    auto group = conversationWithMessages(QStringLiteral("group-g1"), 3, kBase, 60, ConversationKind::group);
    // This reason is what makes the page replace the composer with the read-only text and leave
    // out the settings menu.
    group->unavailableReason = QStringLiteral("OWNER_READ_ONLY");
    auto dm = conversationWithMessages(QStringLiteral("dm-c1"), 3, kBase);
    host.conversations = {group, dm};
    // Created without a parent and handed to the page below. The minimum height gives it a real
    // size, so its being hidden is due to the page and not to an empty widget.
    auto composer = new QWidget;
    composer->setObjectName(QStringLiteral("composer"));
    composer->setMinimumHeight(56);

    auto groupPage = openPage(host, QStringLiteral("group-g1"));
    groupPage->setComposer(composer);
    QCOMPARE(groupPage->disabledComposerText(), std::optional<QString>(QStringLiteral("只读查看，无法发送消息")));
    auto* label = groupPage->findChild<QLabel*>(QStringLiteral("chat-disabled-composer-text"));
    QVERIFY(label && label->isVisible());
    QCOMPARE(label->text(), QStringLiteral("只读查看，无法发送消息"));
    QVERIFY(!composer->isVisible());
    QVERIFY(!groupPage->findChild<QWidget*>(QStringLiteral("chat-settings-menu")));
    // A read-only conversation is explained in the composer's place; the banner is kept for
    // connection trouble.
    QVERIFY(!groupPage->bannerText());

    // Changed before the second page opens, so the banner has to be there from its first build,
    // without a notification.
    host.connection = ChatConnectionPhase::disconnected;
    auto dmPage = openPage(host, QStringLiteral("dm-c1"));
    QCOMPARE(dmPage->bannerText(), std::optional<QString>(QStringLiteral("聊天连接已断开，请稍后重试。")));
    auto* banner = dmPage->findChild<InlineNotice*>(QStringLiteral("chat-connection-banner"));
    QVERIFY(banner && banner->isVisible());
    QVERIFY(dmPage->findChild<QWidget*>(QStringLiteral("chat-settings-menu")));
    QCOMPARE(dmPage->inputHint(), QStringLiteral("输入消息"));
    host.connection = ChatConnectionPhase::connected;
    // The connection is a plain field of the host, so the page learns of the change only through
    // this signal.
    Q_EMIT host.notifier.agentStateChanged();
    QTest::qWait(30);
    QVERIFY(!dmPage->bannerText());
  }

  void emptyConversationShowsTheEmptyState() {
    ChatPageTestHost host;
    // The conversation exists and resolves; it merely has no messages, which must give the empty
    // state.
    host.conversations = {conversationWithMessages(QStringLiteral("group-g1"), 0, kBase, 60, ConversationKind::group)};
    auto page = openPage(host, QStringLiteral("group-g1"));
    auto* empty = page->findChild<ChatEmptyState*>(QStringLiteral("chat-empty-state"));
    QVERIFY(empty && empty->isVisible());
    QCOMPARE(empty->title(), QStringLiteral("暂无聊天记录"));
    QCOMPARE(empty->message(), QStringLiteral("发一条消息，开始群聊。"));
  }

  void fallsBackWhenTheConversationLeavesTheList() {
    ChatPageTestHost host;
    host.conversations = {conversationWithMessages(QStringLiteral("dm-a"), 2, kBase),
                          conversationWithMessages(QStringLiteral("dm-b"), 2, kBase)};
    // The selected conversation is second in the list, so the fallback is seen to follow the
    // selection and not to take the first entry.
    host.selected = QStringLiteral("dm-b");
    auto page = openPage(host, QStringLiteral("dm-gone"));
    QCOMPARE(page->activeConversationId(), QStringLiteral("dm-b"));
    host.conversations.clear();
    Q_EMIT host.notifier.chatStateChanged();
    QTest::qWait(40);
    // With nothing left to fall back to, the try variant returns an empty result while
    // resolveConversation() throws, so callers that may run at such a moment need the former.
    QVERIFY(!page->tryResolveConversation());
    QVERIFY_THROWS_EXCEPTION(std::logic_error, page->resolveConversation());
  }

  // ---- Scroll stability ----

  void keepsTheReaderOrFollowsTheBottom_data() {
    QTest::addColumn<int>("distance");
    QTest::addColumn<bool>("olderAbove");
    QTest::addColumn<bool>("follows");
    QTest::newRow("at the bottom, new below") << 0 << false << true;
    // The limit is inclusive: 96 px from the bottom still follows a new message, and 97 px, in the
    // next row, keeps the reader in place.
    QTest::newRow("96 px up, new below") << 96 << false << true;
    QTest::newRow("97 px up, new below") << 97 << false << false;
    QTest::newRow("far up, new below") << 900 << false << false;
    QTest::newRow("97 px up, older above") << 97 << true << false;
    QTest::newRow("far up, older above") << 900 << true << false;
  }

  void keepsTheReaderOrFollowsTheBottom() {
    QFETCH(int, distance);
    QFETCH(bool, olderAbove);
    QFETCH(bool, follows);
    ChatPageTestHost host;
    auto conversation = conversationWithMessages(QStringLiteral("dm-c1"), 80, kBase);
    host.conversations = {conversation};
    auto page = openPage(host, QStringLiteral("dm-c1"));
    ChatTimelineView* list = page->timeline();
    QCOMPARE(list->scrollOffset(), list->maxScrollOffset());
    // Leaves ample room, so that 900 px up is far from the bottom and still well short of the top.
    QVERIFY(list->maxScrollOffset() > 2000);

    list->jumpTo(list->maxScrollOffset() - distance);
    QTest::qWait(20);
    // Far up, rows measured on the way may differ from their estimate; the boundary rows are measured already.
    if (distance <= 200) {
      QCOMPARE(list->maxScrollOffset() - list->scrollOffset(), distance);
    } else {
      // Well beyond the 96 px limit, so the exact distance does not matter for the outcome.
      QVERIFY(list->maxScrollOffset() - list->scrollOffset() > 200);
    }
    // The first visible message serves as the anchor. Its position in the viewport is what a
    // reader sees, whereas the scroll offset itself has to change when rows are added above.
    const std::optional<QString> anchor = list->firstVisibleMessageKey({});
    QVERIFY(anchor);
    const int top = *list->rowTop(itemKey(*anchor));

    if (olderAbove) {
      for (int i = 0; i < 6; ++i) {
        // Prepending ever older messages, from 600 s to 3600 s before kBase, keeps the list in
        // ascending order of time.
        conversation->messages().prepend(newMessage(QStringLiteral("old%1").arg(i), kBase.addSecs(-600 * (i + 1)),
                                                    QStringLiteral("更早的消息\n\n第二段")));
      }
    } else {
      conversation->messages().append(
          newMessage(QStringLiteral("new"), kBase.addSecs(80 * 60 + 30), QStringLiteral("新消息\n\n带两段")));
    }
    Q_EMIT host.notifier.chatStateChanged();
    QTest::qWait(80);
    QVERIFY(waitUntil([] { return !FrameScheduler::instance().hasPending(); }, 2000));

    if (follows) {
      QCOMPARE(list->scrollOffset(), list->maxScrollOffset());
    } else {
      QVERIFY(list->scrollOffset() < list->maxScrollOffset());
      // One pixel of difference is allowed for rounding. The message reports both positions when
      // the check fails.
      QVERIFY2(std::abs(*list->rowTop(itemKey(*anchor)) - top) <= 1,
               qPrintable(QStringLiteral("moved from %1 to %2").arg(top).arg(*list->rowTop(itemKey(*anchor)))));
    }
  }

  // A redraw asked for before the opening jump to the bottom ran does not put the place it saw (the top) back
  // once it runs: the page opens at the bottom.
  void anEarlierRedrawDoesNotUndoTheOpeningJump() {
    ChatPageTestHost host;
    host.conversations = {conversationWithMessages(QStringLiteral("dm-c1"), 80, kBase)};
    // Built directly, because openPage() would wait until the opening jump is over.
    ChatPage page(&host, QStringLiteral("dm-c1"), 0, std::nullopt);
    page.resize(420, 700);
    page.show();
    // Makes sure the jump is still outstanding; otherwise the notification below would come too
    // late to test anything.
    QVERIFY(FrameScheduler::instance().hasPending());
    Q_EMIT host.notifier.chatStateChanged();
    QTest::qWait(80);
    QVERIFY(waitUntil([] { return !FrameScheduler::instance().hasPending(); }, 2000));
    ChatTimelineView* list = page.timeline();
    QVERIFY(list->maxScrollOffset() > 2000);
    QCOMPARE(list->scrollOffset(), list->maxScrollOffset());
  }

  // Leaving multi-select brings the composer back: a timeline at the bottom stays there, so the newest message
  // is not hidden under the composer. A plain shrink of the view at the bottom does the same.
  void theBottomStaysInViewWhenTheComposerReturns() {
    ChatPageTestHost host;
    auto conversation = conversationWithMessages(QStringLiteral("dm-c1"), 60, kBase);
    host.conversations = {conversation};
    auto page = openPage(host, QStringLiteral("dm-c1"));
    ChatTimelineView* list = page->timeline();
    QCOMPARE(list->scrollOffset(), list->maxScrollOffset());

    page->forwarding()->enterForwardSelection(conversation->messages().last());
    QVERIFY(page->forwarding()->isForwardSelectionMode());
    QVERIFY(waitUntil([] { return !FrameScheduler::instance().hasPending(); }, 2000));
    // Entering the selection changes the view, so the list is put at the bottom again to give the
    // exit a known start.
    list->jumpTo(list->maxScrollOffset());
    QTest::qWait(20);
    const int heightWhileSelecting = list->viewport()->height();
    page->forwarding()->exitForwardSelection();
    // The new height shows that the layout has really changed. Waiting for the scheduler alone
    // could succeed before the composer is back.
    QVERIFY(waitUntil([&] { return list->viewport()->height() != heightWhileSelecting; }, 2000));
    QVERIFY(waitUntil([] { return !FrameScheduler::instance().hasPending(); }, 2000));
    QCOMPARE(list->scrollOffset(), list->maxScrollOffset());

    // Takes 140 px off the page height without touching the composer or the messages.
    page->resize(420, 560);
    QVERIFY(waitUntil([] { return !FrameScheduler::instance().hasPending(); }, 2000));
    QCOMPARE(list->scrollOffset(), list->maxScrollOffset());
  }

  void userSendFollowsTheBottomAnimated() {
    ChatPageTestHost host;
    auto conversation = conversationWithMessages(QStringLiteral("dm-c1"), 60, kBase);
    host.conversations = {conversation};
    auto page = openPage(host, QStringLiteral("dm-c1"));
    ChatTimelineView* list = page->timeline();
    // From the top the page would not follow a new message by itself, so reaching the bottom must
    // come from the request.
    list->jumpTo(0);
    QTest::qWait(20);
    // Asked for before the message exists; the scroll has to end at the bottom that includes the
    // new row.
    page->requestScrollToBottom();
    auto mine = newMessage(QStringLiteral("mine"), kBase.addSecs(3600 * 2), QStringLiteral("我发的"));
    mine->kind = MessageKind::mine;
    conversation->messages().append(mine);
    Q_EMIT host.notifier.chatStateChanged();
    // Waits for the start first: the next condition also holds before the animation has begun and
    // would pass at once.
    QVERIFY(waitUntil([&] { return list->isAnimatingScroll(); }, 500));
    QVERIFY(waitUntil([&] { return !list->isAnimatingScroll(); }, 1000));
    QTest::qWait(40);
    QCOMPARE(list->scrollOffset(), list->maxScrollOffset());
  }

  void anAcknowledgedOwnMessageKeepsItsRow() {
    ChatSendingFixture sending;
    // The reply is held back by 1000 ms of the fixture's clock, which keeps the message in the
    // sending state until the clock is advanced below.
    sending.delivery.setReply(FakeSendReply{.kind = FakeSendReply::Kind::acknowledge, .delayMs = 1000});
    LiveChatRepository& store = sending.start();
    ChatPageTestHost host;
    host.bindStore(&store);
    auto page = openPage(host, QStringLiteral("dm-c1"));
    ChatTimelineView* list = page->timeline();

    page->requestScrollToBottom();
    // The send runs on its own, since awaiting it here would hold the test until the
    // acknowledgement.
    runDetached(store.sendText(QStringLiteral("c1"), QStringLiteral("你好")));
    const QString clientId = sending.clientIdOf(QStringLiteral("你好"));
    QVERIFY(!clientId.isEmpty());
    // The row is keyed by the client id, which is known before the server answers and does not
    // change when a server id arrives.
    const QString key = itemKey(QStringLiteral("client:") + clientId);
    QVERIFY(waitUntil([&] { return list->rowObject(key) != nullptr; }, 1000));
    const MessageBubbleLayout* row = list->rowObject(key);
    const ChatMessage* sendingMessage = row->item().message.get();
    QCOMPARE(sendingMessage->state, ChatMessageDeliveryState::sending);
    // Lets the scroll caused by sending come to rest before the offset is recorded.
    QTest::qWait(40);
    const int offset = list->scrollOffset();

    sending.chat.time.clock.advance(1000);
    QVERIFY(waitUntil([&] { return sending.statusOf(clientId) == QStringLiteral("sent"); }, 2000));
    QVERIFY(
        waitUntil([&] { return list->rowObject(key)->item().message->state == ChatMessageDeliveryState::sent; }, 1000));
    // Compares addresses: the row object must be the same one, while the message it shows has been
    // replaced by another object that carries a server id.
    QCOMPARE(list->rowObject(key), row);
    QVERIFY(list->rowObject(key)->item().message.get() != sendingMessage);
    QVERIFY(list->rowObject(key)->item().message->serverMessageId);
    QCOMPARE(list->scrollOffset(), offset);
  }

  // ---- Highlight of a search hit ----

  void highlightIsCentredThenCleared() {
    ChatPageTestHost host;
    host.conversations = {conversationWithMessages(QStringLiteral("dm-c1"), 80, kBase)};
    // s40 lies in the middle of 80 messages, so its row can be centred without running into either
    // end of the list.
    auto page = openPage(host, QStringLiteral("dm-c1"), QStringLiteral("s40"));
    ChatTimelineView* list = page->timeline();
    QTest::qWait(500);
    const std::optional<QRect> rect = list->rowRect(itemKey(QStringLiteral("message:s40")));
    QVERIFY(rect);
    // The row's centre may be 2 px off the middle of the viewport, which leaves room for integer
    // rounding.
    QVERIFY(std::abs(rect->center().y() - list->viewport()->height() / 2) <= 2);
    // The highlight must outlast the 500 ms wait above and then clear within the 2500 ms allowed
    // below.
    QCOMPARE(page->highlightedMessageId(), std::optional<QString>(QStringLiteral("s40")));
    QVERIFY(list->rowObject(itemKey(QStringLiteral("message:s40")))->item().message);
    QVERIFY(waitUntil([&] { return !page->highlightedMessageId(); }, 2500));
    // The list did not jump to the bottom by itself meanwhile.
    QVERIFY(list->scrollOffset() < list->maxScrollOffset());
  }

  void anUnmatchedHighlightGivesTheBottomBack() {
    ChatPageTestHost host;
    host.conversations = {conversationWithMessages(QStringLiteral("dm-c1"), 80, kBase)};
    auto page = openPage(host, QStringLiteral("dm-c1"), QStringLiteral("nope"));
    ChatTimelineView* list = page->timeline();
    // While the highlight is unresolved the opening jump to the bottom is held back, so the list
    // is still at the top.
    QCOMPARE(list->scrollOffset(), 0);
    // Once the search for the message is given up, the highlight is cleared and the jump that was
    // held back takes place.
    QVERIFY(waitUntil([&] { return !page->highlightedMessageId(); }, 3000));
    QVERIFY(waitUntil([&] { return list->scrollOffset() == list->maxScrollOffset(); }, 1000));
  }

  void searchWithoutAStoreToasts() {
    ChatPageTestHost host;
    host.conversations = {conversationWithMessages(QStringLiteral("dm-c1"), 3, kBase)};
    auto page = openPage(host, QStringLiteral("dm-c1"));
    // Gives the page a layer for the toast to appear in; the page is passed as its parent, so no
    // pointer is kept here.
    new OverlayLayer(page.get());
    auto* button = page->findChild<QAbstractButton*>(QStringLiteral("chat-search-button"));
    QVERIFY(button);
    QTest::mouseClick(button, Qt::LeftButton);
    QVERIFY(AppToast::current());
    QCOMPARE(AppToast::current()->accessibleName(), QStringLiteral("Chat history search is unavailable"));
    // The host must not be asked to open a search when there is no store to search in.
    QVERIFY(host.searches.isEmpty());
  }

  // ---- History paging ----

  void wheelNearTheTopLoadsAndAFailureOffersTheRetry() {
    ChatStoreFixture chat;
    chat.conversations.setConversations({FakeChatConversations::conversation(QStringLiteral("c1"))});
    QList<QJsonObject> latest;
    for (int i = 1; i <= 30; ++i) {
      // Sequence values run from 101 to 130, which leaves 1 to 10 free for the older page that is
      // scripted further down.
      latest.append(JsonValue(historyItem(QStringLiteral("m%1").arg(i), 100 + i).toJson()).toQJsonValue().toObject());
    }
    // The cursor given with the latest messages is what tells the page that older ones exist, so
    // hasMore() becomes true.
    chat.conversations.setLatestMessages(QStringLiteral("c1"), latest, QStringLiteral("older-1"));
    LiveChatRepository& store = chat.bootstrap();
    ChatPageTestHost host;
    host.bindStore(&store);
    auto page = openPage(host, QStringLiteral("dm-c1"));
    QVERIFY(waitUntil([&] { return page->historyViewModel() && page->historyViewModel()->state().hasMore(); }, 2000));
    ChatTimelineView* list = page->timeline();
    const QString route = QStringLiteral("/api/v1/conversations/c1/messages");
    // Opening the page makes requests of its own, so the checks below count from this baseline.
    const int before = chat.backend.requestsTo(route).size();

    // A programmatic jump to the top loads nothing.
    QVERIFY(waitUntil([] { return !FrameScheduler::instance().hasPending(); }, 2000));
    list->jumpTo(0);
    // The list is at the top and offers older messages, yet the request count must not move
    // without input from the user.
    QTRY_COMPARE_WITH_TIMEOUT(page->historyStatus()->shown(), ChatHistoryLoadStatus::Shown::loadOlder, 2000);
    QTest::qWait(60);
    QCOMPARE(chat.backend.requestsTo(route).size(), before);

    // A wheel turn towards the top loads one page; it fails and offers the retry.
    chat.backend.scriptOnce("GET", route, ScriptedResponse::json(QJsonObject{{QStringLiteral("code"), 500}}, 500));
    // An angle delta of 120 is one notch of a wheel, and the positive sign turns it towards the
    // top. It is sent to the viewport, where real wheel input arrives.
    QWheelEvent up(QPointF(100, 100), list->viewport()->mapToGlobal(QPointF(100, 100)), QPoint(), QPoint(0, 120),
                   Qt::NoButton, Qt::NoModifier, Qt::NoScrollPhase, false);
    QApplication::sendEvent(list->viewport(), &up);
    QVERIFY(waitUntil([&] { return page->historyViewModel()->state().errorMessage().has_value(); }, 2000));
    // Exactly one request: the failure must not set off another by itself.
    QCOMPARE(chat.backend.requestsTo(route).size(), before + 1);
    QCOMPARE(page->historyStatus()->shown(), ChatHistoryLoadStatus::Shown::retry);
    auto* retry = page->findChild<QAbstractButton*>(QStringLiteral("chat-history-load-retry"));
    QVERIFY(retry && retry->isVisible());
    QCOMPARE(retry->toolTip(), QStringLiteral("重新加载较早消息"));

    // The retry loads again: the last older page.
    QJsonArray older;
    for (int i = 1; i <= 10; ++i) {
      older.append(JsonValue(historyItem(QStringLiteral("o%1").arg(i), i).toJson()).toQJsonValue());
    }
    // A null older_cursor marks this as the last page, so hasMore() must turn false afterwards.
    chat.backend.scriptOnce("GET", route,
                            ScriptedResponse::envelope(QJsonObject{{QStringLiteral("items"), older},
                                                                   {QStringLiteral("older_cursor"), QJsonValue()}}));
    QTest::mouseClick(retry, Qt::LeftButton);
    // Waits for the request before waiting for the end of loading, since isLoadingOlder() is also
    // false before the retry has started.
    QVERIFY(waitUntil([&] { return chat.backend.requestsTo(route).size() == before + 2; }, 2000));
    QVERIFY(waitUntil([&] { return !page->historyViewModel()->state().isLoadingOlder(); }, 2000));
    QVERIFY2(!page->historyViewModel()->state().errorMessage(),
             qPrintable(page->historyViewModel()->state().errorMessage().value_or(QString())));
    QVERIFY(!page->historyViewModel()->state().hasMore());
    // The 30 latest and the 10 older messages make 40; the failed attempt must add nothing.
    QVERIFY(waitUntil([&] { return host.conversations.first()->messages().size() == 40; }, 2000));
  }
};

QTEST_MAIN(ChatPageTest)
#include "tst_chat_page.moc"
