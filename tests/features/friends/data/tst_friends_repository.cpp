/*
 * Runs the friends repository over HTTP against a scripted backend and checks the requests it
 * sends, the values and errors it makes of the answers, and its contacts cache. A Fixture sets up
 * a fresh preference store, the backend and a small set of friends; a test may then script an
 * answer for one endpoint before it calls the repository. The contacts tests collect a stream that
 * delivers the cached snapshot first, if there is one, then fetches friends and agents, saves the
 * result and delivers it. Destroying the listener's context cancels that stream, and the tests do
 * so at different moments.
 */
#include <QJsonArray>
#include <QJsonObject>
#include <QtTest>

#include "core/errors/type_error.h"
#include "core/json/json_text.h"
#include "core/network/api_config.h"
#include "core/network/api_exception.h"
#include "core/network/http_client_factory.h"
#include "core/storage/preference_store.h"
#include "fake_backend.h"
#include "fake_friends_server.h"
#include "features/friends/data/friends_repository.h"
#include "features/friends/data/preferences_friends_local_store.h"
#include "scoped_network_settings.h"
#include "task_runner.h"

// Lets Qt Test carry this type in a data column, as the error code in refusingEnvelopesRaise
// needs. The macro has to stand at global scope.
Q_DECLARE_METATYPE(std::optional<QString>)

using namespace tovan;
using namespace tovan::testing;

namespace {

const QString kMe = QStringLiteral("u-1001");

// A backend serving one account's friends, and a key-value store for the contacts cache.
struct Fixture {
  Fixture() {
    // Each fixture has its own file in its own directory, so a snapshot cached in one test cannot
    // appear in another.
    PreferenceStore::setInstance(new PreferenceStore(dir.filePath(QStringLiteral("preferences.sqlite"))));
    backend.start();
    // Held in an optional so that it is built here, after the backend has started, instead of
    // before the constructor body.
    deployment.emplace();
    server = new FakeFriendsServer(&backend, kMe, &backend);
    server->addUser({kMe, QStringLiteral("林小满"), {}, QStringLiteral("m@tovan.test"), {}, {}});
    // The spaces around the nickname and the picture address are deliberate:
    // identitiesFromFriendships() expects both without them. This user has a phone number but no
    // e-mail.
    server->addUser({QStringLiteral("u-2"),
                     QStringLiteral("周以安"),
                     QStringLiteral("  以安 "),
                     {},
                     QStringLiteral("13800000002"),
                     QStringLiteral(" https://a.test/2.png ")});
    // Here the nickname is blank, and e-mail, phone and picture are absent, so this user exercises
    // the fallbacks for name and account label.
    server->addUser({QStringLiteral("u-3"), QStringLiteral(" 陈一舟 "), QStringLiteral("  "), {}, {}, {}});
    server->addUser({QStringLiteral("u-4"), QStringLiteral("许知微"), {}, QStringLiteral("zw@tovan.test"), {}, {}});
    server->addFriend(QStringLiteral("u-2"), QStringLiteral("c-2"));
    server->addFriend(QStringLiteral("u-3"), QStringLiteral("c-3"), QStringLiteral(" 一舟 "));
    // u-4 is known to the server but is not a friend at first, just the sender of this request.
    // Tests use it to add, accept or delete a friend.
    server->addIncomingRequest(QStringLiteral("fr-1"), QStringLiteral("u-4"), QStringLiteral("你好"));
    server->addOwnAgent({{QStringLiteral("id"), QStringLiteral("agent-1")}});
  }
  // The destructor body runs before the members are destroyed, so the store is unregistered while
  // its directory still exists.
  ~Fixture() { PreferenceStore::setInstance(nullptr); }

