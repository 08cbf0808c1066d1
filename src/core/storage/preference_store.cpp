#include "core/storage/preference_store.h"

#include <QDateTime>
#include <QDebug>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QSqlError>
#include <QSqlQuery>
#include <QStandardPaths>
#include <QUuid>

namespace tovan {
namespace {

PreferenceStore* g_instance = nullptr;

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

}  // namespace

QCoro::Task<PreferenceStore*> PreferenceStore::open() { co_return &instance(); }

PreferenceStore& PreferenceStore::instance() {
  if (!g_instance) g_instance = new PreferenceStore(defaultStorePath());
  return *g_instance;
}

void PreferenceStore::setInstance(PreferenceStore* store) {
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
  {
    auto db = QSqlDatabase::database(m_connectionName, false);
    if (db.isOpen()) db.close();
  }
  QSqlDatabase::removeDatabase(m_connectionName);
  if (g_instance == this) g_instance = nullptr;
}

void PreferenceStore::openDatabase() {
  QFileInfo(m_filePath).dir().mkpath(QStringLiteral("."));
  for (int attempt = 0; attempt < 2; ++attempt) {
    {
      auto db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), m_connectionName);
      db.setDatabaseName(m_filePath);
      if (db.open() && loadAll()) {
        m_usable = true;
        return;
      }
      qWarning().noquote() << "Preference store unreadable:" << db.lastError().text();
      db.close();
    }
    QSqlDatabase::removeDatabase(m_connectionName);
    if (attempt == 0) quarantine();
  }
  m_values.clear();
}

bool PreferenceStore::loadAll() {
  auto db = QSqlDatabase::database(m_connectionName, false);
  QSqlQuery query(db);
  if (!query.exec(QStringLiteral("PRAGMA integrity_check")) || !query.next() ||
      query.value(0).toString() != QStringLiteral("ok")) {
    return false;
  }
  query.exec(QStringLiteral("PRAGMA journal_mode=WAL"));
  // WAL with NORMAL sync: a killed process never loses a committed write; only a power cut may drop the last ones.
  query.exec(QStringLiteral("PRAGMA synchronous=NORMAL"));
  if (!query.exec(QStringLiteral(
          "CREATE TABLE IF NOT EXISTS preferences (key TEXT PRIMARY KEY NOT NULL, type INTEGER NOT NULL, "
          "value TEXT NOT NULL)"))) {
    return false;
  }
  if (!query.exec(QStringLiteral("SELECT key, type, value FROM preferences"))) return false;
  QHash<QString, Value> loaded;
  while (query.next()) {
    const QString key = query.value(0).toString();
    const int type = query.value(1).toInt();
    const QString text = query.value(2).toString();
    switch (static_cast<ValueType>(type)) {
      case ValueType::Text: loaded.insert(key, text); break;
      case ValueType::Flag: loaded.insert(key, text == QStringLiteral("1")); break;
      case ValueType::Integer: loaded.insert(key, text.toLongLong()); break;
      case ValueType::Real: loaded.insert(key, text.toDouble()); break;
      case ValueType::TextList: {
        auto list = decodeList(text);
        if (list) loaded.insert(key, *list);
        break;
      }
      default: break;  // unknown types from a newer build are skipped, not fatal
    }
  }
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
  m_quarantinedPath = aside;
  qWarning().noquote() << "Damaged preference store moved aside to" << aside;
}

QStringList PreferenceStore::keys() const {
  QStringList out = m_values.keys();
  out.sort();
  return out;
}

std::optional<PreferenceStore::Value> PreferenceStore::value(const QString& key) const {
  auto it = m_values.constFind(key);
  if (it == m_values.constEnd()) return std::nullopt;
  return *it;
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

QCoro::Task<bool> PreferenceStore::setString(QString key, QString value) { co_return write(key, value); }
QCoro::Task<bool> PreferenceStore::setBool(QString key, bool value) { co_return write(key, value); }
QCoro::Task<bool> PreferenceStore::setInt(QString key, qint64 value) { co_return write(key, value); }
QCoro::Task<bool> PreferenceStore::setDouble(QString key, double value) { co_return write(key, value); }
QCoro::Task<bool> PreferenceStore::setStringList(QString key, QStringList value) { co_return write(key, value); }
QCoro::Task<bool> PreferenceStore::remove(QString key) { co_return erase(key); }

bool PreferenceStore::write(const QString& key, const Value& value) {
  if (!m_usable) return false;
  ValueType type = ValueType::Text;
  QString text;
  std::visit(
      [&](const auto& v) {
        using T = std::decay_t<decltype(v)>;
        if constexpr (std::is_same_v<T, QString>) {
          type = ValueType::Text;
          text = v;
        } else if constexpr (std::is_same_v<T, bool>) {
          type = ValueType::Flag;
          text = v ? QStringLiteral("1") : QStringLiteral("0");
        } else if constexpr (std::is_same_v<T, qint64>) {
          type = ValueType::Integer;
          text = QString::number(v);
        } else if constexpr (std::is_same_v<T, double>) {
          type = ValueType::Real;
          text = QString::number(v, 'g', 17);
        } else {
          type = ValueType::TextList;
          text = encodeList(v);
        }
      },
      value);
  auto db = QSqlDatabase::database(m_connectionName, false);
  if (!db.transaction()) return false;
  QSqlQuery query(db);
  query.prepare(QStringLiteral("INSERT OR REPLACE INTO preferences (key, type, value) VALUES (?, ?, ?)"));
  query.addBindValue(key);
  query.addBindValue(static_cast<int>(type));
  query.addBindValue(text.isNull() ? QStringLiteral("") : text);  // a null QString would bind as SQL NULL
  if (!query.exec() || !db.commit()) {
    qWarning().noquote() << "Preference write failed:" << query.lastError().text();
    db.rollback();
    return false;
  }
  m_values.insert(key, value);
  Q_EMIT valueChanged(key);
  return true;
}

bool PreferenceStore::erase(const QString& key) {
  if (!m_usable) return false;
  auto db = QSqlDatabase::database(m_connectionName, false);
  if (!db.transaction()) return false;
  QSqlQuery query(db);
  query.prepare(QStringLiteral("DELETE FROM preferences WHERE key = ?"));
  query.addBindValue(key);
  if (!query.exec() || !db.commit()) {
    db.rollback();
    return false;
  }
  if (m_values.remove(key) > 0) Q_EMIT valueChanged(key);
  return true;
}

}  // namespace tovan
