/*
 * Checks the chat REST client from the wire up to the account operations built on it. The first
 * slots send calls to a local fake backend and compare method, path, query, headers and body, then
 * feed back exact JSON text to see which answers are accepted and which error comes out. The
 * middle slots call the envelope readers and result helpers directly, without a server. The last
 * ones run conversation deletion through an operation coordinator, where the operation id doubles
 * as the idempotency key and a stored journal lets an unfinished operation be resumed.
 */
#include <QTemporaryDir>
#include <QtTest>

#include "core/async/detached.h"
#include "core/errors/argument_error.h"
#include "core/errors/format_exception.h"
#include "core/json/json_text.h"
#include "core/network/http_client_factory.h"
#include "core/network/http_transport_error.h"
#include "core/network/operations/account_operation_coordinator.h"
#include "core/network/operations/preferences_account_operation_store.h"
#include "core/storage/preference_store.h"
#include "fake_backend.h"
#include "fake_operations_endpoint.h"
#include "features/chat/data/transport/chat_api.h"
#include "features/chat/data/wire/add_conversation_members_result.h"
#include "manual_clock.h"
#include "scoped_network_settings.h"
#include "task_runner.h"

using namespace tovan;
using namespace tovan::testing;

namespace {

using Call = std::function<QCoro::Task<void>(ChatApi&)>;

// Awaits a request and drops both its envelope and its failure. The request table looks at what
// was sent, so it does not matter that the fake backend has no fitting answer scripted.
template <typename Envelope>
QCoro::Task<void> ignoring(QCoro::Task<Envelope> request) {
  try {
    co_await std::move(request);
  } catch (...) {
  }
}

// Sends the bytes as they stand. Building the body from Qt JSON values would lose the difference
// between 0 and 0.0 and could not express an empty body.
ScriptedResponse rawJson(QByteArray body) {
  ScriptedResponse response;
  response.body = std::move(body);
  response.headers.append(qMakePair(QByteArray("Content-Type"), QByteArray("application/json")));
  return response;
}

struct Harness {
  // The backend has to be running before its base URL is read, so the client is created here and
  // not in a member initializer.
  Harness() {
    backend.start();
    api = ChatApi::create(HttpClientFactory(ApiConfig::resolve(backend.baseUrl())).create(QStringLiteral("tok")));
  }

  // Gives an empty record unless exactly one request arrived, so a missing or a repeated request
  // both show up as a failed comparison in the caller.
  RecordedRequest only() const {
    const auto all = backend.requests();
    return all.size() == 1 ? all[0] : RecordedRequest{};
  }

  // Declared first, so it is in place before the constructor body resolves the API configuration
  // and is destroyed last.
  ScopedApiDeployment deployment;
  FakeBackend backend;
  std::shared_ptr<ChatApi> api;
};

// Returns the message of the expected exception type, or a marker that matches no real message
// when nothing was thrown. An exception of another type passes through and fails the slot.
template <typename Exception>
QString failureOf(const std::function<void()>& run) {
  try {
    run();
  } catch (const Exception& error) {
    return error.message();
  }
  return QStringLiteral("<no failure>");
}

}  // namespace

// Lets QTest store the callable in a data column. The macro specializes a Qt template, so it
// stands outside the anonymous namespace.
Q_DECLARE_METATYPE(Call)

class ChatApiTest : public QObject {
  Q_OBJECT

