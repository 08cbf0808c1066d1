#pragma once

#include <qcoro/qcorotask.h>
#include <QHash>
#include <QObject>
#include <QSqlDatabase>
#include <QString>
#include <QStringList>
#include <optional>
#include <variant>

namespace tovan {

// The typed key-value preference store of the application.
//
// Loaded once into memory; every write goes through to one SQLite file in a transaction, so a crash
// never leaves a half-written value. A damaged file is moved aside and the store starts empty.
class PreferenceStore : public QObject {
  Q_OBJECT
 public:
  using Value = std::variant<QString, bool, qint64, double, QStringList>;
  enum class ValueType { Text = 0, Flag = 1, Integer = 2, Real = 3, TextList = 4 };

  // The process-wide store in the application's data folder, opened on first use.
  static QCoro::Task<PreferenceStore*> open();
  static PreferenceStore& instance();
  // Replaces the process-wide store (tests); the previous one is deleted. nullptr resets.
  static void setInstance(PreferenceStore* store);

  // A store over the given file (created when missing).
  explicit PreferenceStore(const QString& filePath, QObject* parent = nullptr);
  ~PreferenceStore() override;

  QString filePath() const { return m_filePath; }
  // The path the damaged file was moved to while opening, empty when the file was sound.
  QString quarantinedPath() const { return m_quarantinedPath; }

  bool containsKey(const QString& key) const { return m_values.contains(key); }
  QStringList keys() const;
  std::optional<Value> value(const QString& key) const;
  std::optional<QString> getString(const QString& key) const;
  std::optional<bool> getBool(const QString& key) const;
  std::optional<qint64> getInt(const QString& key) const;
  std::optional<double> getDouble(const QString& key) const;
  std::optional<QStringList> getStringList(const QString& key) const;

  // Writes complete when the value is on disk; they fail (false) only when the disk write failed,
  // in which case memory keeps the previous value.
  QCoro::Task<bool> setString(QString key, QString value);
  QCoro::Task<bool> setBool(QString key, bool value);
  QCoro::Task<bool> setInt(QString key, qint64 value);
  QCoro::Task<bool> setDouble(QString key, double value);
  QCoro::Task<bool> setStringList(QString key, QStringList value);
  QCoro::Task<bool> remove(QString key);

  // Synchronous forms of the writes, for code that is not a coroutine.
  bool write(const QString& key, const Value& value);
  bool erase(const QString& key);

 Q_SIGNALS:
  void valueChanged(const QString& key);

 private:
  void openDatabase();
  bool loadAll();
  void quarantine();

  QString m_filePath;
  QString m_connectionName;
  QString m_quarantinedPath;
  QHash<QString, Value> m_values;
  bool m_usable = false;
};

}  // namespace tovan
