#pragma once

#include <QByteArray>
#include <QList>
#include <QPair>
#include <optional>

namespace tovan {

// HTTP header fields in order; names compare without regard to letter case. A name may repeat.
class HttpHeaders {
 public:
  using Entry = QPair<QByteArray, QByteArray>;

  // Replaces every field of that name with one field.
  void set(const QByteArray& name, const QByteArray& value);
  void add(const QByteArray& name, const QByteArray& value);
  void remove(const QByteArray& name);
  bool contains(const QByteArray& name) const;
  // The first value of the name.
  std::optional<QByteArray> value(const QByteArray& name) const;
  QList<QByteArray> values(const QByteArray& name) const;

  const QList<Entry>& entries() const { return m_entries; }
  bool isEmpty() const { return m_entries.isEmpty(); }

 private:
  QList<Entry> m_entries;
};

}  // namespace tovan