 private Q_SLOTS:
  void requests_data() {
    QTest::addColumn<Call>("call");
    QTest::addColumn<QByteArray>("method");
    QTest::addColumn<QString>("path");
    QTest::addColumn<QString>("query");
    QTest::addColumn<QByteArray>("idempotencyKey");
    QTest::addColumn<QByteArray>("body");

    // Fixes the column order in one place and converts the literals to the exact types that QFETCH
    // asks for.
    const auto row = [](const char* name, Call call, const char* method, const QString& path, const QString& query,
                        const QByteArray& key, const QByteArray& body) {
      QTest::newRow(name) << call << QByteArray(method) << path << query << key << body;
    };
    const QString c1 = QStringLiteral("/api/v1/conversations/c1");
    row("list, first page", [](ChatApi& api) { return ignoring(api.listConversations(std::nullopt)); }, "GET",
        QStringLiteral("/api/v1/conversations"), QString(), {}, {});
    // The cursor contains a space and the query's own separators; each must be escaped, or the
    // server would see a cursor of "a b" and a second parameter c.
    row("list, cursor", [](ChatApi& api) { return ignoring(api.listConversations(QStringLiteral("a b&c=1"))); }, "GET",
        QStringLiteral("/api/v1/conversations"), QStringLiteral("cursor=a%20b%26c%3D1"), {}, {});
    row("detail", [](ChatApi& api) { return ignoring(api.getConversationDetail(QStringLiteral("c1"))); }, "GET", c1,
        QString(), {}, {});
    // An absent cursor is left out of the query altogether, not sent as an empty parameter.
    row("messages, anchor only",
        [](ChatApi& api) {
          return ignoring(api.listMessages(QStringLiteral("c1"), std::nullopt, QStringLiteral("m9")));
        },
        "GET", c1 + QStringLiteral("/messages"), QStringLiteral("anchor_message_id=m9"), {}, {});
    row("messages, cursor",
        [](ChatApi& api) { return ignoring(api.listMessages(QStringLiteral("c1"), QStringLiteral("k"))); }, "GET",
        c1 + QStringLiteral("/messages"), QStringLiteral("cursor=k"), {}, {});
    row(
        "open private",
        [](ChatApi& api) {
          return ignoring(api.openPrivateConversation({QStringLiteral("agent"), QStringLiteral("a1")}));
        },
        "POST", QStringLiteral("/api/v1/conversations/private"), QString(), {},
        R"({"target_type":"agent","target_id":"a1"})");
    row("mark read", [](ChatApi& api) { return ignoring(api.markConversationRead(QStringLiteral("c1"))); }, "POST",
        c1 + QStringLiteral("/read"), QString(), {}, {});
    row(
        "pin", [](ChatApi& api) { return ignoring(api.setConversationPinned(QStringLiteral("c1"), {true})); }, "PUT",
        c1 + QStringLiteral("/pin"), QString(), {}, R"({"pinned":true})");
    // An empty list is still written as [], so both keys are present in the body.
    row(
        "add members",
        [](ChatApi& api) {
          return ignoring(api.addConversationMembers(QStringLiteral("c1"), {{QStringLiteral("u2")}, {}}));
        },
        "POST", c1 + QStringLiteral("/members"), QString(), {}, R"({"user_ids":["u2"],"agent_connection_ids":[]})");
    row("remove member",
        [](ChatApi& api) { return ignoring(api.removeConversationMember(QStringLiteral("c1"), QStringLiteral("u2"))); },
        "DELETE", c1 + QStringLiteral("/members/u2"), QString(), {}, {});
    // This DELETE carries a body as well as an idempotency key, which distinguishes it from the
    // clearing call on the shorter path.
    row(
        "delete messages",
        [](ChatApi& api) {
          return ignoring(api.deleteConversationMessages(
              QStringLiteral("c1"), {{QStringLiteral("m1"), QStringLiteral("m2")}}, QStringLiteral("key-1")));
        },
        "DELETE", c1 + QStringLiteral("/messages/delete"), QString(), "key-1", R"({"message_ids":["m1","m2"]})");
    // Without a key the header is absent, which reads back as an empty byte array and matches the
    // {} in this row.
    row("clear messages, no key",
        [](ChatApi& api) { return ignoring(api.clearConversationMessages(QStringLiteral("c1"), std::nullopt)); },
        "DELETE", c1 + QStringLiteral("/messages"), QString(), {}, {});
    row("clear messages",
        [](ChatApi& api) {
          return ignoring(api.clearConversationMessages(QStringLiteral("c1"), QStringLiteral("key-2")));
        },
        "DELETE", c1 + QStringLiteral("/messages"), QString(), "key-2", {});
    row("delete conversation",
        [](ChatApi& api) { return ignoring(api.deleteConversation(QStringLiteral("c1"), QStringLiteral("key-3"))); },
        "DELETE", c1, QString(), "key-3", {});
    // A missing description is sent as an explicit null, unlike the missing cursor above, which is
    // omitted.
    row(
        "create group",
        [](ChatApi& api) {
          return ignoring(api.createGroup({QStringLiteral("群"), {QStringLiteral("u2")}, {}, std::nullopt}));
        },
        "POST", QStringLiteral("/api/v1/groups"), QString(), {},
        R"({"title":"群","member_user_ids":["u2"],"agent_connection_ids":[],"description":null})");
    row(
        "update group",
        [](ChatApi& api) { return ignoring(api.updateGroupProfile(QStringLiteral("g1"), {QStringLiteral("新")})); },
        "PATCH", QStringLiteral("/api/v1/groups/g1"), QString(), {}, R"({"title":"新"})");
    row("disband", [](ChatApi& api) { return ignoring(api.disbandGroup(QStringLiteral("g1"))); }, "POST",
        QStringLiteral("/api/v1/groups/g1/disband"), QString(), {}, {});
    // Accepting sends an empty JSON object, while rejecting sends no body at all. The two rows
    // look alike but must not be merged.
    row(
        "accept invitation",
        [](ChatApi& api) { return ignoring(api.acceptAgentGroupInvitation(QStringLiteral("i1"))); }, "POST",
        QStringLiteral("/api/v1/agent-group-invitations/i1/accept"), QString(), {}, "{}");
    row("reject invitation",
        [](ChatApi& api) { return ignoring(api.rejectAgentGroupInvitation(QStringLiteral("i1"))); }, "POST",
        QStringLiteral("/api/v1/agent-group-invitations/i1/reject"), QString(), {}, {});
    row("sync state", [](ChatApi& api) { return ignoring(api.getSyncState()); }, "GET",
        QStringLiteral("/api/v1/sync/state"), QString(), {}, {});
    row("operation", [](ChatApi& api) { return ignoring(api.getAccountOperation(QStringLiteral("op-1"))); }, "GET",
        QStringLiteral("/api/v1/operations/op-1"), QString(), {}, {});
  }

