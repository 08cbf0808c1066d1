/*
 * Exercises the loading of chat history pages at two levels. One test hands envelopes straight to
 * requireChatHistoryPage; the others run a ChatHistoryPageLoader over HTTP against a FakeBackend.
 * A loader test scripts the messages route, drives the coroutine to its end with runTask, then
 * checks the result or error together with the requests the backend recorded. The request count
 * matters as much as the result, because it shows whether a second request without a cursor was
 * made.
 */
#include <QtTest>

#include "core/network/api_exception.h"
#include "core/network/http_client_factory.h"
#include "fake_backend.h"
#include "features/chat/data/transport/chat_api.h"
#include "features/chat/data/transport/chat_history_page_loader.h"
#include "scoped_network_settings.h"
#include "scripted_history_chat_api.h"
#include "task_runner.h"

using namespace tovan;
using namespace tovan::testing;
using namespace Qt::StringLiterals;

namespace {

const QString kMessagesPath = u"/api/v1/conversations/c1/messages"_s;

QJsonValue pageJson(const ChatHistoryMessagesPage& page) { return JsonValue(page.toJson()).toQJsonValue(); }

struct Harness {
  // The backend has to run before its baseUrl() can go into the client, so the loader is an
  // optional filled here rather than in the initializer list. Being declared last, it is also
  // destroyed before the backend.
  Harness() {
    backend.start();
    loader.emplace(ChatApi::create(HttpClientFactory(ApiConfig::resolve(backend.baseUrl())).create(u"tok"_s)));
  }

  ScopedApiDeployment deployment;
  FakeBackend backend;
  std::optional<ChatHistoryPageLoader> loader;
};

// Turns an expected ApiException into a value. A task that succeeds yields the placeholder
// exception, so the caller's comparisons fail; other exception types pass through and fail the
// test.
template <typename T>
ApiException failureOf(QCoro::Task<T> task) {
  try {
    runTask(std::move(task));
  } catch (const ApiException& error) {
    return error;
  }
  return ApiException(u"<no failure>"_s);
}

}  // namespace

class ChatHistoryPageLoaderTest : public QObject {
  Q_OBJECT

 private Q_SLOTS:
  void requirePage_data() {
    QTest::addColumn<qint64>("code");
    QTest::addColumn<bool>("withData");
    QTest::addColumn<QString>("message");
    QTest::addColumn<QString>("expectedCode");
    QTest::addColumn<QString>("expectedMessage");
    QTest::newRow("success") << qint64(0) << true << u"ok"_s << QString() << QString();
    // Code 0 alone is not success: without data the result is an error with code "0" and the
    // generic text, even though the message says "ok".
    QTest::newRow("code 0 without data") << qint64(0) << false << u"ok"_s << u"0"_s << u"请求失败，请稍后重试。"_s;
    QTest::newRow("server message trimmed") << qint64(4003) << true << u"  无权查看  "_s << u"4003"_s << u"无权查看"_s;
    QTest::newRow("blank server message")
        << qint64(5000) << false << u"  "_s << u"5000"_s << u"请求失败，请稍后重试。"_s;
  }
  void requirePage() {
    QFETCH(qint64, code);
    QFETCH(bool, withData);
    QFETCH(QString, message);
    QFETCH(QString, expectedCode);
    QFETCH(QString, expectedMessage);
    const ChatHistoryMessagesPage page = historyPage({historyItem(u"m1"_s, 1)}, u"o1"_s);
    const ChatHistoryMessagesEnvelope envelope{
        .code = code, .data = withData ? std::optional(page) : std::nullopt, .message = message};
    try {
      QCOMPARE(requireChatHistoryPage(envelope), page);
      // The success row leaves expectedCode null, so returning a page on a row that expects an
      // error fails here.
      QVERIFY(expectedCode.isNull());
    } catch (const ApiException& error) {
      QCOMPARE(error.code(), std::optional(expectedCode));
      QCOMPARE(error.message(), expectedMessage);
    }
  }

