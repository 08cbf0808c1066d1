#pragma once

#include <QLatin1StringView>
#include <QList>
#include <QString>
#include <QStringList>
#include <QStringView>
#include <concepts>
#include <initializer_list>
#include <utility>
#include <variant>

class QJsonValue;

namespace tovan {

class JsonValue;

// A JSON list; implicitly shared.
using JsonArray = QList<JsonValue>;

// A JSON object whose keys keep their order; implicitly shared. Lookups are linear, which is what the small
// objects of the wire format want.
class JsonObject {
 public:
  using Member = std::pair<QString, JsonValue>;

  JsonObject() = default;
  // The keys must be distinct.
  JsonObject(std::initializer_list<Member> members);
  explicit JsonObject(QList<Member> members);

  qsizetype size() const { return m_members.size(); }
  bool isEmpty() const { return m_members.isEmpty(); }
  bool contains(QLatin1StringView key) const { return indexOf(key) >= 0; }
  bool contains(QStringView key) const { return indexOf(key) >= 0; }
  // The value under the key; an undefined value when the key is absent.
  const JsonValue& value(QLatin1StringView key) const;
  const JsonValue& value(QStringView key) const;
  QStringList keys() const;
  const QList<Member>& members() const { return m_members; }
  QList<Member>::const_iterator begin() const { return m_members.cbegin(); }
  QList<Member>::const_iterator end() const { return m_members.cend(); }

  // Replaces the value of an existing key in its place, or appends the key.
  void insert(QString key, JsonValue value);
  void remove(QStringView key);

  // The same keys with equal values, in any order.
  friend bool operator==(const JsonObject& a, const JsonObject& b);

 private:
  qsizetype indexOf(QLatin1StringView key) const;
  qsizetype indexOf(QStringView key) const;

  QList<Member> m_members;
};

// One JSON value. Unlike QJsonValue it keeps integers and reals apart (3 and 3.0 differ), and an absent key
// reads as an undefined value, distinct from null.
class JsonValue {
 public:
  enum class Type { Undefined, Null, Bool, Integer, Real, String, Array, Object };

  JsonValue() = default;
  JsonValue(std::nullptr_t) : m_data(nullptr) {}
  JsonValue(bool value) : m_data(value) {}
  template <std::integral T>
  requires(!std::same_as<T, bool> && !std::same_as<T, char> && !std::same_as<T, char16_t> &&
           !std::same_as<T, char32_t> && !std::same_as<T, wchar_t> && !std::same_as<T, char8_t>) JsonValue(T value)
      : m_data(static_cast<qint64>(value)) {}
  JsonValue(double value) : m_data(value) {}
  JsonValue(QString text) : m_data(std::move(text)) {}
  JsonValue(QLatin1StringView text) : m_data(QString(text)) {}
  JsonValue(JsonArray array) : m_data(std::move(array)) {}
  JsonValue(JsonObject object) : m_data(std::move(object)) {}
  JsonValue(const char*) = delete;

  Type type() const { return static_cast<Type>(m_data.index()); }
  bool isUndefined() const { return type() == Type::Undefined; }
  bool isNull() const { return type() == Type::Null; }
  // Undefined or null.
  bool isAbsent() const { return type() <= Type::Null; }
  bool isBool() const { return type() == Type::Bool; }
  bool isTrue() const { return isBool() && std::get<bool>(m_data); }
  bool isInteger() const { return type() == Type::Integer; }
  bool isReal() const { return type() == Type::Real; }
  bool isNumber() const { return isInteger() || isReal(); }
  bool isString() const { return type() == Type::String; }
  bool isArray() const { return type() == Type::Array; }
  bool isObject() const { return type() == Type::Object; }

  bool toBool() const { return isTrue(); }
  // The integer; 0 for anything else.
  qint64 toInteger() const { return isInteger() ? std::get<qint64>(m_data) : 0; }
  // The number as a real; 0 for anything else.
  double toReal() const;
  // The text; "" for anything else.
  const QString& toString() const;
  // The list; empty for anything else.
  const JsonArray& toArray() const;
  // The object; empty for anything else.
  const JsonObject& toObject() const;

  // Bridges to Qt's JSON types, for data that went through them. Qt's parser has already read 3.0 as 3 and
  // QJsonObject sorts its keys, so neither survives the trip; an undefined value becomes null.
  static JsonValue fromQJsonValue(const QJsonValue& value);
  QJsonValue toQJsonValue() const;

  friend bool operator==(const JsonValue& a, const JsonValue& b) { return a.m_data == b.m_data; }

 private:
  std::variant<std::monostate, std::nullptr_t, bool, qint64, double, QString, JsonArray, JsonObject> m_data;
};

}  // namespace tovan
