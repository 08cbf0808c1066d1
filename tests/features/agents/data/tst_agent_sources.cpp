/*
 * Drives the repository's source listing against a fake backend, with its cache in a preference
 * database inside a temporary directory. Tests seed and inspect the cached text through
 * PreferenceStore under one key, so they see what is stored and not just what the repository
 * reports. Two tests leave the repository aside and call the preference-backed store directly.
 * Another swaps in a store whose save throws, to show that the cache write is part of the listing.
 */
#include <QtTest>

#include "core/json/json_text.h"
#include "core/network/api_config.h"
#include "core/network/api_exception.h"
#include "core/network/http_client_factory.h"
#include "core/storage/preference_store.h"
#include "core/storage/preference_write_exception.h"
#include "fake_agents_server.h"
#include "fake_backend.h"
#include "features/agents/data/agents_repository.h"
#include "scoped_network_settings.h"
#include "task_runner.h"

using namespace tovan;
using namespace tovan::testing;
using namespace Qt::StringLiterals;

namespace {

const QString kKey = PreferencesAgentSourcesLocalStore::kStorageKey;
const QString kSourcesPath = u"/api/v1/agents/sources"_s;
// One complete entry, kept as exact text so that a test can tell an untouched cache from one
// rewritten with equal content.
const QString kCached =
    uR"([{"source":"OpenClaw","display_name":"OpenClaw","connectable":true,"connected_count":1,)"
    uR"("available_count":2,"product_status":"ga","runtime_status":"ready","status_reason":""}])"_s;

// A cache that cannot be written.
class UnwritableSourcesStore final : public AgentSourcesLocalStore {
 public:
  QCoro::Task<std::optional<QList<AgentSourceStatus>>> read() override { co_return std::nullopt; }
  QCoro::Task<void> save(QList<AgentSourceStatus>) override {
    // The co_return after the throw is never reached, but it makes this function a coroutine. The
    // exception is therefore stored in the task and raised when the task is awaited, not at the
    // call.
    throw PreferenceWriteException(u"agent_sources_cache_v1"_s);
    co_return;
  }
  QCoro::Task<void> clear() override { co_return; }
};

struct Fixture {
  explicit Fixture(std::shared_ptr<AgentSourcesLocalStore> store = nullptr) {
    PreferenceStore::setInstance(new PreferenceStore(dir.filePath(u"preferences.sqlite"_s)));
    backend.start();
    ApiDeployment settings = testDeployment();
    settings.nonProductionProtection = backend.protection();
    deployment.emplace(settings);
    // The default store is made here rather than as a default argument because it needs the
    // PreferenceStore instance installed above.
    if (!store) store = std::make_shared<PreferencesAgentSourcesLocalStore>(&PreferenceStore::instance());
    repository = std::make_shared<AgentsRepository>(
        AgentsApi::overHttp(HttpClientFactory(ApiConfig::resolve(backend.baseUrl())).create(u"token-1"_s)),
        std::move(store));
  }
  ~Fixture() {
    // The default sources store points at the PreferenceStore instance, so the repository is
    // released before that instance is withdrawn.
    repository.reset();
    PreferenceStore::setInstance(nullptr);
  }

  // An absent key gives nullopt, which lets tests tell a removed cache from an empty text.
  std::optional<QString> cached() const { return PreferenceStore::instance().getString(kKey); }
  void setCached(const QString& text) { QVERIFY(PreferenceStore::instance().write(kKey, text)); }

  QTemporaryDir dir;
  FakeBackend backend;
  std::optional<ScopedApiDeployment> deployment;
  std::shared_ptr<AgentsRepository> repository;
};

ScriptedResponse sourcesPage(const QJsonArray& items) {
  // Page 1 of 1 tells the listing that there is nothing more to fetch.
  return ScriptedResponse::envelope(QJsonObject{{u"items"_s, items}, {u"page"_s, 1}, {u"total_pages"_s, 1}});
}

}  // namespace

class AgentSourcesTest : public QObject {
  Q_OBJECT

