/*
 * Runs the home screen's contact actions against a fake backend and checks what they leave in the
 * server state, the notices and the conversation rows. A test with a home seeds the fixture,
 * starts the home and waits for the first load to end; answers are scripted after that, since the
 * startup load could otherwise use them up. Actions are coroutines mostly run to their end with
 * runTask, while effects that come through the socket or a snapshot are polled with waitUntil.
 * State is read again after an action, because reloads and snapshots may replace what was read
 * before.
 */
#include <QJsonArray>
#include <QSignalSpy>
#include <QtTest>
#include <memory>

#include "app/src/home/contacts_list_model.h"
#include "app/src/home/contacts_tab.h"
#include "app/src/home/home_contacts_actions.h"
#include "app/src/home/home_screen_state.h"
#include "app/src/home/home_server_state.h"
#include "app/src/home/notifications_page.h"
#include "async_gate.h"
#include "core/async/detached.h"
#include "fake_agent_public_space.h"
#include "fake_chat_delivery.h"
#include "features/chat/data/wire/chat_realtime_event_envelope.h"
#include "features/notifications/domain/notifications_view_model.h"
#include "home_test_fixture.h"

using namespace tovan;
using namespace tovan::testing;
using namespace home_test;

namespace {

// Builds an open notice: it still offers both actions, and handling it must empty that list. The
// source id is the request's own id, which the accept and reject addresses carry, not the notice's
// id.
QJsonObject requestNotice(const QString& id, const QString& type, const QString& sourceId,
                          const QJsonObject& metadata = {}) {
  QJsonObject notice = FakeNotificationsServer::notification(id, type);
  notice.insert(QStringLiteral("source_type"), type);
  notice.insert(QStringLiteral("source_id"), sourceId);
  notice.insert(QStringLiteral("actions"), QJsonArray{QStringLiteral("accept"), QStringLiteral("reject")});
  notice.insert(QStringLiteral("metadata"), metadata);
  return notice;
}

// The request id stands both in source_id and in the nested request. The conversation is null, as
// none exists while the request is pending.
QJsonObject friendRequestNotice(const QString& id, const QString& requestId, const QString& fromUserId,
                                const QString& nickname) {
  QJsonObject notice = requestNotice(id, QStringLiteral("friend_request"), requestId);
  notice.insert(QStringLiteral("friend_request"),
                QJsonObject{{QStringLiteral("request_id"), requestId},
                            {QStringLiteral("conversation_id"), QJsonValue::Null},
                            {QStringLiteral("status"), QStringLiteral("pending")},
                            {QStringLiteral("from_user"), QJsonObject{{QStringLiteral("id"), fromUserId},
                                                                      {QStringLiteral("display_name"), nickname},
                                                                      {QStringLiteral("nickname"), nickname}}}});
  return notice;
}

// The current user "me" is the owner who answers and u2 is the visitor. The agent id is what the
// permission page is opened for, not the request id.
QJsonObject accessRequestJson(const QString& id, const QString& agentId, const QString& status) {
  return QJsonObject{{QStringLiteral("id"), id},
                     {QStringLiteral("agent_connection_id"), agentId},
                     {QStringLiteral("visitor_user_id"), QStringLiteral("u2")},
                     {QStringLiteral("owner_user_id"), QStringLiteral("me")},
                     {QStringLiteral("status"), status},
                     {QStringLiteral("permission_mode"), QStringLiteral("visitor")},
                     {QStringLiteral("created_at"), QStringLiteral("2026-01-01T08:00:00Z")},
                     {QStringLiteral("updated_at"), QStringLiteral("2026-01-01T08:00:00Z")}};
}

// Without a connection id the field is an explicit null, which is the case where the id has to
// come from the notice.
QJsonObject invitationJson(const QString& id, const QString& status,
                           const QJsonValue& connectionId = QJsonValue::Null) {
  return QJsonObject{{QStringLiteral("id"), id},
                     {QStringLiteral("conversation_id"), QStringLiteral("c1")},
                     {QStringLiteral("status"), status},
                     {QStringLiteral("agent_connection_id"), connectionId}};
}

// Gives null for an unknown id. The pointer leads into the state's own list, so look the notice up
// again after anything that can change that list, as the tests do after a reload.
const Notice* noticeOf(HomeServerState& state, const QString& id) {
  for (const Notice& notice : state.notices()) {
    if (notice.id == id) return &notice;
  }
  return nullptr;
}

// Fills in the metadata alone, since the lookup of the connection id is tested on that.
Notice metadataNotice(const QVariantMap& metadata) {
  Notice notice;
  notice.metadata = metadata;
  return notice;
}

// A row without a peer is tied to no agent and can be matched by its title only.
std::shared_ptr<Conversation> agentRow(const QString& id, const QString& title, std::optional<QString> peer,
                                       const QString& remote) {
  auto row = std::make_shared<Conversation>(id, ConversationKind::agentPrivate);
  row->title = title;
  row->peerId = std::move(peer);
  row->remoteConversationId = remote;
  return row;
}

// Both the owner and the relationship mark the agent as the current user's own.
QJsonObject ownAgent(const QString& id, const QString& name) {
  return QJsonObject{{QStringLiteral("id"), id},
                     {QStringLiteral("display_name"), name},
                     {QStringLiteral("source"), QStringLiteral("codex")},
                     {QStringLiteral("status"), QStringLiteral("active")},
                     {QStringLiteral("owner_user_id"), QStringLiteral("me")},
                     {QStringLiteral("relationship_status"), QStringLiteral("owner")}};
}

// Stands in for asking the user for a note; an optional answer leaves room for the user giving
// none.
QCoro::Task<std::optional<QString>> helloNote() { co_return QStringLiteral("你好"); }

// Names the peer by id, which is what ties the conversation to the friend's row.
QJsonObject directConversation(const QString& id, const QString& peer, const QString& title) {
  QJsonObject conversation = FakeChatConversations::conversation(id, QStringLiteral("dm"), title);
  conversation.insert(QStringLiteral("peer_user_id"), peer);
  return conversation;
}

// Looks in the repository's snapshot and not in the rows, so a test can check the two steps apart.
// Without a repository it answers false instead of failing, which lets it be polled.
bool storeLists(HomeScreenState& home, const QString& remoteId) {
  if (!home.chatRepository()) return false;
  for (const DmConversationSummary& summary : home.chatRepository()->currentSnapshot().conversations()) {
    if (summary.conversationId() == remoteId) return true;
  }
  return false;
}

}  // namespace