  // Runs one row against a fresh harness, so only() sees just that row's request.
  void requests() {
    QFETCH(Call, call);
    QFETCH(QByteArray, method);
    QFETCH(QString, path);
    QFETCH(QString, query);
    QFETCH(QByteArray, idempotencyKey);
    QFETCH(QByteArray, body);
    Harness h;
    runTask(call(*h.api));
    const RecordedRequest request = h.only();
    QCOMPARE(request.method, method);
    QCOMPARE(request.path, path);
    // Compares the encoded form; a decoded query would hide an unescaped separator.
    QCOMPARE(request.query.toString(QUrl::FullyEncoded), query);
    QCOMPARE(request.header("idempotency-key"), idempotencyKey);
    QCOMPARE(request.header("authorization"), QByteArray("Bearer tok"));
    // The content type is checked only when a body is expected.
    if (body.isEmpty()) {
      QVERIFY(request.body.isEmpty());
    } else {
      QCOMPARE(request.body, body);
      QCOMPARE(request.header("content-type"), QByteArray("application/json"));
    }
  }

  void idsTravelAsOneEncodedSegment_data() {
    QTest::addColumn<QString>("id");
    QTest::addColumn<QString>("segment");
    // With its slashes escaped the id remains one path segment and cannot climb to another
    // endpoint.
    QTest::newRow("slash") << QStringLiteral("../../auth/logout") << QStringLiteral("..%2F..%2Fauth%2Flogout");
    QTest::newRow("query") << QStringLiteral("c1?admin=1") << QStringLiteral("c1%3Fadmin%3D1");
    QTest::newRow("fragment") << QStringLiteral("c1#x") << QStringLiteral("c1%23x");
    // A percent sign is escaped too: c%2F1 becomes c%252F1, so decoding once on the server gives
    // back the original id and not c/1.
    QTest::newRow("percent") << QStringLiteral("c%2F1") << QStringLiteral("c%252F1");
    // Dots within a longer id have no special meaning in a path and stay as they are.
    QTest::newRow("dots inside") << QStringLiteral("a..b") << QStringLiteral("a..b");
    QTest::newRow("blank") << QStringLiteral(" ") << QStringLiteral("%20");
  }

  // Tries the id both in the middle of a path and at its end, where a stray slash, question mark
  // or hash would do different damage.
  void idsTravelAsOneEncodedSegment() {
    QFETCH(QString, id);
    QFETCH(QString, segment);
    Harness h;
    runTask(ignoring(h.api->markConversationRead(id)));
    QCOMPARE(h.only().path, QStringLiteral("/api/v1/conversations/") + segment + QStringLiteral("/read"));
    // Needed because only() accepts exactly one recorded request.
    h.backend.clearRequests();
    runTask(ignoring(h.api->removeConversationMember(QStringLiteral("c1"), id)));
    QCOMPARE(h.only().path, QStringLiteral("/api/v1/conversations/c1/members/") + segment);
  }

