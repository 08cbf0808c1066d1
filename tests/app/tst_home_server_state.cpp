/*
 * Tests how the home loads contacts, agent connections and notifications from the server and how
 * realtime events change them afterwards. A typical case prepares the fake backend of a
 * HomeFixture, starts a HomeScreenState and waits until its server state reaches the expected
 * condition. Gates hold single answers back, so a case can decide in which order overlapping loads
 * finish; such an answer has to be scripted before the call that requests it. Realtime cases hand
 * envelopes straight to handleRealtimeEvent and then compare the server state with the home's
 * projection, which has to follow it. Where nothing is supposed to happen there is no condition to
 * wait for, so those checks use a short fixed wait.
 */
#include <QJsonArray>
#include <QJsonDocument>
#include <QSignalSpy>
#include <QtTest>
#include <memory>

#include "app/src/home/home_screen_state.h"
#include "app/src/home/home_server_state.h"
#include "async_gate.h"
#include "core/async/detached.h"
#include "core/logging/debug_console.h"
#include "features/chat/data/wire/chat_realtime_event_envelope.h"
#include "features/chat/model/events/agent_task_updated_event_data.h"
#include "features/friends/domain/friend_identity_refresh_view_model.h"
#include "features/notifications/domain/notifications_view_model.h"
#include "home_test_fixture.h"

using namespace tovan;
using namespace tovan::testing;
using namespace home_test;

namespace {

// Used both for scripting answers and for counting requests, so the two always refer to the same
// endpoint.
const QString kFriendsPath = QStringLiteral("/api/v1/friends");
const QString kConnectionsPath = QStringLiteral("/api/v1/agents/available");

// Keeps the order of the list, so comparing with it checks the order of the friends as well as
// their presence.
QStringList friendIdsOf(const HomeServerState& state) {
  QStringList ids;
  for (const Friend& f : state.friends()) ids.append(f.id);
  return ids;
}

// The same ids as the projection holds them. Comparing with friendIdsOf shows whether the
// projection followed the server state.
QStringList contactIdsOf(HomeScreenState& home) {
  QStringList ids;
  for (const Friend& f : home.projection().contacts().friends()) ids.append(f.id);
  return ids;
}

// A failure without data. Its text "boom" is distinct from the home's own messages, so a test
// would notice if the server's wording reached the user.
ScriptedResponse serverFailure() {
  return ScriptedResponse::envelope(QJsonValue::Null, 5000, QStringLiteral("boom"), 500);
}

// The friend list as the server answers it, held until the gate opens.
ScriptedResponse heldFriendList(const FakeFriendsServer& friends, const QStringList& ids,
                                std::shared_ptr<AsyncGate> gate) {
  // The entries are built now and not when the gate opens: friends added to the fake server after
  // this call are not in the held answer. The friends named by the ids are added there beforehand.
  QJsonArray items;
  for (const QString& id : ids) items.append(friends.friendship(id));
  // Describes a complete list: the total equals the number of items and there is one page, so the
  // loader has no further page to ask for.
  return ScriptedResponse::envelope(QJsonObject{{QStringLiteral("items"), items},
                                                {QStringLiteral("page"), 1},
                                                {QStringLiteral("limit"), 100},
                                                {QStringLiteral("total"), items.size()},
                                                {QStringLiteral("total_pages"), 1}})
      .heldBy(std::move(gate));
}

// The event id is made from the type, so two events of the same type carry the same id.
ChatRealtimeEventEnvelope eventOf(const QString& type, const QJsonObject& data) {
  return ChatRealtimeEventEnvelope(QStringLiteral("e-") + type, type,
                                   Instant::fromDateTime(QDateTime::currentDateTimeUtc()), std::nullopt,
                                   JsonValue::fromQJsonValue(data).toObject());
}

// The sender id and the user in the metadata are separate parameters, so a case can let the
// metadata describe somebody other than the sender. The rest is fixed: each call describes message
// m-1 in conv-u2.
ChatRealtimeEventEnvelope messageFrom(const QString& senderId, const QJsonObject& user) {
  return eventOf(QStringLiteral("message.created"),
                 QJsonObject{{QStringLiteral("id"), QStringLiteral("m-1")},
                             {QStringLiteral("conversation_id"), QStringLiteral("conv-u2")},
                             {QStringLiteral("client_message_id"), QStringLiteral("cm-1")},
                             {QStringLiteral("sender_type"), QStringLiteral("user")},
                             {QStringLiteral("sender_user_id"), senderId},
                             {QStringLiteral("content_type"), QStringLiteral("text")},
                             {QStringLiteral("content"), QStringLiteral("你好")},
                             {QStringLiteral("status"), QStringLiteral("sent")},
                             {QStringLiteral("created_at"), QStringLiteral("2026-01-05T08:30:00Z")},
                             {QStringLiteral("metadata"), QJsonObject{{QStringLiteral("user"), user}}}});
}

// Builds what an earlier session would have left in the local store. The entries take the same
// route through FriendshipDto as a server answer, so cached and fresh friends differ in nothing
// but the ids a test chooses.
FriendsContactsSnapshot cachedSnapshotOf(const FakeFriendsServer& friends, const QStringList& ids) {
  FriendsContactsSnapshot snapshot;
  for (const QString& id : ids) {
    snapshot.friends.append(FriendshipDto::fromJson(JsonValue::fromQJsonValue(friends.friendship(id)).toObject()));
  }
  // A fixed time keeps the snapshot independent of the clock of the machine.
  snapshot.updatedAt = Instant::fromDateTime(QDateTime(QDate(2026, 1, 1), QTime(0, 0), Qt::UTC));
  return snapshot;
}

}  // namespace

// addUsers is an ordinary static helper outside the slots section, so QtTest does not run it as a
// case.
class TestHomeServerState : public QObject {
  Q_OBJECT