// Where a home is needed, the fixture is declared before it, so the home is destroyed while its
// fake servers still exist.
class TestHomeContactsActions : public QObject {
  Q_OBJECT
 private Q_SLOTS:
  // The friendship exists once the server accepted: the friend and its conversation are added even when the fresh
  // list lacks it or the reload fails (whose banner then shows), and the notice becomes handled.
  void acceptingAFriendRequestAddsTheFriendAndMarksTheNotice_data() {
    QTest::addColumn<bool>("reloadFails");
    QTest::newRow("fresh list without the friend") << false;
    QTest::newRow("reload fails") << true;
  }
  void acceptingAFriendRequestAddsTheFriendAndMarksTheNotice() {
    QFETCH(bool, reloadFails);
    HomeFixture fixture;
    fixture.friends.addUser({QStringLiteral("u7"), QStringLiteral("林夏"), QStringLiteral("夏夏"), {}, {}, {}});
    fixture.friends.addIncomingRequest(QStringLiteral("fr-7"), QStringLiteral("u7"), QStringLiteral("你好"));
    // The notice carries the request id fr-7, which is how accepting by request id can find and
    // close n-7.
    fixture.notifications.setNotifications({friendRequestNotice(QStringLiteral("n-7"), QStringLiteral("fr-7"),
                                                                QStringLiteral("u7"), QStringLiteral("夏夏"))});
    auto home = fixture.startHome(QStringLiteral("T1"));
    HomeServerState& state = home->serverState();
    // Waiting for the end of the load matters too: a load still running could bring the old lists
    // in after the action.
    QVERIFY(waitUntil([&] { return state.notices().size() == 1 && !state.isLoadingServerState(); }));
    QVERIFY(fixture.waitForRows(*home));
    // Every later friends load answers so: a reload the socket's late connection starts under load may come first.
    fixture.backend.script("GET", QStringLiteral("/api/v1/friends"),
                           reloadFails
                               ? ScriptedResponse::envelope(QJsonValue::Null, 500, QStringLiteral("boom"), 500)
                               : ScriptedResponse::envelope(QJsonObject{{QStringLiteral("items"), QJsonArray()}}));

    // The server's acceptance comes first, then the friend is added and the list is reloaded; a
    // failing reload must not surface as an exception here.
    runTask(state.contactsActions().acceptFriendRequest(QStringLiteral("fr-7")));

    // The scripted friends list is empty or an error, so the friend can only have come from the
    // acceptance itself.
    QVERIFY(state.friendByUserId(QStringLiteral("u7")));
    QVERIFY(home->projection().conversationById(QStringLiteral("friend-u7")));
    const Notice* notice = noticeOf(state, QStringLiteral("n-7"));
    // A handled notice is also read and has no actions left.
    QVERIFY(notice && notice->handled && !notice->unread && notice->actions.isEmpty());
    QCOMPARE(notice->accepted, std::optional<bool>(true));
    // The banner shows exactly when the reload failed; the acceptance itself counts as a success
    // in both rows.
    QCOMPARE(state.serverStateErrorMessage().has_value(), reloadFails);
  }

