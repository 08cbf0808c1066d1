/*
 * Decides which messages should be translated automatically, by comparing each with the snapshot
 * last seen under its id. The controller's first observation only fills the baseline, so messages
 * already present are not requested; afterwards new or changed ones pass through offer() to the
 * policy, which makes the final choice. Settings are not part of the comparison, so changing them
 * alone requests nothing. reset() makes the next observation a first one again.
 */
#include "features/translation/domain/auto_translation.h"

#include <QSet>

namespace tovan {

namespace {

// A NUL between the fields keeps neighbouring values from running together.
const QChar kFingerprintSeparator(0);

QString fingerprintFlag(bool value) { return value ? QStringLiteral("1") : QStringLiteral("0"); }

// An absent value has its own form, never equal to any text.
QString fingerprintOptional(const std::optional<QString>& value) {
  // The prefix does the separating: absent gives "-", while the text "-" gives "+-".
  return value ? QStringLiteral("+") + *value : QStringLiteral("-");
}

}  // namespace

// Covers the same five fields as sameContentAs(), so a field added to one belongs in the other
// too. The message id is in neither.
QString AutoTranslationMessageSnapshot::fingerprint() const {
  const QString language = translatedLanguage
                               ? QStringLiteral("+") + composerTranslationLanguageName(*translatedLanguage)
                               : QStringLiteral("-");
  return QStringList{text, fingerprintFlag(isText), fingerprintFlag(eligible),
                     fingerprintOptional(translatedSourceText), language}
      .join(kFingerprintSeparator);
}

// Compared field by field: this runs over every message of the open conversation at each redraw.
bool AutoTranslationMessageSnapshot::sameContentAs(const AutoTranslationMessageSnapshot& other) const {
  return isText == other.isText && eligible == other.eligible && translatedLanguage == other.translatedLanguage &&
         text == other.text && translatedSourceText == other.translatedSourceText;
}

// Looks for one ASCII letter or digit, CJK ideograph, kana or Hangul syllable. "?!" has none and
// is not worth a request; surrogate halves lie outside all the ranges, so an emoji alone does not
// count either.
bool AutoTranslationPolicy::containsReadableText(const QString& text) {
  for (const QChar c : text) {
    const char16_t u = c.unicode();
    if ((u >= 'A' && u <= 'Z') || (u >= 'a' && u <= 'z') || (u >= '0' && u <= '9')) return true;
    if (u >= 0x4E00 && u <= 0x9FFF) return true;
    if (u >= 0x3040 && u <= 0x30FF) return true;
    if (u >= 0xAC00 && u <= 0xD7AF) return true;
  }
  return false;
}

std::optional<AutoTranslationRequest> AutoTranslationPolicy::createRequest(
    AutoTranslationContentKind kind, const QString& messageId, ComposerTranslationLanguage language,
    const QString& text, const std::optional<QString>& translatedSourceText,
    std::optional<ComposerTranslationLanguage> translatedLanguage, ComposerTranslationMode mode) const {
  const QString id = messageId.trimmed();
  const QString trimmed = text.trimmed();
  // The source is compared in trimmed form, and an absent value equals nothing. Edited text or
  // another target language therefore makes the message due again.
  const bool alreadyTranslated = translatedSourceText == trimmed && translatedLanguage == language;
  if (id.isEmpty() || trimmed.isEmpty() || kind != AutoTranslationContentKind::text ||
      mode != ComposerTranslationMode::automatic || language == ComposerTranslationLanguage::automatic ||
      alreadyTranslated || !containsReadableText(trimmed)) {
    return std::nullopt;
  }
  return AutoTranslationRequest{id, trimmed, language};
}

QList<AutoTranslationRequest> AutoTranslationController::observe(const QList<AutoTranslationMessageSnapshot>& messages,
                                                                 const ComposerSettings& settings) {
  ++m_round;
  if (!m_hasBaseline) {
    m_baseline.clear();
    for (const AutoTranslationMessageSnapshot& message : messages)
      m_baseline.insert(message.messageId, {message, m_round});
    m_hasBaseline = true;
    return {};
  }
  QList<AutoTranslationRequest> requests;
  // Ids seen in this round; when they are all the baseline has, nothing left the list.
  qsizetype seenIds = 0;
  for (const AutoTranslationMessageSnapshot& message : messages) {
    const auto known = m_baseline.constFind(message.messageId);
    // Must run before offer(), which stamps the entry with this round. A duplicate id already
    // carries the stamp and is counted once.
    if (known == m_baseline.cend() || known->round != m_round) ++seenIds;
    if (std::optional<AutoTranslationRequest> request = offer(message, settings)) requests.append(std::move(*request));
  }
  // With A, B, C known and B, C, D listed, three ids were seen but the baseline now holds four, so
  // A is dropped. Equal counts spare the sweep.
  if (seenIds != m_baseline.size()) {
    m_baseline.removeIf([this](const QHash<QString, Seen>::iterator it) { return it->round != m_round; });
  }
  return requests;
}

QList<AutoTranslationRequest> AutoTranslationController::observeChanges(
    const QList<AutoTranslationMessageSnapshot>& changed, const QStringList& gone, const ComposerSettings& settings) {
  // Without a baseline there is nothing to remove, so the ids in gone can be ignored.
  if (!m_hasBaseline) return observe(changed, settings);
  QList<AutoTranslationRequest> requests;
  QSet<QString> listed;
  for (const AutoTranslationMessageSnapshot& message : changed) {
    listed.insert(message.messageId);
    if (std::optional<AutoTranslationRequest> request = offer(message, settings)) requests.append(std::move(*request));
  }
  for (const QString& id : gone) {
    // An id that is both changed and gone stays, since offer() has just recorded it.
    if (!listed.contains(id)) m_baseline.remove(id);
  }
  return requests;
}

// Records the message before judging it, so a refused message is not offered again until its
// content changes.
std::optional<AutoTranslationRequest> AutoTranslationController::offer(const AutoTranslationMessageSnapshot& message,
                                                                       const ComposerSettings& settings) {
  const auto known = m_baseline.find(message.messageId);
  if (known != m_baseline.end()) {
    known->round = m_round;
    if (known->message.sameContentAs(message)) return std::nullopt;
    known->message = message;
  } else {
    m_baseline.insert(message.messageId, {message, m_round});
  }
  // Eligibility is part of the compared content, so a message that becomes eligible later counts
  // as changed and gets its chance then.
  if (!message.eligible) return std::nullopt;
  const AutoTranslationContentKind kind =
      message.isText ? AutoTranslationContentKind::text : AutoTranslationContentKind::attachment;
  return m_policy.createRequest(kind, message.messageId, settings.language, message.text, message.translatedSourceText,
                                message.translatedLanguage, settings.mode);
}

// The round number may run on, because the emptied baseline holds no older stamps.
void AutoTranslationController::reset() {
  m_baseline.clear();
  m_hasBaseline = false;
}

}  // namespace tovan