  static void addUsers(HomeFixture& fixture) {
    // The users differ in what they offer: u2 has a nickname and a phone number padded with
    // spaces, u3 has an email but no nickname, and u-old has nothing but a name. Being a user does
    // not make anyone a friend; a case still has to call addFriend.
    fixture.friends.addUser({QStringLiteral("u2"),
                             QStringLiteral("周以安"),
                             QStringLiteral("以安"),
                             {},
                             QStringLiteral(" 13800000002 "),
                             {}});
    fixture.friends.addUser({QStringLiteral("u3"), QStringLiteral("陈一舟"), {}, QStringLiteral("yz@t.test"), {}, {}});
    fixture.friends.addUser({QStringLiteral("u-old"), QStringLiteral("旧朋友"), {}, {}, {}, {}});
  }

 private Q_SLOTS:
  // The cached contacts show before the server answers; the fresh list replaces them (a friend only the cache
  // knew goes, with its conversation), and a friend added locally stays.
  void cachedContactsShowFirstThenTheFreshOnes() {
    HomeFixture fixture;
    addUsers(fixture);
    // Both are made friends so that the cached snapshot can be built from their entries. The held
    // answer below then lists u2 alone.
    fixture.friends.addFriend(QStringLiteral("u-old"), QStringLiteral("conv-old"));
    fixture.friends.addFriend(QStringLiteral("u2"), QStringLiteral("conv-u2"));
    // The store is keyed by the id of the signed-in user, which is "me" in this fixture.
    fixture.friendsStore->snapshots.insert(
        QStringLiteral("me"), cachedSnapshotOf(fixture.friends, {QStringLiteral("u-old"), QStringLiteral("u2")}));
    // The server no longer knows u-old.
    auto gate = std::make_shared<AsyncGate>();
    // Scripted before the home starts, because starting it sends the request.
    fixture.backend.scriptOnce("GET", kFriendsPath, heldFriendList(fixture.friends, {QStringLiteral("u2")}, gate));

    auto home = fixture.startHome(QStringLiteral("T1"));
    HomeServerState& state = home->serverState();
    // The gate is still shut, so both ids can only have come from the cache.
    QVERIFY(waitUntil([&] {
      return friendIdsOf(state) == QStringList({QStringLiteral("u-old"), QStringLiteral("u2")});
    }));
    QCOMPARE(contactIdsOf(*home), friendIdsOf(state));
    // A friend's conversation row has the id "friend-" plus the user id. Seeing it here matters
    // for the later check: its absence then means that it was removed, not that it never existed.
    QVERIFY(home->projection().conversationById(QStringLiteral("friend-u-old")));
    gate->open();
    QVERIFY(waitUntil([&] { return friendIdsOf(state) == QStringList{QStringLiteral("u2")}; }));
    // Waited for separately, since the row may go a moment after the friend does.
    QVERIFY(waitUntil([&] { return !home->projection().conversationById(QStringLiteral("friend-u-old")); }));
    QVERIFY(!state.serverStateErrorMessage());
    const Friend* u2 = state.friendByUserId(QStringLiteral("u2"));
    QCOMPARE(u2->nickname, QStringLiteral("以安"));
    // u2 has no email, so the account is the phone number, without the spaces it was registered
    // with.
    QCOMPARE(u2->account, QStringLiteral("13800000002"));
    QCOMPARE(u2->conversationId, std::optional(QStringLiteral("conv-u2")));
  }

  // A wipe of the local data stops the session and waits for a contacts load still running: the load saves what
  // it fetched even when cancelled, and that save must land before the wipe, not after it.
  void aLocalDataWipeWaitsForTheRunningContactsLoad() {
    HomeFixture fixture;
    addUsers(fixture);
    fixture.friends.addFriend(QStringLiteral("u2"), QStringLiteral("conv-u2"));
    auto gate = std::make_shared<AsyncGate>();
    fixture.backend.scriptOnce("GET", kFriendsPath, heldFriendList(fixture.friends, {QStringLiteral("u2")}, gate));
    auto home = fixture.startHome(QStringLiteral("T1"));
    // From here on the load is under way and stuck at the gate, which is the situation the wipe
    // has to cope with.
    QVERIFY(waitUntil([&] { return !fixture.backend.requestsTo(kFriendsPath).isEmpty(); }));
    // Nothing has been saved yet, so a snapshot found later must come from this running load.
    QVERIFY(!fixture.friendsStore->snapshots.contains(QStringLiteral("me")));

    bool stopped = false;
    bool savedBeforeTheWipe = false;
    // The lambda captures nothing and takes pointers as parameters. Parameters are copied into the
    // coroutine's frame and live as long as it does, while captures would stay in the lambda
    // object, which a suspended coroutine does not keep alive.
    auto stop = [](HomeScreenState* state, bool* done, bool* saved, MemoryFriendsStore* store) -> QCoro::Task<void> {
      // The store is looked at directly after the stop has returned, the point at which a wipe
      // would begin.
      co_await state->stopSessionForLocalDataReset();
      *saved = store->snapshots.contains(QStringLiteral("me"));
      *done = true;
    };
    // QCoro starts a task as soon as it is called, so the stop is already waiting when the gate
    // opens. Opening the gate first would let the load finish by itself and prove nothing about
    // the waiting.
    auto running = stop(home.get(), &stopped, &savedBeforeTheWipe, fixture.friendsStore.get());
    gate->open();
    QVERIFY(waitUntil([&] { return stopped; }));
    QVERIFY(savedBeforeTheWipe);
  }