  // A friendship made here, or by the other side accepting the user's request, lists its direct conversation at
  // once from the server, and later snapshots keep its row.
  void aNewFriendsConversationIsListedAtOnce_data() {
    QTest::addColumn<bool>("acceptedHere");
    QTest::newRow("accepted here") << true;
    QTest::newRow("accepted by the other side") << false;
  }
  void aNewFriendsConversationIsListedAtOnce() {
    QFETCH(bool, acceptedHere);
    HomeFixture fixture;
    FakeChatDelivery delivery(&fixture.backend, &fixture.realtime, QStringLiteral("me"));
    fixture.friends.addUser({QStringLiteral("u7"), QStringLiteral("林夏"), QStringLiteral("夏夏"), {}, {}, {}});
    fixture.friends.addIncomingRequest(QStringLiteral("fr-7"), QStringLiteral("u7"), QStringLiteral("你好"));
    // The conversation comes into being on the server at the moment of acceptance, so no earlier
    // load can have listed it.
    fixture.friends.setOnRequestAccepted([&](const FakeFriendsServer::User& user, const QString& id) {
      fixture.conversations.addConversation(directConversation(id, user.id, user.displayName));
    });
    auto home = fixture.startHome(QStringLiteral("T1"));
    HomeServerState& state = home->serverState();
    QVERIFY(waitUntil([&] { return !state.isLoadingServerState(); }));
    QVERIFY(fixture.waitForRows(*home));
    QVERIFY(fixture.waitForSocket());
    // When accepted here, the fake server hands this id to the callback above; in the other case
    // the test puts it in itself.
    const QString remoteId = QStringLiteral("conv-dm-u7");

    if (acceptedHere) {
      runTask(state.contactsActions().acceptFriendRequest(QStringLiteral("fr-7")));
    } else {
      // The friendship and its conversation are stored before the event is sent, because the event
      // makes the home ask the server for them.
      fixture.friends.addFriend(QStringLiteral("u7"), remoteId);
      fixture.conversations.addConversation(directConversation(remoteId, QStringLiteral("u7"), QStringLiteral("林夏")));
      // The payload names neither the friend nor the conversation, so the home has to fetch both.
      state.handleRealtimeEvent(ChatRealtimeEventEnvelope(
          QStringLiteral("e-accepted"), QStringLiteral("notification.created"),
          Instant::fromDateTime(QDateTime::currentDateTimeUtc()), std::nullopt,
          JsonValue::fromQJsonValue(QJsonObject{{QStringLiteral("notification_id"), QStringLiteral("n-rt")},
                                                {QStringLiteral("type"), QStringLiteral("friend_request_accepted")},
                                                {QStringLiteral("read"), false}})
              .toObject()));
    }
    // The conversation must reach the repository first; the row built from it is checked next.
    QVERIFY(waitUntil([&] { return storeLists(*home, remoteId); }));
    QVERIFY(home->projection().conversationByRemoteId(remoteId));

    // A message in a different conversation causes a new snapshot, which must not drop the new
    // friend's row.
    delivery.broadcast(QStringLiteral("c1"), QStringLiteral("u2"), QStringLiteral("欢迎"));
    QVERIFY(waitUntil([&] {
      for (const DmMessage& message :
           home->chatRepository()->currentSnapshot().messagesByConversation().value(QStringLiteral("c1"))) {
        if (message.content() == QStringLiteral("欢迎")) return true;
      }
      return false;
    }));
    // Looked up again after the snapshot, since rows may have been rebuilt from it.
    const std::shared_ptr<Conversation> row = home->projection().conversationByRemoteId(remoteId);
    QVERIFY(row);
    QCOMPARE(row->peerId, std::optional(QStringLiteral("u7")));
  }