  void staleCursorLoadsTheLatestPage() {
    Harness h;
    const ChatHistoryMessagesPage latest = historyPage({historyItem(u"m30"_s, 30)}, u"o9"_s);
    // The one-time answer serves the cursor request, the standing one below serves the retry.
    h.backend.scriptOnce("GET", u"/api/v1/conversations/{}/messages"_s,
                         ScriptedResponse::envelope(QJsonValue::Null, ChatApi::kStaleCursorCode, u"游标已失效"_s));
    h.backend.script("GET", u"/api/v1/conversations/{}/messages"_s, ScriptedResponse::envelope(pageJson(latest)));

    // The blanks around the id must be gone by the time the path is built, or
    // requestsTo(kMessagesPath) would find nothing.
    const ChatHistoryCursorPage result = runTask(h.loader->loadCursor(u" c1 "_s, u"o1"_s));
    QVERIFY(result.didFallbackToLatest);
    QCOMPARE(result.page, latest);
    const QList<RecordedRequest> requests = h.backend.requestsTo(kMessagesPath);
    QCOMPARE(requests.size(), 2);
    QCOMPARE(requests[0].query.toString(), u"cursor=o1"_s);
    QVERIFY(requests[1].query.isEmpty());
  }

  void pageAtTheCursor() {
    Harness h;
    const ChatHistoryMessagesPage page = historyPage({historyItem(u"m3"_s, 3)}, std::nullopt, u"n3"_s);
    h.backend.script("GET", u"/api/v1/conversations/{}/messages"_s, ScriptedResponse::envelope(pageJson(page)));
    const ChatHistoryCursorPage result = runTask(h.loader->loadCursor(u"c1"_s, u"o1"_s));
    QVERIFY(!result.didFallbackToLatest);
    QCOMPARE(result.page, page);
    QCOMPARE(h.backend.requestsTo(kMessagesPath).size(), 1);
  }

  // Only a cursor request falls back; the latest page and other codes fail as they are.
  void otherFailuresPropagate_data() {
    QTest::addColumn<bool>("withCursor");
    QTest::addColumn<int>("code");
    QTest::newRow("latest page, stale code") << false << int(ChatApi::kStaleCursorCode);
    QTest::newRow("cursor, missing anchor code") << true << int(ChatApi::kMissingAnchorMessageCode);
    QTest::newRow("cursor, other code") << true << 5000;
  }
  void otherFailuresPropagate() {
    QFETCH(bool, withCursor);
    QFETCH(int, code);
    Harness h;
    // A standing answer also serves an unwanted retry, which would then show up as a second
    // request in the count below.
    h.backend.script("GET", u"/api/v1/conversations/{}/messages"_s,
                     ScriptedResponse::envelope(QJsonValue::Null, code, u"失败"_s));
    const ApiException error =
        withCursor ? failureOf(h.loader->loadCursor(u"c1"_s, u"o1"_s)) : failureOf(h.loader->loadWindow(u" c1"_s));
    QCOMPARE(error.code(), std::optional(QString::number(code)));
    QCOMPARE(error.message(), u"失败"_s);
    QCOMPARE(h.backend.requestsTo(kMessagesPath).size(), 1);
  }

  void transportFailurePropagates() {
    Harness h;
    // The envelope itself carries code 0, so the failure has to come from the 500 and must not
    // surface as a business error.
    h.backend.script("GET", u"/api/v1/conversations/{}/messages"_s,
                     ScriptedResponse::envelope(QJsonValue::Null, 0, u"ok"_s, 500));
    bool failed = false;
    try {
      runTask(h.loader->loadCursor(u"c1"_s, u"o1"_s));
    } catch (const ApiException&) {
      QFAIL("a transport failure was turned into an ApiException");
    } catch (...) {
      failed = true;
    }
    QVERIFY(failed);
    QCOMPARE(h.backend.requestsTo(kMessagesPath).size(), 1);
  }
};

// The moc output is included below because the Q_OBJECT class is defined in this source file, not
// in a header.
QTEST_GUILESS_MAIN(ChatHistoryPageLoaderTest)
#include "tst_chat_history_page_loader.moc"
