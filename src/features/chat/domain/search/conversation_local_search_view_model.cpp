/*
 * Searches titles, last-message previews and cached messages across a snapshot and shows the hits
 * page by page. A new query and each published snapshot rebuild the whole result list in
 * recompute, and publish copies the visible part into the state and signals it. The matches of
 * each message list are kept between rounds, so typing aside, a new snapshot costs only the
 * messages it added. The round ends by dropping kept matches it did not use.
 */
#include "features/chat/domain/search/conversation_local_search_view_model.h"

#include <QSet>

#include "features/chat/domain/search/chat_local_search_matching.h"

namespace tovan {

ConversationLocalSearchViewModel::ConversationLocalSearchViewModel(std::shared_ptr<ChatLocalSearchSource> source,
                                                                   QObject* parent)
    : QObject(parent), m_source(std::move(source)) {
  if (m_source) {
    m_subscription = connect(m_source.get(), &ChatLocalSearchSource::snapshotPublished, this,
                             [this](const FriendDmSnapshot& snapshot) { recompute(snapshot, false); });
  }
}

ConversationLocalSearchViewModel::~ConversationLocalSearchViewModel() { dispose(); }

void ConversationLocalSearchViewModel::submit(const QString& text) {
  if (m_disposed) return;
  const QString query = text.trimmed();
  if (query == m_state.query) return;
  // The empty id asks for the stored messages of every conversation, since this search is not
  // bound to one.
  if (m_source && !query.isEmpty()) m_source->requestStoredMessages(QString());
  m_state = ConversationLocalSearchState{query, {}, false};
  recompute(m_source ? m_source->currentSnapshot() : FriendDmSnapshot(), true);
}

void ConversationLocalSearchViewModel::loadMore() {
  if (m_disposed || !m_state.hasMore) return;
  m_pages.loadMore(totalCount());
  publish();
}

void ConversationLocalSearchViewModel::dispose() {
  if (m_disposed) return;
  m_disposed = true;
  disconnect(m_subscription);
  m_source.reset();
}

void ConversationLocalSearchViewModel::recompute(const FriendDmSnapshot& snapshot, bool resetPages) {
  if (m_disposed) return;
  m_all.clear();
  const QString needle = chatLocalSearchNeedle(m_state.query);
  // Ids whose message lists are tested in this round. It stays empty for an empty query or while
  // searching is disabled, which drops all kept hits below.
  QSet<QString> seen;
  if (!needle.isEmpty() && m_source && m_source->isSearchEnabled()) {
    const FriendDmSnapshot::MessagesByConversation& messages = snapshot.messagesByConversation();
    for (const DmConversationSummary& conversation : snapshot.conversations()) {
      if (chatLocalSearchContains(conversation.title(), needle) ||
          chatLocalSearchContains(conversation.lastMessagePreview(), needle)) {
        m_all.append(ConversationLocalSearchResult{conversation, std::nullopt});
        // A match on the conversation itself gives one result without a message, and its messages
        // are not tested. Its id stays out of the seen set, so its kept hits are dropped too.
        continue;
      }
      const auto list = messages.constFind(conversation.conversationId());
      if (list == messages.cend()) continue;
      seen.insert(conversation.conversationId());
      for (const qsizetype hit : m_hits[conversation.conversationId()].update(*list, needle, false)) {
        // Each matching message is a result of its own: three hits in one conversation give three
        // entries, in list order.
        m_all.append(ConversationLocalSearchResult{conversation, list->at(hit)});
      }
    }
  }
  // Conversations that left the snapshot take their kept hits with them.
  m_hits.removeIf(
      [&seen](const QHash<QString, ChatLocalSearchListHits>::iterator& entry) { return !seen.contains(entry.key()); });
  if (resetPages) {
    m_pages.reset(totalCount());
  } else {
    m_pages.reconcile(totalCount());
  }
  publish();
}

void ConversationLocalSearchViewModel::publish() {
  const int total = totalCount();
  const int shown = std::min(m_pages.visibleCount, total);
  m_state.results = m_all.mid(0, shown);
  m_state.hasMore = m_pages.hasMore(total);
  Q_EMIT changed();
}

}  // namespace tovan
