#pragma once

#include <QString>
#include <QVariant>
#include <QVariantMap>
#include <memory>

namespace tovan {

// The per-request map of extra values. Copies of a request share one map, so a value set by an interceptor
// is seen by later interceptors and by whoever handles the request's error.
class HttpExtras {
 public:
  HttpExtras() : m_values(std::make_shared<QVariantMap>()) {}
  explicit HttpExtras(QVariantMap values) : m_values(std::make_shared<QVariantMap>(std::move(values))) {}

  QVariant value(const QString& key) const { return m_values->value(key); }
  bool flag(const QString& key) const { return m_values->value(key).toBool(); }
  void insert(const QString& key, const QVariant& value) { m_values->insert(key, value); }
  bool contains(const QString& key) const { return m_values->contains(key); }
  QVariantMap toMap() const { return *m_values; }

 private:
  std::shared_ptr<QVariantMap> m_values;
};

}  // namespace tovan
