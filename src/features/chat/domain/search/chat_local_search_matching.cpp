#include "features/chat/domain/search/chat_local_search_matching.h"

#include <QHash>

#include "shared/utils/models/chat_message_delivery_state.h"

namespace tovan {

QString chatLocalSearchNeedle(const QString& trimmedQuery) { return trimmedQuery.toLower(); }

bool chatLocalSearchContains(const QString& text, const QString& needle) {
  // Case-insensitive search folds both sides per character: no lower-cased copy of every field is made.
  return !needle.isEmpty() && text.size() >= needle.size() && text.contains(needle, Qt::CaseInsensitive);
}

bool chatLocalSearchMessageMatches(const DmMessage& message, const QString& needle, bool includeAttachmentNames) {
  if (needle.isEmpty()) return false;
  if (chatMessageDeliveryStateFromWireValue(message.status()) == ChatMessageDeliveryState::notSent) return false;
  if (chatLocalSearchContains(message.content(), needle)) return true;
  if (message.displayName() && chatLocalSearchContains(*message.displayName(), needle)) return true;
  if (message.remark() && chatLocalSearchContains(*message.remark(), needle)) return true;
  if (includeAttachmentNames) {
    for (const MessageAttachmentRef& ref : message.attachments()) {
      if (chatLocalSearchContains(ref.name, needle)) return true;
    }
  }
  return false;
}

const QList<qsizetype>& ChatLocalSearchListHits::update(const QList<DmMessage>& list, const QString& needle,
                                                        bool includeAttachmentNames) {
  const bool sameQuery = needle == m_needle && includeAttachmentNames == m_includeAttachmentNames;
  if (sameQuery && list.constData() == m_list.constData() && list.size() == m_list.size()) return m_hits;
  if (!sameQuery) {
    m_list.clear();
    m_matches.clear();
  }
  // By place first (a list mostly grows at its end), then by body (older history came in before). While every
  // known message is still in its place, what follows them is new: no table of bodies is needed for it.
  QHash<const DmMessage::Fields*, qsizetype> byBody;
  std::vector<bool> matches(size_t(list.size()), false);
  m_hits.clear();
  bool inPlace = true;
  for (qsizetype i = 0; i < list.size(); ++i) {
    const DmMessage& message = list.at(i);
    qsizetype known = -1;
    if (i < m_list.size() && &m_list.at(i).fields() == &message.fields()) {
      known = i;
    } else if (i < m_list.size() || !inPlace) {
      inPlace = false;
      if (byBody.isEmpty()) {
        byBody.reserve(m_list.size());
        for (qsizetype j = 0; j < m_list.size(); ++j) byBody.insert(&m_list.at(j).fields(), j);
      }
      known = byBody.value(&message.fields(), -1);
    }
    const bool match =
        known >= 0 ? m_matches[size_t(known)] : chatLocalSearchMessageMatches(message, needle, includeAttachmentNames);
    matches[size_t(i)] = match;
    if (match) m_hits.append(i);
  }
  m_list = list;
  m_needle = needle;
  m_includeAttachmentNames = includeAttachmentNames;
  m_matches = std::move(matches);
  return m_hits;
}

}  // namespace tovan
