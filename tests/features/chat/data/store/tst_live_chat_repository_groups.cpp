/*
 * Checks the chat store's group operations against a fake group server: creating, renaming and
 * disbanding groups, changing members, answering invitations, and loading members when a
 * conversation is opened. Most tests start from a bootstrapped fixture with an empty request log,
 * run one operation to its end, then compare the request body, the returned value and the store's
 * snapshot. Error answers are scripted on the backend before the call, and a snapshot taken
 * beforehand shows that a refused or incomplete answer changed nothing. The last test needs no
 * store and checks how a message is recognised as a member-added notice.
 */
#include <QJsonArray>
#include <QtTest>

#include "chat_store_fixture.h"
#include "core/errors/format_exception.h"
#include "core/network/api_exception.h"
#include "fake_chat_groups.h"
#include "features/chat/data/store/live_chat_repository_p.h"
#include "task_runner.h"

using namespace tovan;
using namespace tovan::testing;
using namespace Qt::StringLiterals;

namespace {

const QString kMe = ChatStoreFixture::kUserId;

// Returns a copy, so the result remains valid after the store replaces its snapshot. Two missing
// conversations compare equal as nullopt, so callers check that one side has a value before
// comparing.
std::optional<DmConversationSummary> find(const FriendDmSnapshot& snapshot, const QString& id) {
  for (const DmConversationSummary& summary : snapshot.conversations()) {
    if (summary.conversationId() == id) return summary;
  }
  return std::nullopt;
}

QStringList memberIds(const DmConversationSummary& summary) {
  QStringList ids;
  for (const ChatConversationMember& member : summary.members()) ids << member.memberId();
  return ids;
}

// A bootstrapped store whose server knows the group "g1" (owner "u-2", members "u-3" and the current user)
// with three unread messages.
struct GroupsFixture {
  GroupsFixture() {
    // The sink hands the groups to the conversation server. It is set before the group is added,
    // so the list is filled by the time bootstrap reads it. It captures this, so the fixture must
    // stay where it was built.
    groups.setConversationSink([this](const QList<QJsonObject>& items) { f.conversations.setConversations(items); });
    groups.addGroup(u"g1"_s, u"周末爬山"_s, u"u-2"_s, {u"u-3"_s});
    groups.setUnreadCount(u"g1"_s, 3);
    f.bootstrap();
    // Drops the requests made by bootstrap, which lets tests check for an empty log or an exact
    // number of requests.
    f.backend.clearRequests();
  }
  LiveChatRepository& store() { return f.repository(); }
  QList<RecordedRequest> requestsTo(const QString& path) const { return f.backend.requestsTo(path); }

  // Must be declared before groups, which takes the address of its backend while being constructed
  // and is destroyed first.
  ChatStoreFixture f;
  FakeChatGroups groups{&f.backend, kMe};
};

// Only the three fields under test vary. The content reads like a join notice in every row, so a
// match cannot come from the text.
MessageCreatedEventData createdEvent(const QString& senderType, const QString& contentType,
                                     std::optional<JsonObject> metadata) {
  MessageCreatedEventData event;
  event.messageId = u"m1"_s;
  event.conversationId = u"g1"_s;
  event.clientMessageId = u"m1"_s;
  event.senderType = senderType;
  event.contentType = contentType;
  event.content = u"u-4 加入了群聊"_s;
  event.status = u"sent"_s;
  event.metadata = std::move(metadata);
  return event;
}

}  // namespace

class TestLiveChatRepositoryGroups : public QObject {
  Q_OBJECT