  // The agent connections lend their details to the own agents; a connection without a summary is not shown.
  void ownAgentsCarryTheirConnections_data() {
    // The second row pins down the less convenient order. In the first the answers arrive as they
    // come, and the end result has to be the same.
    QTest::addColumn<bool>("connectionsLast");
    QTest::newRow("in any order") << false;
    QTest::newRow("connections after the contacts") << true;
  }
  void ownAgentsCarryTheirConnections() {
    QFETCH(bool, connectionsLast);
    HomeFixture fixture;
    // The connection and the contact entry for a1 disagree on purpose, in name ("连接名" against
    // "助手") and in presence (offline against online), so the merged agent shows which side each
    // value is taken from.
    QJsonObject connection = FakeAgentsServer::connection(QStringLiteral("a1"), QStringLiteral("连接名"));
    connection.insert(QStringLiteral("remark"), QStringLiteral("写代码"));
    connection.insert(QStringLiteral("description"), QStringLiteral("描述"));
    connection.insert(QStringLiteral("realtime_presence"), QStringLiteral("offline"));
    fixture.agents.addConnection(connection);
    // This connection has no contact entry to attach to, so it must not turn into an agent of its
    // own; the size check below would then see two.
    const QJsonObject lonely = FakeAgentsServer::connection(QStringLiteral("a-lonely"), QStringLiteral("孤"));
    fixture.agents.addConnection(lonely);
    const auto gate = std::make_shared<AsyncGate>();
    // With the gate the contacts are certain to arrive first. The scripted answer lists the same
    // two connections as the fake server, so the two rows differ only in timing.
    if (connectionsLast) {
      fixture.backend.scriptOnce(
          "GET", kConnectionsPath,
          ScriptedResponse::envelope(QJsonObject{{QStringLiteral("items"), QJsonArray{connection, lonely}},
                                                 {QStringLiteral("page"), 1},
                                                 {QStringLiteral("limit"), 100},
                                                 {QStringLiteral("total"), 2},
                                                 {QStringLiteral("total_pages"), 1}})
              .heldBy(gate));
    }
    fixture.friends.addOwnAgent({{QStringLiteral("id"), QStringLiteral("a1")},
                                 {QStringLiteral("display_name"), QStringLiteral("助手")},
                                 {QStringLiteral("source"), QStringLiteral("codex")},
                                 {QStringLiteral("status"), QStringLiteral("UNBOUND")},
                                 {QStringLiteral("owner_user_id"), QStringLiteral("me")},
                                 {QStringLiteral("relationship_status"), QStringLiteral("owner")},
                                 {QStringLiteral("realtime_presence"), QStringLiteral("online")}});
    auto home = fixture.startHome(QStringLiteral("T1"));
    HomeServerState& state = home->serverState();
    if (connectionsLast) {
      // The contacts show the agent before its connection, and so before its description, is known.
      QVERIFY(waitUntil([&] { return !state.ownAgents().isEmpty(); }));
      // The empty description proves that the connection has not been merged yet and that the test
      // really is in the early state.
      QVERIFY(state.ownAgents().first().description.isEmpty());
      gate->open();
    }
    // The description exists only in the connection, so its arrival marks the merge. The empty
    // check has to come first, because first() must not be called on an empty list.
    QVERIFY(
        waitUntil([&] { return !state.ownAgents().isEmpty() && !state.ownAgents().first().description.isEmpty(); }));
    QCOMPARE(state.ownAgents().size(), 1);
    const AgentConfig& agent = state.ownAgents().first();
    // Name and presence stay those of the contact entry, while the subtitle is taken from the
    // connection's remark.
    QCOMPARE(agent.name, QStringLiteral("助手"));
    QCOMPARE(agent.subtitle, QStringLiteral("写代码"));
    // The contact entry says UNBOUND, yet the merged agent counts as available.
    QCOMPARE(agent.status, AgentStatus::available);
    QCOMPARE(agent.presence, std::optional(QStringLiteral("online")));
    // The projection shows the same single agent, so the connection without a contact did not slip
    // in there either.
    QCOMPARE(home->projection().contacts().ownAgents().size(), 1);
    QVERIFY(waitUntil([&] { return !state.isLoadingServerState(); }));
    QVERIFY(!state.serverStateErrorMessage());
  }

  // The contacts and the connections can each fail alone, and either failure is enough for the
  // banner. When both fail there must still be one toast, not two.
  void failuresShowTheBannerAndOneToast_data() {
    QTest::addColumn<bool>("friendsFail");
    QTest::addColumn<bool>("connectionsFail");
    QTest::newRow("both") << true << true;
    QTest::newRow("contacts") << true << false;
    QTest::newRow("connections") << false << true;
  }
  void failuresShowTheBannerAndOneToast() {
    QFETCH(bool, friendsFail);
    QFETCH(bool, connectionsFail);
    HomeFixture fixture;
    // Unlike scriptOnce this answer stays in place, so an endpoint that fails now also fails on
    // the retry further down unless it is scripted anew.
    if (friendsFail) fixture.backend.script("GET", kFriendsPath, serverFailure());
    if (connectionsFail) fixture.backend.script("GET", kConnectionsPath, serverFailure());
    // Built by hand instead of through startHome, so that the spy is connected before start() can
    // raise a toast.
    auto home = std::make_unique<HomeScreenState>(fixture.inputs(QStringLiteral("T1")), fixture.services());
    QSignalSpy toasts(home.get(), &HomeScreenState::toastRequested);
    home->start();
    HomeServerState& state = home->serverState();
    QVERIFY(waitUntil([&] { return state.serverStateErrorMessage().has_value() && !state.isLoadingServerState(); }));
    // The banner can be up before a second toast would follow; the wait gives such a toast the
    // time to show itself.
    QTest::qWait(100);
    QCOMPARE(state.serverStateErrorMessage(), std::optional(HomeServerState::kLoadFailed));
    QCOMPARE(toasts.size(), 1);
    // The toast has wording of its own; the banner's text is kLoadFailed.
    QCOMPARE(toasts.first().first().toString(), QStringLiteral("通讯录和通知加载失败，请稍后重试。"));

    // The banner's retry runs the bootstrap again; the reload closure raises the banner's text.
    fixture.backend.script("GET", kFriendsPath,
                           friendsFail
                               ? serverFailure()
                               : ScriptedResponse::envelope(QJsonObject{{QStringLiteral("items"), QJsonArray()}}));
    // In the "connections" row the friend list now succeeds, so the error has to come from the
    // connections alone. The exception must carry the banner's text and not the server's "boom".
    bool raised = false;
    try {
      runTask(state.reloadContactsClosure());
    } catch (const std::exception& error) {
      raised = QString::fromStdString(error.what()) == HomeServerState::kLoadFailed;
    }
    QVERIFY(raised);
  }

