#include "core/storage/preference_store.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QDeadlineTimer>
#include <QDebug>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QMutex>
#include <QMutexLocker>
#include <QPointer>
#include <QSqlError>
#include <QSqlQuery>
#include <QStandardPaths>
#include <QThread>
#include <QUuid>
#include <QWaitCondition>
#include <algorithm>
#include <deque>
#include <functional>
#include <utility>
#include <vector>

#include <qcoro/qcorofuture.h>
#include <QtConcurrent/QtConcurrentRun>

#include "core/async/one_shot.h"
#include "core/logging/log_categories.h"
#include "core/memory/interface_heap.h"

namespace tovan {
namespace {

PreferenceStore* g_instance = nullptr;
PreferenceStore::OpeningCheck g_openingCheck;
// The process-wide store while a worker opens it (openInBackground).
QFuture<PreferenceStore*> g_opening;

QString defaultStorePath() {
  const QString dir = QStandardPaths::writableLocation(QStandardPaths::AppDataLocation);
  QDir().mkpath(dir);
  return QDir(dir).filePath(QStringLiteral("preferences.sqlite"));
}

QString encodeList(const QStringList& list) {
  return QString::fromUtf8(QJsonDocument(QJsonArray::fromStringList(list)).toJson(QJsonDocument::Compact));
}

std::optional<QStringList> decodeList(const QString& text) {
  QJsonParseError error{};
  const auto doc = QJsonDocument::fromJson(text.toUtf8(), &error);
  if (error.error != QJsonParseError::NoError || !doc.isArray()) return std::nullopt;
  QStringList out;
  for (const auto& item : doc.array()) {
    if (!item.isString()) return std::nullopt;
    out.append(item.toString());
  }
  return out;
}

// A stored row as a value; none for an unknown type (from a newer build) or an unreadable list.
std::optional<PreferenceStore::Value> decodeStored(int type, const QString& text) {
  using ValueType = PreferenceStore::ValueType;
  switch (static_cast<ValueType>(type)) {
    case ValueType::Text: return PreferenceStore::Value(text);
    case ValueType::Flag: return PreferenceStore::Value(text == QStringLiteral("1"));
    case ValueType::Integer: return PreferenceStore::Value(text.toLongLong());
    case ValueType::Real: return PreferenceStore::Value(text.toDouble());
    case ValueType::TextList: {
      auto list = decodeList(text);
      if (list) return PreferenceStore::Value(std::move(*list));
      return std::nullopt;
    }
  }
  return std::nullopt;
}

// Reading connections map the file: a long value is then copied once, from the mapping.
QString mmapPragma() { return QStringLiteral("PRAGMA mmap_size=268435456"); }

bool keptOnDisk(const QString& storedText) { return storedText.size() > PreferenceStore::kOnDemandLength; }

// Left beside the file by a check after the start that found it damaged: the next opening checks it in full.
QString recheckMarkerPath(const QString& filePath) { return filePath + QStringLiteral("-recheck"); }

bool fullCheckPasses(QSqlQuery& query) {
  return query.exec(QStringLiteral("PRAGMA integrity_check")) && query.next() &&
         query.value(0).toString() == QStringLiteral("ok");
}

}  // namespace

struct PreferenceStore::Write {
  QString key;
  std::optional<Value> value;  // none: removal
  ValueType type = ValueType::Text;
  QString text;
  bool onDisk = false;  // kept on disk whatever its length
  // Set by the writer thread under its mutex.
  bool done = false;
  bool written = false;
  // Completed on the owning thread once memory holds the outcome.
  OneShot<bool> result;
};

// The one thread that writes the store's file, through its own connection, in queue order.
class PreferenceStore::Writer : public QThread {
 public:
  // finished: called on the writer thread after each write.
  // checkAfterMs: when not negative, the whole file is checked once the thread is idle that long after it started.
  Writer(QString filePath, QString connectionName, std::function<void()> finished, int checkAfterMs)
      : m_filePath(std::move(filePath)),
        m_connectionName(std::move(connectionName)),
        m_finished(std::move(finished)),
        m_checkAfterMs(checkAfterMs) {}

  ~Writer() override { finish(); }

  void submit(std::shared_ptr<Write> write) {
    const QMutexLocker locker(&m_mutex);
    m_queue.push_back(std::move(write));
    m_changed.wakeAll();
  }

  // Frees a value memory no longer holds on this thread: a large text takes milliseconds to give back.
  void discard(Value value) {
    const QMutexLocker locker(&m_mutex);
    m_discarded.push_back(std::move(value));
    m_changed.wakeAll();
  }