  // Escaping cannot help these ids: dots are ordinary characters in URL encoding, yet a segment of
  // "." or ".." is resolved away as a path step, and an empty id would leave its segment blank.
  // They have to be refused instead.
  void unusableIdsAreRefusedBeforeSending_data() {
    QTest::addColumn<QString>("id");
    QTest::newRow("empty") << QString();
    QTest::newRow("dot") << QStringLiteral(".");
    QTest::newRow("dot dot") << QStringLiteral("..");
  }

  void unusableIdsAreRefusedBeforeSending() {
    QFETCH(QString, id);
    Harness h;
    // True only for an ArgumentError. A call that goes through gives false, and any other
    // exception leaves the lambda and fails the slot.
    const auto refused = [&](const std::function<QCoro::Task<void>()>& call) {
      try {
        runTask(call());
      } catch (const ArgumentError&) {
        return true;
      }
      return false;
    };
    // Uses the variant that lets exceptions out; ignoring() would swallow the very error this slot
    // looks for.
    QVERIFY(refused([&] { return ignoringNot(h.api->deleteConversation(id, QStringLiteral("k"))); }));
    QVERIFY(refused([&] { return ignoringNot(h.api->disbandGroup(id)); }));
    QVERIFY(refused([&] { return ignoringNot(h.api->getAccountOperation(id)); }));
    QVERIFY(refused([&] { return ignoringNot(h.api->removeConversationMember(QStringLiteral("c1"), id)); }));
    // Checked once after all four calls: an error raised after sending would still leave a request
    // here.
    QVERIFY(h.backend.requests().isEmpty());
  }

  void answersAreReadFromTheirExactJson() {
    Harness h;
    // 0.0 is no JSON integer for the list's strict reader, but a number for the detail's.
    h.backend.script("GET", QStringLiteral("/api/v1/conversations"), rawJson(R"({"code":0.0,"message":"ok"})"));
    QCOMPARE(failureOf<FormatException>([&] { runTask(h.api->listConversations(std::nullopt)); }),
             QStringLiteral("conversation envelope code must be an integer"));
    h.backend.script("GET", QStringLiteral("/api/v1/conversations/c1"),
                     rawJson(R"({"code":0.0,"message":"ok","data":null})"));
    const ChatConversationEnvelope detail = runTask(h.api->getConversationDetail(QStringLiteral("c1")));
    QCOMPARE(detail.code, 0);
    // A null data member is accepted and becomes an empty optional.
    QVERIFY(!detail.data);

    // Valid JSON of the wrong shape and an empty body are told apart by their messages.
    h.backend.script("GET", QStringLiteral("/api/v1/sync/state"), rawJson("[]"));
    QCOMPARE(failureOf<FormatException>([&] { runTask(h.api->getSyncState()); }),
             QStringLiteral("Chat response body must be a JSON object"));
    h.backend.script("GET", QStringLiteral("/api/v1/sync/state"), rawJson(""));
    QCOMPARE(failureOf<FormatException>([&] { runTask(h.api->getSyncState()); }),
             QStringLiteral("Chat response body is missing"));
  }

  void transportFailuresReachTheCallerUnchanged() {
    Harness h;
    // The body is a well-formed envelope with its own code, but the HTTP status of 500 decides:
    // the caller gets the transport error and not a parsed envelope.
    h.backend.script("GET", QStringLiteral("/api/v1/sync/state"),
                     ScriptedResponse::envelope(QJsonValue::Null, 1402, QStringLiteral("expired"), 500));
    try {
      runTask(h.api->getSyncState());
      QFAIL("expected HttpTransportError");
    } catch (const HttpTransportError& error) {
      QCOMPARE(error.kind(), HttpErrorKind::BadResponse);
    }
  }