  // The token "t" given here is the one everyOperationSpeaksItsEndpoint() expects as "Bearer t".
  // Each call builds a new repository and client on the same backend.
  std::shared_ptr<FriendsRepository> repository(const QString& userId = kMe) const {
    return FriendsRepository::create(
        userId, HttpClientFactory(ApiConfig::resolve(backend.baseUrl())).create(QStringLiteral("t")));
  }
  PreferenceStore& store() const { return PreferenceStore::instance(); }
  // This is the key of kMe, whichever user a test gives to repository().
  QString cacheKey() const { return PreferencesFriendsLocalStore::keyForUser(kMe); }
  // Puts a snapshot in the cache without any request, so a test can begin with cached contacts and
  // an empty request log.
  void storeSnapshotOf(const QStringList& friendIds) {
    FriendsContactsSnapshot snapshot;
    for (const QString& id : friendIds) {
      FriendshipDto friendship;
      friendship.userId = kMe;
      friendship.friendUser.id = id;
      friendship.friendUser.displayName = id;
      friendship.conversationId = QStringLiteral("c-") + id;
      snapshot.friends.append(friendship);
    }
    // A QVERIFY that fails in a helper records the failure and returns from the helper only; the
    // calling test goes on.
    QVERIFY(store().write(cacheKey(), QString::fromUtf8(toJsonText(snapshot.toJson()))));
  }

  // Members are destroyed in reverse order, so the deployment goes before the backend and the
  // directory goes last.
  QTemporaryDir dir;
  FakeBackend backend;
  std::optional<ScopedApiDeployment> deployment;
  FakeFriendsServer* server = nullptr;
};

// Runs the task and drops its result. Success gives an empty optional, and an exception of another
// type is not caught, so it still reaches the test.
template <typename T>
std::optional<ApiException> apiFailureOf(QCoro::Task<T> task) {
  try {
    runTask(std::move(task));
  } catch (const ApiException& failure) {
    return failure;
  }
  return std::nullopt;
}

// The order of the answer is kept, so a comparison with a list of ids also checks the order.
QStringList friendIds(const QList<FriendshipDto>& friends) {
  QStringList ids;
  for (const FriendshipDto& friendship : friends) ids << friendship.friendUser.id;
  return ids;
}

// Collects the elements of a contacts stream; the listener may destroy its context after an element.
struct ContactsCollector {
  QList<FriendsContactsLoadState> states;
  std::unique_ptr<QObject> context = std::make_unique<QObject>();
  // -1 equals no size, so by default the stream is not cancelled; 1 cancels after the first
  // element.
  int cancelAfter = -1;

  // The callback keeps a pointer to this collector, so the collector must outlive the returned
  // task. The context is a separate object, so it can be destroyed while the collected states
  // remain.
  QCoro::Task<void> load(FriendsRepository& repository) {
    return repository.loadContactsSnapshot(context.get(), [this](const FriendsContactsLoadState& state) {
      states.append(state);
      // The state is appended first, so the element that triggers the cancelling is still counted.
      // The context is destroyed while the stream is inside its own callback.
      if (states.size() == cancelAfter) context.reset();
    });
  }
};

}  // namespace

class FriendsRepositoryTest : public QObject {
  Q_OBJECT