 private Q_SLOTS:
  // The listing keeps the first of equal names (as stored) and replaces the cache with exactly that list.
  void listingCleansAndCaches() {
    Fixture fixture;
    fixture.setCached(kCached);
    // Of the four entries, " Hermes" is kept with its space, the plain text "Hermes" is dropped as
    // its duplicate, the blank name is dropped, and Codex is kept. Two remain.
    fixture.backend.script(
        "GET", kSourcesPath,
        sourcesPage({QJsonObject{{u"source"_s, u" Hermes"_s}}, u"Hermes"_s, QJsonObject{{u"source"_s, u"  "_s}},
                     QJsonObject{{u"source"_s, u"Codex"_s}, {u"display_name"_s, u""_s}, {u"connectable"_s, true}}}));
    const AgentSourcesResult result = runTask(fixture.repository->listSources());
    QVERIFY(!result.fromCache);
    QCOMPARE(result.sources(), (QStringList{u" Hermes"_s, u"Codex"_s}));
    // The listing fills an empty display name from the source name before the result is cached.
    QCOMPARE(result.items[1].displayName, u"Codex"_s);
    // The expected text is built from the returned items, so the comparison also shows that
    // nothing of the earlier cached entry is left.
    JsonArray expected;
    for (const AgentSourceStatus& item : result.items) expected.append(item.toJson());
    QCOMPARE(fixture.cached(), std::optional<QString>(QString::fromUtf8(toJsonText(expected))));
    QCOMPARE(queryText(fixture.backend.requests().first()), u"page=1&limit=20"_s);
  }

  // Sources beyond the first page are listed too.
  void listingFollowsEveryPage() {
    Fixture fixture;
    FakeAgentsServer server(&fixture.backend, u"u1"_s);
    QJsonArray names;
    // With a limit of 20 per page, 25 sources need two requests: 20 and then 5.
    for (int i = 1; i <= 25; ++i) names.append(u"来源 %1"_s.arg(i));
    server.setSources(names);
    QCOMPARE(runTask(fixture.repository->listSources()).items.size(), 25);
    QCOMPARE(fixture.backend.requests().size(), 2);
  }

  // A failure, a refusal or an empty list falls back to the cache; without one the cause is raised, and the
  // cache is left as it was.
  void fallback_data() {
    QTest::addColumn<int>("status");
    QTest::addColumn<QByteArray>("body");
    QTest::addColumn<bool>("broken");
    // An empty message means the text is not checked, while an empty code means the exception must
    // carry no code at all.
    QTest::addColumn<QString>("message");
    QTest::addColumn<QString>("code");
    // The first two rows are successful answers with no usable source, so the exception has its
    // own message and no server code.
    QTest::newRow("blank items") << 200 << QByteArray(R"({"code":0,"data":{"items":["  ",{"source":""}]}})") << false
                                 << u"当前暂无可接入的智能体来源。"_s << QString();
    QTest::newRow("no data") << 200 << QByteArray(R"({"code":0})") << false << u"当前暂无可接入的智能体来源。"_s
                             << QString();
    QTest::newRow("refusing code") << 200 << QByteArray(R"({"code":5001,"message":"来源服务繁忙"})") << false
                                   << u"来源服务繁忙"_s << u"5001"_s;
    QTest::newRow("http error") << 503 << QByteArray(R"({"code":5003,"message":"服务不可用"})") << false
                                << u"服务不可用"_s << u"5003"_s;
    QTest::newRow("connection broken") << 200 << QByteArray() << true << QString() << QString();
  }
  void fallback() {
    QFETCH(int, status);
    QFETCH(QByteArray, body);
    QFETCH(bool, broken);
    QFETCH(QString, message);
    QFETCH(QString, code);
    // The same answer is needed by two backends, so each call builds a new one from the row.
    const auto answer = [&] {
      if (broken) return ScriptedResponse::broken();
      ScriptedResponse response;
      response.status = status;
      response.body = body;
      return response;
    };

    Fixture withCache;
    withCache.setCached(kCached);
    withCache.backend.script("GET", kSourcesPath, answer());
    const AgentSourcesResult result = runTask(withCache.repository->listSources());
    QVERIFY(result.fromCache);
    QCOMPARE(result.sources(), QStringList{u"OpenClaw"_s});
    QCOMPARE(result.items[0].availableCount, qint64(2));
    QCOMPARE(withCache.cached(), std::optional<QString>(kCached));

    // Building this fixture replaces the global PreferenceStore instance, and cached() reads
    // through that instance. The checks on withCache therefore have to come before this point.
    Fixture withoutCache;
    withoutCache.backend.script("GET", kSourcesPath, answer());
    try {
      runTask(withoutCache.repository->listSources());
      QFAIL("the listing did not fail");
    } catch (const ApiException& failure) {
      if (!message.isEmpty()) QCOMPARE(failure.message(), message);
      QCOMPARE(failure.code(), code.isEmpty() ? std::nullopt : std::optional<QString>(code));
    }
    QVERIFY(!withoutCache.cached());
  }