  void envelopeReaders_data() {
    QTest::addColumn<int>("record");
    QTest::addColumn<QByteArray>("text");
    QTest::addColumn<QString>("failure");
    // The order must match the case numbers in envelopeReaders(), which receives these values as
    // plain ints; AddMembers is handled by the default branch there.
    enum { Conversations, ReadReceipt, SyncState, AddMembers };
    QTest::newRow("conversations, text code") << int(Conversations) << QByteArray(R"({"code":"0","message":""})")
                                              << QStringLiteral("conversation envelope code must be an integer");
    // Both data and message are wrong here, so the expected text also fixes the order: data is
    // checked before message.
    QTest::newRow("conversations, data list") << int(Conversations) << QByteArray(R"({"code":0,"data":[],"message":1})")
                                              << QStringLiteral("conversation envelope data must be an object");
    QTest::newRow("conversations, numeric message")
        << int(Conversations) << QByteArray(R"({"code":0,"data":null,"message":1})")
        << QStringLiteral("conversation envelope message must be a string");
    QTest::newRow("conversations, data null")
        << int(Conversations) << QByteArray(R"({"code":0,"data":null,"message":""})") << QString();
    // Code 0 promises a receipt, so missing data is an error; the next row shows that a refusal
    // with code 4004 may leave it out.
    QTest::newRow("receipt, success without data") << int(ReadReceipt) << QByteArray(R"({"code":0,"message":"ok"})")
                                                   << QStringLiteral("Successful read receipt requires data");
    QTest::newRow("receipt, refusal without data")
        << int(ReadReceipt) << QByteArray(R"({"code":4004,"message":"no"})") << QString();
    QTest::newRow("receipt, no message") << int(ReadReceipt) << QByteArray(R"({"code":0})")
                                         << QStringLiteral("Missing read receipt field: message");
    // The receipt reader is strict about integers, as the list reader is: 0.0 does not count as 0.
    QTest::newRow("receipt, real code") << int(ReadReceipt) << QByteArray(R"({"code":0.0,"message":"ok"})")
                                        << QStringLiteral("Invalid read receipt envelope");
    QTest::newRow("receipt, text data") << int(ReadReceipt) << QByteArray(R"({"code":1,"message":"x","data":"d"})")
                                        << QStringLiteral("Invalid read receipt data");
    // Several keys are missing, and the first one in reading order is reported. The null
    // read_through_message_id before it is accepted, so a key must be present even where its value
    // may be null.
    QTest::newRow("receipt, data missing a key")
        << int(ReadReceipt)
        << QByteArray(R"({"code":0,"message":"ok","data":{"conversation_id":"c1","read_through_message_id":null}})")
        << QStringLiteral("Missing read receipt field: first_unread_message_id");
    // The value is an integer, so only its range is at fault: a count below zero is refused.
    QTest::newRow("receipt, negative count")
        << int(ReadReceipt)
        << QByteArray(
               R"({"code":0,"message":"ok","data":{"conversation_id":"c1","read_through_message_id":"m1",)"
               R"("first_unread_message_id":null,"unread_count":-1,"unread_mention_count":0,"state_version":3}})")
        << QStringLiteral("Invalid read receipt field: unread_count");
    QTest::newRow("sync state, no message")
        << int(SyncState) << QByteArray(R"({"code":0,"data":{"sync_version":5}})") << QString();
    // The code is invalid as well, but this reader looks at data first.
    QTest::newRow("sync state, data first") << int(SyncState) << QByteArray(R"({"code":"x","data":[]})")
                                            << QStringLiteral("sync state data must be an object");
    // A version written as 5.0 is refused even though it equals a whole number.
    QTest::newRow("sync state, real version")
        << int(SyncState) << QByteArray(R"({"code":0,"data":{"sync_version":5.0},"message":""})")
        << QStringLiteral("sync_version must be an integer");
    // Absent lists and an absent conversation do not make the answer invalid.
    QTest::newRow("add members, no item results")
        << int(AddMembers) << QByteArray(R"({"code":0,"message":"ok","data":{"result_type":"added"}})") << QString();
  }

  void envelopeReaders() {
    QFETCH(int, record);
    QFETCH(QByteArray, text);
    QFETCH(QString, failure);
    // The project's parser keeps the written form of a number, which the rows with 0.0 and 5.0
    // depend on.
    const JsonObject json = parseJsonText(text).toObject();
    const auto read = [&] {
      switch (record) {
        case 0: ChatConversationsEnvelope::fromJson(json); break;
        case 1: ChatReadReceiptEnvelope::fromJson(json); break;
        case 2: SyncStateEnvelope::fromJson(json); break;
        default: AddConversationMemberEnvelope::fromJson(json); break;
      }
    };
    // An empty failure text means that the record must be read without an exception; one that
    // escapes here fails the row.
    if (failure.isEmpty()) {
      read();
    } else {
      QCOMPARE(failureOf<FormatException>(read), failure);
    }
  }

