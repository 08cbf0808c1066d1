/*
 * Runs requests against a backend filled by seedBackend and checks what a client would see of
 * contacts, notices, agent access and operations. SeededServer owns the whole setup, and its data
 * method sends a request, runs it to its end and folds the answer into one object that holds
 * either the payload or the error code. Each test builds a fresh SeededServer, so changes such as
 * an added agent do not reach the next test.
 */
#include <qcoro/qcoronetworkreply.h>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QtTest>
#include <memory>

#include "fake_backend.h"
#include "fake_realtime_server.h"
#include "manual_clock.h"
#include "seeded_agent.h"
#include "seeded_backend.h"
#include "task_runner.h"

using namespace tovan::testing;
using namespace Qt::StringLiterals;

namespace {

// Parameters are copied into the coroutine, since it suspends while the reply is on its way. An
// empty key sends no Idempotency-Key header.
QCoro::Task<QJsonObject> exchange(QNetworkAccessManager* nam, QByteArray method, QUrl url, QByteArray body,
                                  QByteArray idempotencyKey) {
  QNetworkRequest request(url);
  request.setHeader(QNetworkRequest::ContentTypeHeader, u"application/json"_s);
  request.setRawHeader("Authorization", "Bearer t-1");
  if (!idempotencyKey.isEmpty()) request.setRawHeader("Idempotency-Key", idempotencyKey);
  std::unique_ptr<QNetworkReply> reply(nam->sendCustomRequest(request, method, body));
  co_await qCoro(reply.get()).waitForFinished();
  co_return QJsonDocument::fromJson(reply->readAll()).object();
}

// The backend of tovan-fake-server, seeded as the program seeds it.
struct SeededServer {
  // The members are already built when this body runs, so the seed can use the backend and the
  // realtime fake. Seeding comes before start, so the first request already meets the seeded data.
  SeededServer() {
    seedBackend(backend, &realtime);
    QVERIFY(backend.start());
  }
  // Gives the "data" object when the code is 0, and otherwise an object with just the code, so a
  // refused request reads as {"code": 4004}. A missing code also counts as 0, which makes an
  // unreadable answer an empty object.
  QJsonObject data(const QByteArray& method, const QString& path, const QJsonObject& body = {},
                   const QByteArray& key = {}) {
    // An empty body object is sent as no bytes at all, not as "{}".
    const QJsonObject answer = runTask(exchange(&nam, method, QUrl(backend.baseUrl() + u"/api/v1"_s + path),
                                                body.isEmpty() ? QByteArray() : QJsonDocument(body).toJson(), key));
    return answer.value(u"code"_s).toInt() == 0 ? answer.value(u"data"_s).toObject()
                                                : QJsonObject{{u"code"_s, answer.value(u"code"_s)}};
  }
  // The ids of a list's items, read from the key (an agent contact's under "agent").
  static QStringList ids(const QJsonArray& items, const QString& inner = {}) {
    QStringList found;
    for (const QJsonValue& item : items) {
      // With inner "agent", an item {"agent": {"id": "x"}} gives "x"; without it the id is read
      // from the item itself. An item lacking the id adds an empty string, so the list keeps the
      // length of the array.
      const QJsonObject object = inner.isEmpty() ? item.toObject() : item.toObject().value(inner).toObject();
      found.append(object.value(u"id"_s).toString());
    }
    return found;
  }
  QStringList addedAgents() {
    return ids(data("GET", u"/contacts/agents"_s).value(u"added_agent_friends"_s).toArray(), u"agent"_s);
  }

  // The order of the members matters: the realtime fake is built on the backend and the agent on
  // both, and destruction runs the other way round.
  ScopedManualClock time;
  FakeBackend backend;
  FakeRealtimeServer realtime{&backend};
  SeededAgent agent{backend, realtime};
  QNetworkAccessManager nam;
};

}  // namespace

class SeededBackendTest : public QObject {
  Q_OBJECT

 private Q_SLOTS:
  // The contacts and notices tabs of the demo account have something to show.
  void contactsAndNoticesAreSeeded() {
    SeededServer server;
    QCOMPARE(SeededServer::ids(server.data("GET", u"/friends"_s).value(u"items"_s).toArray()).size(), 3);
    const QJsonObject agents = server.data("GET", u"/contacts/agents"_s);
    QVERIFY(SeededServer::ids(agents.value(u"own_agents"_s).toArray()).contains(u"agent-demo"_s));
    // Compared as a whole list, so a further added agent in the seed would fail here, while the
    // own agents above need only contain the demo one.
    QCOMPARE(server.addedAgents(), QStringList{u"agent-yian-1"_s});
    QVERIFY(server.data("GET", u"/notifications?page=1&limit=20"_s).value(u"items"_s).toArray().size() > 5);
  }

  // Adding a public agent gives access to it everywhere the server shows it, until the user leaves it.
  void anAgentAddedInTheSpaceIsAContactUntilLeft() {
    SeededServer server;
    const QString id = u"agent-pub-translate"_s;
    QCOMPARE(server.data("POST", u"/agents/"_s + id + u"/public-access"_s, {{u"client_action_id"_s, u"k1"_s}})
                 .value(u"relationship_status"_s)
                 .toString(),
             u"active"_s);
    // The new contact is expected after the seeded one, which is why its entry is read at index 1
    // below.
    QCOMPARE(server.addedAgents(), QStringList({u"agent-yian-1"_s, id}));
    const QJsonObject added =
        server.data("GET", u"/contacts/agents"_s).value(u"added_agent_friends"_s).toArray().at(1).toObject();
    QCOMPARE(added.value(u"owner_user"_s).toObject().value(u"display_name"_s).toString(), u"宋听雨"_s);
    // Used twice: the same request must open a conversation now and be refused once access is
    // gone.
    const QJsonObject target{{u"target_type"_s, u"agent"_s}, {u"target_id"_s, id}};
    QCOMPARE(server.data("POST", u"/conversations/private"_s, target).value(u"id"_s).toString(),
             u"conv-agent-agent-pub-translate"_s);

    // The answer is not checked here; the contact list, the refused conversation and the profile
    // below show the effect.
    server.data("DELETE", u"/agents/"_s + id + u"/access"_s);
    QCOMPARE(server.addedAgents(), QStringList{u"agent-yian-1"_s});
    QCOMPARE(server.data("POST", u"/conversations/private"_s, target).value(u"code"_s).toInt(), 4004);
    // Leaving ends the relationship but not the view of the profile, which must still answer with
    // the status "none".
    QCOMPARE(server.data("GET", u"/agents/"_s + id + u"/public-profile"_s)
                 .value(u"relationship"_s)
                 .toObject()
                 .value(u"status"_s)
                 .toString(),
             u"none"_s);
  }

  // The notices' bulk operations are polled from the notifications side; an id the server never started reads as
  // unknown rather than as some other side's operation.
  void operationsAreReadFromTheSideThatStartedThem() {
    SeededServer server;
    // The idempotency key becomes the operation id, so the next request can poll it by a name
    // known beforehand.
    QCOMPARE(server.data("POST", u"/notifications/read-all"_s, {}, "op-notices").value(u"operation_id"_s).toString(),
             u"op-notices"_s);
    QCOMPARE(server.data("GET", u"/operations/op-notices"_s).value(u"operation_type"_s).toString(),
             u"notifications_read_all"_s);
    QCOMPARE(server.data("GET", u"/operations/op-left-by-another-run"_s).value(u"code"_s).toInt(), 4004);
  }
};

QTEST_GUILESS_MAIN(SeededBackendTest)
#include "tst_seeded_backend.moc"