  // An older run whose contacts fail while a newer run loads leaves the flag and the banner to the newer run.
  void anOlderRunLeavesTheBannerToTheNewerOne() {
    HomeFixture fixture;
    auto olderFriends = std::make_shared<AsyncGate>();
    // The first run's friend list will fail, but only once the gate is opened, well after the
    // second run has started.
    fixture.backend.scriptOnce("GET", kFriendsPath, serverFailure().heldBy(olderFriends));
    auto home = fixture.startHome(QStringLiteral("T1"));
    HomeServerState& state = home->serverState();
    // The first run's connections clear the flag while its friend list is still out.
    QVERIFY(waitUntil([&] { return !state.isLoadingServerState(); }));
    // Scripted after the first run has settled, so that both held answers go to the second run.
    auto newerConnections = std::make_shared<AsyncGate>();
    fixture.backend.scriptOnce(
        "GET", kConnectionsPath,
        ScriptedResponse::envelope(QJsonObject{{QStringLiteral("items"), QJsonArray()}}).heldBy(newerConnections));
    auto newerFriends = std::make_shared<AsyncGate>();
    fixture.backend.scriptOnce(
        "GET", kFriendsPath,
        ScriptedResponse::envelope(QJsonObject{{QStringLiteral("items"), QJsonArray()}}).heldBy(newerFriends));
    // Started without waiting for it: the run cannot end before its gates open, and waiting here
    // would never return.
    runDetached(state.bootstrapServerState());
    // The flag is up as soon as the call comes back, before any answer has arrived.
    QVERIFY(state.isLoadingServerState());
    // Connected just before the old failure is released, so that a toast from either run would be
    // counted.
    QSignalSpy toasts(home.get(), &HomeScreenState::toastRequested);
    olderFriends->open();
    // Time for the late failure to do harm. If the older run still had a say, it would clear the
    // flag, set the banner or raise a toast.
    QTest::qWait(200);
    QVERIFY(state.isLoadingServerState());
    QVERIFY(!state.serverStateErrorMessage());
    QCOMPARE(toasts.size(), 0);
    // Now the newer run may finish, and as it succeeds it has to leave neither a banner nor a
    // toast behind.
    newerFriends->open();
    newerConnections->open();
    QVERIFY(waitUntil([&] { return !state.isLoadingServerState(); }));
    QTest::qWait(100);
    QVERIFY(!state.serverStateErrorMessage());
    QCOMPARE(toasts.size(), 0);
  }

  // A second call while a run has shown nothing yet sends nothing.
  void aSecondCallWhileLoadingReturnsAtOnce() {
    HomeFixture fixture;
    // Holds the reading of the cached contacts. Together with the held connections this leaves the
    // run with nothing to show, and so it still counts as loading.
    fixture.friendsStore->readGate.emplace();
    auto gate = std::make_shared<AsyncGate>();
    fixture.backend.scriptOnce(
        "GET", kConnectionsPath,
        ScriptedResponse::envelope(QJsonObject{{QStringLiteral("items"), QJsonArray()}}).heldBy(gate));
    auto home = fixture.startHome(QStringLiteral("T1"));
    HomeServerState& state = home->serverState();
    QVERIFY(state.isLoadingServerState());
    // The first run has sent its request; a count above one later on would mean that the second
    // call started a run too.
    QVERIFY(waitUntil([&] { return fixture.backend.requestsTo(kConnectionsPath).size() == 1; }));
    // That this returns at all is part of the check: the gates are still shut, so a call that
    // joined the running load would hang here.
    runTask(state.bootstrapServerState());
    QTest::qWait(50);
    QCOMPARE(fixture.backend.requestsTo(kConnectionsPath).size(), 1);
    // Both gates are opened so that the run can end and the loading flag goes down before the
    // fixture is destroyed.
    fixture.friendsStore->readGate->complete(true);
    gate->open();
    QVERIFY(waitUntil([&] { return !state.isLoadingServerState(); }));
  }

  // Leaving the home while the contacts are read applies nothing afterwards.
  void leavingTheHomeDropsTheRun() {
    HomeFixture fixture;
    addUsers(fixture);
    fixture.friends.addFriend(QStringLiteral("u2"), QStringLiteral("conv-u2"));
    auto gate = std::make_shared<AsyncGate>();
    fixture.backend.scriptOnce("GET", kFriendsPath, heldFriendList(fixture.friends, {QStringLiteral("u2")}, gate));
    auto home = fixture.startHome(QStringLiteral("T1"));
    // The request has to be out before the home is left, otherwise there would be no late answer
    // to ignore.
    QVERIFY(waitUntil([&] { return fixture.backend.requestsTo(kFriendsPath).size() == 1; }));
    // Disposing ends the work of the home but keeps the object, so its state can still be
    // inspected afterwards.
    home->dispose();
    gate->open();
    QTest::qWait(200);
    // The answer with u2 arrived after the dispose; an empty list shows that it was not applied.
    QVERIFY(home->serverState().friends().isEmpty());
    // The dropped run's load is over, so the identity poll is not held back for good.
    QVERIFY(!home->serverState().identityProjection()->hasContactsSnapshotRequestInFlight());
  }

  // The 10 s identity poll during a slow bootstrap is held back and does not make the fresh list stale.
  void anIdentityPollDuringASlowBootstrapLeavesTheFreshListApplied() {
    HomeFixture fixture;
    addUsers(fixture);
    fixture.friends.addFriend(QStringLiteral("u2"), QStringLiteral("conv-u2"));
    auto gate = std::make_shared<AsyncGate>();
    fixture.backend.scriptOnce("GET", kFriendsPath, heldFriendList(fixture.friends, {QStringLiteral("u2")}, gate));
    auto home = fixture.startHome(QStringLiteral("T1"));
    HomeServerState& state = home->serverState();
    QVERIFY(waitUntil([&] { return fixture.backend.requestsTo(kFriendsPath).size() == 1; }));
    // The fixture's clock is moved on by one interval, so the poll falls due without any real
    // waiting.
    fixture.time.clock.advance(FriendIdentityRefreshViewModel::kPollIntervalMs);
    // Leaves time for a poll that is not held back to be sent while the bootstrap's list is still
    // out.
    QTest::qWait(50);
    gate->open();
    // If the poll had counted as the newer request, the held answer would be discarded as outdated
    // and u2 would not appear here.
    QVERIFY(waitUntil([&] { return friendIdsOf(state) == QStringList{QStringLiteral("u2")}; }));
    QCOMPARE(contactIdsOf(*home), QStringList{QStringLiteral("u2")});
    // The held-back poll runs after the bootstrap and changes nothing visible.
    QVERIFY(waitUntil([&] { return fixture.backend.requestsTo(kFriendsPath).size() == 2; }));
    QTest::qWait(50);
    QCOMPARE(friendIdsOf(state), QStringList{QStringLiteral("u2")});
  }