  // Covers the conversions that valid answers go through, where the readers adjust a value instead
  // of refusing it.
  void successfulRecords() {
    const auto page = ChatConversationsEnvelope::fromJson(
        parseJsonText(R"({"code":0,"message":"ok","data":{"items":[{"id":"c1","title":"一"}],"next_cursor":"n2",)"
                      R"("page":1.9,"total":null}})")
            .toObject());
    QCOMPARE(page.data->items.size(), 1);
    QCOMPARE(page.data->items[0].id, QStringLiteral("c1"));
    QCOMPARE(page.data->nextCursor, std::optional<QString>(QStringLiteral("n2")));
    // A fractional page is cut to its whole part, so 1.9 reads as 1, while the strict fields above
    // refuse any fraction.
    QCOMPARE(page.data->page, std::optional<qint64>(1));
    QCOMPARE(page.data->total, std::nullopt);

    const auto receipt = ChatReadReceiptEnvelope::fromJson(
        parseJsonText(R"({"code":0,"message":"ok","data":{"conversation_id":"c1","read_through_message_id":"m1",)"
                      R"("first_unread_message_id":null,"unread_count":0,"unread_mention_count":0,"state_version":7}})")
            .toObject());
    QCOMPARE(receipt.data->stateVersion, 7);
    QCOMPARE(receipt.data->firstUnreadMessageId, std::nullopt);

    const auto sync =
        SyncStateEnvelope::fromJson(parseJsonText(R"({"code":0,"data":{"sync_version":5},"message":"  "})").toObject());
    QCOMPARE(sync.data->syncVersion, 5);
    // A message of blanks only is treated as no message.
    QCOMPARE(sync.message, QString());

    const auto added = AddConversationMemberEnvelope::fromJson(
        parseJsonText(R"({"code":0,"message":"ok","data":{"result_type":"partial","conversation":null,)"
                      R"("invitations":[{"id":"i1","conversation_id":"c1","status":"pending","owner_user_id":"u9"}],)"
                      R"("item_results":[{"target_type":"agent","target_id":"a1","status":"invited",)"
                      R"("branch":"non_public_agent_owner_approval","invitation_id":"i1"}]}})")
            .toObject());
    QCOMPARE(added.data->invitations[0].ownerUserId, std::optional<QString>(QStringLiteral("u9")));
    QCOMPARE(added.data->itemResults[0].invitationId, std::optional<QString>(QStringLiteral("i1")));
    // The item has no conversation_member_id key at all, and that reads as an empty optional.
    QCOMPARE(added.data->itemResults[0].conversationMemberId, std::nullopt);
  }

  // A blank server message is replaced by a general one for the user, a real one is trimmed, and
  // the numeric code is passed on as text.
  void envelopeFailure() {
    const ApiException stale = ChatApi::envelopeFailure(ChatApi::kStaleCursorCode, QStringLiteral("  "));
    QCOMPARE(stale.message(), QStringLiteral("请求失败，请稍后重试。"));
    QCOMPARE(stale.code(), std::optional<QString>(QStringLiteral("2047")));
    QCOMPARE(ChatApi::envelopeFailure(4001, QStringLiteral(" 无权限 ")).message(), QStringLiteral("无权限"));
  }

  void addMembersResult_data() {
    QTest::addColumn<QStringList>("statuses");
    QTest::addColumn<QStringList>("branches");
    QTest::addColumn<int>("added");
    QTest::addColumn<bool>("allAlready");
    QTest::addColumn<bool>("ownerApproval");
    // With no items allAlreadyMembers() is false, so an empty result is not mistaken for everybody
    // having joined before.
    QTest::newRow("no items") << QStringList{} << QStringList{} << 0 << false << false;
    QTest::newRow("all already") << QStringList{QStringLiteral("already_member"), QStringLiteral("already_member")}
                                 << QStringList{QString(), QString()} << 0 << true << false;
    // Status matching is case-sensitive: "added" counts and "Added" does not, giving 1. The
    // approval flag comes from the branch of the third item, whatever its status.
    QTest::newRow("mixed") << QStringList{QStringLiteral("added"), QStringLiteral("already_member"),
                                          QStringLiteral("Added")}
                           << QStringList{QString(), QString(), QStringLiteral("non_public_agent_owner_approval")} << 1
                           << false << true;
  }