  // An access request that needs the permission page first: left without saving, the notice stays open and the
  // row shows nothing; saved, the notice is accepted.
  void anAccessRequestPendingPermissionWaitsForThePage_data() {
    QTest::addColumn<bool>("saved");
    QTest::newRow("closed without saving") << false;
    QTest::newRow("saved") << true;
  }
  void anAccessRequestPendingPermissionWaitsForThePage() {
    QFETCH(bool, saved);
    HomeFixture fixture;
    // The notice's source is aar-1, the id in the accept address scripted below.
    fixture.notifications.setNotifications(
        {requestNotice(QStringLiteral("n-a"), QStringLiteral("agent_access_request"), QStringLiteral("aar-1"))});
    auto home = fixture.startHome(QStringLiteral("T1"));
    HomeServerState& state = home->serverState();
    QVERIFY(waitUntil([&] { return state.notices().size() == 1 && !state.isLoadingServerState(); }));
    // The server accepts but leaves the permission open and names the agent ag-9, for which the
    // page must then be shown.
    fixture.backend.scriptOnce(
        "POST", QStringLiteral("/api/v1/agent-access-requests/aar-1/accept"),
        ScriptedResponse::envelope(
            accessRequestJson(QStringLiteral("aar-1"), QStringLiteral("ag-9"), QStringLiteral("pending_permission"))));
    QStringList shownFor;
    state.contactsActions().setPermissionPage([&shownFor, saved](QPointer<QWidget>, QString connectionId) {
      shownFor << connectionId;
      // The answer is passed as a parameter and not captured: the inner lambda is a temporary, and
      // a coroutine copies its parameters into its frame but not the captures.
      return [](bool answer) -> QCoro::Task<bool> { co_return answer; }(saved);
    });
    NotificationsPage page(home.get(), NotificationsPage::Mode::embedded);
    // Attached before the action, as a spy records only what is emitted after it was made.
    QSignalSpy toasts(&page, &NotificationsPage::toastShown);

    runTask(page.accept(QStringLiteral("n-a")));

    QCOMPARE(shownFor, QStringList{QStringLiteral("ag-9")});
    const Notice* notice = noticeOf(state, QStringLiteral("n-a"));
    // The busy mark must be cleared in both cases; otherwise the notice left open could not be
    // answered later.
    QVERIFY(notice && !notice->busy);
    // Handled and emptied of actions go together, and both depend on the page having been saved.
    QCOMPARE(notice->handled, saved);
    QCOMPARE(notice->actions.isEmpty(), saved);
    // Leaving the page without saving is no result to report, so it raises no toast.
    QCOMPARE(toasts.size(), saved ? 1 : 0);
    if (saved) QCOMPARE(toasts.first().first().toString(), QStringLiteral("已通过智能体访问申请"));
  }

  // An invitation answer without a status counts as the answer given; one pending permission without a
  // connection id takes it from the notice.
  void groupInvitationAnswersMarkTheNotice_data() {
    QTest::addColumn<bool>("accept");
    // A null answer stands for a successful reply without any content.
    QTest::addColumn<QJsonValue>("answer");
    QTest::addColumn<QString>("status");
    QTest::addColumn<QString>("permissionFor");
    QTest::newRow("accept without result")
        << true << QJsonValue(QJsonValue::Null) << QStringLiteral("accepted") << QString();
    QTest::newRow("reject without result")
        << false << QJsonValue(QJsonValue::Null) << QStringLiteral("rejected") << QString();
    // The reply leaves the connection id null, so ag-meta has to come from the notice. The final
    // status is accepted and not pending, because the page stub reports a save.
    QTest::newRow("accept pending permission")
        << true << QJsonValue(invitationJson(QStringLiteral("inv-1"), QStringLiteral("pending_permission")))
        << QStringLiteral("accepted") << QStringLiteral("ag-meta");
    // A status sent by the server wins over the answer given: rejecting an expired invitation
    // leaves it expired.
    QTest::newRow("reject expired") << false
                                    << QJsonValue(invitationJson(QStringLiteral("inv-1"), QStringLiteral("expired")))
                                    << QStringLiteral("expired") << QString();
  }
  void groupInvitationAnswersMarkTheNotice() {
    QFETCH(bool, accept);
    QFETCH(QJsonValue, answer);
    QFETCH(QString, status);
    QFETCH(QString, permissionFor);
    HomeFixture fixture;
    // The agent's id is padded with blanks and nested in the metadata, so the fallback must find
    // it there and trim it.
    fixture.notifications.setNotifications({requestNotice(
        QStringLiteral("n-g"), QStringLiteral("agent_group_invitation"), QStringLiteral("inv-1"),
        QJsonObject{{QStringLiteral("agent"), QJsonObject{{QStringLiteral("id"), QStringLiteral("  ag-meta ")}}}})});
    auto home = fixture.startHome(QStringLiteral("T1"));
    HomeServerState& state = home->serverState();
    QVERIFY(fixture.waitForRows(*home));
    QVERIFY(waitUntil([&] { return state.notices().size() == 1 && !state.isLoadingServerState(); }));
    // The address follows the answer given, so calling the wrong route would miss the scripted
    // reply.
    fixture.backend.scriptOnce("POST",
                               QStringLiteral("/api/v1/agent-group-invitations/inv-1/") +
                                   (accept ? QStringLiteral("accept") : QStringLiteral("reject")),
                               ScriptedResponse::envelope(answer));
    QStringList shownFor;
    state.contactsActions().setPermissionPage([&shownFor](QPointer<QWidget>, QString connectionId) {
      shownFor << connectionId;
      // This stub saves every time; the page closed without saving is covered by the access
      // request test.
      return []() -> QCoro::Task<bool> { co_return true; }();
    });
    NotificationsPage page(home.get(), NotificationsPage::Mode::embedded);
    QSignalSpy toasts(&page, &NotificationsPage::toastShown);

    runTask(accept ? page.accept(QStringLiteral("n-g")) : page.reject(QStringLiteral("n-g")));

    const Notice* notice = noticeOf(state, QStringLiteral("n-g"));
    QVERIFY(notice && notice->handled);
    QCOMPARE(notice->status.value_or(QString()), status);
    // The page is shown once for a pending permission and not at all for the other answers.
    QCOMPARE(shownFor, permissionFor.isEmpty() ? QStringList() : QStringList{permissionFor});
    QCOMPARE(toasts.first().first().toString(), QStringLiteral("已处理智能体入群邀请"));

    // A notices page read before the answer reached the server keeps the answer.
    runTask(state.notificationsViewModel()->loadFirstPage());
    // The scripted reply did not change the fake server's own notice, which still offers accept
    // and reject. The reload brings that older form in, and the local answer has to outlast it.
    notice = noticeOf(state, QStringLiteral("n-g"));
    QVERIFY(notice && notice->handled);
    QCOMPARE(notice->status.value_or(QString()), status);
    QVERIFY(notice->actions.isEmpty());
  }