 private Q_SLOTS:
  void createGroupSendsTheTrimmedTitleAndListsTheGroup() {
    GroupsFixture g;
    const int saves = g.f.localStore->saves.size();
    // The argument order is agents, users, title; the body checks below would catch a swap of the
    // two id lists.
    const std::optional<DmConversationSummary> created =
        runTask(g.store().createGroup({u"ag-1"_s}, {}, u"  新的群  "_s));

    const QJsonObject body = g.requestsTo(u"/api/v1/groups"_s).constLast().plainJson().toObject();
    QCOMPARE(body.value(u"title"_s).toString(), u"新的群"_s);
    // An empty list is sent as an empty array. A key left out would read as undefined and fail
    // this comparison.
    QCOMPARE(body.value(u"member_user_ids"_s), QJsonValue(QJsonArray()));
    QCOMPARE(body.value(u"agent_connection_ids"_s), QJsonValue(QJsonArray{u"ag-1"_s}));
    // isNull() is false for a missing key, so the description has to be sent as an explicit null.
    QVERIFY(body.value(u"description"_s).isNull());
    // Must come before the comparisons with find(), which would also pass if both sides were
    // nullopt.
    QVERIFY(created);
    QCOMPARE(created->conversationId(), u"grp-1"_s);
    QCOMPARE(created->title(), u"新的群"_s);
    QCOMPARE(find(g.f.current(), u"grp-1"_s), created);
    // The group must be in the last published snapshot as well as in the current one, and one
    // creation costs exactly one save.
    QCOMPARE(find(g.f.snapshots.constLast(), u"grp-1"_s), created);
    QCOMPARE(g.f.localStore->saves.size(), saves + 1);
  }

  void conversationAnswers_data() {
    QTest::addColumn<QString>("operation");
    QTest::addColumn<bool>("withData");
    // Gives four rows, each operation once with a normal answer and once with an error code and
    // null data.
    for (const QString& operation : {u"update"_s, u"disband"_s}) {
      QTest::addRow("%s", qPrintable(operation)) << operation << true;
      QTest::addRow("%s, answer without data", qPrintable(operation)) << operation << false;
    }
  }

  void conversationAnswers() {
    QFETCH(QString, operation);
    QFETCH(bool, withData);
    GroupsFixture g;
    const FriendDmSnapshot before = g.f.current();
    const QString path = operation == u"update"_s ? u"/api/v1/groups/g1"_s : u"/api/v1/groups/g1/disband"_s;
    if (!withData) {
      // Takes the place of the fake group server's answer for one request. Method and path must
      // both fit the operation, or the normal answer would come through.
      g.f.backend.scriptOnce(operation == u"update"_s ? "PATCH" : "POST", path,
                             ScriptedResponse::envelope(QJsonValue::Null, 4004, u"群聊不存在"_s));
    }
    const std::optional<DmConversationSummary> answered =
        operation == u"update"_s ? runTask(g.store().updateGroupProfile(u" g1 "_s, u" 改名 "_s))
                                 : runTask(g.store().disbandGroup(u" g1 "_s));
    QCOMPARE(g.requestsTo(path).size(), 1);
    if (operation == u"update"_s) {
      // Compares the whole body: a rename sends the trimmed title and no other field.
      QCOMPARE(g.requestsTo(path).constFirst().plainJson().toObject(), (QJsonObject{{u"title"_s, u"改名"_s}}));
    }
    if (!withData) {
      // For these two operations an error code with null data gives an empty result, not an
      // exception, and the snapshot stays as it was.
      QVERIFY(!answered);
      QCOMPARE(g.f.current(), before);
      return;
    }
    QVERIFY(answered);
    QCOMPARE(find(g.f.current(), u"g1"_s), answered);
    if (operation == u"update"_s) {
      QCOMPARE(answered->title(), u"改名"_s);
    } else {
      // A disbanded group stays in the list, marked unavailable with a reason, instead of being
      // removed.
      QVERIFY(!answered->isAvailable());
      QCOMPARE(answered->unavailableReason(), std::optional(u"GROUP_DISBANDED"_s));
    }
  }

  void addMembersFoldsTheConversationAndItems() {
    GroupsFixture g;
    const std::optional<AddConversationMembersResult> result =
        runTask(g.store().addConversationMembers({u"ag-1"_s}, u"g1"_s, {u"u-3"_s, u"u-4"_s}));
    QVERIFY(result);
    // The users are answered before the agent: u-3 is already in the group, u-4 and ag-1 are new,
    // which makes addedCount() 2.
    QCOMPARE(result->items,
             (QList<AddConversationMemberItemResult>{
                 {u"already_member"_s, u"direct"_s}, {u"added"_s, u"direct"_s}, {u"added"_s, u"direct"_s}}));
    QCOMPARE(result->addedCount(), 2);
    QVERIFY(result->conversation);
    QVERIFY(memberIds(*result->conversation).contains(u"u-4"_s));
    QVERIFY(memberIds(*find(g.f.current(), u"g1"_s)).contains(u"ag-1"_s));
    // The conversation in the answer is stored as it came, so the last save holds the same value
    // that the caller received.
    QCOMPARE(find(g.f.localStore->saves.constLast(), u"g1"_s), result->conversation);
  }

