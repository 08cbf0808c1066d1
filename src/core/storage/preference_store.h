#pragma once

#include <qcoro/qcorotask.h>
#include <QHash>
#include <QList>
#include <QObject>
#include <QSet>
#include <QSqlDatabase>
#include <QString>
#include <QStringList>
#include <memory>
#include <optional>
#include <utility>
#include <variant>

namespace tovan {

// The typed key-value preference store of the application.
//
// Loaded once into memory, except texts longer than kOnDemandLength (a chat snapshot runs to megabytes): those
// stay on disk and are read when asked for, each time (getStringAsync reads them on a worker thread). Every
// write goes through to one SQLite file in a transaction, so a crash never leaves a half-written value. A damaged
// file is moved aside and the store starts empty.
//
// Disk writes run one at a time, in the order they were asked for, on a writer thread of the store with its
// own connection; memory changes and valueChanged follow on the owning thread once a write is on disk.
// Destroying the store finishes the writes already asked for.
class PreferenceStore : public QObject {
  Q_OBJECT
 public:
  using Value = std::variant<QString, bool, qint64, double, QStringList>;
  enum class ValueType { Text = 0, Flag = 1, Integer = 2, Real = 3, TextList = 4 };
  // Stored texts (and encoded text lists) longer than this, in UTF-16 units, are not held in memory.
  static constexpr qsizetype kOnDemandLength = 64 * 1024;

  // The process-wide store in the application's data folder, opened on first use.
  static QCoro::Task<PreferenceStore*> open();
  static PreferenceStore& instance();
  // Starts opening the process-wide store on a worker thread (checking and loading the file takes tens of
  // milliseconds); open() then awaits that opening and instance() blocks on it. Call on the thread that owns
  // the store, once the application object exists. Does nothing when the store is open or being opened.
  static void openInBackground();
  // The file of the process-wide store.
  static QString defaultFilePath();
  // The process-wide store when it is open; null when it is not, or still being opened.
  static PreferenceStore* openedInstance();
  // How a file is checked when a store opens it: in full when the file (with its write-ahead log) is at most
  // fullCheckBytes long, or when the last check found it damaged; else by SQLite's own errors while it is opened
  // and loaded, and in full on the writer thread once it is idle deferredCheckMs after the opening. A file that
  // check finds damaged is moved aside by the next opening.
  struct OpeningCheck {
    qint64 fullCheckBytes = 8 * 1024 * 1024;
    int deferredCheckMs = 10'000;
  };
  // For every store opened after (tests).
  static void setOpeningCheck(OpeningCheck check);
  // Replaces the process-wide store (tests); the previous one is deleted. nullptr resets.
  static void setInstance(PreferenceStore* store);

  // A store over the given file (created when missing).
  explicit PreferenceStore(const QString& filePath, QObject* parent = nullptr);
  ~PreferenceStore() override;

  QString filePath() const { return m_filePath; }
  // The path the damaged file was moved to while opening, empty when the file was sound.
  QString quarantinedPath() const { return m_quarantinedPath; }

