/*
 * Drives a HomeScreenState through its public calls while HomeFixture stands in for the backend,
 * the realtime server, the stores and the clock. Most tests script the fakes, start a home with a
 * token, wait for its rows or socket, then change the inputs, send something or end the session
 * and compare what the home shows with what the fakes recorded. Scripting comes before startHome,
 * because starting a home already sets off requests and the creation of a chat store. Gates hold
 * that creation open, so the time without a bound store can be examined. Each test builds its own
 * fixture, so nothing carries over between tests.
 */
#include <QJsonArray>
#include <QPointer>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QtTest>
#include <stdexcept>

#include <memory>
#include "core/errors/error.h"
#include "core/network/api_exception.h"
#include "features/chat/domain/session/chat_destructive_actions_view_model.h"
#include "features/profile/presentation/providers/profile_group_metrics_view_model.h"

#include "app/src/home/home_screen_state.h"
#include "app/src/home/home_server_state.h"
#include "async_gate.h"
#include "chat_store_fixture.h"
#include "core/network/api_config.h"
#include "core/network/http_client_factory.h"
#include "core/network/operations/preferences_account_operation_store.h"
#include "core/storage/preference_store.h"
#include "fake_agents_server.h"
#include "fake_backend.h"
#include "fake_chat_conversations.h"
#include "fake_realtime_server.h"
#include "features/auth/data/auth_repository.h"
#include "features/chat/data/store/chat_text_draft_store.h"
#include "features/chat/data/store/chat_text_drafts_view_model.h"
#include "features/chat/data/store/live_chat_repository.h"
#include "features/chat/data/store/preferences_chat_local_store.h"
#include "features/chat/data/transport/chat_api.h"
#include "features/chat/data/transport/chat_web_socket_client.h"
#include "features/chat/model/events/message_forward_result_event_data.h"
#include "features/chat/presentation/page/chat_accessory_views.h"
#include "features/home/domain/home_contacts.h"
#include "home_test_fixture.h"
#include "manual_clock.h"
#include "scoped_network_settings.h"
#include "task_runner.h"

using namespace tovan;
using namespace tovan::testing;

using namespace home_test;

// Qt Test runs the private slots as tests, and a slot ending in _data supplies the rows for the
// slot of the same name, which then runs once per row. A fixture is declared before the home that
// uses it, so the home is destroyed first.
class tst_HomeScreenState : public QObject {
  Q_OBJECT

 private Q_SLOTS:
  // The create-group page names the group after its members: the names known, in the order chosen.
  void newGroupIsNamedAfterItsMembers_data() {
    // The ids are what the user picked and the name is the expected suggestion. With no id known,
    // the result is the fixed text 新的群聊 rather than an empty name.
    QTest::addColumn<QStringList>("ids");
    QTest::addColumn<QString>("name");
    QTest::newRow("none known") << QStringList{QStringLiteral("x"), QStringLiteral("y")} << QStringLiteral("新的群聊");
    QTest::newRow("two") << QStringList{QStringLiteral("f2"), QStringLiteral("f1")} << QStringLiteral("乙、甲");
    // The id x matches no contact and drops out without leaving a gap or a separator, so f1, x, a1
    // gives two names.
    QTest::newRow("unknown skipped") << QStringList{QStringLiteral("f1"), QStringLiteral("x"), QStringLiteral("a1")}
                                     << QStringLiteral("甲、助手");
    // Four known members are more than the name spells out: the first three are joined and the
    // count that follows covers all four, not just the one left over.
    QTest::newRow("four") << QStringList{QStringLiteral("f1"), QStringLiteral("f2"), QStringLiteral("f3"),
                                         QStringLiteral("a1")}
                          << QStringLiteral("甲、乙、丙 等 4 人");
  }

  // The suggestion is read from the projection's contacts alone, so the state is never started and
  // gets an empty second argument where other tests pass the fixture's services.
  void newGroupIsNamedAfterItsMembers() {
    QFETCH(QStringList, ids);
    QFETCH(QString, name);
    HomeFixture fixture;
    HomeScreenState state(fixture.inputs(QStringLiteral("T1")), {});
    auto contact = [](const QString& id, const QString& n) {
      Friend::Init init;
      init.id = id;
      init.name = n;
      return Friend(init);
    };
    AgentConfig::Init agent;
    agent.id = QStringLiteral("a1");
    agent.name = QStringLiteral("助手");
    UserProfile user;
    user.id = QStringLiteral("me");
    // Friends and agents go in as separate lists, with 甲 ahead of 乙. The row that picks f2 before
    // f1 expects 乙、甲, which shows that the order of the ids decides and not the order of the
    // contacts.
    state.projection().setContacts(HomeContacts(
        user,
        {contact(QStringLiteral("f1"), QStringLiteral("甲")), contact(QStringLiteral("f2"), QStringLiteral("乙")),
         contact(QStringLiteral("f3"), QStringLiteral("丙"))},
        {AgentConfig(agent)}, {}));
    // Friends and agents are looked up alike: a1 is found among the agents and its name is joined
    // like that of a friend.
    QCOMPARE(state.suggestGroupName(ids), name);
  }

  // The chat page's settings menu: a group offers its profile and clearing; a read-only group offers nothing.
  void settingsMenuFollowsTheConversation() {
    HomeFixture fixture;
    HomeScreenState state(fixture.inputs(QStringLiteral("T1")), {});
    // The conversation is built by hand and belongs to no list, so the menu depends on the object
    // passed in and on the state's contacts.
    Conversation group(QStringLiteral("group-c1"), ConversationKind::group);
    QStringList labels;
    for (const ChatSettingsMenuItem& item : state.chatSettingsMenuItems(group)) labels << item.label;
    // The comparison covers the order as well as the labels, so swapping the two entries fails
    // here.
    QCOMPARE(labels, (QStringList{QStringLiteral("群聊资料"), QStringLiteral("清空聊天记录")}));
    // The same object is used again with a reason set. The menu has to be worked out on each call,
    // since a result kept per conversation would still offer the two entries.
    group.unavailableReason = QStringLiteral("OWNER_READ_ONLY");
    QVERIFY(state.chatSettingsMenuItems(group).isEmpty());
    // No contacts were set, so the peer x is unknown to the home, and a friend conversation with
    // such a peer has an empty menu.
    Conversation stranger(QStringLiteral("dm-x"), ConversationKind::friend_);
    stranger.peerId = QStringLiteral("x");
    QVERIFY(state.chatSettingsMenuItems(stranger).isEmpty());
  }