  // The rows fix the order of the search: agent_connection_id, then connection_id, then the nested
  // agent object. A value that is blank after trimming counts as absent.
  void connectionIdOfANotice_data() {
    QTest::addColumn<QVariantMap>("metadata");
    QTest::addColumn<QString>("expected");
    // The nested connection_id is blank, so the search goes on to the object's id and gives "ag-3"
    // without the blanks.
    const QVariantMap agent{{QStringLiteral("connection_id"), QStringLiteral(" ")},
                            {QStringLiteral("id"), QStringLiteral(" ag-3 ")}};
    QTest::newRow("top level first") << QVariantMap{{QStringLiteral("agent_connection_id"), QStringLiteral(" ag-1 ")},
                                                    {QStringLiteral("connection_id"), QStringLiteral("ag-2")}}
                                     << QStringLiteral("ag-1");
    QTest::newRow("blank top level falls through")
        << QVariantMap{{QStringLiteral("agent_connection_id"), QStringLiteral("  ")},
                       {QStringLiteral("connection_id"), QStringLiteral("ag-2")}}
        << QStringLiteral("ag-2");
    QTest::newRow("agent object id, trimmed")
        << QVariantMap{{QStringLiteral("agent"), agent}} << QStringLiteral("ag-3");
    // A number is not turned into text: 7 gives no id, not "7".
    QTest::newRow("not a text") << QVariantMap{{QStringLiteral("connection_id"), 7}} << QString();
    QTest::newRow("nothing") << QVariantMap{} << QString();
  }
  void connectionIdOfANotice() {
    QFETCH(QVariantMap, metadata);
    QFETCH(QString, expected);
    // No id and an empty id both compare as an empty string here.
    QCOMPARE(HomeContactsActions::agentConnectionIdFromNotice(metadataNotice(metadata)).value_or(QString()), expected);
  }