  // Returns once the thread has opened its connection (or failed to).
  void waitUntilConnected() {
    QMutexLocker locker(&m_mutex);
    while (!m_connected) m_changed.wait(&m_mutex);
  }

  bool isDone(const Write& write) {
    const QMutexLocker locker(&m_mutex);
    return write.done;
  }

  void waitFor(const Write& write) {
    QMutexLocker locker(&m_mutex);
    while (!write.done) m_changed.wait(&m_mutex);
  }

  // Writes everything queued, then ends the thread.
  void finish() {
    {
      const QMutexLocker locker(&m_mutex);
      m_stopping = true;
      m_changed.wakeAll();
    }
    wait();
  }

 protected:
  void run() override {
    {
      auto db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), m_connectionName);
      db.setDatabaseName(m_filePath);
      const bool open = db.open();
      if (open) {
        // Per connection: the loading connection's setting does not carry over.
        QSqlQuery(db).exec(QStringLiteral("PRAGMA synchronous=NORMAL"));
        // A first read joins the write-ahead log, which this connection then holds open until it closes.
        QSqlQuery(db).exec(QStringLiteral("PRAGMA schema_version"));
      } else {
        qCWarning(lcStorage).noquote() << "Preference store not writable:" << db.lastError().text();
      }
      {
        const QMutexLocker locker(&m_mutex);
        m_connected = true;
        m_changed.wakeAll();
      }
      bool checkPending = open && m_checkAfterMs >= 0;
      const QDeadlineTimer checkAt(std::max(m_checkAfterMs, 0));
      // Writes still in the write-ahead log are moved into the file once the thread is idle a while: a process that
      // ends without closing the store (killed, or its session ended) leaves the next start no log whose index it
      // has to rebuild before its first read.
      bool logHoldsWrites = false;
      QDeadlineTimer emptyLogAt(QDeadlineTimer::Forever);
      while (true) {
        std::shared_ptr<Write> write;
        std::vector<Value> discarded;
        bool checkDue = false;
        bool emptyLogDue = false;
        {
          QMutexLocker locker(&m_mutex);
          while (m_queue.empty() && m_discarded.empty() && !m_stopping && !checkDue && !emptyLogDue) {
            QDeadlineTimer wakeAt(QDeadlineTimer::Forever);
            if (checkPending) wakeAt = checkAt;
            if (logHoldsWrites && emptyLogAt < wakeAt) wakeAt = emptyLogAt;
            if (!wakeAt.hasExpired()) m_changed.wait(&m_mutex, wakeAt);
            checkDue = checkPending && checkAt.hasExpired();
            emptyLogDue = logHoldsWrites && emptyLogAt.hasExpired();
          }
        }
        if (checkDue) {
          checkPending = false;
          checkWholeFile(db);
          continue;
        }
        if (emptyLogDue) {
          // Once per idle spell: what a reader kept in the log is moved after a later write.
          logHoldsWrites = false;
          emptyWriteAheadLog(db);
          continue;
        }
        {
          QMutexLocker locker(&m_mutex);
          discarded.swap(m_discarded);
          if (m_queue.empty() && discarded.empty()) break;
          if (m_queue.empty()) continue;
          write = m_queue.front();
          m_queue.pop_front();
        }
        const bool written = open && execute(db, *write);
        const bool longValue = written && write->value && keptOnDisk(write->text);
        // The owning thread keeps the write until it sees it done, so the last reference (and the waiters'
        // signal object) never goes on this thread.
        Write* const finished = write.get();
        write.reset();
        {
          const QMutexLocker locker(&m_mutex);
          finished->written = written;
          finished->done = true;
          m_changed.wakeAll();
        }
        m_finished();
        if (!written) continue;
        // A long value left in the write-ahead log would be read from there, page by page through its index, and
        // the next start would rebuild that index from the whole log: it is moved into the file and the log
        // emptied at once. A reader still busy only delays this until the thread is idle.
        logHoldsWrites = !(longValue && emptyWriteAheadLog(db));
        if (logHoldsWrites) emptyLogAt.setRemainingTime(kEmptyLogAfterIdleMs);
      }
      db.close();
    }
    QSqlDatabase::removeDatabase(m_connectionName);
  }

 private:
  static constexpr int kEmptyLogAfterIdleMs = 2000;

  // Moves the write-ahead log into the file and empties it; false when a reader still needs the log. Never waits
  // for that reader: the thread's writes would wait behind it.
  static bool emptyWriteAheadLog(QSqlDatabase& db) {
    QSqlQuery query(db);
    query.exec(QStringLiteral("PRAGMA busy_timeout"));
    const int busyTimeoutMs = query.next() ? query.value(0).toInt() : 0;
    query.exec(QStringLiteral("PRAGMA busy_timeout = 0"));
    // One row: whether a reader or writer kept it from finishing, then the log's and the moved frames' counts.
    const bool emptied =
        query.exec(QStringLiteral("PRAGMA wal_checkpoint(TRUNCATE)")) && query.next() && query.value(0).toInt() == 0;
    query.finish();
    query.exec(QStringLiteral("PRAGMA busy_timeout = %1").arg(busyTimeoutMs));
    return emptied;
  }

  // The check the opening left out for a long file: a damaged file is moved aside by the next opening.
  void checkWholeFile(QSqlDatabase& db) {
    QSqlQuery query(db);
    const bool sound = fullCheckPasses(query);
    query.finish();
    // The pages the check went through leave the connection's cache.
    QSqlQuery(db).exec(QStringLiteral("PRAGMA shrink_memory"));
    if (sound) return;
    qCWarning(lcStorage).noquote() << "Preference store damaged; the next start moves it aside";
    QFile marker(recheckMarkerPath(m_filePath));
    if (!marker.open(QIODevice::WriteOnly)) qCWarning(lcStorage).noquote() << "The damage could not be noted";
  }

  static bool execute(QSqlDatabase& db, const Write& write) {
    if (!db.transaction()) return false;
    QSqlQuery query(db);
    if (write.value) {
      query.prepare(QStringLiteral("INSERT OR REPLACE INTO preferences (key, type, value) VALUES (?, ?, ?)"));
      query.addBindValue(write.key);
      query.addBindValue(static_cast<int>(write.type));
      query.addBindValue(write.text.isNull() ? QStringLiteral("") : write.text);  // null would bind as SQL NULL
    } else {
      query.prepare(QStringLiteral("DELETE FROM preferences WHERE key = ?"));
      query.addBindValue(write.key);
    }
    bool ok = query.exec();
    // The lengths of long values let the next start leave them on disk.
    QSqlQuery lengths(db);
    if (ok && write.value && (write.onDisk || keptOnDisk(write.text))) {
      lengths.prepare(QStringLiteral("INSERT OR REPLACE INTO preference_lengths (key, length) VALUES (?, ?)"));
      lengths.addBindValue(write.key);
      lengths.addBindValue(static_cast<qint64>(write.text.size()));
      ok = lengths.exec();
    } else if (ok) {
      lengths.prepare(QStringLiteral("DELETE FROM preference_lengths WHERE key = ?"));
      lengths.addBindValue(write.key);
      ok = lengths.exec();
    }
    if (!ok || !db.commit()) {
      qCWarning(lcStorage).noquote() << "Preference write failed:" << query.lastError().text()
                                     << lengths.lastError().text();
      db.rollback();
      return false;
    }
    return true;
  }

  const QString m_filePath;
  const QString m_connectionName;
  const std::function<void()> m_finished;
  const int m_checkAfterMs;
  QMutex m_mutex;
  QWaitCondition m_changed;
  std::deque<std::shared_ptr<Write>> m_queue;
  std::vector<Value> m_discarded;
  bool m_stopping = false;
  bool m_connected = false;
};