  void addMembersAnswers_data() {
    QTest::addColumn<QByteArray>("body");
    QTest::addColumn<QString>("error");  // empty: succeeds
    // The answer carries item results but no conversation, so the call succeeds while there is
    // nothing to fold into the snapshot.
    QTest::newRow("no conversation, two items")
        << QByteArray(
               R"({"code":0,"message":"ok","data":{"result_type":"invited","item_results":[)"
               R"({"target_type":"agent","target_id":"ag-9","status":"pending","branch":"non_public_agent_owner_approval"},)"
               R"({"target_type":"user","target_id":"u-3","status":"already_member","branch":"direct"}]}})")
        << QString();
    QTest::newRow("refused") << QByteArray(R"({"code":4010,"message":"群成员已满","data":null})") << u"4010"_s;
    // A success code with null data is a malformed answer and raises a FormatException, whereas
    // the refusal above raises an ApiException with its code.
    QTest::newRow("no data") << QByteArray(R"({"code":0,"message":"ok","data":null})") << u"format"_s;
  }

  void addMembersAnswers() {
    QFETCH(QByteArray, body);
    QFETCH(QString, error);
    GroupsFixture g;
    g.f.backend.scriptOnce("POST", u"/api/v1/conversations/g1/members"_s, ScriptedResponse{200, body});
    const FriendDmSnapshot before = g.f.current();
    // The task is held here and moved into runTask in exactly one branch, so it is run once per
    // row.
    auto add = g.store().addConversationMembers({u"ag-9"_s}, u"g1"_s, {u"u-3"_s});
    if (error == u"format"_s) {
      try {
        runTask(std::move(add));
        QFAIL("no FormatException");
      } catch (const FormatException& failure) {
        QCOMPARE(failure.message(), u"Add conversation members response data is missing"_s);
      }
    } else if (!error.isEmpty()) {
      try {
        runTask(std::move(add));
        QFAIL("no ApiException");
      } catch (const ApiException& failure) {
        QCOMPARE(failure.code(), std::optional(error));
        QCOMPARE(failure.message(), u"群成员已满"_s);
      }
    } else {
      const std::optional<AddConversationMembersResult> result = runTask(std::move(add));
      QVERIFY(result);
      QVERIFY(!result->conversation);
      QCOMPARE(result->items.size(), 2);
      QVERIFY(result->hasOwnerApproval());
      QCOMPARE(result->items.constLast().status, u"already_member"_s);
    }
    // Holds for all three rows: without a conversation in the answer the snapshot must not change.
    QCOMPARE(g.f.current(), before);
  }

  void removeMember_data() {
    QTest::addColumn<QString>("member");
    QTest::addColumn<bool>("detailBreaks");
    QTest::addColumn<bool>("raises");
    QTest::newRow("self") << kMe << false << false;
    // The leading blank shows that the id is trimmed before it is compared with the current user.
    // For oneself a failed detail fetch is not an error.
    QTest::newRow("self, detail fetch fails") << u" "_s + kMe << true << false;
    QTest::newRow("other member") << u"u-3"_s << false << false;
    // The server has removed u-3, but the store cannot learn the new member list, so the call
    // raises.
    QTest::newRow("other member, detail fetch fails") << u"u-3"_s << true << true;
  }