 private Q_SLOTS:
  // Every operation: its method, path, query and body; ids percent-encoded as one segment, texts sent as given.
  void everyOperationSpeaksItsEndpoint() {
    Fixture fixture;
    FakeBackend& backend = fixture.backend;
    const auto repository = fixture.repository();

    // The calls from here on depend on their order: each changes the server's state for later
    // ones, and the request log is compared by position.
    QCOMPARE(friendIds(runTask(repository->listFriends())),
             (QStringList{QStringLiteral("u-2"), QStringLiteral("u-3")}));
    QCOMPARE(runTask(repository->getFriendDetail(QStringLiteral("u-2"))).conversationId, QStringLiteral("c-2"));
    // The remark is sent and returned with its spaces; trimming happens elsewhere, when identities
    // are built.
    QCOMPARE(runTask(repository->updateFriendRemark(QStringLiteral("u-2"), QStringLiteral(" 小安 "))).remark,
             std::optional<QString>(QStringLiteral(" 小安 ")));
    QCOMPARE(runTask(repository->listFriendRequests()).first().id, QStringLiteral("fr-1"));
    const FriendRequestDto created = runTask(repository->createFriendRequest(QStringLiteral("u-4"), QString()));
    QCOMPARE(created.status, QStringLiteral("pending"));
    // The id comes from the answer to the creation. The log below shows it as fr-out-1.
    QCOMPARE(runTask(repository->rejectFriendRequest(created.id)).status, QStringLiteral("rejected"));
    // Accepting fr-1 makes u-4 a friend. That is why the search that follows reports isFriend as
    // true, and why deleteFriend() has someone to remove.
    QCOMPARE(runTask(repository->acceptFriendRequest(QStringLiteral("fr-1"))).friendUser.id, QStringLiteral("u-4"));
    QCOMPARE(runTask(repository->searchUsers(QStringLiteral("许"))).first().isFriend, true);
    QCOMPARE(runTask(repository->listContactAgents()).ownAgents.first().id, QStringLiteral("agent-1"));
    QCOMPARE(runTask(repository->deleteFriend(QStringLiteral("u-4"))).message, QStringLiteral("已删除"));
    QVERIFY(!fixture.server->friendIds().contains(QStringLiteral("u-4")));
    // An id that would reach another resource unencoded stays one segment.
    QVERIFY(apiFailureOf(repository->getFriendDetail(QStringLiteral("a/b c?"))));

    struct Expected {
      const char* method;
      const char* path;
      const char* query;
      const char* body;
    };
    // One entry for each call above, in the same order. Both lists hold fewer than 20 items here,
    // so each takes a single page and a single entry.
    const QList<Expected> expected{
        {"GET", "/api/v1/friends", "page=1&limit=20", ""},
        {"GET", "/api/v1/friends/u-2", "", ""},
        {"PATCH", "/api/v1/friends/u-2/remark", "", R"({"remark":" 小安 "})"},
        {"GET", "/api/v1/friend-requests", "page=1&limit=20", ""},
        {"POST", "/api/v1/friend-requests", "", R"({"to_user_id":"u-4","message":""})"},
        {"POST", "/api/v1/friend-requests/fr-out-1/reject", "", ""},
        {"POST", "/api/v1/friend-requests/fr-1/accept", "", ""},
        {"GET", "/api/v1/users/search", "q=%E8%AE%B8&page=1&limit=20", ""},
        {"GET", "/api/v1/contacts/agents", "", ""},
        {"DELETE", "/api/v1/friends/u-4", "", ""},
        {"GET", "/api/v1/friends/a%2Fb%20c%3F", "", ""},
    };
    const QList<RecordedRequest> requests = backend.requests();
    QCOMPARE(requests.size(), expected.size());
    for (qsizetype i = 0; i < expected.size(); ++i) {
      QCOMPARE(requests[i].method, QByteArray(expected[i].method));
      QCOMPARE(requests[i].path, QString::fromLatin1(expected[i].path));
      // Compared in encoded form, so 许 must appear as %E8%AE%B8. The path check does the same for
      // ids: "a/b c?" has to arrive as a%2Fb%20c%3F.
      QCOMPARE(requests[i].query.toString(QUrl::FullyEncoded), QString::fromLatin1(expected[i].query));
      // An empty expected body means that the body is not compared. The others are compared byte
      // for byte, so the order of the JSON keys counts too.
      if (*expected[i].body) {
        QCOMPARE(requests[i].body, QByteArray(expected[i].body));
      }
      QCOMPARE(requests[i].header("authorization"), QByteArray("Bearer t"));
    }
  }

  // The friend list and the requests follow the pages to the last one; each page asks for 20.
  void listsFollowEveryPage() {
    Fixture fixture;
    // With the two friends and the one request of the fixture this makes 47 friends and 46
    // requests: pages of 20, 20 and 7, then 20, 20 and 6.
    for (int i = 0; i < 45; ++i) {
      const QString id = QStringLiteral("p-%1").arg(i);
      fixture.server->addUser({id, id, {}, {}, {}, {}});
      fixture.server->addFriend(id, QStringLiteral("c-") + id);
      fixture.server->addIncomingRequest(QStringLiteral("fr-p-%1").arg(i), id, QString());
    }
    const auto repository = fixture.repository();
    const QList<FriendshipDto> friends = runTask(repository->listFriends());
    QCOMPARE(friends.size(), 47);
    const QStringList ids = friendIds(friends);
    // The set has as many ids as the list, so no friend was taken twice across a page boundary.
    QCOMPARE(QSet<QString>(ids.cbegin(), ids.cend()).size(), 47);
    QCOMPARE(runTask(repository->listFriendRequests()).size(), 46);
    QStringList queries;
    for (const RecordedRequest& request : fixture.backend.requests()) queries << request.query.toString();
    // Three pages for the friends and then three for the requests, with no fourth request after a
    // page that is not full.
    QCOMPARE(queries, (QStringList{QStringLiteral("page=1&limit=20"), QStringLiteral("page=2&limit=20"),
                                   QStringLiteral("page=3&limit=20"), QStringLiteral("page=1&limit=20"),
                                   QStringLiteral("page=2&limit=20"), QStringLiteral("page=3&limit=20")}));
  }