  // Deleting the selected friend's conversation moves the selection; its conversations stay, unavailable. A
  // delete answered with a non-zero code removes nothing.
  void deletingAFriend() {
    HomeFixture fixture;
    fixture.friends.addUser({QStringLiteral("u2"), QStringLiteral("周以安"), {}, QStringLiteral("ya@t.test"), {}, {}});
    fixture.friends.addFriend(QStringLiteral("u2"), QStringLiteral("conv-u2"));
    // The server has the friendship's conversation: a snapshot taken while the test waits keeps its row.
    QJsonObject dm = FakeChatConversations::conversation(QStringLiteral("conv-u2"));
    dm.insert(QStringLiteral("peer_user_id"), QStringLiteral("u2"));
    fixture.conversations.addConversation(dm);
    auto home = fixture.startHome(QStringLiteral("T1"));
    HomeServerState& state = home->serverState();
    QVERIFY(fixture.waitForRows(*home));
    QVERIFY(waitUntil([&] { return state.friendByUserId(QStringLiteral("u2")) && !state.isLoadingServerState(); }));
    // Copied by value, because the deletion takes the friend out of the state while the row made
    // from it is still needed.
    const Friend contact = *state.friendByUserId(QStringLiteral("u2"));
    const std::shared_ptr<Conversation> row = state.contactsActions().ensureFriendConversation(contact);
    // The row must be the selected one, or the deletion would have no selection to move.
    home->selectConversation(row->id, false);

    // Used up by the first deletion, so the second one reaches the fake server and succeeds.
    fixture.backend.scriptOnce("DELETE", QStringLiteral("/api/v1/friends/{}"),
                               ScriptedResponse::envelope(QJsonValue::Null, 4031, QStringLiteral("不能删除")));
    // The exception is caught and noted because the test goes on after it.
    bool failed = false;
    try {
      runTask(state.contactsActions().deleteFriendOnServer(QStringLiteral("u2")));
    } catch (...) {
      failed = true;
    }
    QVERIFY(failed);
    // After the refusal the friend is still listed and the row still usable: nothing may be
    // removed before the server agrees.
    QVERIFY(state.friendByUserId(QStringLiteral("u2")));
    QVERIFY(!row->unavailableReason);

    // Turns an unexpected exception into a test failure that shows its text.
    try {
      runTask(state.contactsActions().deleteFriendOnServer(QStringLiteral("u2")));
    } catch (const std::exception& error) {
      QFAIL(error.what());
    }
    QVERIFY(!state.friendByUserId(QStringLiteral("u2")));
    // The row keeps its history and is only marked, with the reason that writing in it needs a
    // friendship.
    QCOMPARE(row->unavailableReason, std::optional<QString>(QStringLiteral("FRIENDSHIP_REQUIRED")));
    // The selection falls on the first conversation of the list.
    QCOMPARE(home->selectedConversationId(), home->conversations().first()->id);
  }

  // Of two overlapping requests for one friend only the later is written: a remark answer arriving after a
  // newer detail request answers the home's friend.
  void aLateRemarkAnswerIsNotWritten() {
    HomeFixture fixture;
    fixture.friends.addUser({QStringLiteral("u2"), QStringLiteral("周以安"), {}, QStringLiteral("ya@t.test"), {}, {}});
    fixture.friends.addFriend(QStringLiteral("u2"), QStringLiteral("conv-u2"), QStringLiteral("老周"));
    auto home = fixture.startHome(QStringLiteral("T1"));
    HomeServerState& state = home->serverState();
    QVERIFY(waitUntil([&] { return state.friendByUserId(QStringLiteral("u2")) && !state.isLoadingServerState(); }));
    // Holds the PATCH answer back until the test opens it, which fixes the order in which the two
    // answers arrive.
    auto gate = std::make_shared<AsyncGate>();
    // A complete and valid friendship with the new remark, so that it would be written if the home
    // did not notice it was overtaken.
    QJsonObject renamed = fixture.friends.friendship(QStringLiteral("u2"));
    renamed.insert(QStringLiteral("remark"), QStringLiteral("迟到的备注"));
    fixture.backend.scriptOnce("PATCH", QStringLiteral("/api/v1/friends/u2/remark"),
                               ScriptedResponse::envelope(renamed).heldBy(gate));
    std::optional<Friend> saved;
    // The pointers are parameters and not captures, because the lambda is gone after this
    // statement while its coroutine is still waiting. What they point to outlives the wait.
    runDetached([](HomeContactsActions* actions, std::optional<Friend>* out) -> QCoro::Task<void> {
      *out = co_await actions->saveFriendRemark(QStringLiteral("u2"), QStringLiteral("迟到的备注"));
    }(&state.contactsActions(), &saved));
    // Makes sure the remark request was sent first; only then is the detail request below the
    // newer of the two.
    QVERIFY(
        waitUntil([&] { return !fixture.backend.requestsTo(QStringLiteral("/api/v1/friends/u2/remark")).isEmpty(); }));
    // The scripted PATCH did not reach the fake's own data, so the detail still shows the old
    // remark.
    const Friend detail = runTask(state.contactsActions().loadFriendDetail(QStringLiteral("u2")));
    QCOMPARE(detail.remark, QStringLiteral("老周"));
    gate->open();
    QVERIFY(waitUntil([&] { return saved.has_value(); }));
    // The overtaken call still completes, but with the friend the home holds, so the caller sees
    // what the state shows.
    QCOMPARE(saved->remark, QStringLiteral("老周"));
    QCOMPARE(state.friendByUserId(QStringLiteral("u2"))->remark, QStringLiteral("老周"));
  }