QCoro::Task<PreferenceStore*> PreferenceStore::open() {
  if (!g_instance && g_opening.isValid() && !g_opening.isFinished()) {
    QFuture<PreferenceStore*> opening = g_opening;
    co_await opening;
  }
  co_return &instance();
}

void PreferenceStore::openInBackground() {
  if (g_instance || g_opening.isValid()) return;
  QThread* owner = QThread::currentThread();
  g_opening = QtConcurrent::run([path = defaultStorePath(), owner] {
    auto* store = new PreferenceStore(path);
    store->moveToThread(owner);
    // The check and the load leave their buffers free in this thread's own heap; their pages are given back, so
    // that opening here costs no more resident memory than opening on the owning thread (not at once: that would
    // also give back the heap the interface thread's start is about to use).
    InterfaceHeap::releaseFreedPagesSoon();
    return store;
  });
}

QString PreferenceStore::defaultFilePath() { return defaultStorePath(); }

PreferenceStore* PreferenceStore::openedInstance() { return g_instance; }

void PreferenceStore::setOpeningCheck(OpeningCheck check) { g_openingCheck = check; }

PreferenceStore& PreferenceStore::instance() {
  if (!g_instance) {
    g_instance = g_opening.isValid() ? std::exchange(g_opening, {}).result() : new PreferenceStore(defaultStorePath());
    static const bool drainAtExit = [] {
      // The process-wide store is never destroyed: writes still queued at exit reach the disk here.
      qAddPostRoutine([] {
        if (g_instance) g_instance->waitForWrites();
      });
      return true;
    }();
    Q_UNUSED(drainAtExit);
  }
  return *g_instance;
}