  // A realtime message whose sender metadata carries a new nickname renames a friend without remark and its
  // conversation; under a remark nothing visible changes.
  void realtimeNicknamesRenameFriendsWithoutRemark() {
    HomeFixture fixture;
    addUsers(fixture);
    fixture.friends.addFriend(QStringLiteral("u2"), QStringLiteral("conv-u2"));
    // The third argument is the remark, the name the user gave this friend. It takes precedence
    // over any nickname.
    fixture.friends.addFriend(QStringLiteral("u3"), QStringLiteral("conv-u3"), QStringLiteral("一舟（设计）"));
    auto home = fixture.startHome(QStringLiteral("T1"));
    HomeServerState& state = home->serverState();
    QVERIFY(waitUntil([&] { return state.friends().size() == 2 && !state.isLoadingServerState(); }));
    // The row may be created after the friends are in, and the title checks below dereference it
    // without asking.
    QVERIFY(waitUntil([&] { return bool(home->projection().conversationById(QStringLiteral("friend-u2"))); }));

    // The event is applied within the call, so the checks follow without waiting. They look in
    // three places, the server state, the projected contact and the conversation title, which must
    // not drift apart.
    state.handleRealtimeEvent(messageFrom(
        QStringLiteral("u2"),
        {{QStringLiteral("id"), QStringLiteral("u2")}, {QStringLiteral("nickname"), QStringLiteral("安安")}}));
    QCOMPARE(state.friendByUserId(QStringLiteral("u2"))->nickname, QStringLiteral("安安"));
    QCOMPARE(home->projection().contacts().friendByUserId(QStringLiteral("u2"))->displayName(), QStringLiteral("安安"));
    QCOMPARE(home->projection().conversationById(QStringLiteral("friend-u2"))->title, QStringLiteral("安安"));

    state.handleRealtimeEvent(messageFrom(QStringLiteral("u3"), {{QStringLiteral("id"), QStringLiteral("u3")},
                                                                 {QStringLiteral("nickname"), QStringLiteral("舟")}}));
    // Both the title and the display name keep the remark, although the event brought a new
    // nickname for u3.
    QCOMPARE(home->projection().conversationById(QStringLiteral("friend-u3"))->title, QStringLiteral("一舟（设计）"));
    QCOMPARE(state.friendByUserId(QStringLiteral("u3"))->displayName(), QStringLiteral("一舟（设计）"));

    // Metadata of another user than the sender records nothing.
    state.handleRealtimeEvent(messageFrom(
        QStringLiteral("u2"),
        {{QStringLiteral("id"), QStringLiteral("u9")}, {QStringLiteral("nickname"), QStringLiteral("冒名")}}));
    // The message came from u2 but its metadata described u9, so the foreign nickname must not be
    // given to u2.
    QCOMPARE(state.friendByUserId(QStringLiteral("u2"))->nickname, QStringLiteral("安安"));
  }

  // A presence for a known agent turns it online once: the same value again changes no revision; an unknown
  // agent or an unusable payload changes nothing.
  void agentPresenceFollowsRealtime() {
    HomeFixture fixture;
    QJsonObject connection = FakeAgentsServer::connection(QStringLiteral("a1"), QStringLiteral("助手"));
    // Both the connection and the contact entry start out offline, so a change to online can only
    // come from the event.
    connection.insert(QStringLiteral("realtime_presence"), QStringLiteral("offline"));
    fixture.agents.addConnection(connection);
    fixture.friends.addOwnAgent({{QStringLiteral("id"), QStringLiteral("a1")},
                                 {QStringLiteral("display_name"), QStringLiteral("助手")},
                                 {QStringLiteral("owner_user_id"), QStringLiteral("me")},
                                 {QStringLiteral("relationship_status"), QStringLiteral("owner")},
                                 {QStringLiteral("realtime_presence"), QStringLiteral("offline")}});
    auto home = fixture.startHome(QStringLiteral("T1"));
    HomeServerState& state = home->serverState();
    QVERIFY(waitUntil([&] { return !state.ownAgents().isEmpty() && !state.isLoadingServerState(); }));
    // user_id is the account the event is sent to; the subject type and id say whose presence it
    // is.
    const auto presence = [](const QString& type, const QString& id, const QString& value) {
      return eventOf(QStringLiteral("presence.updated"), {{QStringLiteral("user_id"), QStringLiteral("me")},
                                                          {QStringLiteral("subject_type"), type},
                                                          {QStringLiteral("subject_id"), id},
                                                          {QStringLiteral("presence"), value}});
    };
    QCOMPARE(state.ownAgents().first().presence, std::optional(QStringLiteral("offline")));
    // The revision is compared with its value from before the event, since loading may already
    // have raised it.
    const quint64 before = state.agentStateRevision();
    // The id is trimmed and the value is read in any letter case: " a1 " with "Online" sets agent
    // a1 to "online".
    state.handleRealtimeEvent(presence(QStringLiteral("agent"), QStringLiteral(" a1 "), QStringLiteral("Online")));
    QCOMPARE(state.ownAgents().first().presence, std::optional(QStringLiteral("online")));
    QCOMPARE(home->projection().contacts().ownAgents().first().presence, std::optional(QStringLiteral("online")));
    QCOMPARE(state.agentStateRevision(), before + 1);
    // Four events that must not count as a change: the value a1 already has, an agent that is not
    // known, a user who shares the agent's id, and a presence value that is not recognised.
    state.handleRealtimeEvent(presence(QStringLiteral("agent"), QStringLiteral("a1"), QStringLiteral("online")));
    state.handleRealtimeEvent(presence(QStringLiteral("agent"), QStringLiteral("a9"), QStringLiteral("offline")));
    state.handleRealtimeEvent(presence(QStringLiteral("user"), QStringLiteral("a1"), QStringLiteral("offline")));
    state.handleRealtimeEvent(presence(QStringLiteral("agent"), QStringLiteral("a1"), QStringLiteral("away")));
    // Still a single step above the starting value, so anything that watches the revision was
    // woken once and not five times.
    QCOMPARE(state.agentStateRevision(), before + 1);
    QCOMPARE(state.ownAgents().first().presence, std::optional(QStringLiteral("online")));
  }

