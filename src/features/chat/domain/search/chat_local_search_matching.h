#pragma once

#include <QList>
#include <QString>
#include <vector>

#include "features/chat/model/dm_message.h"

namespace tovan {

// The query as the local searches compare it: trimmed by the caller, then lower-cased without locale rules.
QString chatLocalSearchNeedle(const QString& trimmedQuery);

// Whether the text contains the needle, letter case ignored.
bool chatLocalSearchContains(const QString& text, const QString& needle);

// Whether a message is a hit: its content, sender display name or sender remark contains the needle (and, with
// includeAttachmentNames, an attachment's name). A "not_sent" message never is.
bool chatLocalSearchMessageMatches(const DmMessage& message, const QString& needle, bool includeAttachmentNames);

// The hits of one conversation's message list for one needle, kept so that the conversation's next list tests
// only the messages the last one did not have (by their bodies: messages are immutable). A list that is the last
// one (the same buffer) is not read at all.
class ChatLocalSearchListHits {
 public:
  // The indexes of the list's hits, in list order.
  const QList<qsizetype>& update(const QList<DmMessage>& list, const QString& needle, bool includeAttachmentNames);

 private:
  QList<DmMessage> m_list;
  QString m_needle;
  bool m_includeAttachmentNames = false;
  std::vector<bool> m_matches;
  QList<qsizetype> m_hits;
};

}  // namespace tovan