void PreferenceStore::setInstance(PreferenceStore* store) {
  // A store still being opened is replaced as well.
  if (g_opening.isValid()) delete std::exchange(g_opening, {}).result();
  if (g_instance == store) return;
  delete g_instance;
  g_instance = store;
}

PreferenceStore::PreferenceStore(const QString& filePath, QObject* parent)
    : QObject(parent),
      m_filePath(filePath),
      m_connectionName(QStringLiteral("tovan-prefs-") + QUuid::createUuid().toString(QUuid::WithoutBraces)) {
  openDatabase();
}

PreferenceStore::~PreferenceStore() {
  // Every write asked for reaches the disk; its waiters learn the outcome on a later turn.
  if (m_writer) m_writer->finish();
  for (const auto& write : std::as_const(m_unapplied)) write->result.complete(write->written);
  m_unapplied.clear();
  if (!m_readerConnectionName.isEmpty()) {
    QSqlDatabase::database(m_readerConnectionName, false).close();
    QSqlDatabase::removeDatabase(m_readerConnectionName);
  }
  if (g_instance == this) g_instance = nullptr;
}

void PreferenceStore::openDatabase() {
  QFileInfo(m_filePath).dir().mkpath(QStringLiteral("."));
  for (int attempt = 0; attempt < 2; ++attempt) {
    {
      auto db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), m_connectionName);
      db.setDatabaseName(m_filePath);
      // The writer thread opens its own connection; this one only loads.
      m_usable = db.open() && loadAll();
      if (m_usable) {
        // Opened before this connection closes: the last connection to close checkpoints the write-ahead log and
        // syncs the file, which would hold up the start. The writer's own close at exit does it instead.
        startWriter();
      } else {
        qCWarning(lcStorage).noquote() << "Preference store unreadable:" << db.lastError().text();
      }
      db.close();
    }
    QSqlDatabase::removeDatabase(m_connectionName);
    if (m_usable) break;
    if (attempt == 0) quarantine();
  }
  if (!m_usable) {
    m_values.clear();
    m_onDisk.clear();
  }
}

void PreferenceStore::startWriter() {
  // The writer is joined in the destructor before this object goes, so the posted call finds it alive or is
  // dropped with it.
  m_writer = std::make_unique<Writer>(
      m_filePath, m_connectionName + QStringLiteral("-writer"),
      [this] {
        QMetaObject::invokeMethod(
            this, [this] { applyFinishedWrites(); }, Qt::QueuedConnection);
      },
      m_checkedInFull ? -1 : g_openingCheck.deferredCheckMs);
  m_writer->start();
  m_writer->waitUntilConnected();
}

bool PreferenceStore::loadAll() {
  auto db = QSqlDatabase::database(m_connectionName, false);
  QSqlQuery query(db);
  // The full check reads every page, the long values' too: its time and memory grow with the file. A short file
  // is checked in full here; a long one through SQLite's own errors on the statements below and on the load's
  // pass over both key indexes and the rows held in memory, and in full on the writer thread after the start (a
  // value kept on disk whose pages are damaged fails its own read until then).
  const QString recheckMarker = recheckMarkerPath(m_filePath);
  const qint64 length = QFileInfo(m_filePath).size() + QFileInfo(m_filePath + QStringLiteral("-wal")).size();
  m_checkedInFull = length <= g_openingCheck.fullCheckBytes || QFile::exists(recheckMarker);
  if (m_checkedInFull) {
    // Mapped, the check follows the pages of a long value without copying each one. The load below is not mapped:
    // the pages it maps of a long file would stay resident until the connection closes, while the start builds
    // the home.
    query.exec(mmapPragma());
    if (!fullCheckPasses(query)) return false;
    QFile::remove(recheckMarker);
  }
  query.exec(QStringLiteral("PRAGMA journal_mode=WAL"));
  // WAL with NORMAL sync: a killed process never loses a committed write; only a power cut may drop the last ones.
  query.exec(QStringLiteral("PRAGMA synchronous=NORMAL"));
  if (!query.exec(QStringLiteral(
          "CREATE TABLE IF NOT EXISTS preferences (key TEXT PRIMARY KEY NOT NULL, type INTEGER NOT NULL, "
          "value TEXT NOT NULL)"))) {
    return false;
  }
  if (!query.exec(QStringLiteral("CREATE TABLE IF NOT EXISTS preference_lengths (key TEXT PRIMARY KEY NOT NULL, "
                                 "length INTEGER NOT NULL)"))) {
    return false;
  }
  // Forward only: the rows are not cached as they are read.
  query.setForwardOnly(true);
  // Values kept on disk are not read, nor are their rows: their keys come from the two key indexes alone (a long
  // row's first bytes fill most of a page). A length recorded for a value an older build has since replaced only
  // means that value is read on demand too.
  if (!query.exec(
          QStringLiteral("SELECT l.key FROM preference_lengths l WHERE l.key IN (SELECT key FROM preferences)"))) {
    return false;
  }
  QSet<QString> onDisk;
  while (query.next()) onDisk.insert(query.value(0).toString());
  if (query.lastError().isValid()) return false;
  // The other rows in the key's order, so through the key's index: the pages of the rows kept on disk are skipped.
  if (!query.exec(QStringLiteral("SELECT p.key, p.type, p.value FROM preferences p "
                                 "WHERE p.key NOT IN (SELECT key FROM preference_lengths) ORDER BY p.key"))) {
    return false;
  }
  QHash<QString, Value> loaded;
  while (query.next()) {
    // Unknown types from a newer build are skipped, not fatal.
    if (auto value = decodeStored(query.value(1).toInt(), query.value(2).toString())) {
      loaded.insert(query.value(0).toString(), std::move(*value));
    }
  }
  // A page that does not read ends the pass early.
  if (query.lastError().isValid()) return false;
  m_onDisk = std::move(onDisk);
  m_values = std::move(loaded);
  return true;
}