  void addMembersResult() {
    QFETCH(QStringList, statuses);
    QFETCH(QStringList, branches);
    AddConversationMembersResult result;
    // The two lists run in parallel, one status and one branch per item, so each row needs them to
    // be equally long.
    for (qsizetype i = 0; i < statuses.size(); ++i) result.items.append({statuses[i], branches[i]});
    QTEST(int(result.addedCount()), "added");
    QTEST(result.allAlreadyMembers(), "allAlready");
    QTEST(result.hasOwnerApproval(), "ownerApproval");
  }

  // The chat's account operations run through the coordinator against the backend.

  void operationProcessingThenSucceeded() {
    // The DELETE itself answers "processing", so the coordinator has to ask for the status: the
    // first read still says "processing" and the second ends the wait, hence two status reads.
    Ops o;
    o.endpoint.scriptStatuses({QStringLiteral("processing"), QStringLiteral("succeeded")});
    o.h.backend.handle("DELETE", QStringLiteral("/api/v1/conversations/{}"),
                       o.endpoint.mutation(QStringLiteral("processing")));
    const auto outcome = o.start();
    QVERIFY(o.driveUntil([&] { return outcome->has_value(); }));
    QCOMPARE((*outcome)->status, AccountOperationResolutionStatus::Succeeded);
    QCOMPARE(o.endpoint.statusReads(), 2);
    // The id c/1 travels as c%2F1, and the key sent with it is the operation id that later appears
    // in the status path.
    const QByteArray key =
        o.h.backend.requestsTo(QStringLiteral("/api/v1/conversations/c%2F1")).value(0).header("idempotency-key");
    QCOMPARE(QString::fromUtf8(key), (*outcome)->operationId);
    QCOMPARE(o.h.backend.requestsTo(QStringLiteral("/api/v1/operations/") + (*outcome)->operationId).size(), 2);
  }

  // The second call has the same intent while the first is still in flight, so it shares that
  // request and receives an equal result.
  void concurrentDeletesSendOneRequest() {
    Ops o;
    o.h.backend.handle("DELETE", QStringLiteral("/api/v1/conversations/{}"),
                       o.endpoint.mutation(QStringLiteral("succeeded")));
    const auto first = o.start();
    const auto second = o.start();
    QVERIFY(waitUntil([&] { return first->has_value() && second->has_value(); }));
    // Counts every request, so this also shows that no status read follows a deletion that
    // succeeded at once.
    QCOMPARE(o.h.backend.requests().size(), 1);
    QCOMPARE(**first, **second);
  }

  void restartResumesWithTheSameKey() {
    Ops o;
    // The connection breaks before an answer, so it is unknown whether the server deleted
    // anything. The result is therefore Pending and not a failure.
    o.h.backend.script("DELETE", QStringLiteral("/api/v1/conversations/c%2F1"), ScriptedResponse::broken());
    QCOMPARE(runTask(o.coordinator->execute(o.intent(), o.request())).status,
             AccountOperationResolutionStatus::Pending);
    const QByteArray key = o.h.backend.requests().value(0).header("idempotency-key");
    QVERIFY(!key.isEmpty());

    // The program restarts: a new coordinator over the same stored journal resumes the operation.
    o.coordinator = std::make_unique<AccountOperationCoordinator>(
        QStringLiteral("u1"), o.h.api, std::make_shared<PreferencesAccountOperationStore>(o.prefs.get()));
    o.endpoint.scriptStatuses({QStringLiteral("succeeded")});
    const auto journaled = runTask(o.journal->readAll(QStringLiteral("u1")));
    QCOMPARE(journaled.size(), 1);
    // The journal holds the key that was already sent, which is what allows the operation to be
    // followed up after a restart.
    QCOMPARE(journaled[0].operationId.toUtf8(), key);
    QCOMPARE(runTask(o.coordinator->resume(journaled[0])).status, AccountOperationResolutionStatus::Succeeded);
    // Resuming asks for the status of the known operation and does not repeat the DELETE.
    QCOMPARE(o.h.backend.requests().last().path, QStringLiteral("/api/v1/operations/") + QString::fromUtf8(key));

    // Asking again for the same intent (not acknowledged yet) sends the same key.
    o.h.backend.handle("DELETE", QStringLiteral("/api/v1/conversations/c%2F1"),
                       o.endpoint.mutation(QStringLiteral("succeeded")));
    QCOMPARE(runTask(o.coordinator->execute(o.intent(), o.request())).status,
             AccountOperationResolutionStatus::Succeeded);
    // A new key would make the server treat this as a second deletion.
    QCOMPARE(o.h.backend.requests().last().header("idempotency-key"), key);
  }