  // A server that ignores "page" and sends no counts: the repeated page adds nothing and ends the listing.
  void aServerIgnoringPagesEndsTheListing() {
    Fixture fixture;
    QJsonArray items;
    // Exactly 20 items fill a page, so the first answer alone cannot show that the list has ended.
    for (int i = 0; i < 20; ++i) {
      items.append(
          QJsonObject{{QStringLiteral("user_id"), kMe},
                      {QStringLiteral("friend"), QJsonObject{{QStringLiteral("id"), QStringLiteral("x-%1").arg(i)},
                                                             {QStringLiteral("display_name"), QStringLiteral("x")}}},
                      {QStringLiteral("conversation_id"), QStringLiteral("c-%1").arg(i)},
                      {QStringLiteral("created_at"), QStringLiteral("2026-01-01T00:00:00Z")}});
    }
    // The handler gives the same items whatever page is asked for, and the answer holds no total.
    fixture.backend.handle("GET", QStringLiteral("/api/v1/friends"), [items](const RecordedRequest&) {
      return ScriptedResponse::envelope(QJsonObject{{QStringLiteral("items"), items}});
    });
    QCOMPARE(runTask(fixture.repository()->listFriends()).size(), 20);
    // The second request brings 20 ids that are already known. They are not added, and the listing
    // stops there instead of asking for a third page.
    QCOMPARE(fixture.backend.requests().size(), 2);
  }