  // "friend_removed" leaves the friend's conversation read-only with the notice's reason, else
  // "FRIENDSHIP_REQUIRED"; a notice about another conversation touches nothing.
  void aRemovedFriendLeavesAReadOnlyConversation_data() {
    // A null reason means that the field is left out of the notice altogether, and the default
    // applies. A given reason is used after trimming.
    QTest::addColumn<QString>("reason");
    QTest::addColumn<QString>("expected");
    QTest::newRow("default reason") << QString() << QStringLiteral("FRIENDSHIP_REQUIRED");
    QTest::newRow("given reason") << QStringLiteral(" BLOCKED ") << QStringLiteral("BLOCKED");
  }
  void aRemovedFriendLeavesAReadOnlyConversation() {
    QFETCH(QString, reason);
    QFETCH(QString, expected);
    HomeFixture fixture;
    addUsers(fixture);
    fixture.friends.addFriend(QStringLiteral("u2"), QStringLiteral("conv-u2"));
    fixture.friends.addFriend(QStringLiteral("u3"), QStringLiteral("conv-u3"));
    auto home = fixture.startHome(QStringLiteral("T1"));
    HomeServerState& state = home->serverState();
    QVERIFY(waitUntil([&] { return state.friends().size() == 2 && !state.isLoadingServerState(); }));
    QVERIFY(waitUntil([&] { return bool(home->projection().conversationById(QStringLiteral("friend-u2"))); }));
    // The notice names the conversation and not the friend, so the friend's row has to be found
    // through its remote id, here again with spaces around it.
    QJsonObject notice{{QStringLiteral("type"), QStringLiteral("friend_removed")},
                       {QStringLiteral("conversation_id"), QStringLiteral(" conv-u2 ")}};
    if (!reason.isNull()) notice.insert(QStringLiteral("unavailable_reason"), reason);
    state.handleRealtimeEvent(eventOf(QStringLiteral("system.notice"), notice));
    // The row is still found under the friend's id: losing the friend changes its state but does
    // not remove it.
    const auto removed = home->projection().conversationById(QStringLiteral("friend-u2"));
    QVERIFY(removed);
    QVERIFY(!removed->isAvailable);
    QCOMPARE(removed->unavailableReason, std::optional(expected));
    // The id is also remembered as that of a removed contact.
    QVERIFY(home->projection().removedContactConversationIds().contains(QStringLiteral("conv-u2")));
    // u3 is the counter-check: a friend whose conversation was not named stays available.
    QVERIFY(home->projection().conversationById(QStringLiteral("friend-u3"))->isAvailable);
  }

  // A group the user left or that was disbanded stays read-only with its reason; another member's removal or an
  // agent's changes nothing.
  void aLostGroupIsReadOnly_data() {
    QTest::addColumn<QJsonObject>("notice");
    QTest::addColumn<QString>("expected");
    // The shared base of the variants. It says that somebody was removed from c1 but not who, and
    // each variant adds that piece.
    const QJsonObject removed{{QStringLiteral("type"), QStringLiteral("group_member_removed")},
                              {QStringLiteral("conversation_id"), QStringLiteral("c1")}};
    QJsonObject self = removed;
    self.insert(QStringLiteral("is_self"), true);
    QJsonObject byId = removed;
    // The user can be recognised by id as well as by is_self; the id is trimmed before it is
    // compared with "me".
    byId.insert(QStringLiteral("removed_user_id"), QStringLiteral(" me "));
    QJsonObject other = removed;
    other.insert(QStringLiteral("member_user_id"), QStringLiteral("u2"));
    // Copied from the variant with is_self set, so the member type has to win: removing one's
    // agent does not remove the user.
    QJsonObject agent = self;
    agent.insert(QStringLiteral("member_type"), QStringLiteral("agent"));
    QTest::newRow("self") << self << QStringLiteral("GROUP_MEMBER_REQUIRED");
    QTest::newRow("self by id") << byId << QStringLiteral("GROUP_MEMBER_REQUIRED");
    // An empty expectation stands for a group that stays available and has no reason.
    QTest::newRow("another member") << other << QString();
    QTest::newRow("an agent") << agent << QString();
    QTest::newRow("disbanded") << QJsonObject{{QStringLiteral("type"), QStringLiteral("group_disbanded")},
                                              {QStringLiteral("conversation_id"), QStringLiteral("c1")}}
                               << QStringLiteral("GROUP_DISBANDED");
  }
  void aLostGroupIsReadOnly() {
    QFETCH(QJsonObject, notice);
    QFETCH(QString, expected);
    HomeFixture fixture;
    auto home = fixture.startHome(QStringLiteral("T1"));
    HomeServerState& state = home->serverState();
    // The case sets up no conversations of its own; c1 comes with the fixture. The events need the
    // row to exist.
    QVERIFY(waitUntil([&] { return bool(home->projection().conversationByRemoteId(QStringLiteral("c1"))); }));
    QVERIFY(waitUntil([&] { return !state.isLoadingServerState(); }));
    // Counted just before the event, so loads of the detail during start-up are not taken for a
    // reaction to it.
    const qsizetype detailLoads = fixture.backend.requestsTo(QStringLiteral("/api/v1/conversations/c1")).size();
    state.handleRealtimeEvent(eventOf(QStringLiteral("system.notice"), notice));
    const auto group = home->projection().conversationByRemoteId(QStringLiteral("c1"));
    // The state is checked before the server's detail arrives, so it is the notice itself that
    // closes the group.
    QCOMPARE(group->isAvailable, expected.isEmpty());
    QCOMPARE(group->unavailableReason.value_or(QString()), expected);
    // Every group notice asks the server for the conversation's current detail.
    QVERIFY(waitUntil(
        [&] { return fixture.backend.requestsTo(QStringLiteral("/api/v1/conversations/c1")).size() > detailLoads; }));
  }