  void removeMember() {
    QFETCH(QString, member);
    QFETCH(bool, detailBreaks);
    QFETCH(bool, raises);
    GroupsFixture g;
    const bool self = member.trimmed() == kMe;
    if (detailBreaks) g.f.backend.scriptOnce("GET", u"/api/v1/conversations/g1"_s, ScriptedResponse::broken());
    // What the store holds when the detail request reaches the server.
    std::optional<DmConversationSummary> atDetail;
    // Captures the snapshot at the moment the detail request arrives. This separates what the
    // store changes on its own before the fetch from what the answer changes.
    QObject::connect(&g.f.backend, &FakeBackend::requestReceived, &g.f.backend, [&](const RecordedRequest& r) {
      if (r.method == "GET" && r.path == u"/api/v1/conversations/g1"_s) atDetail = find(g.f.current(), u"g1"_s);
    });

    bool raised = false;
    try {
      runTask(g.store().removeConversationMember(u"g1"_s, member));
    } catch (const std::exception&) {
      raised = true;
    }
    QCOMPARE(raised, raises);
    QCOMPARE(g.requestsTo(u"/api/v1/conversations/g1/members/"_s + member.trimmed()).size(), 1);
    // Also proves that the detail request was made, for oneself as well as for another member.
    QVERIFY(atDetail);
    const std::optional<DmConversationSummary> now = find(g.f.current(), u"g1"_s);
    QVERIFY(now);
    if (self) {
      // Leaving locks the group and clears its three unread messages before the fetch, and it
      // stays that way whether the fetch succeeds or fails.
      for (const DmConversationSummary& seen : {*atDetail, *now}) {
        QVERIFY(!seen.isAvailable());
        QCOMPARE(seen.unavailableReason(), std::optional(u"GROUP_MEMBER_REQUIRED"_s));
        QCOMPARE(seen.unreadCount(), 0);
      }
      QCOMPARE(find(g.f.localStore->saves.constLast(), u"g1"_s), now);
    } else {
      QVERIFY(atDetail->isAvailable() && now->isAvailable());
      QCOMPARE(now->unreadCount(), 3);
      // The member list changes only through the detail answer. When that breaks, u-3 is still
      // listed although the removal itself went through.
      QCOMPARE(memberIds(*now).contains(u"u-3"_s), detailBreaks);
    }
  }

  void removeMemberWithABlankIdSendsNothing() {
    GroupsFixture g;
    // A blank member id and a blank group id each end the call before any request, without
    // raising.
    runTask(g.store().removeConversationMember(u"g1"_s, u"  "_s));
    runTask(g.store().removeConversationMember(u" "_s, u"u-3"_s));
    QVERIFY(g.f.backend.requests().isEmpty());
  }

  void refusedRemovalRaises() {
    GroupsFixture g;
    try {
      // u-9 is not in the group, so the server refuses the removal.
      runTask(g.store().removeConversationMember(u"g1"_s, u"u-9"_s));
      QFAIL("no ApiException");
    } catch (const ApiException& failure) {
      QCOMPARE(failure.code(), std::optional(QString::number(FakeChatGroups::kNotFoundCode)));
    }
    // The refusal ends the operation, so no detail fetch follows it.
    QVERIFY(g.requestsTo(u"/api/v1/conversations/g1"_s).isEmpty());
  }

  void invitations() {
    GroupsFixture g;
    g.groups.addInvitation(u"inv-1"_s, u"g1"_s, u"ag-1"_s);
    g.groups.addInvitation(u"inv-2"_s, u"g1"_s, u"ag-2"_s);
    const int lists = g.f.conversations.listRequestCount();

    const std::optional<GroupInvitationResult> accepted = runTask(g.store().acceptAgentGroupInvitation(u" inv-1 "_s));
    QVERIFY(accepted);
    QCOMPARE(accepted->status, u"accepted"_s);
    // Accepting posts an empty JSON object as its body.
    QCOMPARE(g.requestsTo(u"/api/v1/agent-group-invitations/inv-1/accept"_s).constFirst().plainJson(),
             QJsonValue(QJsonObject()));
    // Accepting reloads the conversation list once, and through that reload ag-1 appears among the
    // members.
    QCOMPARE(g.f.conversations.listRequestCount(), lists + 1);
    QVERIFY(memberIds(*find(g.f.current(), u"g1"_s)).contains(u"ag-1"_s));

    const FriendDmSnapshot before = g.f.current();
    const std::optional<GroupInvitationResult> rejected = runTask(g.store().rejectAgentGroupInvitation(u"inv-2"_s));
    QVERIFY(rejected);
    QCOMPARE(rejected->status, u"rejected"_s);
    // Still one more than at the start: a rejection changes no membership, so it triggers no
    // reload and leaves the snapshot equal.
    QCOMPARE(g.f.conversations.listRequestCount(), lists + 1);
    QCOMPARE(g.f.current(), before);
  }

