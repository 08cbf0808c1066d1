/*
 * Checks how the first page of notifications is kept in a preference database and read back. Tests
 * work through NotificationListCacheSession, which puts the steps of one account in a chain and
 * passes them to a local store, or call that store directly. They also write and read the raw
 * value under kKey to plant damage and to see what is really stored. Each test function and data
 * row gets its own database file, opened in init and closed in cleanup.
 */
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QTemporaryDir>
#include <QtTest>
#include "core/time/clock.h"

#include "core/errors/argument_error.h"
#include "core/storage/preference_store.h"
#include "features/notifications/data/notification_list_cache_session.h"
#include "features/notifications/data/preferences_notification_list_local_store.h"
#include "task_runner.h"

using namespace tovan;
using namespace Qt::StringLiterals;
using namespace tovan::testing;

namespace {

// Builds a successful page with one item. The view version is what tests use to tell pages apart,
// and the token goes into readThrough, where a blank one makes the page unfit for caching.
NotificationsEnvelope samplePage(qint64 viewVersion, QString token = QStringLiteral("rt-1")) {
  NotificationDto item;
  item.id = QStringLiteral("n1");
  item.type = QStringLiteral("friend_request");
  item.title = QStringLiteral("林夏");
  NotificationsEnvelope page;
  page.message = QStringLiteral("ok");
  page.items = {item};
  page.total = 1;
  page.totalPages = 1;
  page.unreadCount = 1;
  page.viewVersion = viewVersion;
  page.readThrough = std::move(token);
  return page;
}

// Must equal the key the store builds for account u1; otherwise the raw checks would look at a row
// that no session touches.
const QString kKey = QStringLiteral("notification_list_first_page_v1:u1");

// Makes the file refuse to delete the cached page's key.
bool refuseRemoval(const QString& path) {
  // A named connection of its own leaves the default connection alone.
  const QString name = QStringLiteral("tst-notices-side");
  bool ok = false;
  {
    // The inner block ends the life of db and the query before removeDatabase is called, because
    // Qt requires that no object still uses a connection when it is removed.
    auto db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), name);
    db.setDatabaseName(path);
    // The trigger is saved in the file, so it also binds the connection the store uses. It aborts
    // a DELETE of this one key and leaves other keys alone.
    ok = db.open() && QSqlQuery(db).exec(QStringLiteral("CREATE TRIGGER keep_page BEFORE DELETE ON preferences "
                                                        "WHEN OLD.key = '%1' BEGIN SELECT RAISE(ABORT, 'kept'); END")
                                             .arg(kKey));
    db.close();
  }
  QSqlDatabase::removeDatabase(name);
  return ok;
}

// A store that holds each step until the test lets it go, to see what runs when.
class GatedStore final : public NotificationListLocalStore {
 public:
  // Wraps a real store, so once the gate is open the steps have their normal effect.
  explicit GatedStore(std::shared_ptr<NotificationListLocalStore> inner) : m_inner(std::move(inner)) {}
  // Parameters are taken by value because the coroutine may be suspended at the gate long after
  // the caller's arguments are gone.
  QCoro::Task<std::optional<NotificationsEnvelope>> readFirstPage(QString accountId) override {
    co_await waitOpen();
    co_return co_await m_inner->readFirstPage(accountId);
  }
  QCoro::Task<void> writeFirstPage(NotificationsEnvelope page, QString accountId) override {
    co_await waitOpen();
    co_await m_inner->writeFirstPage(page, accountId);
  }
  QCoro::Task<void> clear(QString accountId) override {
    co_await waitOpen();
    co_await m_inner->clear(accountId);
  }
  // Counts steps on arrival, before they wait, so it tells how many reached the store and not how
  // many finished.
  int started = 0;
  bool open = false;

 private:
  // Suspends the coroutine and not the thread, so the test goes on running and can set open. With
  // the gate already open, the step passes without a delay.
  QCoro::Task<void> waitOpen() {
    ++started;
    while (!open) co_await systemClock().delay(5);
  }
  std::shared_ptr<NotificationListLocalStore> m_inner;
};

}  // namespace