  // An agent task update marks its conversation and prints one debug line; an update without a conversation
  // marks nothing.
  void agentTaskUpdatesMarkTheirConversation() {
    HomeFixture fixture;
    auto home = fixture.startHome(QStringLiteral("T1"));
    QVERIFY(waitUntil([&] { return bool(home->projection().conversationByRemoteId(QStringLiteral("c1"))); }));
    QStringList lines;
    // The sink writes into a local list, so it has to be taken off again before the function ends.
    setDebugConsoleSink([&](const QString& line) { lines.append(line); });
    const auto task = [](const QString& conversationId) {
      return AgentTaskUpdatedEventData::fromJson(
          JsonValue::fromQJsonValue(QJsonObject{{QStringLiteral("task_id"), QStringLiteral("t-1")},
                                                {QStringLiteral("conversation_id"), conversationId},
                                                {QStringLiteral("status"), QStringLiteral("running")}})
              .toObject());
    };
    // The first update has spaces around its id and the second has nothing but a space, which
    // counts as no conversation.
    home->handleAgentTaskUpdated(task(QStringLiteral(" c1 ")));
    home->handleAgentTaskUpdated(task(QStringLiteral(" ")));
    setDebugConsoleSink({});
    // The mark is stored under the trimmed id, and the blank update left no entry.
    QCOMPARE(home->projection().agentTaskRuntimeStates().keys(), QStringList{QStringLiteral("c1")});
    // The debug line shows the id as it was received, with its spaces: hence the gap before "c1"
    // and the two spaces before "status". The missing error code leaves the end of the line empty.
    QCOMPARE(lines.first(), QStringLiteral("[WebSocket] agent_task.updated taskId=t-1 conversationId= c1  "
                                           "status=running lastErrorCode="));
    // Both updates are printed, including the one that marks nothing.
    QCOMPARE(lines.size(), 2);
  }

  // "notification.view_updated" reaches the notifications view, which reloads its first page once per version.
  void notificationViewUpdatesReloadTheNotices() {
    HomeFixture fixture;
    auto home = fixture.startHome(QStringLiteral("T1"));
    HomeServerState& state = home->serverState();
    // The view model has to exist first, because it is what receives the event.
    QVERIFY(waitUntil([&] { return !state.isLoadingServerState() && state.notificationsViewModel(); }));
    // Lets the first load of the notices settle, so that it is not counted as the reload the event
    // causes.
    QTest::qWait(100);
    const qsizetype noticeLoads = fixture.backend.requestsTo(QStringLiteral("/api/v1/notifications")).size();
    state.handleRealtimeEvent(eventOf(QStringLiteral("notification.view_updated"),
                                      QJsonObject{{QStringLiteral("user_id"), QStringLiteral("me")},
                                                  {QStringLiteral("operation"), QStringLiteral("read_all")},
                                                  {QStringLiteral("read_through_seq"), 3},
                                                  {QStringLiteral("deleted_through_seq"), 0},
                                                  {QStringLiteral("view_version"), 7},
                                                  {QStringLiteral("sync_version"), 7}}));
    // The event brings no notices, only versions and read positions, so the new content has to be
    // fetched.
    QVERIFY(waitUntil(
        [&] { return fixture.backend.requestsTo(QStringLiteral("/api/v1/notifications")).size() > noticeLoads; }));
  }

  // A text sent along with the failure comes first, even if the reason is known. Without one the
  // reason picks the message, and a reason without a message of its own gets the general text.
  void sendFailureToastText_data() {
    QTest::addColumn<QString>("message");
    QTest::addColumn<QString>("reason");
    QTest::addColumn<QString>("expected");
    QTest::newRow("own text") << QStringLiteral(" 内容违规 ") << QStringLiteral("AGENT_UNAVAILABLE")
                              << QStringLiteral("内容违规");
    // A message of spaces counts as none, and the reason is trimmed before it is compared.
    QTest::newRow("agent unavailable") << QStringLiteral("  ") << QStringLiteral(" AGENT_UNAVAILABLE ")
                                       << QStringLiteral("智能体暂不可用，请稍后重试");
    QTest::newRow("other") << QString() << QStringLiteral("RATE_LIMITED") << QStringLiteral("消息发送失败，请稍后重试");
  }
  void sendFailureToastText() {
    QFETCH(QString, message);
    QFETCH(QString, reason);
    QFETCH(QString, expected);
    // A null string in a row stands for a failure that carries no text at all, as opposed to a
    // blank one.
    const std::optional<QString> text = message.isNull() ? std::nullopt : std::optional(message);
    QCOMPARE(HomeScreenState::messageSendFailureToastText(text, reason), expected);
  }