  // A saved agent change is answered as saved even when the reload after it fails.
  void aSavedAgentProfileSurvivesAFailedReload() {
    HomeFixture fixture;
    // The agent is set up twice, as a connection that can be edited and as an entry of the
    // contacts list.
    fixture.agents.addConnection(FakeAgentsServer::connection(QStringLiteral("a1"), QStringLiteral("助手")));
    fixture.friends.addOwnAgent(ownAgent(QStringLiteral("a1"), QStringLiteral("助手")));
    auto home = fixture.startHome(QStringLiteral("T1"));
    HomeServerState& state = home->serverState();
    QVERIFY(waitUntil([&] { return state.agentById(QStringLiteral("a1")) && !state.isLoadingServerState(); }));
    // Meets the reload that follows the save; the save itself is answered normally.
    fixture.backend.scriptOnce("GET", QStringLiteral("/api/v1/friends"),
                               ScriptedResponse::envelope(QJsonValue::Null, 500, QStringLiteral("boom"), 500));
    const AgentConfig saved =
        runTask(state.contactsActions().saveAgentProfile(QStringLiteral("a1"), QStringLiteral(" 小助 "), std::nullopt));
    // The blanks around the remark are trimmed before it is kept.
    QCOMPARE(saved.remark, QStringLiteral("小助"));
    // With the reload failed, the state can have the new remark only from the save.
    QCOMPARE(state.agentById(QStringLiteral("a1"))->remark, QStringLiteral("小助"));
  }

  // Adding someone else's agent: directly when it is open, else an access request with the asked note.
  void addingAnAgentFromItsProfile_data() {
    QTest::addColumn<bool>("requiresApproval");
    // The outcome is carried as an int, so the enum needs no registration with the meta-type
    // system.
    QTest::addColumn<int>("outcome");
    QTest::newRow("open agent") << false << int(AgentFriendAddOutcome::added);
    QTest::newRow("owner approves") << true << int(AgentFriendAddOutcome::requestSent);
  }
  void addingAnAgentFromItsProfile() {
    QFETCH(bool, requiresApproval);
    QFETCH(int, outcome);
    HomeFixture fixture;
    auto* space = new FakeAgentPublicSpace(&fixture.backend, &fixture.backend);
    FakeAgentPublicSpace::Agent agent;
    agent.id = QStringLiteral("agent-x");
    agent.displayName = QStringLiteral("翻译官");
    agent.ownerDisplayName = QStringLiteral("宋听雨");
    agent.requiresApproval = requiresApproval;
    space->addAgent(agent);
    auto home = fixture.startHome(QStringLiteral("T1"));
    HomeServerState& state = home->serverState();
    QVERIFY(waitUntil([&] { return !state.isLoadingServerState(); }));
    // The id is given with blanks around it and must be trimmed before the agent can be found. The
    // note is passed as a function, so the user need be asked only when a request is to be made.
    const AddAgentFriendResult result =
        runTask(state.contactsActions().addAgentFriendFromProfile(QStringLiteral(" agent-x "), helloNote));
    QCOMPARE(int(result.outcome), outcome);
    const QList<RecordedRequest> requests = fixture.backend.requestsTo(QStringLiteral("/api/v1/agent-access-requests"));
    // An open agent is added without any access request, while one that needs approval makes
    // exactly one.
    QCOMPARE(requests.size(), requiresApproval ? 1 : 0);
    if (requiresApproval) {
      QCOMPARE(requests.first().plainJson().toObject().value(QStringLiteral("note")).toString(),
               QStringLiteral("你好"));
    }
  }

