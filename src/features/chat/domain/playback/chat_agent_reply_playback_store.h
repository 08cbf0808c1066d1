#pragma once

#include <QHash>
#include <QStringList>
#include <list>
#include <memory>

#include "features/chat/domain/playback/chat_agent_reply_playback_schedule.h"
#include "features/chat/domain/playback/chat_agent_reply_playback_types.h"

namespace tovan {

// The reveal state of one task's reply.
struct ChatAgentReplyPlaybackRecord {
  QString targetText;
  QStringList targetGraphemes;
  int visibleCount = 0;
  ChatAgentReplyPlaybackPhase phase = ChatAgentReplyPlaybackPhase::loading;
  std::shared_ptr<ChatAgentReplyPlaybackSchedule> schedule;
  bool finalAccepted = false;
  bool liveSeen = false;

  // The new text keeps visible what the old visible graphemes and the new ones share from the start.
  void replaceTarget(const QString& text);
  void showFullTarget(const QString& text);
  void cancelPlayback();
  // Live text: false when the final is in, or when it already waits for its final with this same text.
  bool transitionToLive(const QString& text);
  // Answers whether the phase changed (or the record was just created).
  bool transitionToAwaitingFinal(bool created);
  QString visibleText() const;
  ChatAgentReplyPlaybackSnapshot snapshot() const;
  int graphemeCount() const { return int(targetGraphemes.size()); }
};

// The records of one controller, least recently used first; at most kCapacity, memory only.
class ChatAgentReplyPlaybackStore {
 public:
  static constexpr int kCapacity = 128;
  using RecordPtr = std::shared_ptr<ChatAgentReplyPlaybackRecord>;

  ChatAgentReplyPlaybackStore() = default;
  ChatAgentReplyPlaybackStore(const ChatAgentReplyPlaybackStore&) = delete;
  ChatAgentReplyPlaybackStore& operator=(const ChatAgentReplyPlaybackStore&) = delete;

  // A lookup counts as use: the record moves to the newest end.
  RecordPtr recordFor(const ChatAgentReplyPlaybackKey& key);
  // At capacity the oldest record is removed and its playback cancelled first.
  void insert(const ChatAgentReplyPlaybackKey& key, RecordPtr record);
  RecordPtr recordOrCreate(const ChatAgentReplyPlaybackKey& key);
  // Identity check, no change of order.
  bool containsRecord(const ChatAgentReplyPlaybackKey& key, const ChatAgentReplyPlaybackRecord* record) const;
  bool contains(const ChatAgentReplyPlaybackKey& key) const { return m_index.contains(key); }
  // The record without counting it as use.
  RecordPtr peek(const ChatAgentReplyPlaybackKey& key) const {
    const auto it = m_index.constFind(key);
    return it == m_index.constEnd() ? nullptr : it.value()->record;
  }
  bool evict(const ChatAgentReplyPlaybackKey& key);
  bool clear();
  int size() const { return int(m_index.size()); }
  // Oldest first.
  QList<ChatAgentReplyPlaybackKey> keys() const;
  template <typename F>
  void forEachRecord(F&& f) const {
    for (const Entry& entry : m_order) f(*entry.record);
  }

 private:
  struct Entry {
    ChatAgentReplyPlaybackKey key;
    RecordPtr record;
  };
  std::list<Entry> m_order;
  QHash<ChatAgentReplyPlaybackKey, std::list<Entry>::iterator> m_index;
};

}  // namespace tovan