  // Notices: only supported kinds, newest first; a dismissed notice stays away after the next first page and
  // may come back after an applied delete-all.
  void noticesFollowTheNotificationsAndDismissals() {
    HomeFixture fixture;
    QJsonObject newer =
        FakeNotificationsServer::notification(QStringLiteral("n-new"), QStringLiteral("friend_request"));
    newer.insert(QStringLiteral("source_type"), QStringLiteral("friend_request"));
    newer.insert(QStringLiteral("created_at"), QStringLiteral("2026-02-01T00:00:00Z"));
    QJsonObject older =
        FakeNotificationsServer::notification(QStringLiteral("n-old"), QStringLiteral("agent_access_request"));
    older.insert(QStringLiteral("source_type"), QStringLiteral("agent_access_request"));
    QJsonObject groupMember =
        FakeNotificationsServer::notification(QStringLiteral("n-member"), QStringLiteral("agent_access_request"));
    // Same type as the older notice but another source: the type alone does not decide whether a
    // notice is shown.
    groupMember.insert(QStringLiteral("source_type"), QStringLiteral("group_member"));
    // Has no source type set by this test and is expected to stay out of the list too.
    QJsonObject acceptedWithoutSource =
        FakeNotificationsServer::notification(QStringLiteral("n-acc"), QStringLiteral("friend_request_accepted"));
    // Handed over with the older one in front, so the expected order is not simply the order given
    // here.
    fixture.notifications.setNotifications({older, newer, groupMember, acceptedWithoutSource});
    auto home = fixture.startHome(QStringLiteral("T1"));
    HomeServerState& state = home->serverState();
    // Reads the notices afresh on each call, so it can be used inside a wait.
    const auto ids = [&] {
      QStringList out;
      for (const Notice& n : state.notices()) out.append(n.id);
      return out;
    };
    QVERIFY(waitUntil([&] { return ids() == QStringList({QStringLiteral("n-new"), QStringLiteral("n-old")}); }));
    QVERIFY(waitUntil([&] { return home->unreadNoticeCount() > 0; }));

    // The notice disappears within the call, without waiting for the server.
    state.dismissNotice(QStringLiteral("n-new"));
    QCOMPARE(ids(), QStringList{QStringLiteral("n-old")});
    // Fetches the first page again. The dismissal is kept by id and has to outlast the reload,
    // otherwise the notice would pop up again.
    runTask(state.reloadNotificationsOnly());
    QCOMPARE(ids(), QStringList{QStringLiteral("n-old")});

    // Deleting everything makes the remembered dismissals pointless, but they may only be
    // forgotten once the operation is known to have been applied.
    const NotificationOperationOutcome outcome = runTask(state.deleteAllNotifications());
    QCOMPARE(outcome.status, NotificationOperationOutcomeStatus::applied);
    QVERIFY(waitUntil([&] { return state.dismissedNoticeIds().isEmpty(); }));
    // The same id that was dismissed before. It shows again, which proves that the old dismissal
    // no longer has an effect.
    fixture.notifications.setNotifications({newer});
    runTask(state.reloadNotificationsOnly());
    QCOMPARE(ids(), QStringList{QStringLiteral("n-new")});
  }

  void realtimeNotifications_data() {
    QTest::addColumn<QString>("type");
    QTest::addColumn<bool>("read");
    QTest::addColumn<bool>("unread");
    QTest::addColumn<bool>("reloadsFriends");
    // Only a friend request that was accepted changes the friend list, so that row alone expects
    // the friends to be loaded again.
    QTest::newRow("request") << QStringLiteral("friend_request") << false << true << false;
    QTest::newRow("accepted") << QStringLiteral("friend_request_accepted") << false << true << true;
    QTest::newRow("read") << QStringLiteral("friend_request") << true << false << false;
    // Unread but of a kind the home does not show, so it must not light up an unread mark the user
    // could not clear.
    QTest::newRow("unsupported") << QStringLiteral("system") << false << false << false;
  }
  // With no notifications result yet, a realtime unread notice counts as one; "friend_request_accepted" also
  // reloads the friends.
  void realtimeNotifications() {
    QFETCH(QString, type);
    QFETCH(bool, read);
    QFETCH(bool, unread);
    QFETCH(bool, reloadsFriends);
    HomeFixture fixture;
    // The server has no notices at all, so whatever is unread later can only come from the event.
    fixture.notifications.setNotifications({});
    auto home = fixture.startHome(QStringLiteral("T1"));
    HomeServerState& state = home->serverState();
    QVERIFY(waitUntil([&] { return !state.isLoadingServerState(); }));
    // Start-up loads have to be over before the requests are counted below.
    QTest::qWait(100);
    const qsizetype friendLoads = fixture.backend.requestsTo(kFriendsPath).size();
    const qsizetype noticeLoads = fixture.backend.requestsTo(QStringLiteral("/api/v1/notifications")).size();
    state.handleRealtimeEvent(eventOf(QStringLiteral("notification.created"),
                                      QJsonObject{{QStringLiteral("notification_id"), QStringLiteral("n-rt")},
                                                  {QStringLiteral("type"), type},
                                                  {QStringLiteral("read"), read}}));
    // An unread supported notice reloads the first page (whose current result then clears the flag again).
    if (unread) {
      // Checks the reload and not the flag, because the reload may already have cleared the flag
      // again by the time it is looked at.
      QVERIFY(waitUntil(
          [&] { return fixture.backend.requestsTo(QStringLiteral("/api/v1/notifications")).size() > noticeLoads; }));
    } else {
      QVERIFY(!state.hasRealtimeUnreadNotice());
    }
    if (reloadsFriends) {
      QVERIFY(waitUntil([&] { return fixture.backend.requestsTo(kFriendsPath).size() > friendLoads; }));
    } else {
      // A fixed wait, so that an unwanted reload would have been sent by the time the requests are
      // compared.
      QTest::qWait(100);
      QCOMPARE(fixture.backend.requestsTo(kFriendsPath).size(), friendLoads);
    }
  }

  void currentUserUpdates() {
    HomeFixture fixture;
    auto home = fixture.startHome(QStringLiteral("T1"));
    AuthUser remote;
    remote.id = QStringLiteral("me");
    remote.displayName = QStringLiteral("新名字");
    // A blank nickname is passed over, so the name falls back to the display name.
    remote.nickname = QStringLiteral("  ");
    // With no email set on this user the account is the phone number, trimmed.
    remote.phone = QStringLiteral(" 13900000000 ");
    home->applyRemoteAuthUser(remote);
    QCOMPARE(home->user().name, QStringLiteral("新名字"));
    QCOMPARE(home->user().account, QStringLiteral("13900000000"));
    // The remote user says nothing about a password; the flag goes up only through
    // markPasswordSet, without another request for the user.
    QVERIFY(!home->user().passwordSet);
    home->markPasswordSet();
    QVERIFY(home->user().passwordSet);
    // Accepts both situations: an empty string without conversations, otherwise the id of the
    // first row. first() is reached only when the list has an entry.
    QCOMPARE(home->nextConversationIdOrEmpty(),
             home->conversations().isEmpty() ? QString() : home->conversations().first()->id);
  }
};

QTEST_MAIN(TestHomeServerState)
#include "tst_home_server_state.moc"