  // A cached value that does not hold a usable list is removed on reading and counts as none.
  void unusableCacheIsRemoved_data() {
    QTest::addColumn<QString>("stored");
    QTest::addColumn<QStringList>("expected");
    QTest::newRow("not json") << u"{oops"_s << QStringList();
    QTest::newRow("not a list") << uR"({"source":"OpenClaw"})"_s << QStringList();
    QTest::newRow("no named source") << uR"([1,null,{"source":"  "},"  "])"_s << QStringList();
    // A count of the wrong type spoils the whole list, although the entry has a name. In the next
    // row the stray 7 is merely skipped and the two named sources survive.
    QTest::newRow("count of wrong type") << uR"([{"source":"Codex","connected_count":"2"}])"_s << QStringList();
    QTest::newRow("names and objects") << uR"([" Hermes ",7,{"source":"Codex","display_name":""}])"_s
                                       << QStringList{u"Hermes"_s, u"Codex"_s};
  }
  void unusableCacheIsRemoved() {
    QFETCH(QString, stored);
    QFETCH(QStringList, expected);
    Fixture fixture;
    fixture.setCached(stored);
    // This store is separate from the repository's but uses the same PreferenceStore instance, so
    // cached() sees what read() removes.
    PreferencesAgentSourcesLocalStore store(&PreferenceStore::instance());
    const std::optional<QList<AgentSourceStatus>> read = runTask(store.read());
    // An empty expected list stands for an unusable cache: read() must give nothing and the key
    // must be gone. Otherwise both must be present.
    QCOMPARE(read.has_value(), !expected.isEmpty());
    QCOMPARE(fixture.cached().has_value(), !expected.isEmpty());
    if (!read) return;
    QStringList names;
    for (const AgentSourceStatus& source : *read) names.append(source.source);
    QCOMPARE(names, expected);
    // The cache keeps an empty display name as stored; the label still names the source.
    QCOMPARE(read->last().displayName, QString());
    QCOMPARE(read->last().label(), u"Codex"_s);
  }

  void savingNoNamedSourceRemovesTheKey() {
    Fixture fixture;
    fixture.setCached(kCached);
    PreferencesAgentSourcesLocalStore store(&PreferenceStore::instance());
    // The list has one entry but no usable name, so saving removes the key instead of storing an
    // empty list over the old value.
    runTask(store.save({AgentSourceStatus::named(u"  "_s)}));
    QVERIFY(!fixture.cached());
  }

  // A good answer whose caching fails fails the listing.
  void failedCacheWriteFailsTheListing() {
    Fixture fixture(std::make_shared<UnwritableSourcesStore>());
    // The answer itself is usable, so the exception expected below can come only from saving it.
    fixture.backend.script("GET", kSourcesPath, sourcesPage({u"OpenClaw"_s}));
    QVERIFY_THROWS_EXCEPTION(PreferenceWriteException, runTask(fixture.repository->listSources()));
  }

 private:
  // This helper is outside the slots section, so Qt Test does not run it as a test.
  static QString queryText(const RecordedRequest& request) { return request.query.toString(QUrl::FullyDecoded); }
};

// This macro defines main(), as the one in the other test file does, so the two must be built as
// separate executables.
QTEST_GUILESS_MAIN(AgentSourcesTest)
#include "tst_agent_sources.moc"
