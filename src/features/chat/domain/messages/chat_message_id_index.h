#pragma once

#include <QHash>
#include <QList>
#include <QSet>
#include <QString>
#include <utility>

#include "features/chat/model/dm_message.h"

namespace tovan {

// Where the ids of one conversation's list are, so that a lookup by id does not walk the list: the first position
// of each trimmed, non-blank server id and client id, and how many agent messages take their display anchor from
// each user message (by conversation id and the source's server id).
//
// It follows the edits an upsert makes (a replacement, a removal, an insertion) as long as they move few
// positions; an edit it cannot follow (too many positions move, or the first of a repeated id leaves) answers
// false, and the caller builds it again from the list when it needs it.
class ChatMessageIdIndex {
 public:
  explicit ChatMessageIdIndex(const QList<DmMessage>& messages);

  // The first position of the trimmed id, or -1.
  qsizetype firstServerId(const QString& trimmedId) const { return m_serverIds.first.value(trimmedId, -1); }
  qsizetype firstClientId(const QString& trimmedId) const { return m_clientIds.first.value(trimmedId, -1); }
  // False when no message after the first one carries the trimmed client id; true when one may.
  bool mayRepeatClientId(const QString& trimmedId) const { return m_clientIds.repeated.contains(trimmedId); }
  bool mayRepeatServerId(const QString& trimmedId) const { return m_serverIds.repeated.contains(trimmedId); }
  // Whether an agent message of the list takes its display anchor from the user message with this server id.
  bool anchorsTo(const QString& conversationId, const QString& sourceServerId) const {
    return m_anchorSources.contains({conversationId, sourceServerId});
  }

  // The message at the position is replaced by another one.
  bool replace(qsizetype position, const DmMessage& before, const DmMessage& after);
  // The message at the position of `before` is removed.
  bool remove(const QList<DmMessage>& before, qsizetype position);
  // The message at the position of `after` was inserted there.
  bool insert(const QList<DmMessage>& after, qsizetype position);

 private:
  struct Positions {
    QHash<QString, qsizetype> first;
    // Ids met more than once (or once more after an edit): their first position is still exact.
    QSet<QString> repeated;

    void add(const QString& key, qsizetype position);
    bool remove(const QString& key, qsizetype position);
    void move(const QString& key, qsizetype from, qsizetype to);
  };

  // How far an edit may move positions before the index gives up.
  static constexpr qsizetype kMaxMoved = 64;

  bool removeKeys(const DmMessage& message, qsizetype position);
  void addKeys(const DmMessage& message, qsizetype position);
  void moveKeys(const DmMessage& message, qsizetype from, qsizetype to);

  Positions m_serverIds;
  Positions m_clientIds;
  QHash<std::pair<QString, QString>, int> m_anchorSources;
};

}  // namespace tovan
