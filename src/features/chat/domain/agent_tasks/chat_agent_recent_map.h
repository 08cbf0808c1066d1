#pragma once

#include <QHash>
#include <QString>
#include <QStringList>
#include <iterator>
#include <list>
#include <utility>

namespace tovan {

// A map from text keys to values that keeps its entries from least to most recently used. Lookups, touches,
// insertions and removals are constant time on average. Pointers to values stay valid until their entry is
// removed.
template <typename V>
class ChatAgentRecentMap {
 public:
  qsizetype size() const { return m_index.size(); }
  bool isEmpty() const { return m_index.isEmpty(); }
  bool contains(const QString& key) const { return m_index.contains(key); }

  // The value without touching it; null when the key is not held.
  V* find(const QString& key) {
    const auto it = m_index.constFind(key);
    return it == m_index.cend() ? nullptr : &it.value()->second;
  }
  const V* find(const QString& key) const {
    const auto it = m_index.constFind(key);
    return it == m_index.cend() ? nullptr : &it.value()->second;
  }

  // Makes the entry the most recent one and returns its value; null when the key is not held.
  V* touch(const QString& key) {
    const auto it = m_index.constFind(key);
    if (it == m_index.cend()) return nullptr;
    m_entries.splice(m_entries.end(), m_entries, it.value());
    return &m_entries.back().second;
  }

  // Stores the value as the most recent entry, replacing a held one.
  V& put(const QString& key, V value) {
    if (V* held = touch(key)) {
      *held = std::move(value);
      return *held;
    }
    m_entries.emplace_back(key, std::move(value));
    m_index.insert(key, std::prev(m_entries.end()));
    return m_entries.back().second;
  }

  bool remove(const QString& key) {
    const auto it = m_index.constFind(key);
    if (it == m_index.cend()) return false;
    m_entries.erase(it.value());
    m_index.erase(it);
    return true;
  }

  // The least recently used key; the map must not be empty.
  const QString& firstKey() const { return m_entries.front().first; }
  void removeFirst() { remove(QString(m_entries.front().first)); }

  // Keys from least to most recently used.
  QStringList keys() const {
    QStringList keys;
    keys.reserve(size());
    for (const auto& entry : m_entries) keys.append(entry.first);
    return keys;
  }

  void clear() {
    m_entries.clear();
    m_index.clear();
  }

 private:
  using Entries = std::list<std::pair<QString, V>>;
  Entries m_entries;
  QHash<QString, typename Entries::iterator> m_index;
};

}  // namespace tovan