  // Every call whose envelope carries a code checks it, also under HTTP 200: a refused list or delete is an error,
  // never an empty list or a success.
  void refusingEnvelopesRaise_data() {
    QTest::addColumn<QByteArray>("method");
    QTest::addColumn<QString>("path");
    QTest::addColumn<QByteArray>("body");
    QTest::addColumn<QString>("message");
    QTest::addColumn<std::optional<QString>>("code");
    const QByteArray refused = R"({"code":1003,"message":"好友服务繁忙","data":null})";
    const QString busy = QStringLiteral("好友服务繁忙");
    const std::optional<QString> code1003 = QStringLiteral("1003");
    QTest::newRow("list friends") << QByteArray("GET") << QStringLiteral("/api/v1/friends") << refused << busy
                                  << code1003;
    // The {} takes the place of the id. The same text registers the scripted answer and selects
    // the call in the test function.
    QTest::newRow("delete friend") << QByteArray("DELETE") << QStringLiteral("/api/v1/friends/{}") << refused << busy
                                   << code1003;
    // Without a message in the envelope the general text is used, while the code is still passed
    // on, as "1005".
    QTest::newRow("delete refused without a message")
        << QByteArray("DELETE") << QStringLiteral("/api/v1/friends/{}") << QByteArray(R"({"code":1005})")
        << QStringLiteral("请求失败，请稍后重试。") << std::optional<QString>(QStringLiteral("1005"));
    QTest::newRow("list requests") << QByteArray("GET") << QStringLiteral("/api/v1/friend-requests") << refused << busy
                                   << code1003;
    QTest::newRow("search") << QByteArray("GET") << QStringLiteral("/api/v1/users/search") << refused << busy
                            << code1003;
    QTest::newRow("create refused") << QByteArray("POST") << QStringLiteral("/api/v1/friend-requests")
                                    << QByteArray(R"({"code":2001})") << QStringLiteral("请求失败，请稍后重试。")
                                    << std::optional<QString>(QStringLiteral("2001"));
    // Code 0 means accepted, but the created request is missing from the data. That is an error as
    // well, and one without a code.
    QTest::newRow("create without its request")
        << QByteArray("POST") << QStringLiteral("/api/v1/friend-requests") << QByteArray(R"({"code":0,"data":null})")
        << QStringLiteral("请求失败，请稍后重试。") << std::optional<QString>();
    QTest::newRow("reject without its request")
        << QByteArray("POST") << QStringLiteral("/api/v1/friend-requests/{}/reject")
        << QByteArray(R"({"code":0,"data":[]})") << QStringLiteral("请求失败，请稍后重试。")
        << std::optional<QString>();
    // This endpoint needs a code: an envelope without one is refused and reported with "-1".
    QTest::newRow("agent contacts without a code")
        << QByteArray("GET") << QStringLiteral("/api/v1/contacts/agents") << QByteArray(R"({"data":{}})")
        << QStringLiteral("请求失败，请稍后重试。") << std::optional<QString>(QStringLiteral("-1"));
    // "HTTP500" is a marker, not a body. The test function turns it into an answer with status 500
    // whose own code, 5000, and message must reach the caller.
    QTest::newRow("transport failure mapped")
        << QByteArray("GET") << QStringLiteral("/api/v1/friends") << QByteArray("HTTP500") << QStringLiteral("服务异常")
        << std::optional<QString>(QStringLiteral("5000"));
  }
  void refusingEnvelopesRaise() {
    QFETCH(QByteArray, method);
    QFETCH(QString, path);
    QFETCH(QByteArray, body);
    QFETCH(QString, message);
    QFETCH(std::optional<QString>, code);
    Fixture fixture;
    if (body == "HTTP500") {
      fixture.backend.script(
          method, path,
          ScriptedResponse::json(
              QJsonObject{{QStringLiteral("code"), 5000}, {QStringLiteral("message"), QStringLiteral("服务异常")}},
              500));
    } else {
      ScriptedResponse response = ScriptedResponse::json(QJsonDocument::fromJson(body).object());
      fixture.backend.script(method, path, response);
    }
    const auto repository = fixture.repository();
    std::optional<ApiException> failure;
    // Each row matches one of these conditions. A new row whose path has no branch would leave the
    // failure empty and stop at the QVERIFY below.
    if (path == QLatin1String("/api/v1/friends")) failure = apiFailureOf(repository->listFriends());
    if (path == QLatin1String("/api/v1/friends/{}"))
      failure = apiFailureOf(repository->deleteFriend(QStringLiteral("u-2")));
    // Listing and creating share this path, so the method decides between them.
    if (path == QLatin1String("/api/v1/friend-requests") && method == "GET") {
      failure = apiFailureOf(repository->listFriendRequests());
    }
    if (path == QLatin1String("/api/v1/friend-requests") && method == "POST") {
      failure = apiFailureOf(repository->createFriendRequest(QStringLiteral("u-4"), QStringLiteral("hi")));
    }
    if (path.endsWith(QLatin1String("/reject")))
      failure = apiFailureOf(repository->rejectFriendRequest(QStringLiteral("fr-1")));
    if (path == QLatin1String("/api/v1/users/search"))
      failure = apiFailureOf(repository->searchUsers(QStringLiteral("x")));
    if (path == QLatin1String("/api/v1/contacts/agents")) failure = apiFailureOf(repository->listContactAgents());
    QVERIFY(failure);
    QCOMPARE(failure->message(), message);
    QCOMPARE(failure->code(), code);
    // A refused delete removed nothing.
    QCOMPARE(fixture.server->friendIds().size(), 2);
  }

  // A record that does not read is not an ApiException: it passes through as the reader's error.
  void malformedAnswersPassThrough() {
    Fixture fixture;
    // The record has a user_id but lacks the friend and the other fields, so the envelope reads
    // and the record does not.
    fixture.backend.script("GET", QStringLiteral("/api/v1/friends"),
                           ScriptedResponse::envelope(QJsonArray{QJsonObject{{QStringLiteral("user_id"), kMe}}}));
    // The body is the JSON value null, not an envelope; the next answer has no body at all. Both
    // must give a TypeError, so a caller that catches only ApiException will not catch them.
    ScriptedResponse nullBody;
    nullBody.body = "null";
    fixture.backend.script("GET", QStringLiteral("/api/v1/contacts/agents"), nullBody);
    ScriptedResponse emptyBody;
    fixture.backend.script("GET", QStringLiteral("/api/v1/friend-requests"), emptyBody);
    const auto repository = fixture.repository();
    QVERIFY_THROWS_EXCEPTION(TypeError, runTask(repository->listFriends()));
    QVERIFY_THROWS_EXCEPTION(TypeError, runTask(repository->listContactAgents()));
    QVERIFY_THROWS_EXCEPTION(TypeError, runTask(repository->listFriendRequests()));
  }

