/*
 * Keeps header fields in a plain list searched from the front, so order and repeated names
 * survive, and compares names in one place for lookup and removal alike.
 */
#include "core/network/http_headers.h"

namespace tovan {
namespace {

bool sameName(const QByteArray& a, const QByteArray& b) { return a.compare(b, Qt::CaseInsensitive) == 0; }

}  // namespace

// The new field goes to the end, not to the old one's place: setting A in [A, B] gives [B, A].
void HttpHeaders::set(const QByteArray& name, const QByteArray& value) {
  remove(name);
  add(name, value);
}

void HttpHeaders::add(const QByteArray& name, const QByteArray& value) { m_entries.append({name, value}); }

void HttpHeaders::remove(const QByteArray& name) {
  m_entries.removeIf([&](const Entry& entry) { return sameName(entry.first, name); });
}

// A field with an empty value still counts as present.
bool HttpHeaders::contains(const QByteArray& name) const { return value(name).has_value(); }

std::optional<QByteArray> HttpHeaders::value(const QByteArray& name) const {
  for (const auto& entry : m_entries) {
    if (sameName(entry.first, name)) return entry.second;
  }
  return std::nullopt;
}

QList<QByteArray> HttpHeaders::values(const QByteArray& name) const {
  QList<QByteArray> out;
  for (const auto& entry : m_entries) {
    if (sameName(entry.first, name)) out.append(entry.second);
  }
  return out;
}

}  // namespace tovan