void PreferenceStore::quarantine() {
  if (!QFile::exists(m_filePath)) return;
  const QString aside = m_filePath + QStringLiteral(".damaged-") + QString::number(QDateTime::currentMSecsSinceEpoch());
  QFile::rename(m_filePath, aside);
  for (const auto* suffix : {"-wal", "-shm"}) {
    QFile::remove(m_filePath + QString::fromLatin1(suffix));
  }
  QFile::remove(recheckMarkerPath(m_filePath));
  m_quarantinedPath = aside;
  qCWarning(lcStorage).noquote() << "Damaged preference store moved aside to" << aside;
}

QStringList PreferenceStore::keys() const {
  QStringList out = m_values.keys();
  for (const QString& key : m_onDisk) out.append(key);
  out.sort();
  return out;
}

QStringList PreferenceStore::keysStartingWith(const QString& prefix) const {
  QStringList out;
  for (auto it = m_values.keyBegin(); it != m_values.keyEnd(); ++it) {
    if (it->startsWith(prefix)) out.append(*it);
  }
  for (const QString& key : m_onDisk) {
    if (key.startsWith(prefix)) out.append(key);
  }
  return out;
}

std::optional<PreferenceStore::Value> PreferenceStore::value(const QString& key) const {
  auto it = m_values.constFind(key);
  if (it != m_values.constEnd()) return *it;
  if (!m_onDisk.contains(key)) return std::nullopt;
  if (m_readerConnectionName.isEmpty()) m_readerConnectionName = m_connectionName + QStringLiteral("-reader");
  return readStored(m_filePath, m_readerConnectionName, key);
}

namespace {

// The named connection of the calling thread, opened read-only when new; none when the file does not open.
std::optional<QSqlDatabase> readConnection(const QString& filePath, const QString& connectionName) {
  QSqlDatabase db = QSqlDatabase::database(connectionName, false);
  if (!db.isValid()) {
    db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), connectionName);
    db.setDatabaseName(filePath);
    db.setConnectOptions(QStringLiteral("QSQLITE_OPEN_READONLY"));
  }
  if (!db.isOpen() && !db.open()) {
    qCWarning(lcStorage).noquote() << "Preference store not readable:" << db.lastError().text();
    return std::nullopt;
  }
  return db;
}

}  // namespace

std::optional<std::pair<int, QByteArray>> PreferenceStore::readStoredBytes(const QString& filePath,
                                                                           const QString& connectionName,
                                                                           const QString& key) {
  const std::optional<QSqlDatabase> db = readConnection(filePath, connectionName);
  if (!db) return std::nullopt;
  QSqlQuery query(*db);
  query.exec(mmapPragma());
  query.setForwardOnly(true);
  // The stored UTF-8 bytes as they are: asking the driver for text has SQLite convert the whole value to UTF-16
  // in a buffer of its own before Qt copies it (twice the memory of a long value, and slower).
  query.prepare(QStringLiteral("SELECT type, CAST(value AS BLOB) FROM preferences WHERE key = ?"));
  query.addBindValue(key);
  if (!query.exec()) {
    qCWarning(lcStorage).noquote() << "Preference read failed:" << query.lastError().text();
    return std::nullopt;
  }
  if (!query.next()) return std::nullopt;
  std::pair<int, QByteArray> stored(query.value(0).toInt(), query.value(1).toByteArray());
  query.finish();
  return stored;
}

