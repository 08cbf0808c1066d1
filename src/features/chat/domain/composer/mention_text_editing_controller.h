#pragma once

#include <QList>
#include <QObject>
#include <QString>
#include <optional>

#include "features/chat/domain/composer/chat_draft_mention.h"
#include "features/chat/domain/composer/mention_edit_intent.h"
#include "features/chat/domain/composer/text_editing_value.h"
#include "features/chat/model/message_mention_target.h"

namespace tovan {

// Whitespace as trimming sees it: U+0009–U+000D, U+0020, U+0085, U+00A0, U+1680, U+2000–U+200A, U+2028, U+2029,
// U+202F, U+205F, U+3000, U+FEFF.
bool isTrimWhitespace(QChar c);
// The text without leading and trailing trim whitespace.
QString trimWhitespace(const QString& text);
// True when [start, end) stands alone: at the text's start or after whitespace, and at its end or before
// whitespace.
bool isMentionTokenBoundary(const QString& text, int start, int end);

// One piece of the painted text: [start, end) and whether it is a mention token.
struct MentionTextPiece {
  int start = 0;
  int end = 0;
  bool isMention = false;

  friend bool operator==(const MentionTextPiece&, const MentionTextPiece&) = default;
};

// The composer's text model: text, selection and composing range plus the mention tokens that stand for users
// and agents. Every change of the value goes through setValue(), which keeps the tokens whole: an edit that
// touches a token removes the token (and one following space), edits elsewhere move the tokens. A token whose
// text no longer reads as its display text is ignored by painting, sending and drafts. No widget involved.
class MentionTextEditingController : public QObject {
  Q_OBJECT
 public:
  explicit MentionTextEditingController(QObject* parent = nullptr);
  ~MentionTextEditingController() override;

  const TextEditingValue& value() const { return m_value; }
  const QString& text() const { return m_value.text; }
  const TextSelection& selection() const { return m_value.selection; }
  // Every change of the value (typing, deleting, pasting, caret moves, code) comes through here.
  void setValue(const TextEditingValue& value);

  // Appends the mention at the end of the text (a trailing "@" is replaced), followed by one space.
  void insertMention(const MessageMentionTarget& target);
  // A typed "@" alone with a caret at the start or after whitespace.
  static bool shouldTriggerMentionPicker(const MentionEditIntent& intent);
  std::optional<MentionEditIntent> consumeLastEditIntent();
  const std::optional<MentionEditIntent>& lastEditIntent() const { return m_lastIntent; }
  // Drops every token; the text stays and nobody is told.
  void clearMentionTargets();
  // Drops every token and empties the text.
  void clear();
  // The valid tokens on word boundaries, one per target, in text order: what a send carries.
  QList<MessageMentionTarget> filteredMentions() const;
  // The valid tokens on word boundaries, in text order: what a draft stores.
  QList<ChatDraftMention> exportDraftMentions() const;
  // Replaces text and tokens; mentions that do not fit the text are dropped.
  void restoreDraft(const QList<ChatDraftMention>& mentions, const QString& text);
  // The text in pieces, mention tokens marked, covering the whole text in order.
  QList<MentionTextPiece> buildTextSpan() const;

  int tokenCount() const { return static_cast<int>(m_tokens.size()); }

 Q_SIGNALS:
  // After every change of the value.
  void valueChanged();

 private:
  struct TokenRange {
    QString id;
    int start = 0;
    int end = 0;
    MessageMentionTarget target;
  };
  struct TextDiff {
    int oldStart = 0;
    int oldEnd = 0;
    int newStart = 0;
    int newEnd = 0;
  };

  static TextDiff textDiff(const QString& oldText, const QString& newText);
  QList<TokenRange> tokensTouchedByEdit(const TextDiff& diff) const;
  // Rewrites an incoming value so that touched tokens go whole; moves the others.
  std::pair<bool, TextEditingValue> normalizeMentionEdit(const TextEditingValue& current,
                                                         const TextEditingValue& incoming);
  static MentionEditIntent intentForEdit(const TextEditingValue& current, const TextEditingValue& result, bool touched);
  QList<TokenRange> validMentionTokens() const;
  QString nextTokenId();
  void applyProgrammatic(const TextEditingValue& value);
  void store(const TextEditingValue& value);

  TextEditingValue m_value;
  QList<TokenRange> m_tokens;  // in the order they were added
  qint64 m_idCounter = 0;
  bool m_programmatic = false;
  std::optional<MentionEditIntent> m_lastIntent;
};

}  // namespace tovan

namespace tovan {

// Replaces the controller's selection (the end of the text when there is none) by the text and puts the caret
// after it, through setValue so the mention rules apply. Used for emoji, line breaks and quotes.
void insertTextAtSelection(MentionTextEditingController& controller, const QString& inserted);

// The chat page's own mention trigger beside the controller's: the text grew by exactly a trailing "@" that
// stands at the start or after whitespace.
bool isTypedMentionTrigger(const QString& lastSeenText, const QString& text);

}  // namespace tovan
