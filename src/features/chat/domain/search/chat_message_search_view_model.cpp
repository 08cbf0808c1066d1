/*
 * Turns a submitted query into a growing window over the matching messages of one conversation. A
 * new query and each published snapshot both go through recompute, which rebuilds the full hit
 * list and adjusts the page count before publish cuts the visible slice and emits changed. Loading
 * more skips the matching and only widens that slice. After dispose these paths return early, so
 * the last published state stays readable.
 */
#include "features/chat/domain/search/chat_message_search_view_model.h"

#include "features/chat/domain/search/chat_local_search_matching.h"

namespace tovan {

ChatMessageSearchViewModel::ChatMessageSearchViewModel(QString conversationId,
                                                       std::shared_ptr<ChatLocalSearchSource> source, QObject* parent)
    : QObject(parent), m_conversationId(conversationId.trimmed()), m_source(std::move(source)) {
  if (m_source) {
    m_subscription = connect(m_source.get(), &ChatLocalSearchSource::snapshotPublished, this,
                             [this](const FriendDmSnapshot& snapshot) { recompute(snapshot, false); });
  }
}

ChatMessageSearchViewModel::~ChatMessageSearchViewModel() { dispose(); }

void ChatMessageSearchViewModel::submit(const QString& text) {
  if (m_disposed) return;
  const QString query = text.trimmed();
  if (query == m_state.query) return;
  if (m_source && !query.isEmpty()) m_source->requestStoredMessages(m_conversationId);
  m_state = ChatMessageSearchState{query, {}, false};
  // Without a source an empty snapshot still clears the old hits and emits changed. The true puts
  // the window back to its first page.
  recompute(m_source ? m_source->currentSnapshot() : FriendDmSnapshot(), true);
}

void ChatMessageSearchViewModel::loadMore() {
  if (m_disposed || !m_state.hasMore) return;
  m_pages.loadMore(totalCount());
  publish();
}

void ChatMessageSearchViewModel::dispose() {
  if (m_disposed) return;
  m_disposed = true;
  disconnect(m_subscription);
  m_source.reset();
}

std::optional<ChatMessageSearchSelection> ChatMessageSearchViewModel::selectionFor(const DmMessage& message) {
  const QString id = message.messageId().value_or(QString()).trimmed();
  if (id.isEmpty()) return std::nullopt;
  return ChatMessageSearchSelection{id, message};
}

void ChatMessageSearchViewModel::recompute(const FriendDmSnapshot& snapshot, bool resetPages) {
  if (m_disposed) return;
  m_all.clear();
  const QString needle = chatLocalSearchNeedle(m_state.query);
  if (!needle.isEmpty() && m_source && m_source->isSearchEnabled()) {
    const FriendDmSnapshot::MessagesByConversation& messages = snapshot.messagesByConversation();
    const auto list = messages.constFind(m_conversationId);
    if (list != messages.cend()) {
      const QList<qsizetype>& hits = m_hits.update(*list, needle, true);
      m_all.reserve(hits.size());
      // The hits are indexes in list order, so walking them backwards puts the end of the list
      // first: 2, 5, 9 are appended as 9, 5, 2.
      for (auto it = hits.crbegin(); it != hits.crend(); ++it) m_all.append(list->at(*it));
    }
  }
  if (resetPages) {
    m_pages.reset(totalCount());
  } else {
    // Keeps the shown count: 50 of 80 hits stay 50 when the total grows to 90. A drop to 30 hits
    // lowers it to 30, and it stays there until the next load-more.
    m_pages.reconcile(totalCount());
  }
  publish();
}

void ChatMessageSearchViewModel::publish() {
  const int total = totalCount();
  m_state.results = m_all.mid(0, std::min(m_pages.visibleCount, total));
  m_state.hasMore = m_pages.hasMore(total);
  Q_EMIT changed();
}

}  // namespace tovan