std::optional<int> PreferenceStore::readStoredType(const QString& filePath, const QString& connectionName,
                                                   const QString& key) {
  const std::optional<QSqlDatabase> db = readConnection(filePath, connectionName);
  if (!db) return std::nullopt;
  QSqlQuery query(*db);
  query.setForwardOnly(true);
  query.prepare(QStringLiteral("SELECT type FROM preferences WHERE key = ?"));
  query.addBindValue(key);
  if (!query.exec() || !query.next()) return std::nullopt;
  const int type = query.value(0).toInt();
  query.finish();
  return type;
}

std::optional<QHash<QString, QByteArray>> PreferenceStore::readStoredTexts(const QString& filePath,
                                                                           const QString& connectionName,
                                                                           const QStringList& keys) {
  const std::optional<QSqlDatabase> db = readConnection(filePath, connectionName);
  if (!db) return std::nullopt;
  QSqlQuery query(*db);
  query.exec(mmapPragma());
  query.setForwardOnly(true);
  query.prepare(QStringLiteral("SELECT CAST(value AS BLOB) FROM preferences WHERE key = ? AND type = ?"));
  QHash<QString, QByteArray> read;
  read.reserve(keys.size());
  for (const QString& key : keys) {
    query.bindValue(0, key);
    query.bindValue(1, int(ValueType::Text));
    if (!query.exec()) {
      qCWarning(lcStorage).noquote() << "Preference read failed:" << query.lastError().text();
      return std::nullopt;
    }
    if (query.next()) read.insert(key, query.value(0).toByteArray());
    query.finish();
  }
  return read;
}

namespace {

// Runs through the stored rows whose keys start with the prefix (of the one type when given), handing each row's
// key, type and UTF-8 bytes to take; false when the file or the query fails.
bool forEachStoredUnder(const QString& filePath, const QString& connectionName, const QString& prefix,
                        std::optional<PreferenceStore::ValueType> type,
                        const std::function<void(QString key, int type, QByteArray bytes)>& take) {
  Q_ASSERT(!prefix.isEmpty() && prefix.back() < QChar(0xD800));
  const std::optional<QSqlDatabase> db = readConnection(filePath, connectionName);
  if (!db) return false;
  QSqlQuery query(*db);
  query.exec(mmapPragma());
  query.setForwardOnly(true);
  // A range of the key's index: the keys from the prefix up to the prefix with its last character the next one.
  QString end = prefix;
  end.back() = QChar(end.back().unicode() + 1);
  QString sql = QStringLiteral("SELECT key, type, CAST(value AS BLOB) FROM preferences WHERE key >= ? AND key < ?");
  if (type) sql += QStringLiteral(" AND type = ?");
  query.prepare(sql);
  query.addBindValue(prefix);
  query.addBindValue(end);
  if (type) query.addBindValue(int(*type));
  if (!query.exec()) {
    qCWarning(lcStorage).noquote() << "Preference read failed:" << query.lastError().text();
    return false;
  }
  while (query.next()) {
    QString key = query.value(0).toString();
    if (key.startsWith(prefix)) take(std::move(key), query.value(1).toInt(), query.value(2).toByteArray());
  }
  if (query.lastError().isValid()) {
    qCWarning(lcStorage).noquote() << "Preference read failed:" << query.lastError().text();
    return false;
  }
  query.finish();
  return true;
}

}  // namespace

std::optional<QHash<QString, QByteArray>> PreferenceStore::readStoredTextsUnder(const QString& filePath,
                                                                                const QString& connectionName,
                                                                                const QString& prefix) {
  QHash<QString, QByteArray> read;
  const bool done = forEachStoredUnder(
      filePath, connectionName, prefix, ValueType::Text,
      [&read](QString key, int, QByteArray bytes) { read.insert(std::move(key), std::move(bytes)); });
  if (!done) return std::nullopt;
  return read;
}

std::optional<QHash<QString, PreferenceStore::Value>> PreferenceStore::readStoredValuesUnder(
    const QString& filePath, const QString& connectionName, const QString& prefix) {
  QHash<QString, Value> read;
  const bool done = forEachStoredUnder(
      filePath, connectionName, prefix, std::nullopt, [&read](QString key, int type, QByteArray bytes) {
        if (std::optional<Value> value = decodeStored(type, QString::fromUtf8(bytes))) {
          read.insert(std::move(key), std::move(*value));
        }
      });
  if (!done) return std::nullopt;
  return read;
}

