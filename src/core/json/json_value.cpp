/*
 * Implements an ordered JSON object as a plain member list, and the accessors and Qt conversions
 * of the value type. Lookups scan the list, and insertion and comparison build on them, relying on
 * keys being unique. A missing key or a value of another type does not throw: callers get a shared
 * undefined value, an empty container or zero.
 */
#include "core/json/json_value.h"

#include <QJsonArray>
#include <QJsonObject>
#include <QJsonValue>
#include <QVariant>

namespace tovan {
namespace {

// One shared instance, so that value() can return a reference even when the key is absent.
const JsonValue& undefinedValue() {
  static const JsonValue value;
  return value;
}

}  // namespace

JsonObject::JsonObject(std::initializer_list<Member> members) : JsonObject(QList<Member>(members)) {}

JsonObject::JsonObject(QList<Member> members) : m_members(std::move(members)) {
#ifndef QT_NO_DEBUG
  // Comparing every pair is quadratic, so only lists of up to 64 members are checked, in debug
  // builds. Callers have to supply distinct keys; the text reader merges repeats beforehand.
  if (m_members.size() <= 64) {
    for (qsizetype i = 1; i < m_members.size(); ++i) {
      for (qsizetype j = 0; j < i; ++j) Q_ASSERT(m_members[i].first != m_members[j].first);
    }
  }
#endif
}

qsizetype JsonObject::indexOf(QLatin1StringView key) const {
  for (qsizetype i = 0; i < m_members.size(); ++i) {
    // Latin-1 has one byte per UTF-16 unit, so unequal sizes rule out a match before any text is
    // compared.
    if (m_members[i].first.size() == key.size() && m_members[i].first == key) return i;
  }
  return -1;
}

qsizetype JsonObject::indexOf(QStringView key) const {
  for (qsizetype i = 0; i < m_members.size(); ++i) {
    if (m_members[i].first == key) return i;
  }
  return -1;
}

const JsonValue& JsonObject::value(QLatin1StringView key) const {
  const qsizetype index = indexOf(key);
  // The reference points into the member list and holds only until the object changes.
  return index < 0 ? undefinedValue() : m_members[index].second;
}

const JsonValue& JsonObject::value(QStringView key) const {
  const qsizetype index = indexOf(key);
  return index < 0 ? undefinedValue() : m_members[index].second;
}

QStringList JsonObject::keys() const {
  QStringList keys;
  keys.reserve(m_members.size());
  for (const Member& member : m_members) keys.append(member.first);
  return keys;
}

void JsonObject::insert(QString key, JsonValue value) {
  const qsizetype index = indexOf(QStringView(key));
  if (index >= 0) {
    // An existing key keeps its position and gets only a new value.
    m_members[index].second = std::move(value);
  } else {
    m_members.append({std::move(key), std::move(value)});
  }
}

void JsonObject::remove(QStringView key) {
  const qsizetype index = indexOf(key);
  if (index >= 0) m_members.removeAt(index);
}

// Key order does not matter. With equal sizes and unique keys, finding each member of one object
// in the other is enough.
bool operator==(const JsonObject& a, const JsonObject& b) {
  if (a.m_members.size() != b.m_members.size()) return false;
  for (qsizetype i = 0; i < a.m_members.size(); ++i) {
    const JsonObject::Member& member = a.m_members[i];
    // Objects written by the same code share their order: try the same position first.
    if (b.m_members[i].first == member.first) {
      if (!(b.m_members[i].second == member.second)) return false;
      continue;
    }
    const qsizetype index = b.indexOf(QStringView(member.first));
    if (index < 0 || !(b.m_members[index].second == member.second)) return false;
  }
  return true;
}

double JsonValue::toReal() const {
  if (isReal()) return std::get<double>(m_data);
  // Integers beyond 2^53 may be rounded: 9007199254740993 gives 9007199254740992.
  if (isInteger()) return static_cast<double>(std::get<qint64>(m_data));
  return 0;
}

const QString& JsonValue::toString() const {
  // Static, because the caller receives a reference that has to outlive the call.
  static const QString empty;
  return isString() ? std::get<QString>(m_data) : empty;
}

const JsonArray& JsonValue::toArray() const {
  static const JsonArray empty;
  return isArray() ? std::get<JsonArray>(m_data) : empty;
}

const JsonObject& JsonValue::toObject() const {
  static const JsonObject empty;
  return isObject() ? std::get<JsonObject>(m_data) : empty;
}

JsonValue JsonValue::fromQJsonValue(const QJsonValue& value) {
  switch (value.type()) {
    case QJsonValue::Null: return JsonValue(nullptr);
    case QJsonValue::Bool: return JsonValue(value.toBool());
    case QJsonValue::Double:
      // QJsonValue reports integers and reals both as Double; only the variant's type shows which
      // one it holds.
      if (value.toVariant().typeId() == QMetaType::LongLong) return JsonValue(value.toInteger());
      return JsonValue(value.toDouble());
    case QJsonValue::String: return JsonValue(value.toString());
    case QJsonValue::Array: {
      const QJsonArray source = value.toArray();
      JsonArray array;
      array.reserve(source.size());
      for (const QJsonValue& element : source) array.append(fromQJsonValue(element));
      return JsonValue(std::move(array));
    }
    case QJsonValue::Object: {
      const QJsonObject source = value.toObject();
      JsonObject object;
      // Members arrive in QJsonObject's sorted order, which becomes this object's order.
      for (auto it = source.begin(); it != source.end(); ++it) object.insert(it.key(), fromQJsonValue(it.value()));
      return JsonValue(std::move(object));
    }
    case QJsonValue::Undefined: return JsonValue();
  }
  return JsonValue();
}

QJsonValue JsonValue::toQJsonValue() const {
  switch (type()) {
    case Type::Undefined:
    // Inserting an undefined QJsonValue into a QJsonObject would remove the key, so null is used
    // to keep the member.
    case Type::Null: return QJsonValue(QJsonValue::Null);
    case Type::Bool: return QJsonValue(isTrue());
    case Type::Integer: return QJsonValue(toInteger());
    case Type::Real: return QJsonValue(toReal());
    case Type::String: return QJsonValue(toString());
    case Type::Array: {
      QJsonArray array;
      for (const JsonValue& element : toArray()) array.append(element.toQJsonValue());
      return array;
    }
    case Type::Object: {
      QJsonObject object;
      for (const JsonObject::Member& member : toObject()) object.insert(member.first, member.second.toQJsonValue());
      return object;
    }
  }
  return QJsonValue();
}

}  // namespace tovan