class NotificationListCacheTest : public QObject {
  Q_OBJECT

 private Q_SLOTS:
  // QtTest calls this before each test function and each data row. The growing round number gives
  // a new file name each time, so no stored value or trigger carries over.
  void init() {
    QVERIFY(m_dir.isValid());
    m_prefs = new PreferenceStore(m_dir.filePath(QStringLiteral("prefs-%1.db").arg(++m_round)));
    m_store = std::make_shared<PreferencesNotificationListLocalStore>(m_prefs);
  }
  // The store works on the PreferenceStore through a raw pointer handed to it in init, so it is
  // released first.
  void cleanup() {
    m_store.reset();
    delete m_prefs;
  }

  // The removed column says whether reading must also delete the key. Damaged JSON is deleted,
  // while a blank value reads as none and stays. In the last row the envelope is complete and only
  // the item is malformed, so one bad item is enough to reject the page.
  void damagedOrMissingValuesReadAsNone_data() {
    QTest::addColumn<QString>("stored");
    QTest::addColumn<bool>("removed");
    QTest::newRow("absent") << QString() << false;
    QTest::newRow("blank") << QStringLiteral("  ") << false;
    QTest::newRow("json list") << QStringLiteral("[1]") << true;
    QTest::newRow("not json") << QStringLiteral("{oops") << true;
    QTest::newRow("items not a list") << QStringLiteral(
                                             R"({"code":0,"message":"ok","data":{"items":{},"read_through":"t"}})")
                                      << true;
    QTest::newRow("bad item")
        << QStringLiteral(R"({"code":0,"message":"ok","data":{"items":[{"id":1}],"page":1,"limit":20,"total":1,)"
                          R"("total_pages":1,"unread_count":0,"view_version":0,"read_through":"t"}})")
        << true;
  }
  void damagedOrMissingValuesReadAsNone() {
    QFETCH(QString, stored);
    QFETCH(bool, removed);
    // A null string stands for the absent row, where nothing is written at all.
    if (!stored.isNull()) QVERIFY(runTask(m_prefs->setString(kKey, stored)));
    NotificationListCacheSession session(m_store, QStringLiteral("u1"));
    QVERIFY(!runTask(session.readFirstPage()));
    // The key must be missing if the read removed it or if it was never there. For the blank row
    // both are false, so the key must still exist.
    QCOMPARE(!m_prefs->containsKey(kKey), removed || stored.isNull());
  }

  // A read never fails its caller: a closed store reads as none.
  void aClosedStoreReadsAsNone() {
    QVERIFY(runTask(m_prefs->setString(kKey, QStringLiteral("{oops"))));
    delete m_prefs;
    // Keeps cleanup from deleting the same object a second time.
    m_prefs = nullptr;
    QVERIFY(!runTask(m_store->readFirstPage(QStringLiteral("u1"))));
  }

  // A damaged value whose removal fails still reads as none, every time, until a write replaces it.
  void aFailedRemovalReadsAsNone() {
    QVERIFY(runTask(m_prefs->setString(kKey, QStringLiteral("{oops"))));
    QVERIFY(refuseRemoval(m_prefs->filePath()));
    NotificationListCacheSession session(m_store, QStringLiteral("u1"));
    QVERIFY(!runTask(session.readFirstPage()));
    // The key is still there, which proves that the removal was refused; the second read then
    // meets the same damaged value.
    QVERIFY(m_prefs->containsKey(kKey));
    QVERIFY(!runTask(session.readFirstPage()));
    runTask(session.writeFirstPage(samplePage(4)));
    QCOMPARE(runTask(session.readFirstPage())->viewVersion, 4);
  }