std::optional<PreferenceStore::Value> PreferenceStore::readStored(const QString& filePath,
                                                                  const QString& connectionName, const QString& key) {
  std::optional<std::pair<int, QByteArray>> stored = readStoredBytes(filePath, connectionName, key);
  if (!stored) return std::nullopt;
  const QString text = QString::fromUtf8(std::exchange(stored->second, QByteArray()));
  return decodeStored(stored->first, text);
}

namespace {

// Reads one stored text on a worker thread through a connection of its own, closed after; read turns the stored
// type and UTF-8 bytes into the answer there.
template <typename T>
QFuture<std::optional<T>> readTextOnWorker(QString filePath, QString connectionName, QString key,
                                           std::optional<T> (*read)(std::pair<int, QByteArray>)) {
  return QtConcurrent::run([filePath, connectionName, key, read] {
    std::optional<T> answer;
    {
      std::optional<std::pair<int, QByteArray>> stored =
          PreferenceStore::readStoredBytes(filePath, connectionName, key);
      if (stored && stored->first == int(PreferenceStore::ValueType::Text)) answer = read(std::move(*stored));
      QSqlDatabase::database(connectionName, false).close();
    }
    QSqlDatabase::removeDatabase(connectionName);
    return answer;
  });
}

}  // namespace

QString PreferenceStore::newReadConnectionName() const {
  return m_connectionName + QStringLiteral("-read-") + QUuid::createUuid().toString(QUuid::WithoutBraces);
}

QCoro::Task<std::optional<QByteArray>> PreferenceStore::getUtf8Async(QString key) const {
  if (!m_onDisk.contains(key)) {
    const std::optional<QString> text = getString(key);
    co_return text ? std::optional(text->toUtf8()) : std::nullopt;
  }
  QFuture<std::optional<QByteArray>> reading = readTextOnWorker<QByteArray>(
      m_filePath, newReadConnectionName(), key,
      [](std::pair<int, QByteArray> stored) { return std::optional(std::move(stored.second)); });
  std::optional<QByteArray> bytes = co_await reading;
  co_return bytes;
}

QCoro::Task<QHash<QString, QByteArray>> PreferenceStore::getUtf8ManyAsync(QStringList keys) const {
  // Held texts are shared with the worker, which encodes them; a few are encoded here rather than handed over.
  constexpr qsizetype kEncodedHere = 64;
  QList<std::pair<QString, QString>> held;
  QStringList onDisk;
  for (const QString& key : std::as_const(keys)) {
    if (m_onDisk.contains(key)) {
      onDisk.append(key);
    } else if (const auto value = m_values.constFind(key);
               value != m_values.cend() && std::holds_alternative<QString>(value.value())) {
      held.append({key, std::get<QString>(value.value())});
    }
  }
  if (onDisk.isEmpty() && held.size() <= kEncodedHere) {
    QHash<QString, QByteArray> answer;
    answer.reserve(held.size());
    for (const auto& [key, text] : std::as_const(held)) answer.insert(key, text.toUtf8());
    co_return answer;
  }
  QFuture<QHash<QString, QByteArray>> reading = QtConcurrent::run(
      [filePath = m_filePath, connectionName = onDisk.isEmpty() ? QString() : newReadConnectionName(), onDisk, held] {
        QHash<QString, QByteArray> read;
        if (!onDisk.isEmpty()) read = readStoredTexts(filePath, connectionName, onDisk).value_or(read);
        read.reserve(held.size() + read.size());
        for (const auto& [key, text] : held) read.insert(key, text.toUtf8());
        if (onDisk.isEmpty()) return read;
        QSqlDatabase::database(connectionName, false).close();
        QSqlDatabase::removeDatabase(connectionName);
        return read;
      });
  QHash<QString, QByteArray> read = co_await reading;
  co_return read;
}

QCoro::Task<std::optional<QString>> PreferenceStore::getStringAsync(QString key) const {
  if (!m_onDisk.contains(key)) co_return getString(key);
  QFuture<std::optional<QString>> reading =
      readTextOnWorker<QString>(m_filePath, newReadConnectionName(), key, [](std::pair<int, QByteArray> stored) {
        return std::optional(QString::fromUtf8(std::exchange(stored.second, QByteArray())));
      });
  std::optional<QString> text = co_await reading;
  co_return text;
}

template <typename T>
static std::optional<T> typed(const std::optional<PreferenceStore::Value>& value) {
  if (!value) return std::nullopt;
  if (const auto* v = std::get_if<T>(&*value)) return *v;
  return std::nullopt;
}

