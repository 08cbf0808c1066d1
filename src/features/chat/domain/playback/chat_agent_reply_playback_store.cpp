/*
 * Tracks how much of each agent reply is revealed and keeps those records in a bounded
 * least-recently-used cache. A list holds the records in order of use and a hash holds an iterator
 * to each list entry, so the two have to change together. Records are shared pointers that a
 * caller may still hold after removal, which is why taking one out also cancels its schedule.
 */
#include "features/chat/domain/playback/chat_agent_reply_playback_store.h"

namespace tovan {

void ChatAgentReplyPlaybackRecord::replaceTarget(const QString& text) {
  const QStringList next = chatAgentReplyGraphemes(text);
  int common = 0;
  // Limiting the scan to the visible part means hidden text is never revealed here: with "Hello"
  // fully visible, "Help" keeps 3 graphemes, but with only 2 visible it keeps 2. The old graphemes
  // must stay in place until this comparison is done.
  const int limit = std::min<int>(visibleCount, int(next.size()));
  while (common < limit && targetGraphemes[common] == next[common]) ++common;
  visibleCount = common;
  targetText = text;
  targetGraphemes = next;
}

void ChatAgentReplyPlaybackRecord::showFullTarget(const QString& text) {
  targetText = text;
  targetGraphemes = chatAgentReplyGraphemes(text);
  visibleCount = int(targetGraphemes.size());
}

void ChatAgentReplyPlaybackRecord::cancelPlayback() {
  if (schedule) schedule->cancel();
  schedule.reset();
}

// The accepted final is tested first, so late live text cannot overwrite it. Different text
// arriving during awaitingFinal moves the record back to streaming, or to loading if that text is
// empty.
bool ChatAgentReplyPlaybackRecord::transitionToLive(const QString& text) {
  if (finalAccepted) return false;
  if (phase == ChatAgentReplyPlaybackPhase::awaitingFinal && targetText == text) return false;
  liveSeen = true;
  replaceTarget(text);
  phase = text.isEmpty() ? ChatAgentReplyPlaybackPhase::loading : ChatAgentReplyPlaybackPhase::streaming;
  return true;
}

bool ChatAgentReplyPlaybackRecord::transitionToAwaitingFinal(bool created) {
  const ChatAgentReplyPlaybackPhase next =
      targetText.isEmpty() ? ChatAgentReplyPlaybackPhase::loading : ChatAgentReplyPlaybackPhase::awaitingFinal;
  const bool changed = created || next != phase;
  phase = next;
  return changed;
}

QString ChatAgentReplyPlaybackRecord::visibleText() const {
  // The graphemes are consecutive pieces of the target text: the visible text is its prefix.
  qsizetype length = 0;
  for (int i = 0; i < visibleCount && i < targetGraphemes.size(); ++i) length += targetGraphemes[i].size();
  return targetText.left(length);
}

ChatAgentReplyPlaybackSnapshot ChatAgentReplyPlaybackRecord::snapshot() const {
  return {phase, targetText, visibleCount >= graphemeCount() ? targetText : visibleText()};
}

ChatAgentReplyPlaybackStore::RecordPtr ChatAgentReplyPlaybackStore::recordFor(const ChatAgentReplyPlaybackKey& key) {
  const auto it = m_index.find(key);
  if (it == m_index.end()) return nullptr;
  // Splicing relinks the node without invalidating its iterator, so the index needs no update.
  m_order.splice(m_order.end(), m_order, it.value());
  return m_order.back().record;
}

void ChatAgentReplyPlaybackStore::insert(const ChatAgentReplyPlaybackKey& key, RecordPtr record) {
  // Dropping an entry with the same key first keeps the list free of duplicates and avoids pushing
  // out another record when the store is full.
  evict(key);
  while (int(m_order.size()) >= kCapacity) {
    Entry oldest = std::move(m_order.front());
    m_order.pop_front();
    m_index.remove(oldest.key);
    oldest.record->cancelPlayback();
  }
  m_order.push_back({key, std::move(record)});
  m_index.insert(key, std::prev(m_order.end()));
}

ChatAgentReplyPlaybackStore::RecordPtr ChatAgentReplyPlaybackStore::recordOrCreate(
    const ChatAgentReplyPlaybackKey& key) {
  if (RecordPtr record = recordFor(key)) return record;
  auto record = std::make_shared<ChatAgentReplyPlaybackRecord>();
  insert(key, record);
  return record;
}

bool ChatAgentReplyPlaybackStore::containsRecord(const ChatAgentReplyPlaybackKey& key,
                                                 const ChatAgentReplyPlaybackRecord* record) const {
  const auto it = m_index.constFind(key);
  return it != m_index.constEnd() && it.value()->record.get() == record;
}

bool ChatAgentReplyPlaybackStore::evict(const ChatAgentReplyPlaybackKey& key) {
  const auto it = m_index.find(key);
  if (it == m_index.end()) return false;
  // This copy keeps the record alive past the erase, so its playback is cancelled once the list
  // and index already agree.
  RecordPtr record = it.value()->record;
  m_order.erase(it.value());
  m_index.erase(it);
  record->cancelPlayback();
  return true;
}

bool ChatAgentReplyPlaybackStore::clear() {
  const bool had = !m_order.empty();
  // The entries move to a local list so that the store is already empty when the schedules are
  // cancelled.
  std::list<Entry> order = std::move(m_order);
  m_order.clear();
  m_index.clear();
  for (Entry& entry : order) entry.record->cancelPlayback();
  return had;
}

QList<ChatAgentReplyPlaybackKey> ChatAgentReplyPlaybackStore::keys() const {
  QList<ChatAgentReplyPlaybackKey> keys;
  for (const Entry& entry : m_order) keys.append(entry.key);
  return keys;
}

}  // namespace tovan