  void writesOnlyReadableSuccessfulPages() {
    NotificationListCacheSession session(m_store, QStringLiteral("u1"));
    runTask(session.writeFirstPage(samplePage(5)));
    // The raw text is kept so that the later comparison shows the refused writes left the stored
    // value exactly as it was.
    const QString before = *m_prefs->getString(kKey);

    // The first page is successful but has a blank token, the second is a failed response. Both
    // must throw an error about the argument named page, and either of the two messages is
    // accepted for either page.
    for (const NotificationsEnvelope& refused :
         {samplePage(6, QStringLiteral("  ")), NotificationsEnvelope::failed(5, u"x"_s)}) {
      try {
        runTask(session.writeFirstPage(refused));
        QFAIL("refused page was written");
      } catch (const ArgumentError& error) {
        QCOMPARE(error.name(), QStringLiteral("page"));
        QVERIFY(error.message() == u"Invalid notifications page" ||
                error.message() == u"Only successful pages can cache.");
      }
    }
    QCOMPARE(*m_prefs->getString(kKey), before);
    QCOMPARE(runTask(session.readFirstPage()), samplePage(5));
  }

  void stepsOfOneAccountRunInCallOrderAcrossSessions() {
    NotificationListCacheSession first(m_store, QStringLiteral("u1"));
    // Blanks around the id name the same account: one key and one chain.
    NotificationListCacheSession second(m_store, QStringLiteral(" u1 "));
    // All three steps are started before any is awaited, and the middle one comes from the other
    // session. Run in call order, the clear follows the write and the read finds nothing; a clear
    // that overtook the write would leave version 5 to be read.
    auto write = first.writeFirstPage(samplePage(5));
    auto clear = second.clear();
    auto read = first.readFirstPage();
    runTask(std::move(write));
    runTask(std::move(clear));
    QVERIFY(!runTask(std::move(read)));
    QVERIFY(!m_prefs->containsKey(kKey));

    // The other direction: a write through one session is visible to a read through the other.
    runTask(second.writeFirstPage(samplePage(7)));
    QCOMPARE(runTask(first.readFirstPage())->viewVersion, 7);
  }

  void disposeSkipsQueuedSteps() {
    auto gated = std::make_shared<GatedStore>(m_store);
    NotificationListCacheSession session(gated, QStringLiteral("u1"));
    // Shares the account but goes round the gate, so it can set up the stored page and check it at
    // the end. Both uses fall when no gated step is pending, since steps of one account wait for
    // each other.
    NotificationListCacheSession other(m_store, QStringLiteral("u1"));
    runTask(other.writeFirstPage(samplePage(3)));

    auto running = session.readFirstPage();
    // Makes sure the first read is already inside the store, so the next two calls have to queue
    // behind it.
    QVERIFY(waitUntil([&] { return gated->started == 1; }));
    auto queuedRead = session.readFirstPage();
    auto queuedWrite = session.writeFirstPage(samplePage(9));
    // Disposing comes before the gate opens, so no step can have finished by then.
    session.dispose();
    gated->open = true;
    // The read under way and the queued steps all come to nothing.
    QVERIFY(!runTask(std::move(running)));
    QVERIFY(!runTask(std::move(queuedRead)));
    runTask(std::move(queuedWrite));
    // Still 1: the queued read and write were dropped before they reached the store.
    QCOMPARE(gated->started, 1);
    // Version 3 is intact, so the queued write of version 9 had no effect, and disposing one
    // session leaves the other usable.
    QCOMPARE(runTask(other.readFirstPage())->viewVersion, 3);
  }

  // The constructor itself throws, so a session without an account never exists. An id of blanks
  // counts as empty, in line with the trimming that makes " u1 " the same account as u1.
  void blankAccountIdIsRefused() {
    try {
      NotificationListCacheSession session(m_store, QStringLiteral("  "));
      QFAIL("blank id accepted");
    } catch (const ArgumentError& error) {
      QCOMPARE(error.name(), QStringLiteral("currentUserId"));
      QCOMPARE(error.message(), QStringLiteral("must not be empty"));
    }
  }

 private:
  // One directory holds the files of all rounds and is removed together with the test object.
  QTemporaryDir m_dir;
  int m_round = 0;
  PreferenceStore* m_prefs = nullptr;
  std::shared_ptr<PreferencesNotificationListLocalStore> m_store;
};

// No widgets are used, so a core application is enough; it provides the event loop that delayed
// tasks need.
QTEST_GUILESS_MAIN(NotificationListCacheTest)
#include "tst_notification_list_cache.moc"