  // After sign-out the store sends no group request; rejecting an invitation still reaches the server.
  void aClosedStoreSendsOnlyRejections() {
    GroupsFixture g;
    g.groups.addInvitation(u"inv-1"_s, u"g1"_s, u"ag-1"_s);
    runTask(g.store().retainCurrentUserCacheForSessionEnd(ChatSessionEndReason::logout));
    // Clears what ending the session may have sent, so the empty log below speaks for the group
    // calls alone.
    g.f.backend.clearRequests();
    QVERIFY(!runTask(g.store().fetchConversationDetail(u"g1"_s)));
    QVERIFY(g.f.backend.requests().isEmpty());

    QVERIFY(!runTask(g.store().createGroup({}, {u"u-3"_s}, u"群"_s)));
    QVERIFY(!runTask(g.store().updateGroupProfile(u"g1"_s, u"群"_s)));
    QVERIFY(!runTask(g.store().addConversationMembers({}, u"g1"_s, {u"u-4"_s})));
    // This call returns no value, so only the empty request log shows that it did nothing.
    runTask(g.store().removeConversationMember(u"g1"_s, kMe));
    QVERIFY(!runTask(g.store().disbandGroup(u"g1"_s)));
    QVERIFY(!runTask(g.store().acceptAgentGroupInvitation(u"inv-1"_s)));
    QVERIFY(g.f.backend.requests().isEmpty());

    QCOMPARE(runTask(g.store().rejectAgentGroupInvitation(u"inv-1"_s))->status, u"rejected"_s);
    QCOMPARE(g.f.backend.requests().size(), 1);
  }

  void ensureGroupMembersLoaded_data() {
    QTest::addColumn<QString>("type");
    QTest::addColumn<bool>("withMembers");
    QTest::addColumn<int>("detailRequests");
    QTest::newRow("group without members") << u"group"_s << false << 1;
    QTest::newRow("group with members") << u"group"_s << true << 0;
    QTest::newRow("dm") << u"dm"_s << false << 0;
  }

  // Opening a conversation loads a listed group's members when the list has none.
  void ensureGroupMembersLoaded() {
    QFETCH(QString, type);
    QFETCH(bool, withMembers);
    QFETCH(int, detailRequests);
    ChatStoreFixture f;
    QJsonObject item = FakeChatConversations::conversation(u"c1"_s, type);
    if (withMembers) {
      // A single member in the list item is enough to make the detail request unnecessary.
      item.insert(u"members"_s, QJsonArray{QJsonObject{{u"member_type"_s, u"user"_s}, {u"user_id"_s, kMe}}});
    }
    f.conversations.setConversations({item});
    f.bootstrap();
    const int before = f.conversations.detailRequestCount(u"c1"_s);
    runTask(f.repository().openConversation(u"c1"_s));
    // Counts the difference, so detail requests made during bootstrap do not matter.
    QCOMPARE(f.conversations.detailRequestCount(u"c1"_s) - before, detailRequests);
  }

  void groupMemberAddedMessage_data() {
    QTest::addColumn<QString>("senderType");
    QTest::addColumn<QString>("contentType");
    QTest::addColumn<QJsonValue>("type");
    QTest::addColumn<bool>("matches");
    // Sender type, content type and metadata type are all compared after trimming and without
    // regard to case.
    QTest::newRow("system in capitals, type with blanks")
        << u"SYSTEM"_s << u" system "_s << QJsonValue(u"  Group_Member_Added "_s) << true;
    QTest::newRow("user sender") << u"user"_s << u"system"_s << QJsonValue(u"group_member_added"_s) << false;
    QTest::newRow("text content") << u"system"_s << u"text"_s << QJsonValue(u"group_member_added"_s) << false;
    QTest::newRow("other type") << u"system"_s << u"system"_s << QJsonValue(u"group_member_removed"_s) << false;
    // A number in the type field must give false, not an exception.
    QTest::newRow("type not a text") << u"system"_s << u"system"_s << QJsonValue(1) << false;
    QTest::newRow("no metadata") << u"system"_s << u"system"_s << QJsonValue() << false;
  }

  void groupMemberAddedMessage() {
    QFETCH(QString, senderType);
    QFETCH(QString, contentType);
    QFETCH(QJsonValue, type);
    QFETCH(bool, matches);
    std::optional<JsonObject> metadata;
    if (!type.isUndefined()) metadata = JsonObject{{u"type"_s, JsonValue::fromQJsonValue(type)}};
    QCOMPARE(ChatStoreGroups::isGroupMemberAddedMessage(createdEvent(senderType, contentType, metadata)), matches);
  }
};

QTEST_GUILESS_MAIN(TestLiveChatRepositoryGroups)
#include "tst_live_chat_repository_groups.moc"
