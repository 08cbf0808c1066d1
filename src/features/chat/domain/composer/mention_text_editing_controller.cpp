/*
 * Keeps mention tokens in step with the composer's text by comparing old and new values.
 * setValue() sends a new value through normalizeMentionEdit(), which may rewrite it and which
 * shifts or drops tokens, then records the outcome in m_lastIntent and hands the result to
 * store(), which emits valueChanged(). insertMention(), clear() and restoreDraft() arrange the
 * tokens themselves and set the value under m_programmatic, so the diffing leaves their tokens
 * alone. Painting, sending and drafts read through validMentionTokens(), which checks the token
 * offsets against the text at hand.
 */
#include "features/chat/domain/composer/mention_text_editing_controller.h"

#include <QSet>
#include <QStringView>
#include <algorithm>

namespace tovan {

bool isTrimWhitespace(QChar c) {
  const char16_t u = c.unicode();
  return (u >= 0x0009 && u <= 0x000D) || u == 0x0020 || u == 0x0085 || u == 0x00A0 || u == 0x1680 ||
         (u >= 0x2000 && u <= 0x200A) || u == 0x2028 || u == 0x2029 || u == 0x202F || u == 0x205F || u == 0x3000 ||
         u == 0xFEFF;
}

// For a text of whitespace alone the first loop runs start up to end, the second has nothing left
// to do, and mid() gets length 0, so the result is empty.
QString trimWhitespace(const QString& text) {
  qsizetype start = 0;
  qsizetype end = text.size();
  while (start < end && isTrimWhitespace(text.at(start))) ++start;
  while (end > start && isTrimWhitespace(text.at(end - 1))) --end;
  if (start == 0 && end == text.size()) return text;
  return text.mid(start, end - start);
}

// The range checks stand before at(), so offsets outside the text give false instead of an invalid
// read.
bool isMentionTokenBoundary(const QString& text, int start, int end) {
  const bool startOk = start == 0 || (start > 0 && start <= text.size() && isTrimWhitespace(text.at(start - 1)));
  const bool endOk = end == text.size() || (end >= 0 && end < text.size() && isTrimWhitespace(text.at(end)));
  return startOk && endOk;
}

MentionTextEditingController::MentionTextEditingController(QObject* parent) : QObject(parent) {}

MentionTextEditingController::~MentionTextEditingController() = default;

// Finds one changed stretch by measuring the common prefix p, then the common suffix s. From "hi
// @bob ok" to "hi @bo ok" p is 6 and s is 3, so old [6, 7) became the empty new [6, 6).
MentionTextEditingController::TextDiff MentionTextEditingController::textDiff(const QString& oldText,
                                                                              const QString& newText) {
  const int m = static_cast<int>(oldText.size());
  const int n = static_cast<int>(newText.size());
  const QChar* o = oldText.constData();
  const QChar* w = newText.constData();
  const int limit = std::min(m, n);
  int p = 0;
  while (p < limit && o[p] == w[p]) ++p;
  // The suffix may not reach into the prefix, or repeated characters would count twice: from "aa"
  // to "aaa" p is 2, s has to stay 0, and the diff is an insertion at 2.
  int s = 0;
  while (s < m - p && s < n - p && o[m - 1 - s] == w[n - 1 - s]) ++s;
  return TextDiff{p, m - s, p, n - s};
}

QList<MentionTextEditingController::TokenRange> MentionTextEditingController::tokensTouchedByEdit(
    const TextDiff& diff) const {
  QList<TokenRange> touched;
  if (diff.oldStart != diff.oldEnd) {
    for (const TokenRange& token : m_tokens) {
      if (token.start < diff.oldEnd && diff.oldStart < token.end) touched.append(token);
    }
  } else if (diff.newStart != diff.newEnd) {
    // A pure insertion has an empty old range, so the overlap test above cannot serve. Inside a
    // token or directly at its end it touches the token, since typing there would alter or
    // lengthen the name; at the token's start it just pushes the token along.
    const int q = diff.oldStart;
    for (const TokenRange& token : m_tokens) {
      if (token.start < q && q <= token.end) touched.append(token);
    }
  }
  std::stable_sort(touched.begin(), touched.end(),
                   [](const TokenRange& a, const TokenRange& b) { return a.start < b.start; });
  return touched;
}

// Returns whether a token was touched, and the value to store. It changes m_tokens on the way, so
// it must run once per edit and the value it returns must be the one stored.
std::pair<bool, TextEditingValue> MentionTextEditingController::normalizeMentionEdit(const TextEditingValue& current,
                                                                                     const TextEditingValue& incoming) {
  if (m_tokens.isEmpty() || m_programmatic || current.text == incoming.text) return {false, incoming};
  const TextDiff diff = textDiff(current.text, incoming.text);
  const int m = static_cast<int>(current.text.size());
  const int n = static_cast<int>(incoming.text.size());
  const QString inserted = incoming.text.mid(diff.newStart, diff.newEnd - diff.newStart);
  const QList<TokenRange> touched = tokensTouchedByEdit(diff);
  if (touched.isEmpty()) {
    const int shift = n - m;
    for (TokenRange& token : m_tokens) {
      // Nothing overlaps the edit here, so tokens starting at or after it lie wholly behind it:
      // two characters inserted at 3 take a token from [3, 7) to [5, 9).
      if (token.start >= diff.oldStart) {
        token.start += shift;
        token.end += shift;
      }
    }
    return {false, incoming};
  }
  int from = touched.first().start;
  int to = touched.first().end;
  QSet<QString> touchedIds;
  for (const TokenRange& token : touched) {
    from = std::min(from, token.start);
    to = std::max(to, token.end);
    touchedIds.insert(token.id);
  }
  // A deletion also takes one space behind the token, so that no double space remains. In "hi @bob
  // ok", a backspace at the end of the name gives from 3 and to 8, the text "hi ok", the caret at
  // 3 and a shift of -5.
  if (inserted.isEmpty() && to < m && current.text.at(to) == QLatin1Char(' ')) ++to;
  const QString result = current.text.left(from) + inserted + QStringView(current.text).mid(to);
  const int shift = static_cast<int>(result.size()) - m;
  m_tokens.removeIf([&](const TokenRange& token) { return touchedIds.contains(token.id); });
  for (TokenRange& token : m_tokens) {
    if (token.start >= to) {
      token.start += shift;
      token.end += shift;
    }
  }
  // The composing range stays at none, because the incoming one refers to a text that is not used.
  TextEditingValue rewritten;
  rewritten.text = result;
  rewritten.selection = TextSelection::collapsed(from + static_cast<int>(inserted.size()));
  return {true, rewritten};
}

// Compares the stored value with the normalized one, not with the raw keystroke: an "x" typed
// inside a mention is reported as a replacement, because the whole mention went.
MentionEditIntent MentionTextEditingController::intentForEdit(const TextEditingValue& current,
                                                              const TextEditingValue& result, bool touched) {
  const TextDiff diff = textDiff(current.text, result.text);
  MentionEditIntent intent;
  intent.insertedText = result.text.mid(diff.newStart, diff.newEnd - diff.newStart);
  const bool removed = diff.oldEnd > diff.oldStart;
  const bool inserted = !intent.insertedText.isEmpty();
  if (inserted && removed) {
    intent.kind = MentionEditIntentKind::replacement;
  } else if (inserted) {
    intent.kind = MentionEditIntentKind::insertion;
  } else if (removed) {
    intent.kind = MentionEditIntentKind::deletion;
  } else {
    intent.kind = MentionEditIntentKind::selection;
  }
  intent.selection = result.selection;
  intent.didTouchMentionToken = touched;
  intent.isProgrammatic = false;
  intent.text = result.text;
  return intent;
}

void MentionTextEditingController::setValue(const TextEditingValue& value) {
  auto [touched, next] = normalizeMentionEdit(m_value, value);
  // Written before store() emits, so a directly connected slot already reads the intent of this
  // edit. It is replaced even when the value is equal and no signal follows.
  if (!m_programmatic) m_lastIntent = intentForEdit(m_value, next, touched);
  store(next);
}

void MentionTextEditingController::store(const TextEditingValue& value) {
  if (m_value == value) return;
  m_value = value;
  Q_EMIT valueChanged();
}

// The flag must be down again on either way out; if it stayed up, later typing would neither move
// the tokens nor leave an intent.
void MentionTextEditingController::applyProgrammatic(const TextEditingValue& value) {
  m_programmatic = true;
  try {
    setValue(value);
  } catch (...) {
    m_programmatic = false;
    throw;
  }
  m_programmatic = false;
}

// The counter is not reset by clear() or restoreDraft(), so ids do not repeat within a controller;
// normalizeMentionEdit() removes tokens by id and depends on that.
QString MentionTextEditingController::nextTokenId() {
  return QStringLiteral("mention_") + QString::number(m_idCounter++);
}

void MentionTextEditingController::insertMention(const MessageMentionTarget& target) {
  const QString& current = m_value.text;
  const int n = static_cast<int>(current.size());
  const bool droppedAt = current.endsWith(QLatin1Char('@'));
  QString base;
  // Given "hi @" and the display text "@bob", base is "hi ", the token covers [3, 7), the text
  // becomes "hi @bob " and the caret goes to 8. Given "hi", a space is added first, with the same
  // outcome.
  if (droppedAt) {
    base = current.left(n - 1);
  } else {
    base = current;
    if (!current.isEmpty() && current.back() != QLatin1Char(' ')) base += QLatin1Char(' ');
  }
  const int start = static_cast<int>(base.size());
  const QString next = base + target.displayText + QLatin1Char(' ');
  const int shift = static_cast<int>(next.size()) - n;
  const int movedFrom = droppedAt ? n - 1 : n;
  for (TokenRange& token : m_tokens) {
    if (token.start >= movedFrom) {
      token.start += shift;
      token.end += shift;
    }
  }
  // Added before the value is set, so that slots on valueChanged() find it. The closing space lies
  // outside the token, which lets typing go on behind it without touching it.
  m_tokens.append(TokenRange{nextTokenId(), start, start + static_cast<int>(target.displayText.size()), target});
  const TextSelection caret = TextSelection::collapsed(static_cast<int>(next.size()));
  applyProgrammatic(TextEditingValue{next, caret, {}});
  // Set by hand because setValue() records no intent under m_programmatic.
  m_lastIntent = MentionEditIntent{MentionEditIntentKind::programmatic, target.displayText, caret, false, true, next};
}

bool MentionTextEditingController::shouldTriggerMentionPicker(const MentionEditIntent& intent) {
  if (intent.isProgrammatic || intent.didTouchMentionToken) return false;
  if (intent.kind != MentionEditIntentKind::insertion) return false;
  if (intent.insertedText != QStringLiteral("@")) return false;
  if (!intent.selection.isValid() || !intent.selection.isCollapsed()) return false;
  const int c = intent.selection.extent;
  if (c <= 0 || c > intent.text.size()) return false;
  if (intent.text.at(c - 1) != QLatin1Char('@')) return false;
  // Testing c == 1 first keeps c - 2 from going negative. "a @" with the caret at 3 triggers, "a@"
  // does not.
  return c == 1 || isTrimWhitespace(intent.text.at(c - 2));
}

std::optional<MentionEditIntent> MentionTextEditingController::consumeLastEditIntent() {
  std::optional<MentionEditIntent> intent = std::move(m_lastIntent);
  // A moved-from optional still holds a value, so without the reset the same intent could be
  // consumed twice.
  m_lastIntent.reset();
  return intent;
}

void MentionTextEditingController::clearMentionTargets() { m_tokens.clear(); }

void MentionTextEditingController::clear() {
  m_tokens.clear();
  const TextEditingValue empty{QString(), TextSelection::collapsed(0), {}};
  applyProgrammatic(empty);
  m_lastIntent =
      MentionEditIntent{MentionEditIntentKind::programmatic, QString(), m_value.selection, false, true, m_value.text};
}

QList<MentionTextEditingController::TokenRange> MentionTextEditingController::validMentionTokens() const {
  QList<TokenRange> valid;
  const QString& text = m_value.text;
  for (const TokenRange& token : m_tokens) {
    if (token.start < 0 || token.start >= token.end || token.end > text.size()) continue;
    if (QStringView(text).mid(token.start, token.end - token.start) != token.target.displayText) continue;
    valid.append(token);
  }
  std::stable_sort(valid.begin(), valid.end(),
                   [](const TokenRange& a, const TokenRange& b) { return a.start < b.start; });
  return valid;
}

QList<MessageMentionTarget> MentionTextEditingController::filteredMentions() const {
  QList<MessageMentionTarget> targets;
  QSet<QString> seen;
  for (const TokenRange& token : validMentionTokens()) {
    // A character typed right before a mention moves it without touching it: in "hi x@bob " it is
    // still painted as a mention, but this test keeps it from being sent.
    if (!isMentionTokenBoundary(m_value.text, token.start, token.end)) continue;
    // With the type in the key, a user and an agent sharing an id both stay; among repeats the
    // first in the text wins.
    const QString key = token.target.targetType + QLatin1Char('|') + token.target.targetId;
    if (seen.contains(key)) continue;
    seen.insert(key);
    targets.append(token.target);
  }
  return targets;
}

// Repeats stay in, unlike in filteredMentions(), because each occurrence has its own range to
// restore.
QList<ChatDraftMention> MentionTextEditingController::exportDraftMentions() const {
  QList<ChatDraftMention> mentions;
  for (const TokenRange& token : validMentionTokens()) {
    if (!isMentionTokenBoundary(m_value.text, token.start, token.end)) continue;
    mentions.append(ChatDraftMention{token.start, token.end, token.target.targetType, token.target.targetId,
                                     token.target.displayName, token.target.displayText});
  }
  return mentions;
}

void MentionTextEditingController::restoreDraft(const QList<ChatDraftMention>& mentions, const QString& text) {
  QList<ChatDraftMention> sorted = mentions;
  std::stable_sort(sorted.begin(), sorted.end(),
                   [](const ChatDraftMention& a, const ChatDraftMention& b) { return a.start < b.start; });
  m_tokens.clear();
  int lastEnd = -1;
  for (const ChatDraftMention& mention : sorted) {
    if (mention.start < 0 || mention.start >= mention.end || mention.end > text.size()) continue;
    // Relies on the sort: with starts ascending, comparing against the last accepted end is enough
    // to catch overlaps and duplicates.
    if (mention.start < lastEnd) continue;
    if (QStringView(text).mid(mention.start, mention.end - mention.start) != mention.displayText) continue;
    if (!isMentionTokenBoundary(text, mention.start, mention.end)) continue;
    m_tokens.append(TokenRange{
        nextTokenId(), mention.start, mention.end,
        MessageMentionTarget{mention.targetType, mention.targetId, mention.displayName, mention.displayText}});
    lastEnd = mention.end;
  }
  const TextSelection caret = TextSelection::collapsed(static_cast<int>(text.size()));
  applyProgrammatic(TextEditingValue{text, caret, {}});
  m_lastIntent = MentionEditIntent{MentionEditIntentKind::programmatic, text, caret, false, true, text};
}

QList<MentionTextPiece> MentionTextEditingController::buildTextSpan() const {
  QList<MentionTextPiece> pieces;
  const int length = static_cast<int>(m_value.text.size());
  int position = 0;
  for (const TokenRange& token : validMentionTokens()) {
    if (token.start < position) continue;
    if (token.start > position) pieces.append(MentionTextPiece{position, token.start, false});
    pieces.append(MentionTextPiece{token.start, token.end, true});
    position = token.end;
  }
  // An empty text still yields one piece, [0, 0), so the list is never empty.
  if (position < length || pieces.isEmpty()) pieces.append(MentionTextPiece{position, length, false});
  return pieces;
}

}  // namespace tovan

namespace tovan {

void insertTextAtSelection(MentionTextEditingController& controller, const QString& inserted) {
  // These references point into the controller's own value, so the new text and caret are worked
  // out before setValue() replaces it.
  const QString& text = controller.text();
  const int length = static_cast<int>(text.size());
  const TextSelection& selection = controller.selection();
  int start = selection.start();
  int end = selection.end();
  if (selection.base < 0 || selection.extent < 0) start = end = length;
  start = std::clamp(start, 0, length);
  end = std::clamp(end, start, length);
  const QString next = text.left(start) + inserted + QStringView(text).mid(end);
  controller.setValue(TextEditingValue{next, TextSelection::collapsed(start + static_cast<int>(inserted.size())), {}});
}

// Growth by one after an unchanged beginning means the "@" was added at the end. "hi " to "hi @"
// is true; "hi" to "hi@" is false because an i stands before it.
bool isTypedMentionTrigger(const QString& lastSeenText, const QString& text) {
  if (!text.endsWith(QLatin1Char('@'))) return false;
  if (text.size() != lastSeenText.size() + 1 || !text.startsWith(lastSeenText)) return false;
  return text.size() == 1 || isTrimWhitespace(text.at(text.size() - 2));
}

}  // namespace tovan