  // An agent added through the public space is one of the contacts' agents, under its owner's name, until the
  // user leaves it; the space then offers to add it again.
  void anAgentAddedInTheSpaceIsAContactUntilLeft() {
    HomeFixture fixture;
    auto* space = new FakeAgentPublicSpace(&fixture.backend, &fixture.backend);
    FakeAgentPublicSpace::Agent agent;
    agent.id = QStringLiteral("agent-x");
    agent.displayName = QStringLiteral("翻译官");
    // The owner is somebody else, so the agent is in the contacts only through the access the user
    // was given.
    agent.ownerUserId = QStringLiteral("u-9");
    agent.ownerDisplayName = QStringLiteral("宋听雨");
    space->addAgent(agent);
    auto home = fixture.startHome(QStringLiteral("T1"));
    HomeServerState& state = home->serverState();
    QVERIFY(waitUntil([&] { return !state.isLoadingServerState(); }));
    ContactsTab tab(home.get());
    // Joins title and subtitle with a bar, so one comparison covers both; it reads the model anew
    // at each call.
    const auto rows = [&] {
      QStringList titles;
      for (int i = 0; i < tab.model()->rowCount(); ++i) {
        const ContactsListModel::Row* row = tab.model()->rowAt(i);
        titles.append(row->title + QLatin1Char('|') + row->subtitle);
      }
      return titles;
    };
    const QString listed = QStringLiteral("翻译官|智能体主人：宋听雨");
    // Checked beforehand, so that finding the row later proves the adding put it there.
    QVERIFY(!rows().contains(listed));

    const AddAgentFriendResult added = runTask(state.contactsActions().addAgentFriendFromProfile(agent.id, helloNote));
    QCOMPARE(int(added.outcome), int(AgentFriendAddOutcome::added));
    QVERIFY(state.agentById(agent.id));
    // Refreshing reads the contacts from the server, so the row must rest on the stored
    // relationship and not only on what was added locally.
    runTask(tab.handleRefresh());
    // Rows 1 and 2 are the agents' heading, with its count of one, and the agent right below it;
    // row 0 is left out of the comparison.
    QCOMPARE(rows().mid(1, 2), QStringList({QStringLiteral("智能体|1 位"), listed}));
    QCOMPARE(space->relationshipStatus(agent.id), QStringLiteral("active"));

    // Despite the name, this is called on somebody else's agent: it ends the user's access and
    // leaves the agent itself in the space.
    runTask(state.contactsActions().removeOwnAgentAccess(agent.id));
    runTask(tab.handleRefresh());
    QVERIFY(!rows().contains(listed));
    QVERIFY(!state.agentById(agent.id));
    // Without a relationship the space can offer the agent again.
    QCOMPARE(space->relationshipStatus(agent.id), QStringLiteral("none"));
  }

  // Removing an agent drops its own conversation and a same-named one tied to no agent, never another agent's
  // conversation with the same name.
  void removingAnAgentKeepsAnotherAgentsConversation() {
    HomeFixture fixture;
    // Both agents have the same name, so matching conversations by title alone would hit the wrong
    // one as well.
    fixture.friends.addOwnAgent(ownAgent(QStringLiteral("a1"), QStringLiteral("助手")));
    fixture.friends.addOwnAgent(ownAgent(QStringLiteral("a2"), QStringLiteral("助手")));
    auto home = fixture.startHome(QStringLiteral("T1"));
    HomeServerState& state = home->serverState();
    QVERIFY(fixture.waitForRows(*home));
    QVERIFY(waitUntil([&] { return state.ownAgents().size() == 2 && !state.isLoadingServerState(); }));
    // Three rows share one title: tied to a1, tied to a2, and tied to no agent. The peer id is
    // what has to tell them apart.
    home->refresh([&] {
      home->projection().appendConversation(
          agentRow(QStringLiteral("agent-a1"), QStringLiteral("助手"), QStringLiteral("a1"), QStringLiteral("r1")));
      home->projection().appendConversation(
          agentRow(QStringLiteral("agent-a2"), QStringLiteral("助手"), QStringLiteral("a2"), QStringLiteral("r2")));
      home->projection().appendConversation(
          agentRow(QStringLiteral("agent-old"), QStringLiteral("助手"), std::nullopt, QStringLiteral("r3")));
    });
    // Taken before the removal and compared afterwards, so that users of the agent state can tell
    // it changed.
    const quint64 revision = state.agentStateRevision();
    home->refresh([&] { state.contactsActions().removeAgentConnectionSnapshot(QStringLiteral("a1")); });
    QVERIFY(!home->projection().conversationById(QStringLiteral("agent-a1")));
    // Has no peer, so the shared title is enough for it to go with a1.
    QVERIFY(!home->projection().conversationById(QStringLiteral("agent-old")));
    // Has the same title but belongs to a2, and the peer id must outweigh the title.
    QVERIFY(home->projection().conversationById(QStringLiteral("agent-a2")));
    QVERIFY(!state.agentById(QStringLiteral("a1")) && state.agentById(QStringLiteral("a2")));
    QVERIFY(state.agentStateRevision() > revision);
  }
};

QTEST_MAIN(TestHomeContactsActions)
#include "tst_home_contacts_actions.moc"