  void malformedOperationAnswerReachesTheCaller() {
    Ops o;
    o.h.backend.script("DELETE", QStringLiteral("/api/v1/conversations/c%2F1"),
                       rawJson(R"({"code":0,"message":"ok","data":{"operation_id":"x"}})"));
    QCOMPARE(failureOf<FormatException>([&] { runTask(o.coordinator->execute(o.intent(), o.request())); }),
             QStringLiteral("Missing operation field: operation_type"));
    // The answer could not be read, so the outcome is still open, and the journal entry stays for
    // a later resume.
    QCOMPARE(runTask(o.journal->readAll(QStringLiteral("u1"))).size(), 1);
  }

 private:
  // A coordinator over the chat REST client, a stored journal and a manual clock.
  struct Ops {
    // The test keeps its own handle on the journal so that it can read entries independently of
    // the coordinator.
    Ops() {
      journal = std::make_shared<PreferencesAccountOperationStore>(prefs.get());
      coordinator = std::make_unique<AccountOperationCoordinator>(QStringLiteral("u1"), h.api, journal);
    }
    // The slash in the id is deliberate: it stays raw in the intent and is escaped only when the
    // client builds the path.
    AccountOperationIntent intent() const {
      return {AccountOperationType::ConversationDelete, QStringLiteral("conversation_delete:c/1"),
              JsonObject{{QStringLiteral("conversation_id"), QStringLiteral("c/1")}}};
    }
    // Captures the client's shared pointer by value, so the returned function keeps it alive. The
    // coordinator supplies the operation id, which the client sends as the idempotency key.
    AccountOperationCoordinator::Request request() {
      return [api = h.api](QString operationId) { return api->deleteConversation(QStringLiteral("c/1"), operationId); };
    }
    // Lets the sockets work while the manual clock moves on in small steps.
    bool driveUntil(const std::function<bool()>& condition) {
      // At most 200 steps, which move the manual clock by 10 s while waiting about one second of
      // real time. The condition is checked before each step, so the clock stops moving once it
      // holds.
      for (int step = 0; step < 200 && !condition(); ++step) {
        QTest::qWait(5);
        time.clock.advance(50);
      }
      return condition();
    }
    // Starts the deletion without waiting for it. The returned optional stays empty until the
    // operation completes, which lets a test start several and observe them together.
    std::shared_ptr<std::optional<AccountOperationResolution>> start() {
      auto out = std::make_shared<std::optional<AccountOperationResolution>>();
      // The task and the target are passed as arguments and not captured: the lambda object is
      // gone after this statement, whereas coroutine parameters live in the frame until it ends.
      runDetached([](QCoro::Task<AccountOperationResolution> run,
                     std::shared_ptr<std::optional<AccountOperationResolution>> target) -> QCoro::Task<void> {
        *target = co_await std::move(run);
      }(coordinator->execute(intent(), request()), out));
      return out;
    }

    // Members are built in this order and destroyed in reverse, and both directions matter. The
    // manual clock is installed before the client and the coordinator exist, the endpoint needs
    // the backend, and the preferences need the directory.
    ScopedManualClock time;
    Harness h;
    FakeOperationsEndpoint endpoint{&h.backend};
    QTemporaryDir dir;
    // The journal holds a raw pointer to this store, so it must be declared before the journal and
    // the coordinator in order to outlive them.
    std::unique_ptr<PreferenceStore> prefs{new PreferenceStore(dir.filePath(QStringLiteral("p.sqlite")))};
    std::shared_ptr<PreferencesAccountOperationStore> journal;
    std::unique_ptr<AccountOperationCoordinator> coordinator;
  };

  // Gives requests with different envelope types one common void type, like ignoring(), but lets
  // their exceptions reach the caller.
  template <typename Envelope>
  static QCoro::Task<void> ignoringNot(QCoro::Task<Envelope> request) {
    co_await std::move(request);
  }
};

// The client and its timers need an event loop but no windows, so a QCoreApplication is enough.
QTEST_GUILESS_MAIN(ChatApiTest)
#include "tst_chat_api.moc"