  // A new token for the same user must not rebuild anything: the running store and its rows stay,
  // and the token is picked up when the next connection is made.
  void renewedTokenKeepsTheListAndReachesTheNextReconnect() {
    HomeFixture fixture;
    auto home = fixture.startHome(QStringLiteral("T1"));
    QVERIFY(fixture.waitForRows(*home));
    QVERIFY(fixture.waitForSocket());
    // Fixes the starting point of one handshake with T1, so that the second handshake below can
    // only come from the reconnect.
    QCOMPARE(fixture.realtime.acceptedHandshakes().size(), 1);
    QCOMPARE(authorizationOf(fixture.realtime.acceptedHandshakes().first()), QByteArray("Bearer T1"));
    // The store's address and the row are kept to compare identity later. An equal store or row
    // created anew would not pass.
    LiveChatRepository* store = home->chatRepository();
    const auto row = home->conversations().first();

    home->setInputs(fixture.inputs(QStringLiteral("T2")));
    QCOMPARE(home->chatRepository(), store);
    QCOMPARE(home->conversations().first(), row);
    // No second store was created, not even one that was thrown away again.
    QCOMPARE(fixture.created.size(), 1);

    // The open socket keeps the token it was opened with, so the connection has to be dropped
    // before T2 can be seen.
    fixture.realtime.dropConnections();
    QVERIFY(waitUntil(
        [&] {
          // Reconnecting waits on the manual clock, which stands still by itself. Each evaluation
          // of the condition moves it on by 500 ms until the retry is due.
          fixture.time.clock.advance(500);
          return fixture.realtime.acceptedHandshakes().size() == 2;
        },
        15000));
    QCOMPARE(authorizationOf(fixture.realtime.acceptedHandshakes().last()), QByteArray("Bearer T2"));
  }

  // The REST clients are held to the same rule as the socket: a renewed token is used by the next
  // request without a new sign-in or a new store.
  void renewedTokenReachesTheSessionsRestClients() {
    HomeFixture fixture;
    // One scripted answer serves both logout calls below, so neither fails and cuts the test
    // short.
    fixture.backend.script("POST", QStringLiteral("/api/v1/auth/logout"), ScriptedResponse::envelope(QJsonObject{}));
    auto home = fixture.startHome(QStringLiteral("T1"));
    runTask(home->resolveAuthRepository()->logout());
    home->setInputs(fixture.inputs(QStringLiteral("T2")));
    runTask(home->resolveAuthRepository()->logout());
    QList<QByteArray> tokens;
    // The backend also records the requests the home makes while starting. Filtering by path
    // leaves the two logouts in the order they were sent.
    for (const auto& request : fixture.backend.requests()) {
      if (request.path == QStringLiteral("/api/v1/auth/logout")) tokens.append(authorizationOf(request));
    }
    QCOMPARE(tokens, (QList<QByteArray>{"Bearer T1", "Bearer T2"}));
  }

  // Two store creations overlap and finish in reverse order. The one started for the newest inputs
  // must win, whichever is done last.
  void backToBackCreationsBindOnlyTheSecond() {
    HomeFixture fixture;
    OneShot<bool> first;
    OneShot<bool> second;
    // Each store creation takes the next gate, so the first belongs to T1 and the second to T2.
    // The copies in the list share their state with the local variables, which is why completing a
    // local one releases the creation.
    fixture.gates = {first, second};
    auto home = fixture.startHome(QStringLiteral("T1"));
    // No store is bound yet: a renewed token starts a second creation.
    home->setInputs(fixture.inputs(QStringLiteral("T2")));
    // The newer creation is released while the older one is still held, so the rows that appear
    // belong to the T2 store.
    second.complete(true);
    QVERIFY(fixture.waitForRows(*home));
    LiveChatRepository* bound = home->chatRepository();
    first.complete(true);
    // The first creation finishes last, finds itself outdated and disposes its store.
    QVERIFY(waitUntil([&] { return fixture.created.size() == 2 && fixture.created.last().isNull(); }));
    QCOMPARE(home->chatRepository(), bound);
    QCOMPARE(fixture.created.first().data(), bound);
    // The outdated store was dropped before it was registered, so one registration stands for the
    // two creations.
    QCOMPARE(fixture.registrations.count(true), 1);
  }

  // The list saved with the last snapshot stands in while the store is created and reads its own; the store's
  // first snapshot replaces it, and a saved list that arrives after that is not shown.
  void savedListStandsInUntilTheStoresFirstSnapshot_data() {
    // Chooses which of two independent results comes first, the saved list or the store. Both
    // orders must end with the store's rows on screen.
    QTest::addColumn<bool>("listFirst");
    QTest::newRow("list before the store") << true;
    QTest::newRow("list after the store") << false;
  }
  void savedListStandsInUntilTheStoresFirstSnapshot() {
    QFETCH(bool, listFirst);
    HomeFixture fixture;
    // Left incomplete for now, so the home has asked for the saved list but has no answer until
    // the test gives one.
    OneShot<std::optional<FriendDmSnapshot>> list;
    fixture.listPreview = list;
    OneShot<bool> gate;
    fixture.gates = {gate};
    auto home = fixture.startHome(QStringLiteral("T1"));
    // The saved list is asked for once, for the signed-in user, while the store's gate is still
    // closed.
    QCOMPARE(fixture.listPreviewUsers, QStringList{QStringLiteral("me")});
    const auto hasRow = [&](const QString& remoteId) {
      const auto rows = home->conversations();
      return std::any_of(rows.cbegin(), rows.cend(),
                         [&](const auto& row) { return row->remoteConversationId == remoteId; });
    };
    // Its one row is called saved, an id the store does not deliver, so hasRow can tell which
    // source is on screen.
    const FriendDmSnapshot saved({.conversations = {DmConversationSummary({.conversationId = QStringLiteral("saved"),
                                                                           .type = QStringLiteral("group"),
                                                                           .title = QStringLiteral("旧群")})},
                                  .updatedAt = Instant::fromDateTime(fixture.time.clock.nowUtc())});
    // Holds the open across the release of the gate. It stays empty when the list comes after the
    // store, because there is then no early row to open.
    std::optional<QCoro::Task<bool>> opening;
    if (listFirst) {
      list.complete(saved);
      QVERIFY(waitUntil([&] { return hasRow(QStringLiteral("saved")); }));
      QVERIFY(!home->chatRepository());
      // The chat page does not call an empty saved row a conversation without history.
      QVERIFY(home->chatMessagesPending());
      // An open asked for now waits for the store's snapshot: the store's restore would replace what it fetched.
      opening.emplace(home->openRemoteConversation(home->conversations().first(), 0));
      // Gives the event loop time to finish the open if it were not waiting. Without this pause
      // the check below would pass simply because nothing had run yet.
      QTest::qWait(20);
      QVERIFY(!opening->isReady());
    }
    // From here on the store may be created and deliver c1. The saved row must then be gone rather
    // than merged in beside it.
    gate.complete(true);
    QVERIFY(waitUntil([&] { return home->chatRepository() && hasRow(QStringLiteral("c1")); }));
    QVERIFY(!hasRow(QStringLiteral("saved")));
    QVERIFY(!home->chatMessagesPending());
    // Once the store's snapshot is in, the open goes on to the store.
    if (opening) runTask(std::move(*opening));
    if (!listFirst) {
      list.complete(saved);
      // Nothing should happen, so there is no condition to wait for. The pause lets a wrongly
      // accepted late list reach the rows before they are checked.
      QTest::qWait(50);
      QVERIFY(!hasRow(QStringLiteral("saved")));
    }
  }