  void identitiesFromFriendships() {
    Fixture fixture;
    const QList<FriendIdentity> identities = runTask(fixture.repository()->listFriendIdentities());
    QCOMPARE(identities.size(), 2);
    // For u-2 the nickname wins over the display name 周以安, the spaces are gone, there is no
    // remark, and the phone number serves as account label because there is no e-mail.
    QCOMPARE(identities[0], (FriendIdentity{QStringLiteral("u-2"), QStringLiteral("以安"), QString(),
                                            QStringLiteral("https://a.test/2.png"), QStringLiteral("13800000002")}));
    // A blank nickname gives the display name; no e-mail or phone gives the user id as account label.
    QCOMPARE(identities[1], (FriendIdentity{QStringLiteral("u-3"), QStringLiteral("陈一舟"), QStringLiteral("一舟"),
                                            QString(), QStringLiteral("u-3")}));
    // A remark comes before the other names: 一舟 is shown rather than 陈一舟.
    QCOMPARE(identities[1].displayName(), QStringLiteral("一舟"));
  }

  // Without a stored snapshot: one fresh element, which is then stored; with one: the cached element first.
  void contactsStreamCachesThenRefreshes() {
    Fixture fixture;
    // The user id is trimmed before use: the snapshot is found below under the key of u-1001
    // without spaces.
    const auto repository = fixture.repository(QStringLiteral("  u-1001 "));
    ContactsCollector first;
    runTask(first.load(*repository));
    QCOMPARE(first.states.size(), 1);
    QVERIFY(!first.states[0].fromCache);
    QCOMPARE(friendIds(first.states[0].snapshot.friends), (QStringList{QStringLiteral("u-2"), QStringLiteral("u-3")}));
    QVERIFY(fixture.store().getString(fixture.cacheKey()));

    // Changes the server after the first load, so the cached element and the fresh one can be told
    // apart: two friends against three.
    fixture.server->addFriend(QStringLiteral("u-4"), QStringLiteral("c-4"));
    ContactsCollector second;
    runTask(second.load(*repository));
    QCOMPARE(second.states.size(), 2);
    QVERIFY(second.states[0].fromCache);
    // The whole snapshot must be equal, so it also has to survive being written as JSON and read
    // back.
    QCOMPARE(second.states[0].snapshot, first.states[0].snapshot);
    QVERIFY(!second.states[1].fromCache);
    QCOMPARE(second.states[1].snapshot.friends.size(), 3);
    QCOMPARE(second.states[1].snapshot.agentContacts.ownAgents.first().id, QStringLiteral("agent-1"));
  }

  // A repository without a current user never touches the cache.
  void blankUserLeavesTheCacheAlone() {
    Fixture fixture;
    fixture.storeSnapshotOf({QStringLiteral("old")});
    const QStringList keysBefore = fixture.store().keys();
    ContactsCollector collector;
    // An id of spaces counts as no user. A snapshot is stored under the key of kMe, yet the one
    // element delivered is the fetched one.
    runTask(collector.load(*fixture.repository(QStringLiteral("   "))));
    QCOMPARE(collector.states.size(), 1);
    QVERIFY(!collector.states[0].fromCache);
    // The same keys as before: no entry was added for the blank id, and the existing one was not
    // removed.
    QCOMPARE(fixture.store().keys(), keysBefore);
  }

  // A stored value that does not read is removed, and the stream goes on as if none had been stored.
  void unreadableCacheIsRemoved_data() {
    QTest::addColumn<QString>("stored");
    // Three ways to fail: JSON of the wrong kind, an object without the needed keys, and text that
    // breaks off in the middle.
    QTest::newRow("list") << QStringLiteral("[]");
    QTest::newRow("missing keys") << QStringLiteral("{}");
    QTest::newRow("not JSON") << QStringLiteral("{\"friends\":");
  }
  void unreadableCacheIsRemoved() {
    QFETCH(QString, stored);
    Fixture fixture;
    // The fetch has to fail here. A successful one would store a new snapshot under the same key,
    // and the removal could no longer be seen.
    fixture.backend.script("GET", QStringLiteral("/api/v1/friends"), ScriptedResponse::broken());
    QVERIFY(fixture.store().write(fixture.cacheKey(), stored));
    ContactsCollector collector;
    QVERIFY_THROWS_EXCEPTION(ApiException, runTask(collector.load(*fixture.repository())));
    // The unreadable value is not delivered as an element, and its read error does not reach the
    // caller; what is raised is the ApiException of the fetch.
    QVERIFY(collector.states.isEmpty());
    QVERIFY(!fixture.store().containsKey(fixture.cacheKey()));
  }

