/*
 * Holds a conversation's unsent text and mentions together, with equality and a hash over all four
 * fields so that drafts can be compared and used as hash keys.
 */
#pragma once

#include <QList>
#include <QString>

#include "core/time/instant.h"
#include "features/chat/domain/composer/chat_draft_mention.h"

namespace tovan {

// One conversation's unsent text with its mentions; an immutable value. updatedAt is kept in UTC.
class ChatTextDraft {
 public:
  ChatTextDraft() = default;
  // Mention ranges are taken as given, without a check against the text. In "hi @Ann" the mention
  // is [3, 7), so changed text needs a new draft with matching ranges.
  ChatTextDraft(QString conversationId, QString text, QList<ChatDraftMention> mentions, Instant updatedAt)
      : m_conversationId(std::move(conversationId)),
        m_text(std::move(text)),
        m_mentions(std::move(mentions)),
        m_updatedAt(updatedAt.toUtc()) {}

  const QString& conversationId() const { return m_conversationId; }
  // As typed, not trimmed.
  const QString& text() const { return m_text; }
  const QList<ChatDraftMention>& mentions() const { return m_mentions; }
  Instant updatedAt() const { return m_updatedAt; }

  friend bool operator==(const ChatTextDraft&, const ChatTextDraft&) = default;

 private:
  QString m_conversationId;
  QString m_text;
  QList<ChatDraftMention> m_mentions;
  Instant m_updatedAt;
};

// Must cover nothing that equality ignores, or equal drafts could hash apart. Mentions are hashed
// in order, as list equality compares them.
inline size_t qHash(const ChatTextDraft& draft, size_t seed = 0) {
  return qHashMulti(seed, draft.conversationId(), draft.text(),
                    qHashRange(draft.mentions().begin(), draft.mentions().end()), draft.updatedAt().microsSinceEpoch());
}

}  // namespace tovan