  bool containsKey(const QString& key) const { return m_values.contains(key) || m_onDisk.contains(key); }
  QStringList keys() const;
  // The keys that start with the prefix, in no order.
  QStringList keysStartingWith(const QString& prefix) const;
  // A value kept on disk is read on the calling thread; one that a pending write replaces may read as the new
  // value once that write is on disk.
  std::optional<Value> value(const QString& key) const;
  std::optional<QString> getString(const QString& key) const;
  // As getString, but a value kept on disk is read on a worker thread.
  QCoro::Task<std::optional<QString>> getStringAsync(QString key) const;
  // A text value as its UTF-8 bytes; one kept on disk is read on a worker thread as it is stored, with no UTF-16
  // copy. None for a missing value or one of another type.
  QCoro::Task<std::optional<QByteArray>> getUtf8Async(QString key) const;
  // Several text values as their UTF-8 bytes; those kept on disk are read together on one worker thread. Missing
  // keys and values of another type are left out.
  QCoro::Task<QHash<QString, QByteArray>> getUtf8ManyAsync(QStringList keys) const;
  // The stored type and UTF-8 bytes of a key's value through the named connection of the calling thread
  // (opened read-only when new); none when it is gone or unreadable.
  static std::optional<std::pair<int, QByteArray>> readStoredBytes(const QString& filePath,
                                                                   const QString& connectionName, const QString& key);
  // The stored type of a key's value, without reading the value, through the named connection of the calling
  // thread (opened read-only when new); none when the key is missing or the file does not read.
  static std::optional<int> readStoredType(const QString& filePath, const QString& connectionName, const QString& key);
  // The text values of the keys given, as their stored UTF-8 bytes, through the named connection of the calling
  // thread (opened read-only when new); missing keys and values of another type are left out. None when the file
  // or a query fails.
  static std::optional<QHash<QString, QByteArray>> readStoredTexts(const QString& filePath,
                                                                   const QString& connectionName,
                                                                   const QStringList& keys);
  // The text values of the keys that start with the prefix (not empty, ending in a character below U+D800), as
  // their stored UTF-8 bytes, through the named connection of the calling thread (opened read-only when new).
  // Values of another type are left out; none when the file or the query fails.
  static std::optional<QHash<QString, QByteArray>> readStoredTextsUnder(const QString& filePath,
                                                                        const QString& connectionName,
                                                                        const QString& prefix);
  // The values of the keys that start with the prefix (as readStoredTextsUnder), decoded as the store decodes them;
  // values of an unknown type are left out. None when the file or the query fails.
  static std::optional<QHash<QString, Value>> readStoredValuesUnder(const QString& filePath,
                                                                    const QString& connectionName,
                                                                    const QString& prefix);
  // Whether the key's value is kept on disk rather than in memory.
  bool isKeptOnDisk(const QString& key) const { return m_onDisk.contains(key); }
  std::optional<bool> getBool(const QString& key) const;
  std::optional<qint64> getInt(const QString& key) const;
  std::optional<double> getDouble(const QString& key) const;
  std::optional<QStringList> getStringList(const QString& key) const;

  // Writes complete when the value is on disk and in memory; they fail (false) only when the disk write
  // failed, in which case memory keeps the previous value. Until then reads answer the previous value.
  QCoro::Task<bool> setString(QString key, QString value);
  // As setString, but the value is kept on disk whatever its length: for many values each read only when needed.
  QCoro::Task<bool> setStringOnDisk(QString key, QString value);
  QCoro::Task<bool> setBool(QString key, bool value);
  QCoro::Task<bool> setInt(QString key, qint64 value);
  QCoro::Task<bool> setDouble(QString key, double value);
  QCoro::Task<bool> setStringList(QString key, QStringList value);
  QCoro::Task<bool> remove(QString key);

  // Synchronous forms of the writes, for code that is not a coroutine. They block until every write asked
  // for before them and their own are on disk, and answer with memory updated.
  bool write(const QString& key, const Value& value);
  bool erase(const QString& key);

 Q_SIGNALS:
  void valueChanged(const QString& key);

 private:
  struct Write;
  class Writer;

  void openDatabase();
  void startWriter();
  bool loadAll();
  void quarantine();
  // Reads a value kept on disk through a connection of the calling thread; none when it is gone or unreadable.
  static std::optional<Value> readStored(const QString& filePath, const QString& connectionName, const QString& key);
  QString newReadConnectionName() const;
  // Queues the disk write of a value (none: removal) behind every earlier one.
  std::shared_ptr<Write> submit(const QString& key, std::optional<Value> value, bool onDisk = false);
  QCoro::Task<bool> writeAsync(QString key, std::optional<Value> value, bool onDisk = false);
  bool writeSync(const QString& key, std::optional<Value> value);
  // Blocks until every write asked for so far is on disk (memory follows on a later turn).
  void waitForWrites();
  // Applies the writes that reached the disk to memory, in queue order, and tells their waiters.
  void applyFinishedWrites();

  QString m_filePath;
  QString m_connectionName;
  QString m_quarantinedPath;
  QHash<QString, Value> m_values;
  QSet<QString> m_onDisk;                  // keys whose value is only on disk
  mutable QString m_readerConnectionName;  // opened on the owning thread on the first read from disk
  bool m_usable = false;
  // The opening checked the whole file: the writer need not.
  bool m_checkedInFull = false;
  std::unique_ptr<Writer> m_writer;
  QList<std::shared_ptr<Write>> m_unapplied;  // asked for, not yet in memory; oldest first
};

}  // namespace tovan