std::optional<QString> PreferenceStore::getString(const QString& key) const { return typed<QString>(value(key)); }
std::optional<bool> PreferenceStore::getBool(const QString& key) const { return typed<bool>(value(key)); }
std::optional<qint64> PreferenceStore::getInt(const QString& key) const { return typed<qint64>(value(key)); }
std::optional<double> PreferenceStore::getDouble(const QString& key) const { return typed<double>(value(key)); }
std::optional<QStringList> PreferenceStore::getStringList(const QString& key) const {
  return typed<QStringList>(value(key));
}

QCoro::Task<bool> PreferenceStore::setString(QString key, QString value) {
  return writeAsync(std::move(key), Value(std::move(value)));
}
QCoro::Task<bool> PreferenceStore::setStringOnDisk(QString key, QString value) {
  return writeAsync(std::move(key), Value(std::move(value)), true);
}
QCoro::Task<bool> PreferenceStore::setBool(QString key, bool value) { return writeAsync(std::move(key), Value(value)); }
QCoro::Task<bool> PreferenceStore::setInt(QString key, qint64 value) {
  return writeAsync(std::move(key), Value(value));
}
QCoro::Task<bool> PreferenceStore::setDouble(QString key, double value) {
  return writeAsync(std::move(key), Value(value));
}
QCoro::Task<bool> PreferenceStore::setStringList(QString key, QStringList value) {
  return writeAsync(std::move(key), Value(std::move(value)));
}
QCoro::Task<bool> PreferenceStore::remove(QString key) { return writeAsync(std::move(key), std::nullopt); }

bool PreferenceStore::write(const QString& key, const Value& value) { return writeSync(key, value); }
bool PreferenceStore::erase(const QString& key) { return writeSync(key, std::nullopt); }

std::shared_ptr<PreferenceStore::Write> PreferenceStore::submit(const QString& key, std::optional<Value> value,
                                                                bool onDisk) {
  auto write = std::make_shared<Write>();
  write->key = key;
  write->onDisk = onDisk;
  if (value) {
    std::visit(
        [&](const auto& v) {
          using T = std::decay_t<decltype(v)>;
          if constexpr (std::is_same_v<T, QString>) {
            write->type = ValueType::Text;
            write->text = v;
          } else if constexpr (std::is_same_v<T, bool>) {
            write->type = ValueType::Flag;
            write->text = v ? QStringLiteral("1") : QStringLiteral("0");
          } else if constexpr (std::is_same_v<T, qint64>) {
            write->type = ValueType::Integer;
            write->text = QString::number(v);
          } else if constexpr (std::is_same_v<T, double>) {
            write->type = ValueType::Real;
            write->text = QString::number(v, 'g', 17);
          } else {
            write->type = ValueType::TextList;
            write->text = encodeList(v);
          }
        },
        *value);
  }
  write->value = std::move(value);
  m_unapplied.append(write);
  m_writer->submit(write);
  return write;
}

QCoro::Task<bool> PreferenceStore::writeAsync(QString key, std::optional<Value> value, bool onDisk) {
  if (!m_usable) co_return false;
  const OneShot<bool> result = submit(key, std::move(value), onDisk)->result;
  const bool written = co_await result.wait();
  co_return written;
}

bool PreferenceStore::writeSync(const QString& key, std::optional<Value> value) {
  if (!m_usable) return false;
  const std::shared_ptr<Write> write = submit(key, std::move(value));
  m_writer->waitFor(*write);
  applyFinishedWrites();
  return write->written;
}

void PreferenceStore::waitForWrites() {
  if (m_unapplied.isEmpty()) return;
  m_writer->waitFor(*m_unapplied.constLast());
}

void PreferenceStore::applyFinishedWrites() {
  const QPointer<PreferenceStore> self = this;
  while (self && !m_unapplied.isEmpty() && m_writer->isDone(*m_unapplied.constFirst())) {
    const std::shared_ptr<Write> write = m_unapplied.takeFirst();
    bool changed = false;
    if (write->written) {
      auto previous = m_values.find(write->key);
      if (previous != m_values.end()) {
        m_writer->discard(std::move(*previous));
        m_values.erase(previous);
        changed = true;
      }
      if (m_onDisk.remove(write->key)) changed = true;
      if (write->value && (write->onDisk || keptOnDisk(write->text))) {
        // On disk now; memory does not keep it. Its buffer is given back on the writer thread.
        write->text = QString();
        m_writer->discard(std::move(*write->value));
        write->value.reset();
        m_onDisk.insert(write->key);
        changed = true;
      } else if (write->value) {
        m_values.insert(write->key, *write->value);
        changed = true;
      }
    }
    write->result.complete(write->written);
    // A listener may write again or delete the store; the loop checks both.
    if (changed) Q_EMIT valueChanged(write->key);
  }
}

}  // namespace tovan