  // A refused friend list (HTTP 200, non-zero code) ends the stream with the error after the cached element; the
  // cached friends are not replaced by an empty list.
  void refusedListKeepsTheCachedFriends() {
    Fixture fixture;
    fixture.storeSnapshotOf({QStringLiteral("u-2"), QStringLiteral("u-3")});
    // Kept as text, so the later comparison shows that the entry was not rewritten at all.
    const QString storedBefore = *fixture.store().getString(fixture.cacheKey());
    fixture.backend.script("GET", QStringLiteral("/api/v1/friends"),
                           ScriptedResponse::envelope(QJsonValue::Null, 1003, QStringLiteral("好友服务繁忙")));
    ContactsCollector collector;
    const std::optional<ApiException> failure = apiFailureOf(collector.load(*fixture.repository()));
    QVERIFY(failure);
    QCOMPARE(failure->code(), std::optional<QString>(QStringLiteral("1003")));
    QCOMPARE(collector.states.size(), 1);
    QVERIFY(collector.states[0].fromCache);
    QCOMPARE(*fixture.store().getString(fixture.cacheKey()), storedBefore);
    // The agents are not asked for once the friend list has been refused, so the fetch is
    // sequential and stops at the first error.
    QVERIFY(fixture.backend.requestsTo(QStringLiteral("/api/v1/contacts/agents")).isEmpty());
  }

  // Cancelling right after the cached element stops the stream before the fetch.
  void cancelAfterCachedElementSkipsTheFetch() {
    Fixture fixture;
    fixture.storeSnapshotOf({QStringLiteral("u-2")});
    ContactsCollector collector;
    collector.cancelAfter = 1;
    // Cancelling is not an error: the task ends normally, without an exception.
    runTask(collector.load(*fixture.repository()));
    QCOMPARE(collector.states.size(), 1);
    // The log is empty, so the context is checked again between the cached element and the first
    // request.
    QVERIFY(fixture.backend.requests().isEmpty());
  }

  // Cancelling while the fetch runs: the fetch completes and is saved, but not delivered; a failure is not raised.
  void cancelDuringFetchStillSaves() {
    Fixture fixture;
    const auto gate = std::make_shared<AsyncGate>();
    // Holds the answer to the second request of the fetch, which keeps the load suspended at a
    // known point.
    fixture.backend.scriptOnce("GET", QStringLiteral("/api/v1/contacts/agents"),
                               ScriptedResponse::envelope(QJsonObject{}).heldBy(gate));
    ContactsCollector collector;
    auto repository = fixture.repository();
    bool done = false;
    // The coroutine reaches its captures through the lambda object, so the lambda is kept in a
    // named variable that outlives the run. The flag shows completion without blocking the test.
    auto load = [&]() -> QCoro::Task<void> {
      co_await collector.load(*repository);
      done = true;
    };
    auto running = load();
    // Once the agents request has arrived, the friends have been fetched and the load is waiting
    // at the gate. Cancelling before that would test another moment.
    QVERIFY(
        waitUntil([&] { return !fixture.backend.requestsTo(QStringLiteral("/api/v1/contacts/agents")).isEmpty(); }));
    collector.context.reset();
    // Dropping the last outside reference here shows that a running load does not depend on its
    // caller keeping the repository.
    repository.reset();  // the load keeps what it needs
    gate->open();
    QVERIFY(waitUntil([&] { return done; }));
    // There was no cached snapshot to deliver, and the fetched one came after the context was
    // gone, so the listener was not called at all.
    QVERIFY(collector.states.isEmpty());
    // Reads the saved entry through a separate local store object, since the repository has been
    // released. Both friends of the fixture are in it.
    const std::optional<FriendsContactsSnapshot> saved =
        runTask(PreferencesFriendsLocalStore(&fixture.store()).read(kMe));
    QVERIFY(saved);
    QCOMPARE(saved->friends.size(), 2);
  }
};

// Provides a QCoreApplication without a display; its event loop drives the backend, the client and
// the waiting tasks.
QTEST_GUILESS_MAIN(FriendsRepositoryTest)
#include "tst_friends_repository.moc"
