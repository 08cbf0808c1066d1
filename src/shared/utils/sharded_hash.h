#pragma once

#include <QExplicitlySharedDataPointer>
#include <QHash>
#include <QList>
#include <QSharedData>
#include <array>
#include <initializer_list>
#include <iterator>
#include <utility>

namespace tovan {

// A hash table with the common QHash API whose entries are split by key over a fixed number of shards, each an
// implicitly shared QHash of its own. A copy shares everything; a write to a copy detaches the small array of
// shards and the one shard that holds the key, so a copy-then-change of a large table costs a fraction of the
// table. Iteration order is arbitrary, as QHash's is; equality does not depend on the order of the inserts.
// Iterators are read-only: a value changes through insert() or operator[].
template <typename Key, typename T>
class ShardedHash {
  static constexpr int kShardBits = 5;

 public:
  using key_type = Key;
  using mapped_type = T;
  using size_type = qsizetype;
  using Shard = QHash<Key, T>;
  static constexpr qsizetype kShardCount = qsizetype(1) << kShardBits;

 private:
  struct Body : QSharedData {
    std::array<Shard, kShardCount> shards;
    qsizetype size = 0;
  };

 public:
  class const_iterator {
   public:
    using iterator_category = std::forward_iterator_tag;
    using difference_type = qptrdiff;
    using value_type = T;
    using pointer = const T*;
    using reference = const T&;

    const_iterator() = default;

    const Key& key() const { return m_it.key(); }
    const T& value() const { return m_it.value(); }
    const T& operator*() const { return m_it.value(); }
    const T* operator->() const { return &m_it.value(); }

    const_iterator& operator++() {
      ++m_it;
      settle();
      return *this;
    }
    const_iterator operator++(int) {
      const_iterator before = *this;
      ++*this;
      return before;
    }

    friend bool operator==(const const_iterator& a, const const_iterator& b) {
      return a.m_shard == b.m_shard && (a.m_shard == kShardCount || a.m_it == b.m_it);
    }
    friend bool operator!=(const const_iterator& a, const const_iterator& b) { return !(a == b); }

   private:
    friend class ShardedHash;

    // The first entry at or after the shard's position; the end when there is none.
    const_iterator(const Body* body, qsizetype shard, typename Shard::const_iterator it)
        : m_body(body), m_shard(shard), m_it(it) {
      settle();
    }
    void settle() {
      while (m_shard < kShardCount && m_it == m_body->shards[m_shard].cend()) {
        if (++m_shard < kShardCount) m_it = m_body->shards[m_shard].cbegin();
      }
    }

    const Body* m_body = nullptr;
    qsizetype m_shard = kShardCount;
    typename Shard::const_iterator m_it;
  };
  using iterator = const_iterator;
  using ConstIterator = const_iterator;

  ShardedHash() = default;
  ShardedHash(std::initializer_list<std::pair<Key, T>> entries) {
    for (const auto& [key, value] : entries) insert(key, value);
  }

  qsizetype size() const { return m_d ? m_d->size : 0; }
  qsizetype count() const { return size(); }
  bool isEmpty() const { return size() == 0; }
  bool empty() const { return isEmpty(); }

  bool contains(const Key& key) const { return m_d && m_d->shards[shardOf(key)].contains(key); }
  T value(const Key& key) const { return m_d ? m_d->shards[shardOf(key)].value(key) : T(); }
  T value(const Key& key, const T& defaultValue) const {
    return m_d ? m_d->shards[shardOf(key)].value(key, defaultValue) : defaultValue;
  }
  const T operator[](const Key& key) const { return value(key); }

  const_iterator constFind(const Key& key) const {
    if (!m_d) return cend();
    const qsizetype shard = shardOf(key);
    const auto it = m_d->shards[shard].constFind(key);
    if (it == m_d->shards[shard].cend()) return cend();
    return const_iterator(m_d.data(), shard, it);
  }
  const_iterator find(const Key& key) const { return constFind(key); }

  const_iterator cbegin() const {
    return m_d ? const_iterator(m_d.data(), 0, m_d->shards[0].cbegin()) : const_iterator();
  }
  const_iterator cend() const { return const_iterator(); }
  const_iterator begin() const { return cbegin(); }
  const_iterator end() const { return cend(); }
  const_iterator constBegin() const { return cbegin(); }
  const_iterator constEnd() const { return cend(); }

  QList<Key> keys() const {
    QList<Key> result;
    result.reserve(size());
    for (auto it = cbegin(); it != cend(); ++it) result.append(it.key());
    return result;
  }
  QList<T> values() const {
    QList<T> result;
    result.reserve(size());
    for (auto it = cbegin(); it != cend(); ++it) result.append(it.value());
    return result;
  }

  void insert(const Key& key, const T& value) {
    Shard& shard = writableShard(key);
    const qsizetype before = shard.size();
    shard.insert(key, value);
    m_d->size += shard.size() - before;
  }
  void insert(const Key& key, T&& value) {
    Shard& shard = writableShard(key);
    const qsizetype before = shard.size();
    shard.insert(key, std::move(value));
    m_d->size += shard.size() - before;
  }
  // The value under the key, inserted default-constructed when missing.
  T& operator[](const Key& key) {
    Shard& shard = writableShard(key);
    const qsizetype before = shard.size();
    T& value = shard[key];
    m_d->size += shard.size() - before;
    return value;
  }
  bool remove(const Key& key) {
    if (!contains(key)) return false;
    Shard& shard = writableShard(key);
    shard.remove(key);
    --m_d->size;
    return true;
  }
  T take(const Key& key) {
    if (!contains(key)) return T();
    Shard& shard = writableShard(key);
    --m_d->size;
    return shard.take(key);
  }
  void clear() { m_d.reset(); }
  // A hint for a table about to be filled: each shard makes room for its share.
  void reserve(qsizetype entries) {
    if (entries < kShardCount) return;
    detach();
    for (Shard& shard : m_d->shards) shard.reserve(entries / kShardCount + entries / (4 * kShardCount) + 1);
  }
  void swap(ShardedHash& other) noexcept { m_d.swap(other.m_d); }

  // Whether both are copies of one table (not merely equal).
  bool isSharedWith(const ShardedHash& other) const { return m_d == other.m_d; }

  friend bool operator==(const ShardedHash& a, const ShardedHash& b) {
    if (a.m_d == b.m_d) return true;
    if (a.size() != b.size()) return false;
    if (a.isEmpty()) return true;
    // A key always falls in the same shard, so equal tables have equal shards.
    for (qsizetype i = 0; i < kShardCount; ++i) {
      if (a.m_d->shards[i] != b.m_d->shards[i]) return false;
    }
    return true;
  }
  friend bool operator!=(const ShardedHash& a, const ShardedHash& b) { return !(a == b); }

 private:
  // From the high bits of a multiplicative mix of a fixed-seed hash: keys of one shard still spread over the
  // shard's own buckets, whichever seed QHash uses.
  static qsizetype shardOf(const Key& key) {
    const quint64 mixed = quint64(qHash(key, size_t(0))) * Q_UINT64_C(0x9E3779B97F4A7C15);
    return qsizetype(mixed >> (64 - kShardBits));
  }

  void detach() {
    if (!m_d) {
      m_d = new Body;
    } else {
      m_d.detach();
    }
  }
  Shard& writableShard(const Key& key) {
    detach();
    return m_d->shards[shardOf(key)];
  }

  QExplicitlySharedDataPointer<Body> m_d;
};

}  // namespace tovan