  // Over a stored chat whose message lists stay on disk until needed, the store's first snapshot shows the rows,
  // previews and unread counts of the saved list, and a conversation whose messages are not read yet is not one
  // without history.
  void storedChatStartsWithTheSavedRowsAndPreviews() {
    HomeFixture fixture;
    const Instant now = Instant::fromDateTime(fixture.time.clock.nowUtc());
    // One conversation with two unread messages and one stored message. The preview repeats that
    // message's text, so the row can show it before the message itself has been read.
    const FriendDmSnapshot stored(
        {.conversations = {DmConversationSummary({.conversationId = QStringLiteral("c1"),
                                                  .title = QStringLiteral("旧友"),
                                                  .lastMessagePreview = QStringLiteral("晚安"),
                                                  .updatedAt = now,
                                                  .unreadCount = 2})},
         .messagesByConversation = {{QStringLiteral("c1"),
                                     {DmMessage({.conversationId = QStringLiteral("c1"),
                                                 .messageId = QStringLiteral("m1"),
                                                 .clientMessageId = QStringLiteral("m1"),
                                                 .conversationSeq = 1,
                                                 .senderType = QStringLiteral("user"),
                                                 .senderUserId = QStringLiteral("friend"),
                                                 .content = QStringLiteral("晚安"),
                                                 .contentType = QStringLiteral("text"),
                                                 .status = QStringLiteral("sent"),
                                                 .createdAt = now})}}},
         .updatedAt = now});
    PreferencesChatLocalStore local(*fixture.preferences);
    runTask(local.save(stored, QStringLiteral("me")));
    // A second store over the same preferences, so the home reads what was written above and
    // shares no memory with the instance that wrote it.
    fixture.localStoreOverride = std::make_shared<PreferencesChatLocalStore>(*fixture.preferences);
    fixture.listPreview = OneShot<std::optional<FriendDmSnapshot>>();
    // Already complete before the home starts, and read with readList, which brings the rows
    // without their messages. That is why the row first shows a message count of 0.
    fixture.listPreview->complete(runTask(local.readList(QStringLiteral("me"))));
    // The server's list is held: the rows are the store's restored ones.
    auto listHeld = std::make_shared<AsyncGate>();
    // Answers one list request with no conversations and holds that answer back. Let through
    // early, the empty list could change the rows while they are being compared.
    fixture.backend.scriptOnce(
        "GET", QStringLiteral("/api/v1/conversations"),
        ScriptedResponse::envelope(QJsonObject{{QStringLiteral("items"), QJsonArray()}}).heldBy(listHeld));
    OneShot<bool> gate;
    fixture.gates = {gate};
    auto home = fixture.startHome(QStringLiteral("T1"));
    // Turns each row into id|preview|unread|messages, so one string comparison covers every value
    // that must not flicker when the store takes over.
    const auto rows = [&] {
      QStringList shown;
      for (const auto& row : home->conversations()) {
        shown.append(row->remoteConversationId.value_or(QString()) + u'|' +
                     row->lastMessagePreview.value_or(QString()) + u'|' + QString::number(row->unreadCount) + u'|' +
                     QString::number(row->messages().size()));
      }
      return shown;
    };
    QVERIFY(waitUntil([&] { return !home->conversations().isEmpty(); }));
    const QStringList saved = rows();
    // c1|晚安|2|0 means two unread and no message loaded, although the preview is known.
    QCOMPARE(saved, QStringList{QStringLiteral("c1|晚安|2|0")});
    gate.complete(true);
    QVERIFY(waitUntil([&] { return home->chatRepository() && !home->chatMessagesPending(); }));
    // Replacing the saved list with the store's snapshot changes nothing visible, and the message
    // count is still 0.
    QCOMPARE(rows(), saved);
    // Without an argument the question is about the list as a whole, which is settled by now. With
    // an id it is about one conversation, whose messages are still on disk.
    QVERIFY(home->chatMessagesPending(QStringLiteral("c1")));

    // Reading the messages changes the last field from 0 to 1 and leaves the unread count at 2:
    // loading a chat does not mark it as read.
    runTask(home->chatRepository()->loadStoredMessages(QStringLiteral("c1")));
    QVERIFY(waitUntil([&] { return rows() == QStringList{QStringLiteral("c1|晚安|2|1")}; }));
    QVERIFY(!home->chatMessagesPending(QStringLiteral("c1")));
    // Lets the held answer go, so it is not left waiting when the test ends.
    listHeld->open();
  }

  // A long saved list is projected only as far as the list shows it before the store's snapshot: its first rows,
  // as the store's snapshot then orders them (pinned first, then the latest), and the unread dot of a
  // conversation far down the list.
  void longSavedListShowsItsFirstRowsAndItsUnread() {
    HomeFixture fixture;
    const Instant now = Instant::fromDateTime(fixture.time.clock.nowUtc());
    QList<DmConversationSummary> conversations;
    // The step of 37 modulo 101 scatters ages of 0 to 100 minutes: i = 1, 2, 3 gives 37, 74, 10.
    // The pattern repeats after 101 entries, so c0, c101 and c202 share one time and the order
    // among equals is tested too.
    for (int i = 0; i < 300; ++i) {
      // Times out of the list's order, some alike, and two pinned.
      const qint64 minutes = (i * 37) % 101;
      // Both pinned rows get the same pin time. By activity c7 is the newer, 57 minutes old
      // against 59 for c250, yet c250 is expected first below, so recency does not decide between
      // equal pins.
      const bool pinned = i == 250 || i == 7;
      conversations.append(DmConversationSummary(
          {.conversationId = QStringLiteral("c%1").arg(i),
           .title = QStringLiteral("会话 %1").arg(i),
           .updatedAt = Instant::fromMicrosSinceEpoch(now.microsSinceEpoch() - minutes * 60'000'000),
           .unreadCount = i == 100 ? 3 : 0,
           .isPinned = pinned,
           .pinnedAt = pinned ? std::optional(now) : std::nullopt}));
    }
    // The unread one is the oldest.
    DmConversationSummary::Fields oldest = conversations[100].fields();
    // One day back in microseconds, far beyond the 100 minutes the other rows reach at most. This
    // makes c100 the last row of the full list.
    oldest.updatedAt = Instant::fromMicrosSinceEpoch(now.microsSinceEpoch() - 3'600'000'000LL * 24);
    // The summary is built again from its changed fields, since the fields were copied out and
    // editing the copy does not touch the list.
    conversations[100] = DmConversationSummary(std::move(oldest));
    PreferencesChatLocalStore local(*fixture.preferences);
    runTask(local.save(FriendDmSnapshot({.conversations = conversations, .updatedAt = now}), QStringLiteral("me")));
    fixture.localStoreOverride = std::make_shared<PreferencesChatLocalStore>(*fixture.preferences);
    fixture.listPreview = OneShot<std::optional<FriendDmSnapshot>>();
    fixture.listPreview->complete(runTask(local.readList(QStringLiteral("me"))));
    auto listHeld = std::make_shared<AsyncGate>();
    fixture.backend.scriptOnce(
        "GET", QStringLiteral("/api/v1/conversations"),
        ScriptedResponse::envelope(QJsonObject{{QStringLiteral("items"), QJsonArray()}}).heldBy(listHeld));
    OneShot<bool> gate;
    fixture.gates = {gate};
    auto home = fixture.startHome(QStringLiteral("T1"));
    const auto ids = [&] {
      QStringList shown;
      for (const auto& row : home->conversations()) shown.append(row->remoteConversationId.value_or(QString()));
      return shown;
    };
    QVERIFY(waitUntil([&] { return !home->conversations().isEmpty(); }));
    const QStringList preview = ids();
    // The bound is loose on purpose of the check: it shows that far fewer than 300 rows were
    // projected, without fixing how many.
    QVERIFY(preview.size() < 100);
    QVERIFY(!preview.contains(QStringLiteral("c100")));
    // The unread row is not among the projected ones, so the dot has to come from the whole saved
    // list and not from the visible rows.
    QVERIFY(home->hasUnreadConversation());
    // Both pinned rows lead the short list although one of them sits at position 250 of the saved
    // data. The rows are therefore ordered before the list is cut.
    QCOMPARE(preview.mid(0, 2), (QStringList{QStringLiteral("c250"), QStringLiteral("c7")}));
    gate.complete(true);
    QVERIFY(waitUntil([&] { return home->chatRepository() && !home->chatMessagesPending(); }));
    const QStringList all = ids();
    QCOMPARE(all.size(), 300);
    // The full list must begin with exactly the rows of the short one. Any difference would make
    // rows jump when the store takes over.
    QCOMPARE(all.mid(0, preview.size()), preview);
    QCOMPARE(all.constLast(), QStringLiteral("c100"));
    QVERIFY(home->hasUnreadConversation());
    listHeld->open();
  }

  // A store that starts without any snapshot of its own takes the saved list down with its failure.
  void savedListGoesWhenTheStoreStartsWithout() {
    HomeFixture fixture;
    fixture.saveOldGroupList();
    // A handler answers each request to this path, unlike a one-time script, so a repeated attempt
    // to load the list fails as well.
    fixture.backend.handle("GET", QStringLiteral("/api/v1/conversations"),
                           [](const RecordedRequest&) { return ScriptedResponse::broken(); });
    // Has to be set before the home starts, as it applies to messages that come later. Qt Test
    // also fails the test if the warning does not appear.
    QTest::ignoreMessage(QtWarningMsg, QRegularExpression(QStringLiteral("could not start its chat store")));
    auto home = fixture.startHome(QStringLiteral("T1"));
    // Checked without waiting, so the saved row must already be on screen when startHome returns.
    QVERIFY(!home->conversations().isEmpty());
    // A store is bound even though its start failed. The rows must be gone at that point, as no
    // snapshot will come to replace them.
    QVERIFY(waitUntil([&] { return home->chatRepository() && home->conversations().isEmpty(); }));
  }

  // Each bound store gets its own destructive actions; unbinding releases them.
  void destructiveActionsFollowTheBinding() {
    HomeFixture fixture;
    auto home = fixture.startHome(QStringLiteral("T1"));
    QVERIFY(fixture.waitForRows(*home));
    // A QPointer turns null when the object is deleted, which lets the test follow the old actions
    // without keeping them alive.
    QPointer<ChatDestructiveActionsViewModel> first = home->chatDestructiveActionsViewModel();
    QVERIFY(first);
    OneShot<bool> gate;
    // Set after the first store is up, so it holds the next creation. Without it the new store
    // could be bound before the state in between is checked.
    fixture.gates = {gate};
    home->setInputs(fixture.inputs(QStringLiteral("T3"), QStringLiteral("other")));
    QVERIFY(!home->chatDestructiveActionsViewModel());
    // The home lets go of the actions at once, but the object may be deleted later from the event
    // loop, so this check is repeated until it holds.
    QTRY_VERIFY(first.isNull());
    gate.complete(true);
    QVERIFY(fixture.waitForRows(*home));
    QVERIFY(home->chatDestructiveActionsViewModel());
    // A conversation without a remote id never reaches the store.
    auto local = std::make_shared<Conversation>(QStringLiteral("friend-x"), ConversationKind::friend_);
    // The failure arrives through the task, so it is thrown when the task is run and not by the
    // call that creates it.
    QVERIFY_THROWS_EXCEPTION(Error, runTask(home->chatScreen().deleteConversation(local)));
  }

  // Rows of the previous account must not stay visible while the next account's store is being
  // made. The gate stretches that time so it can be examined.
  void userSwitchEmptiesTheListBeforeTheNewStoreExists() {
    HomeFixture fixture;
    auto home = fixture.startHome(QStringLiteral("T1"));
    QVERIFY(fixture.waitForRows(*home));
    QPointer<LiveChatRepository> old = home->chatRepository();
    QPointer<ProfileGroupMetricsViewModel> oldMetrics = home->profileGroupMetricsViewModel();
    QVERIFY(oldMetrics);
    OneShot<bool> gate;
    fixture.gates = {gate};

    home->setInputs(fixture.inputs(QStringLiteral("T3"), QStringLiteral("other")));
    // There is no wait between the new inputs and these checks: the list is emptied and the store
    // unbound before setInputs returns.
    QVERIFY(home->conversations().isEmpty());
    QVERIFY(!home->chatRepository());
    // The last registration entry is false, so the old store was deregistered and the held one has
    // not been registered yet.
    QCOMPARE(fixture.registrations.last(), false);
    QVERIFY(waitUntil([&] { return old.isNull(); }));
    // The old binding's group metrics go with it.
    QVERIFY(waitUntil([&] {
      // Deletions requested with deleteLater are delivered as events of their own kind. Sending
      // them explicitly makes the deletion happen within the wait, whatever event loop level it
      // was requested from.
      QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
      return oldMetrics.isNull();
    }));

    gate.complete(true);
    QVERIFY(fixture.waitForRows(*home));
    // Rows alone would not tell whose they are, so the bound store is also asked for its user.
    QCOMPARE(home->chatRepository()->currentUserId(), QStringLiteral("other"));
  }

  // A session end may be reported more than once, and also after the store it was meant for has
  // been replaced. The cache is retained for the first report alone.
  void sessionEndRetainsOnceAndNothingAfterADetach() {
    HomeFixture fixture;
    auto home = fixture.startHome(QStringLiteral("T1"));
    QVERIFY(fixture.waitForRows(*home));
    QVERIFY(waitUntil([&] { return bool(fixture.sessionEndHandler); }));
    // The copy stays callable after the user switch and plays the part of a late report that still
    // holds the old handler.
    const ChatSessionEndHandler handler = fixture.sessionEndHandler;
    // The second call must find the work done: the counter stays at 1 instead of reaching 2.
    runTask(handler(ChatSessionEndReason::sessionReplaced));
    runTask(handler(ChatSessionEndReason::sessionReplaced));
    QCOMPARE(fixture.retentionCounters.first()->retained, 1);
    // The text drafts are saved by the same session end, beside the chat cache.
    QVERIFY(fixture.drafts->retainedWrites() > 0);

    // The token stays T1 and the user alone changes, which is enough to detach the old store.
    home->setInputs(fixture.inputs(QStringLiteral("T1"), QStringLiteral("other")));
    runTask(handler(ChatSessionEndReason::sessionReplaced));
    // Looks at the first store's counter, the one the old handler would have raised.
    QCOMPARE(fixture.retentionCounters.first()->retained, 1);
  }

  // The cached translations carry no account: they belong to the signed-in account, go when its chat cache is
  // wiped, and another account signing in on this machine finds none.
  void translationCacheFollowsTheAccount() {
    HomeFixture fixture;
    auto home = fixture.startHome(QStringLiteral("T1"));
    // The same cache object is kept through the account switch, so the last check reads what the
    // first account saved and not a newly made, empty cache.
    const std::shared_ptr<ChatTranslationRepository> cache = home->chatTranslationRepository();
    QVERIFY(cache);
    const auto owner = [&] { return fixture.preferences->getString(ChatTranslationRepository::kOwnerKey); };
    // The owner is written in the background. Saving waits for it, so that the first record is
    // stored with the account already noted as owner.
    QVERIFY(waitUntil([&] { return owner() == QStringLiteral("me"); }));
    const ChatTranslationRecord record{QStringLiteral("hi"), QStringLiteral("嗨"), QStringLiteral("chinese"),
                                       QStringLiteral("s1"), std::nullopt};
    // Restores by conversation, message id and source text. An empty result counts as not cached.
    const auto cached = [&] {
      return runTask(cache->restore(QStringLiteral("c1"), {QStringLiteral("s1")}, QStringLiteral("hi"))).has_value();
    };
    runTask(cache->save(QStringLiteral("c1"), record));
    QVERIFY(cached());

    // The store is bound later than the translation cache exists, and chatRepository() gives null
    // until then.
    QVERIFY(fixture.waitForRows(*home));
    runTask(home->chatRepository()->clearCurrentUserCache());
    QVERIFY(!cached());

    // Saved again because the wipe above removed it. Otherwise the check after the switch would
    // pass with nothing to delete.
    runTask(cache->save(QStringLiteral("c1"), record));
    home->setInputs(fixture.inputs(QStringLiteral("T2"), QStringLiteral("other")));
    // The owner changes in the background too. Once it names the new account, the old account's
    // record must already be gone.
    QVERIFY(waitUntil([&] { return owner() == QStringLiteral("other"); }));
    QVERIFY(!cached());
  }

  void logoutRetainsTheCacheThenCallsTheRoot() {
    HomeFixture fixture;
    auto home = fixture.startHome(QStringLiteral("T1"));
    QVERIFY(fixture.waitForRows(*home));
    // The retention runs inside logout(), so both counters can be read as soon as the task has
    // ended.
    runTask(home->logout());
    QCOMPARE(fixture.logouts, 1);
    QCOMPARE(fixture.retentionCounters.first()->retained, 1);
  }

  // The list knows the signed-in user: a group listing the user among its members can be written to, one without
  // the user reads as left.
  void groupMembershipFollowsTheSignedInUser() {
    HomeFixture fixture;
    // The two groups differ in their id, their title and one member's user id, so membership is
    // what separates them.
    const auto group = [](const QString& id, const QString& memberId) {
      QJsonObject item = FakeChatConversations::conversation(id, QStringLiteral("group"), id);
      item.insert(QStringLiteral("members"),
                  QJsonArray{QJsonObject{{QStringLiteral("member_type"), QStringLiteral("user")},
                                         {QStringLiteral("user_id"), memberId},
                                         {QStringLiteral("display_name"), memberId},
                                         {QStringLiteral("source"), QString()},
                                         {QStringLiteral("relationship_status"), QStringLiteral("friend")},
                                         {QStringLiteral("avatar_url"), QString()}}});
      return item;
    };
    fixture.conversations.setConversations({group(QStringLiteral("g-in"), QStringLiteral("me")),
                                            group(QStringLiteral("g-out"), QStringLiteral("someone"))});
    auto home = fixture.startHome(QStringLiteral("T1"));
    // Both rows have to be there before the map is filled, as a lookup of a missing id would also
    // give false.
    QVERIFY(waitUntil([&] { return home->conversations().size() == 2; }));
    QHash<QString, bool> available;
    for (const auto& row : home->conversations()) {
      // A missing reason means the group can be written to. The remote id is read without a check
      // because these rows come from the server's list, which gives each an id.
      available.insert(*row->remoteConversationId, !row->unavailableReason.has_value());
    }
    QCOMPARE(available.value(QStringLiteral("g-in")), true);
    QCOMPARE(available.value(QStringLiteral("g-out")), false);
  }

  // An untied row titled as the agent is found by name and tied to it while no other agent contact is called so;
  // two agents called alike never claim it by name but each gets its own conversation from the server.
  void agentsCalledAlikeKeepTheirOwnConversations_data() {
    QTest::addColumn<bool>("nameShared");
    QTest::newRow("one agent of that name") << false;
    QTest::newRow("two agents of that name") << true;
  }
  void agentsCalledAlikeKeepTheirOwnConversations() {
    QFETCH(bool, nameShared);
    HomeFixture fixture;
    // Registers the agent with both fakes, as a contact and as a connection, under the one display
    // name both agents share.
    const auto ownAgent = [&](const QString& id) {
      fixture.friends.addOwnAgent({{QStringLiteral("id"), id},
                                   {QStringLiteral("display_name"), QStringLiteral("小助手")},
                                   {QStringLiteral("source"), QStringLiteral("codex")},
                                   {QStringLiteral("status"), QStringLiteral("UNBOUND")},
                                   {QStringLiteral("owner_user_id"), QStringLiteral("me")},
                                   {QStringLiteral("relationship_status"), QStringLiteral("owner")}});
      fixture.agents.addConnection(FakeAgentsServer::connection(id, QStringLiteral("小助手")));
    };
    ownAgent(QStringLiteral("a1"));
    if (nameShared) ownAgent(QStringLiteral("a2"));
    // The conversation carries the agent's title but is set up without an agent id, so the name is
    // all there is to match it by.
    fixture.conversations.setConversations({FakeChatConversations::conversation(
        QStringLiteral("c-agent"), QStringLiteral("agent"), QStringLiteral("小助手"))});
    auto home = fixture.startHome(QStringLiteral("T1"));
    QVERIFY(fixture.waitForRows(*home));
    const auto agentContacts = [&] { return home->projection().contacts().ownAgents(); };
    // Opening by name depends on how many contacts share it. With the second agent not loaded yet,
    // a1 would look unique and claim the untied row.
    QVERIFY(waitUntil([&] { return agentContacts().size() == (nameShared ? 2 : 1); }));
    const AgentConfig first = agentContacts().first();

    const auto opened = runTask(home->openAgentPrivateConversation(first));
    QVERIFY(opened);
    QCOMPARE(opened->peerId, std::optional(QStringLiteral("a1")));
    // With one agent the existing c-agent is used. With two, the name proves nothing and the
    // server is asked, which answers conv-a1.
    QCOMPARE(opened->remoteConversationId,
             std::optional(nameShared ? QStringLiteral("conv-a1") : QStringLiteral("c-agent")));
    // Finding the row by name must not cost a request, while the shared name costs one for this
    // agent.
    QCOMPARE(fixture.backend.requestsTo(QStringLiteral("/api/v1/conversations/private")).size(), nameShared ? 1 : 0);
    if (!nameShared) return;
    const AgentConfig second = agentContacts().at(1);
    const auto own = runTask(home->openAgentPrivateConversation(second));
    QVERIFY(own);
    QCOMPARE(own->remoteConversationId, std::optional(QStringLiteral("conv-a2")));
    QCOMPARE(own->peerId, std::optional(QStringLiteral("a2")));
    // The server's answer is a whole conversation item: the new chat can be written to.
    QVERIFY(own->isAvailable);
    // The same conversation again, without a new request (a snapshot landing meanwhile may have rebuilt its row).
    const auto again = runTask(home->openAgentPrivateConversation(first));
    QVERIFY(again);
    QCOMPARE(again->remoteConversationId, opened->remoteConversationId);
    // Three opens and two requests: one for a1, one for a2, and none for the repeated open, which
    // finds the conversation already tied to its agent.
    QCOMPARE(fixture.backend.requestsTo(QStringLiteral("/api/v1/conversations/private")).size(), 2);
  }

  // A retry the store has no failed copy for sends nothing: the message is not left "sending" for good.
  // The rows read their messages from the chat screen's mapping: the conversation on screen shows the mapping's
  // list and its row's last message is the one drawn last; another account's list starts without it.
  void theConversationOnScreenKeepsItsMappedMessages() {
    HomeFixture fixture;
    auto home = fixture.startHome(QStringLiteral("T1"));
    QVERIFY(fixture.waitForRows(*home));
    // Held for the whole test, because later checks ask whether the list still contains this very
    // object.
    const std::shared_ptr<Conversation> row = home->conversations().first();
    const QString remoteId = row->remoteConversationId.value_or(QString());
    ConversationMessageMapping& mapping = home->chatScreen().conversationMessages();
    home->chatScreen().setVisibleFriendConversation(remoteId);
    // The chat screen passes the visible conversation on to the projection, so both parts agree on
    // which one is on screen.
    QCOMPARE(home->projection().visibleFriendConversationId(), remoteId);
    const auto shownTexts = [&] {
      QStringList texts;
      // as_const picks the reading overload of messages(), so looking at the list cannot count as
      // changing it.
      for (const auto& message : std::as_const(*row).messages()) texts.append(message->text);
      return texts;
    };

    home->chatScreen().sendMessage(row->id, QStringLiteral("第一条"), {});
    QVERIFY(waitUntil([&] { return shownTexts().contains(QStringLiteral("第一条")); }));
    // Moves the second message one second past the first, so their order does not rest on how
    // equal times are sorted.
    fixture.time.clock.advance(1000);
    home->chatScreen().sendMessage(row->id, QStringLiteral("第二条"), {});
    QVERIFY(waitUntil([&] { return shownTexts().contains(QStringLiteral("第二条")); }));
    // Sending must update the row in place. A new object would leave an open chat page with an
    // outdated one.
    QCOMPARE(home->conversations().first(), row);
    // The first message's store copy may still change (its send is written meanwhile), so its object is not
    // compared here; the mapping's own test covers a list that only grows.
    const Conversation::Messages& shown = std::as_const(*row).messages();
    // Compares the last two texts only, so messages the conversation already had do not matter.
    QCOMPARE(shownTexts().mid(shownTexts().size() - 2),
             QStringList({QStringLiteral("第一条"), QStringLiteral("第二条")}));
    // Compares pointers: the row's last message is the same object as the last one in the list,
    // not a copy with equal text.
    QCOMPARE(row->lastMessage(), shown.last());
    QCOMPARE(shown.last()->text, QStringLiteral("第二条"));
    QVERIFY(mapping.isLastBuiltList(remoteId, shown));

    OneShot<bool> gate;
    fixture.gates = {gate};
    // Another user is signed in while the new store is held, so the mapping has to be cleared by
    // the switch itself and not by the next store's first snapshot.
    home->setInputs(fixture.inputs(QStringLiteral("T3"), QStringLiteral("other")));
    QVERIFY(mapping.visibleConversation().isEmpty());
    QVERIFY(!mapping.keepsList());
    gate.complete(true);
    QVERIFY(fixture.waitForRows(*home));
  }

  // The message claims to have failed, but its client id is unknown to the store, so there is
  // nothing to send again. The home has to put the state back by itself.
  void retryOfAMessageTheStoreDoesNotHoldAsFailedFailsAgain() {
    HomeFixture fixture;
    auto home = fixture.startHome(QStringLiteral("T1"));
    QVERIFY(fixture.waitForRows(*home));
    const std::shared_ptr<Conversation> row = home->conversations().first();
    ChatMessage::Init init;
    init.state = ChatMessageDeliveryState::retryableFailure;
    init.clientMessageId = QStringLiteral("client-unknown");
    auto message = std::make_shared<ChatMessage>(QStringLiteral("m-local"), QStringLiteral("我"),
                                                 QStringLiteral("你好"), MessageKind::mine, init);
    // Attached after the rows have loaded, so changes from starting up are not counted.
    QSignalSpy changes(home.get(), &HomeScreenState::changed);
    home->chatScreen().retryMessage(row->id, message);
    // The message starts in this same state, so the state alone does not show that a retry was
    // tried. The count of changes below adds that.
    QVERIFY(waitUntil([&] { return message->state == ChatMessageDeliveryState::retryableFailure; }));
    QVERIFY(changes.size() >= 2);  // sending, then failed again: the row is repainted both times
  }

  // Once the cache is retained the store is stopped: a failing logout still ends the session here, and only a
  // refusal reaches the settings page.
  void logoutFailingAfterTheRetentionEndsTheSessionLocally_data() {
    // An ApiException stands for the refusal and a runtime_error for the unexpected failure. They
    // differ in what reaches the caller, not in how the session ends.
    QTest::addColumn<bool>("refusal");
    QTest::newRow("refused") << true;
    QTest::newRow("unexpected failure") << false;
  }

  void logoutFailingAfterTheRetentionEndsTheSessionLocally() {
    QFETCH(bool, refusal);
    HomeFixture fixture;
    HomeScreenInputs inputs = fixture.inputs(QStringLiteral("T1"));
    int localEnds = 0;
    // The co_return is not reached but makes the lambda a coroutine. The exception is therefore
    // stored in the task and thrown where the task is awaited, not where the callback is called.
    inputs.onLogout = [refusal]() -> QCoro::Task<void> {
      if (refusal) throw ApiException(QStringLiteral("服务器繁忙"), QStringLiteral("5000"));
      throw std::runtime_error("store closed");
      co_return;
    };
    inputs.onEndSessionLocally = [&localEnds]() -> QCoro::Task<void> {
      ++localEnds;
      co_return;
    };
    // Built by hand instead of with startHome, since the two callbacks have to be in the inputs
    // before the state is made. It then needs its own call to start().
    auto home = std::make_unique<HomeScreenState>(inputs, fixture.services());
    home->start();
    QVERIFY(fixture.waitForRows(*home));
    bool raised = false;
    // Takes pointers as parameters and captures nothing: parameters are copied into the coroutine,
    // while captures would stay in the lambda object. It catches ApiException alone, so a
    // runtime_error that logout() let out would end the test.
    const auto run = [](HomeScreenState* state, bool* raised) -> QCoro::Task<void> {
      try {
        co_await state->logout();
      } catch (const ApiException&) {
        *raised = true;
      }
    };
    runTask(run(home.get(), &raised));
    QCOMPARE(fixture.retentionCounters.first()->retained, 1);
    QCOMPARE(localEnds, 1);
    // The local end is counted once in both rows, while the exception gets through in the refused
    // row only.
    QCOMPARE(raised, refusal);
  }

  // The home goes away while a store is still being made. The creation cannot be called back, so
  // it runs to its end and its result has to be thrown away.
  void disposingDuringACreationRaisesNothing() {
    HomeFixture fixture;
    OneShot<bool> gate;
    fixture.gates = {gate};
    auto home = fixture.startHome(QStringLiteral("T1"));
    QSignalSpy toasts(home.get(), &HomeScreenState::toastRequested);
    home->dispose();
    // Disposing deregisters at once, without waiting for the held creation.
    QCOMPARE(fixture.registrations.last(), false);
    gate.complete(true);
    // The store does come into being after the gate opens, and is then deleted: the entry exists
    // but its pointer is null.
    QVERIFY(waitUntil([&] { return fixture.created.size() == 1 && fixture.created.first().isNull(); }));
    QVERIFY(!home->chatRepository());
    // Giving up the creation is not an error the user should see.
    QCOMPARE(toasts.size(), 0);
    // Deletes the home after dispose(), so the destructor also runs on a state that has already
    // been taken down.
    home.reset();
  }

  void appLifecycleFlushesDrafts_data() {
    // The state is carried as an int, which a test table can hold without the enum being known to
    // Qt's type system, and is cast back when used.
    QTest::addColumn<int>("state");
    QTest::addColumn<bool>("flushes");
    // Coming to the foreground is the one change that does not flush. The other four may be
    // followed by the app being stopped, so the text is written then.
    QTest::newRow("resumed") << int(AppLifecycleState::resumed) << false;
    QTest::newRow("inactive") << int(AppLifecycleState::inactive) << true;
    QTest::newRow("hidden") << int(AppLifecycleState::hidden) << true;
    QTest::newRow("paused") << int(AppLifecycleState::paused) << true;
    QTest::newRow("detached") << int(AppLifecycleState::detached) << true;
  }
  void appLifecycleFlushesDrafts() {
    QFETCH(int, state);
    QFETCH(bool, flushes);
    HomeFixture fixture;
    auto home = fixture.startHome(QStringLiteral("T1"));
    // Drafts are typed only after the stored ones are loaded, so the load cannot interfere with
    // them.
    QVERIFY(waitUntil([&] { return home->chatTextDraftsViewModel()->state().isLoaded; }));
    // The first text is written at once, the next one waits for its debounce; only a flush writes it now.
    home->chatTextDraftsViewModel()->onDraftChanged(QStringLiteral("c1"), {}, QStringLiteral("草"));
    QVERIFY(waitUntil([&] { return fixture.drafts->stored.drafts.contains(QStringLiteral("c1")); }));
    home->chatTextDraftsViewModel()->onDraftChanged(QStringLiteral("c1"), {}, QStringLiteral("草稿"));
    home->handleAppLifecycleState(AppLifecycleState(state));
    // Gives a flush time to write. In the resumed row it also shows that the second text is still
    // waiting after 50 ms.
    QTest::qWait(50);
    // Without a flush the store still holds 草, the first text, so the comparison is false, which
    // is what the resumed row expects.
    QCOMPARE(fixture.drafts->stored.drafts.value(QStringLiteral("c1")).text == QStringLiteral("草稿"), flushes);
  }

  void forwardResults() {
    HomeFixture fixture;
    auto home = fixture.startHome(QStringLiteral("T1"));
    QVERIFY(fixture.waitForRows(*home));
    // Forwards go out as realtime commands, and the commands are counted below, so the socket has
    // to be up first.
    QVERIFY(waitUntil([&] { return home->chatConnectionState() == ChatWebSocketConnectionState::Connected; }));
    // The contacts bootstrap settles first: the clock jump below would otherwise time its requests out.
    QVERIFY(waitUntil([&] { return !home->serverState().isLoadingServerState(); }));
    QSignalSpy toasts(home.get(), &HomeScreenState::toastRequested);
    QSignalSpy sheets(home.get(), &HomeScreenState::forwardResultReady);

    // The server id decides whether a message can be forwarded. A null one means the server has
    // not confirmed it.
    auto message = [](const std::optional<QString>& serverId) {
      ChatMessage::Init init;
      init.serverMessageId = serverId;
      return std::make_shared<ChatMessage>(QStringLiteral("m"), QStringLiteral("我"), QStringLiteral("你好"),
                                           MessageKind::mine, init);
    };
    // Only unacknowledged messages: nothing is sent.
    QCOMPARE(runTask(home->chatScreen().forwardSelectedMessages({message(std::nullopt)}, ForwardMode::single, {})),
             std::nullopt);
    // takeFirst also removes the toast, so later checks do not see it again.
    QCOMPARE(toasts.takeFirst().first().toString(), QStringLiteral("没有可转发的消息"));

    ForwardTarget a;
    // The spaces are deliberate. The result below names g1, and finding the title for it requires
    // the id to have been trimmed when the forward was noted.
    a.conversationId = QStringLiteral(" g1 ");
    a.title = QStringLiteral("项目群");
    QList<ForwardTarget> targets{a, ForwardTarget::fromBareId(QStringLiteral("g2")),
                                 ForwardTarget::fromBareId(QStringLiteral("g3"))};

    // Two of three through: the sheet names the failed target by its picked title.
    const auto id = runTask(
        home->chatScreen().forwardSelectedMessages({message(QStringLiteral("s1"))}, ForwardMode::single, targets));
    QVERIFY(id);
    MessageForwardResultEventData result{*id, QStringLiteral("one_by_one"), 3, {}, {}};
    result.succeededTargets = {{QStringLiteral("g2"), {}}, {QStringLiteral("g3"), {}}};
    // The empty message text makes the sheet fall back to 转发失败，请稍后重试. The title is not in the
    // result and comes from the remembered targets.
    result.failedTargets = {{QStringLiteral("g1"), QStringLiteral("E"), QString()}};
    home->chatScreen().handleMessageForwardResult(result);
    QCOMPARE(sheets.size(), 1);
    const auto data = sheets.first().first().value<ForwardResultViewData>();
    QCOMPARE(data.title, QStringLiteral("部分消息转发失败"));
    QCOMPARE(data.failedTargets.size(), 1);
    QCOMPARE(data.failedTargets.first().title, QStringLiteral("项目群"));
    QCOMPARE(data.failedTargets.first().message, QStringLiteral("转发失败，请稍后重试"));

    // Two of three through by the total alone (an empty succeeded list): still a partial failure.
    const auto partial = runTask(
        home->chatScreen().forwardSelectedMessages({message(QStringLiteral("s1"))}, ForwardMode::single, targets));
    // The total is 3 and one target failed, so two went through although none is listed as
    // succeeded. Going by the empty list would wrongly report a complete failure.
    MessageForwardResultEventData counted{*partial, QStringLiteral("one_by_one"), 3, {}, {}};
    // A message supplied with the failure is shown as it is instead of the fallback text.
    counted.failedTargets = {{QStringLiteral("g1"), QStringLiteral("E"), QStringLiteral("对方已退出")}};
    home->chatScreen().handleMessageForwardResult(counted);
    QCOMPARE(sheets.size(), 2);
    QCOMPARE(sheets.last().first().value<ForwardResultViewData>().title, QStringLiteral("部分消息转发失败"));
    QCOMPARE(sheets.last().first().value<ForwardResultViewData>().failedTargets.first().message,
             QStringLiteral("对方已退出"));
    // Retrying forwards to the failed target only, as a new forward.
    const auto retried = runTask(home->chatScreen().retryFailedForwardTargets(
        sheets.last().at(1).toStringList(), sheets.last().at(2).value<PendingForwardCommand>()));
    // A new id keeps the retry's result apart from a late one for the first forward.
    QVERIFY(retried && *retried != *partial);
    QCOMPARE(toasts.takeLast().first().toString(), QStringLiteral("正在转发..."));
    QVERIFY(waitUntil([&] {
      const auto commands = fixture.realtime.commands();
      return !commands.isEmpty() && commands.last().command == QStringLiteral("message.forward");
    }));
    const JsonObject retryData = fixture.realtime.commands().last().plainData();
    // The command holds g1 alone and without spaces: g2 and g3, which went through, do not get the
    // messages twice.
    QVERIFY(retryData.value(QStringLiteral("target_conversation_ids")) == JsonValue(JsonArray{QStringLiteral("g1")}));
    // Every target failed: "转发失败".
    const auto none = runTask(home->chatScreen().forwardSelectedMessages({message(QStringLiteral("s1"))},
                                                                         ForwardMode::single, {targets.first()}));
    // Total and failures are both 1, so nothing went through and the title drops the word for a
    // partial failure.
    MessageForwardResultEventData failed{*none, QStringLiteral("one_by_one"), 1, {}, {}};
    failed.failedTargets = {{QStringLiteral("g1"), QStringLiteral("E"), QString()}};
    home->chatScreen().handleMessageForwardResult(failed);
    QCOMPARE(sheets.last().first().value<ForwardResultViewData>().title, QStringLiteral("转发失败"));

    // More messages than one forward carries: the limit is named, nothing is sent.
    QList<std::shared_ptr<ChatMessage>> many;
    // One more than the limit of 50. All of them have a server id, so the number is the sole
    // reason for turning them down.
    for (int i = 0; i < 51; ++i) many.append(message(QStringLiteral("m%1").arg(i)));
    QCOMPARE(runTask(home->chatScreen().forwardSelectedMessages(many, ForwardMode::combined, targets)), std::nullopt);
    QCOMPARE(toasts.takeLast().first().toString(), QStringLiteral("一次最多转发 50 条消息"));

    // All through by the total only.
    const auto all = runTask(
        home->chatScreen().forwardSelectedMessages({message(QStringLiteral("s1"))}, ForwardMode::single, targets));
    // Neither list names a target, so with no failures the total of 3 is reported as the number
    // reached, by a toast and without a sheet.
    home->chatScreen().handleMessageForwardResult(
        MessageForwardResultEventData{*all, QStringLiteral("one_by_one"), 3, {}, {}});
    QCOMPARE(toasts.takeLast().first().toString(), QStringLiteral("已转发到 3 个会话"));

    auto forwards = [&] {
      int count = 0;
      for (const auto& command : fixture.realtime.commands())
        count += command.command == QStringLiteral("message.forward");
      return count;
    };
    // Five commands: the two partial forwards, the retry, the one that failed entirely and the one
    // that went through. The unconfirmed message and the 51 messages sent none.
    QVERIFY(waitUntil([&] { return forwards() == 5; }));

    // A result 61 s late shows nothing.
    const auto late = runTask(
        home->chatScreen().forwardSelectedMessages({message(QStringLiteral("s1"))}, ForwardMode::combined, targets));
    QVERIFY(late);
    // Removes the toasts of earlier forwards, whose text may contain 转发 and would fail the loop
    // below.
    toasts.clear();
    fixture.time.clock.advance(61'000);
    // The forward is forgotten as soon as the clock has passed its limit, before any result comes
    // in.
    QVERIFY(!home->chatScreen().hasPendingForward(*late));
    home->chatScreen().handleMessageForwardResult(
        MessageForwardResultEventData{*late, QStringLiteral("merged"), 3, {}, {}});
    // Checks the text and not the count, because the jump of the clock can raise toasts that have
    // nothing to do with forwarding.
    for (const auto& toast : std::as_const(toasts))
      QVERIFY2(!toast.first().toString().contains(QStringLiteral("转发")), qPrintable(toast.first().toString()));
    // Still the three sheets from the two partial failures and the complete one: neither the full
    // success nor the late result added another.
    QCOMPARE(sheets.size(), 3);
  }
};

// Supplies main() and runs the class. The include below it brings in moc's output, which a
// Q_OBJECT class declared in a .cpp file needs in order to link.
QTEST_MAIN(tst_HomeScreenState)
#include "tst_home_screen_state.moc"
